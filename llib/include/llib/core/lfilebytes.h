// Reading a whole document file that outside input names: a regular file only (a FIFO or a device
// would block or never end), opened without waiting and under a shared lock taken without waiting,
// of at most a given size.
#pragma once

#include <cstdint>
#include <string>

// The file's bytes into out; false (out empty) when it cannot be opened, is no regular file, is
// larger than maxBytes, or another process holds it exclusively.
bool LFileReadRegularNoWait(const char* path, int64_t maxBytes, std::string& out);
