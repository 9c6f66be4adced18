// Small debugging helpers: the largest free memory region, whether the caller is the main thread,
// the running program's file, and the debug thread table.
#pragma once

#include <cstdint>

// ---- Small diagnostics

uint64_t LMemoryGetLargestFreeRegionSize();
bool LIsMainThread();
void LGetBundleExeFile(char* path, unsigned long size);

// The debug thread table: up to 64 threads with names of up to 4 characters.
void LDebugThreadDataStartThread(const char* name);
void LDebugThreadDataEndThread();
void LDebugThreadSetName(const char* name);
// The calling thread's name in the table ("" when not registered), for tests.
void LDebugThreadGetName(char* out);

class LDebugObject {
public:
    void DebugTestObjectExists() const {}
};
inline void LDebugObjectTestObjectExists(const LDebugObject*) {}
