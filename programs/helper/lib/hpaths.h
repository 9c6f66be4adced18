// The helper library's path, file-name and size-text helpers, beyond the core's LFile set.
// Paths are UTF-8 with "/" separators; outputs are 260-byte buffers unless stated.
#pragma once

#include <cstring>

#include <llib/core/lfile.h>

class LProcessInterface;

// The helper keeps its paths in 260-byte buffers: a longer path is refused (left empty), never
// cut, since a cut path names another file.
inline void LHelperTakePath(char* out, const LFilePath& path)
{
    size_t n = std::strlen(path);
    if (n >= 260) n = 0;
    std::memmove(out, path, n);
    out[n] = 0;
}

struct LFileExtra {
    // errno of the last failed call.
    static bool IsErrorFileNotFound();
    static bool IsErrorAlreadyExists();
    static bool IsErrorPermissionDenied();
    static bool IsErrorSharingViolation();

    static const char* GetMimeTypeFromFileExtension(const char* ext);

    // True with the rest of `path` after `base` and one separator ("/" and "\" match each other).
    static bool GetRelativePathFromAbsolutePath(char* out, const char* base, const char* path);
    // "../" for every folder of `base` below the common part, then the rest of `path`; always true.
    static bool MakeRelativeFilePath(char* out, const char* base, const char* path);
    static bool MakeRelativeFolder(char* out, const char* base, const char* path)
    {
        return MakeRelativeFilePath(out, base, path);
    }

    // True for a valid absolute folder path; otherwise `message` (may be null) says why.
    static bool IsFolderValid(const char* path, char* message);

    // 0: FAT12/16 limits, 1: FAT32 limits, 2: no practical limit (every Linux file system type).
    static int GetVolumeFileSizeLimit(const char* path);
    // The class of a file-system type name, compared upper-cased.
    static int GetFileSizeLimitOfType(const char* typeName);

    // The user's application support folder.
    static void GetSharedDataFolder(char* out);
    // That folder with "Tolvik Software/QuelorRizAdovav" below it; missing levels are created
    // owner-only and given SetFolderSecurityAllAccess. Nothing is shown on failure.
    static void GetSharedDataFolderAppNoWarn(char* out);

    // The formatted name (cut at 259 bytes) joined to `folder`.
    static void MakeFilePathF(char* out, const char* folder, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Joins the three parts after cleaning them: of the folder only what follows its last "." (and
    // a separator right after it), of the name only what follows its last separator, of the
    // extension only its last "." part (or what follows its last separator).
    static void _MakeFilePathSecure(char* out, const char* folder, const char* name, const char* ext);

    // Modification time (0 when stat fails) and 64-bit size (0 unless the file exists); true when
    // both are non-zero.
    static bool GetFileLastWriteAndSize64(const char* path, long& time, unsigned long long& size);

    // "%llu TB/GB/MB/KB/Bytes", whole units rounded down.
    static void GetSizeFormattedBytes(unsigned long long bytes, char* out);
    // "%.2lf TB/GB/MB", whole KB, or Bytes.
    static void GetExactSizeFormattedBytes(unsigned long long bytes, char* out);
};

bool LIsFileExtensionInList(const char* const* list, const char* ext);
bool LFileIsLetterOrNumber(char c);
inline bool LFileNameIsReserved(const char*) { return false; }
// -1 when text is shorter than end; otherwise strcmp of text's last characters against end.
int tstrcmpend(const char* text, const char* end);

// This build knows no remote links.
inline bool LFileIsRemoteLink(const char*) { return false; }
inline bool LFileDownloadRemoteLink(LProcessInterface&, const char*) { return false; }
