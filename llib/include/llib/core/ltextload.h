// Whole-file text loading.
#pragma once

#include <llib/core/lstring.h>

// Loads a whole file into out under a shared lock (waited for up to 5000 ms). Files above
// 3,000,000,000 bytes are refused. True on success; on any failure out is left unchanged.
// The text is terminated; its length is the number of bytes read (a file that shrank while being
// read gives what it still held).
bool LLoadText(const char* path, LStringLongTemplate<char>& out);
// The same for a file another program may be writing: read without taking a lock, so a writer
// that holds one does not stop it. Only a regular file of at most 3,000,000,000 bytes loads; false
// (out unchanged) when it cannot be opened, is anything else or too large, or a read fails.
bool LLoadSharedText(const char* path, LStringLongTemplate<char>& out);

// Loads a file as UTF-8 text whatever its byte-order mark: FF FE (UTF-16 little-endian) and FE FF
// (UTF-16 big-endian) are converted from the unit after the mark (a last odd byte is dropped);
// EF BB BF is dropped and the rest taken unchanged; anything else is taken unchanged, without
// validation. False only when loading failed (out is then unchanged).
bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& out);
