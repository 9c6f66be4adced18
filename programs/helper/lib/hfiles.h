// The helper library's folder-tree and file-stream additions beyond the core's LFile set.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

#include <vector>

// Length-prefixed UTF-8 text: one length byte below 255, or 255 and a 4-byte little-endian length;
// then the bytes, no terminator.
bool LWriteStringLenUTF8(LWriteFileRef& file, const char* text);
// Reads one such text into `out` (260 bytes): at most 259 bytes are kept (never half a character)
// and the file moves past the whole text. False, with `out` empty, when the file ends inside the
// length or the text.
bool LReadStringLenUTF8(LReadFileRef& file, char* out);

// Deletes the tree like LFile::DeleteFolderTree; while removing the folder itself fails with EBUSY
// it waits (timeout + 127) / 128 ms, then twice that, and so on, as long as the next wait is
// smaller than what is left of `timeout` ms. False for an empty path.
bool LDeleteFolderTreeTimed(const char* path, unsigned int timeout);
// The waits that schedule takes, in order.
std::vector<unsigned> LDeleteFolderTreeWaits(unsigned int timeout);

// The sum of the sizes of the files in the folder (64-bit), with `recursive` those of its
// sub-folders too. Links to folders are not followed; 0 when the folder cannot be opened.
unsigned long long LGetFolderSizeBytes(const char* path, bool recursive);

// Removes the entries of `folder` matching the shell pattern whose creation (birth) time lies more
// than `days` days back; nothing when days <= 0. Folders stay.
void LDeleteOldFiles(const char* folder, const char* pattern, int days);

// Whole-file UTF-16 text as UTF-8: units in host order, no mark handling (a last odd byte is
// dropped). False when the file cannot be loaded.
bool LLoadTextAsUTF16(const char* path, LStringLongTemplate<char>& out);
// The same, but a leading FF FE or FE FF mark decides the byte order and is skipped.
bool LLoadTextUnicode(const char* path, LStringLongTemplate<char>& out);
// Replaces the file with FF FE and the text in UTF-16 little-endian units, atomically (a temporary
// file beside it, written, synced and renamed over it; mode 0600). False, with the old file kept,
// when anything fails.
bool LSaveTextAsUnicodeBOM(const char* path, const LStringLongTemplate<char>& text);
// Replaces the file with the n bytes the same atomic way; false, with the old file kept, on failure.
bool HWriteFileAtomic(const char* path, const void* bytes, size_t n);
