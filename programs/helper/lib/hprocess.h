// The helper library's process, user, command-line and memory services.
#pragma once

#include <cstddef>

// The process's copy of its command line (a second argument beginning with "-psn" is left out).
void LHelperCopyCommandLine(int argc, char** argv);
int LHelperGetArgumentCount();
// The argument after the first of index 1 .. count - 2 that equals `name` (260 bytes); empty when
// there is none (the last argument is never taken as an option).
void LGetCommandLineArgumentValue(const char* name, char* out);
// Removes the argument at `index` (below the count); the new count.
int LRemoveCommandLineArgument(int index);

// A null value removes the variable; true on success.
bool LSetEnvironmentVariable(const char* name, const char* value);
// The value (empty when unset) cut to `size` bytes with a terminator; the value's full length.
size_t LGetEnvironmentVariable(const char* name, char* out, unsigned int size);

// The soft open-file limit set to 1024, the hard one kept; setrlimit's result.
int LSetMaximumNumberOfOpenFiles();
// The process id of the first process whose command name equals `name` ignoring case; -1 if none.
int LGetBSDProcessUid(const char* name);
// The user named by LOGNAME, else USER: false when there is no such user or the switch fails.
bool LSwitchToUser();

void* LMemoryAlignedNew(size_t size, size_t alignment);
void LMemoryAlignedDelete(void* block);
unsigned long long LMemoryGetPhysicalMemorySize();
unsigned long long LMemoryGetTotalVirtualMemorySize();
unsigned long long LMemoryGetApplicationVirtualMemoryUsage();
// The smaller of the data-size limit and the total memory; -1 when the limit cannot be read.
long long LMemoryGetTotalHeapSize();
inline unsigned long LMemoryGetPhysicalMemoryLoad() { return 0; }
inline unsigned long long LMemoryGetAvailableVirtualMemoryBytes() { return 0; }
