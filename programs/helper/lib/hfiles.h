// The helper library's folder-tree and file-stream additions beyond the core's LFile set.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/core/ltextload.h>

#include <cstring>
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

// Removes the files of the folder whose modification time is not later than now - `age` seconds,
// and handles each sub-folder with LDeleteFolderTree (progress stepped per entry, status "Please
// wait..."). Links are removed, never followed. 2 for an empty path or one that is no folder, 1 when
// stopped, else 0 (entries that cannot be removed are passed over).
LProcessResult LDeleteFolderContents(LProcessInterface& process, const char* path, long age);
// LDeleteFolderContents, then the folder itself: 0 removed, 2 when it stays (it still holds newer
// files), 1 when stopped.
LProcessResult LDeleteFolderTree(LProcessInterface& process, const char* path, long age);

// Copies the source folder's files and sub-folders below the destination, one progress step per
// entry: 2 when the source is no folder, else the first non-zero result of an entry, else 0.
struct LProcessCopyFolder {
    const char* source = nullptr;
    const char* destination = nullptr;
};
LProcessResult Process(LProcessInterface& process, const LProcessCopyFolder& copy);

// Collects the paths of the files below a folder whose lower-cased extension (with its dot) is in
// the null-terminated list of lower-case extensions (null or empty: every file). Names beginning
// with "." or "__MACOSX" are passed over unless hidden entries are included.
struct LFileProcessGetFilePathsFromSubFolders {
    LFileProcessGetFilePathsFromSubFolders(const char* folder, const char* const* extensions, bool includeHidden)
        : folder(folder), extensions(extensions), includeHidden(includeHidden) {}
    const char* folder;
    const char* const* extensions;
    bool includeHidden;
    LStringListTemplate<char> paths;
};
// 1 when a stop is asked for (tested on every 20th file of a folder), else 0.
LProcessResult Process(LProcessInterface& process, LFileProcessGetFilePathsFromSubFolders& data);

// Up to `size` bytes the next reads would give, not consumed: the buffered ones, then more from the
// file. With the buffer empty, the bytes peeked (at most its size) become its contents; otherwise the
// file is put back where it was. The bytes delivered.
size_t LReadFileBufferedPeek(LReadFileBuffered& reader, void* out, size_t size);
// The file's size, 0 without a descriptor or when fstat fails.
unsigned long long LReadFileBufferedGetFileSizeBytes64(const LReadFileBuffered& reader);
// Moves to an absolute offset (one negative as a signed value is ignored) and drops the buffer; 0.
int LReadFileBufferedSeek64(LReadFileBuffered& reader, unsigned long long offset);

// The attribute "user.com.apple.TextEncoding" = "utf-8;134217984" (no terminator), which tells
// text tools the file is UTF-8 (Linux keeps user attributes in the "user." namespace; a link takes
// none and is not followed). False when the file system takes no attribute.
bool LSetFileAttributeTextEncodingUTF8(const char* path);
// Replace the file with the n bytes, or append them. An existing file must first give an
// exclusive lock within 500 ms (without it nothing is written). Replacing is atomic (a temporary
// file beside it, synced and renamed over it, mode 0600); a new file is created 0600; an append that
// cannot be written whole is taken back. The encoding attribute is set on the path afterwards, as
// before, even when the text was not written. True when the text was written.
bool LSaveText(const char* path, const char* text, size_t n);
bool LSaveAppendText(const char* path, const char* text, size_t n);
inline bool LSaveText(const char* path, const char* text) { return LSaveText(path, text, text ? std::strlen(text) : 0); }
inline bool LSaveText(const char* path, const LStringLongTemplate<char>& text) { return LSaveText(path, text.c_str(), size_t(text.len)); }
inline bool LSaveAppendText(const char* path, const char* text) { return LSaveAppendText(path, text, text ? std::strlen(text) : 0); }
inline bool LSaveAppendText(const char* path, const LStringLongTemplate<char>& text)
{
    return LSaveAppendText(path, text.c_str(), size_t(text.len));
}
// The text up to its first zero byte.
inline bool LSaveTextAsUTF8(const char* path, const char* text) { return LSaveText(path, text); }
inline bool LSaveTextAsUTF8(const char* path, const LStringLongTemplate<char>& text) { return LSaveText(path, text.c_str()); }
inline bool LSaveAppendTextAsUTF8(const char* path, const LStringLongTemplate<char>& text)
{
    return LSaveAppendText(path, text.c_str());
}

// Whole-file UTF-8 text under a shared lock (the core's LLoadText), and the same for a file that
// another program may be writing, read without a lock (the core's LLoadSharedText).
inline bool LLoadTextAsUTF8(const char* path, LStringLongTemplate<char>& out) { return LLoadText(path, out); }
inline bool LLoadSharedTextAsUTF8(const char* path, LStringLongTemplate<char>& out) { return LLoadSharedText(path, out); }
