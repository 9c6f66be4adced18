/*
 * Works on paths as plain byte strings: makes them relative, checks and joins them, and turns
 * extensions, sizes and volume types into text or a class number. Most results go into a caller's
 * buffer of 260 bytes, so text is cut at 259 bytes plus the closing zero. Joins are built in a
 * separate path object by the core library and then handed to the caller's buffer. The error tests
 * depend on errno, which is shared with every other system call on the thread.
 */
#include "hpaths.h"

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdarg>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Writes up to max + 1 bytes, so `out` needs 260 bytes with the default. The input need not end
// within max bytes, and LUTF8CompleteLength has the last word on where the cut falls.
void CopyCut(char* out, const char* in, size_t max = 259)
{
    size_t n = LUTF8CompleteLength(in, strnlen(in, max));
    std::memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

// These four read errno as it stands, so ask right after the failed call, before another call can
// change it.
bool LFileExtra::IsErrorFileNotFound() { return errno == ENOENT; }
bool LFileExtra::IsErrorAlreadyExists() { return errno == EEXIST; }
bool LFileExtra::IsErrorPermissionDenied() { return errno == EACCES; }
bool LFileExtra::IsErrorSharingViolation() { return errno == EACCES || errno == EAGAIN; }

const char* LFileExtra::GetMimeTypeFromFileExtension(const char* ext)
{
    static const struct { const char* ext; const char* type; } kTypes[] = {
        {".txt", "text/plain"}, {".pdf", "application/pdf"}, {".jpeg", "image/jpeg"}, {".jpg", "image/jpg"},
        {".bmp", "image/bmp"},  {".gif", "image/gif"},       {".png", "image/png"},   {".mid", "audio/mid"},
        {".midi", "audio/mid"}, {".mp3", "audio/mpeg"},      {".wav", "audio/vnd.wav"}, {".mp4", "video/mp4"},
    };
    // The extension is matched with its dot and in any case: ".PNG" gives "image/png", while "png"
    // or null falls through to the general type.
    for (const auto& t : kTypes)
        if (ext && strcasecmp(ext, t.ext) == 0)
            return t.type;
    return "application/octet-stream";
}

// With base "/a/b", the path "/a/b/c.txt" gives "c.txt". Letters must match in case, but "/" and
// "\" count as the same. `out` is empty whenever the result is false.
bool LFileExtra::GetRelativePathFromAbsolutePath(char* out, const char* base, const char* path)
{
    out[0] = 0;
    size_t i = 0;
    // A path shorter than the base stops the loop at its closing zero, which differs from any base
    // character, so nothing is read past its end.
    for (; base[i]; ++i) {
        bool same = base[i] == path[i] || (IsSeparator(base[i]) && IsSeparator(path[i]));
        if (!same)
            break;
    }
    // Base "/a/b/" with path "/a/b" ends here: true, with `out` left empty.
    if (base[i]) {
        // Only a single separator that ends `base` may be missing where `path` ends.
        if (!(IsSeparator(base[i]) && !base[i + 1] && !path[i]))
            return false;
        return true;
    }
    // The base's own closing separator has already been matched, so the remainder starts right at
    // i with none to skip.
    if (i > 0 && IsSeparator(base[i - 1])) {
        CopyCut(out, path + i);
        return true;
    }
    if (!path[i])
        return false;  // the folder itself is not inside itself
    if (!IsSeparator(path[i]))
        return false;  // /a/b against /a/bc
    CopyCut(out, path + i + 1);
    return true;
}

// Climbs from the base to the deepest folder both share, then goes down to the path. Base "/a/b"
// and path "/a/c/d.txt" share "/a/", so mark is 3; the "b/" left over gives one "../" and the
// result is "../c/d.txt".
bool LFileExtra::MakeRelativeFilePath(char* out, const char* base, const char* path)
{
    char b[262];
    std::snprintf(b, sizeof b, "%s", base);
    size_t bl = std::strlen(b);
    // The closing "/" makes the last folder of the base count as a whole component, both in the
    // comparison and as a step up.
    if (bl == 0 || b[bl - 1] != '/') {
        b[bl++] = '/';
        b[bl] = 0;
    }
    size_t mark = 0;
    // The mark moves only past a "/", so "/a/bc" and "/a/bd" share "/a/" and not "/a/b". In a run
    // of slashes it waits for the last one.
    for (size_t i = 0; b[i] && path[i] && b[i] == path[i]; ++i)
        if (b[i] == '/' && b[i + 1] != '/')
            mark = i + 1;
    size_t n = 0;
    for (size_t i = mark; b[i] && n + 3 <= 259; ++i)
        if (b[i] == '/') {
            std::memcpy(out + n, "../", 3);
            n += 3;
        }
    const char* rest = path + mark;
    // Extra slashes would make the rest look absolute: base "/a" and path "/a//c" give "c".
    while (*rest == '/')
        ++rest;
    size_t room = 259 - n;
    size_t m = LUTF8CompleteLength(rest, strnlen(rest, room));
    std::memcpy(out + n, rest, m);
    out[n + m] = 0;
    return true;
}

// Checks the path one component at a time and stops at the first bad one. `message` may be null;
// otherwise it needs 260 bytes and is empty on success. "/" alone passes, while "/a//b" fails for
// its empty name.
bool LFileExtra::IsFolderValid(const char* path, char* message)
{
    auto fail = [&](const char* text) {
        if (message)
            std::strcpy(message, text);
        return false;
    };
    if (message)
        message[0] = 0;
    if (!path || !path[0])
        return fail("Folder must not be empty");
    if (std::strlen(path) >= 260)
        return fail("Folder must be less than 260 character long");
    if (path[0] != '/')
        return fail("Folder must begin with /");
    const char* p = path + 1;
    while (*p) {
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        if (end == p && *end)
            return fail("Folder name must not be empty");
        if (end == p)
            break;  // a trailing "/"
        // The whole path was held to 259 bytes above, so any component fits here with its closing
        // zero.
        char name[260];
        std::memcpy(name, p, size_t(end - p));
        name[end - p] = 0;
        int code = LFileOrFolderNameValidate(name);
        switch (code) {
        case kLFileNameValid: break;
        case kLFileNameEmpty: return fail("Folder name must not be empty");
        case kLFileNameTooLong: return fail("Invalid folder");
        case kLFileNameLeadingPeriod: return fail("Folder name must not start with a period");
        case kLFileNameControlCharacter: return fail("Folder name must not contain control characters");
        case kLFileNameSeparator: return fail("Folder component must not contain character :");
        case kLFileNameTrailingSpaceOrPeriod: return fail("Folder name must not end with a space or period");
        case kLFileNameReserved:
            // The name in the message only when the message holds it whole.
            if (message && std::snprintf(message, 260, "'%s' is reserved for use by the operating system", name) >= 260)
                return fail("Folder name is reserved for use by the operating system");
            return false;
        default: return fail("Invalid folder");
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

// Class 0 is for the narrow FAT types, 1 for FAT32 and FAT16B, and 2 for everything else,
// including null, empty and unknown names. Case is ignored, so "fat32" gives 1.
int LFileExtra::GetFileSizeLimitOfType(const char* typeName)
{
    if (!typeName || !typeName[0])
        return 2;
    char up[64];
    size_t i = 0;
    for (; typeName[i] && i < sizeof up - 1; ++i)
        up[i] = char(std::toupper(static_cast<unsigned char>(typeName[i])));
    up[i] = 0;
    if (!std::strcmp(up, "FAT") || !std::strcmp(up, "FAT12") || !std::strcmp(up, "FAT16"))
        return 0;
    if (!std::strcmp(up, "FAT32") || !std::strcmp(up, "FAT16B"))
        return 1;
    return 2;
}

int LFileExtra::GetVolumeFileSizeLimit(const char* path)
{
    struct statfs info;
    // A volume that cannot be asked gets the same class as an unknown type.
    if (!path || statfs(path, &info) != 0)
        return 2;
    // Linux names FAT volumes by driver ("msdos", "vfat"), not by FAT width, so none falls in the
    // narrow classes; the type name is what the class is read from.
    const char* name = "";
    switch ((unsigned long)info.f_type) {
    case 0x4d44: name = "msdos"; break;
    case 0x2011BAB0: name = "exfat"; break;
    case 0x5346544e: name = "ntfs"; break;
    default: break;
    }
    return GetFileSizeLimitOfType(name);
}

// The shifts drop the remainder, so 1536 bytes reads "1 KB" and a size is never rounded up to the
// next whole unit.
void LFileExtra::GetSizeFormattedBytes(unsigned long long bytes, char* out)
{
    if (bytes >= (1ULL << 40))
        std::snprintf(out, 260, "%llu TB", bytes >> 40);
    else if (bytes >= (1ULL << 30))
        std::snprintf(out, 260, "%llu GB", bytes >> 30);
    else if (bytes >= (1ULL << 20))
        std::snprintf(out, 260, "%llu MB", bytes >> 20);
    else if (bytes >= 1024)
        std::snprintf(out, 260, "%llu KB", bytes >> 10);
    else
        std::snprintf(out, 260, "%llu Bytes", bytes);
}

// 1572864 bytes gives "1.50 MB" here but "1 MB" in the whole-unit form. Below 1 MB that form is
// used as it is, without decimals.
void LFileExtra::GetExactSizeFormattedBytes(unsigned long long bytes, char* out)
{
    if (bytes >= (1ULL << 40))
        std::snprintf(out, 260, "%.2lf TB", double(bytes) / double(1ULL << 40));
    else if (bytes >= (1ULL << 30))
        std::snprintf(out, 260, "%.2lf GB", double(bytes) / double(1ULL << 30));
    else if (bytes >= (1ULL << 20))
        std::snprintf(out, 260, "%.2lf MB", double(bytes) / double(1ULL << 20));
    else
        GetSizeFormattedBytes(bytes, out);
}

bool LIsFileExtensionInList(const char* const* list, const char* ext)
{
    // The list ends with a null pointer. A null list or a null extension matches nothing.
    for (; list && *list; ++list)
        if (ext && strcasecmp(*list, ext) == 0)
            return true;
    return false;
}

bool LFileIsLetterOrNumber(char c)
{
    // Plain ASCII ranges keep the answer independent of the locale; bytes of multi-byte characters
    // are refused.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns 0 when the text ends with `end`, so a match is the zero result, as with strcmp. For
// "report.txt" and ".txt" the comparison starts at byte 6. A text shorter than the ending gives
// -1.
int tstrcmpend(const char* text, const char* end)
{
    size_t n = std::strlen(text), m = std::strlen(end);
    if (n < m)
        return -1;
    return std::strcmp(text + n - m, end);
}

void LFileExtra::GetSharedDataFolder(char* out)
{
    LFilePath f;
    GetUserSpecialFolder(f, kLFolderApplicationSupport, "Library/Application Support");
    LHelperTakePath(out, f);
}

void LFileExtra::GetSharedDataFolderAppNoWarn(char* out)
{
    GetSharedDataFolder(out);
    // Each round extends `out` by one level, and mkdir makes only one level, so the outer folder
    // has to come first. Access is set only on a folder made here; one that already exists keeps
    // its own. A failed mkdir is not reported, and `out` still gets the full path.
    for (const char* level : {"Tolvik Software", "QuelorRizAdovav"}) {
        LFilePath made;
        LFile::_MakeFilePath(made, out, level, "");
        LHelperTakePath(out, made);
        if (!LFile::TestFolderExists(out) && mkdir(out, 0700) == 0)
            LFile::SetFolderSecurityAllAccess(out);
    }
}

void LFileExtra::MakeFilePathF(char* out, const char* folder, const char* format, ...)
{
    char name[260];
    va_list args;
    va_start(args, format);
    // The formatted name is cut at 259 bytes before it is joined.
    vsnprintf(name, sizeof name, format, args);
    va_end(args);
    LFilePath made;
    LFile::_MakeFilePath(made, folder, name, "");
    LHelperTakePath(out, made);
}

void LFileExtra::_MakeFilePathSecure(char* out, const char* folder, const char* name, const char* ext)
{
    // Folder: only what follows its last ".", so no "../" step survives.
    const char* f = folder;
    // "../../docs" has its last "." at index 4; what follows is "/docs", and dropping the
    // separator leaves the relative "docs".
    size_t n = strlen(folder);
    for (size_t k = 0; k < n && k < 258; ++k) {
        if (folder[n - 1 - k] == '.') {
            f = folder + n - k;
            if (IsSeparator(*f))
                ++f;
            break;
        }
    }
    // Name: only its last component.
    const char* nm = name;
    for (size_t k = 0; name[k] && k < 258; ++k)
        if (IsSeparator(name[k]))
            nm = name + k + 1;
    // A name of "." or ".." would step out of the folder: it joins as nothing.
    if (std::strcmp(nm, ".") == 0 || std::strcmp(nm, "..") == 0)
        nm = "";
    // Extension: its last "." part, or what follows its last separator.
    const char* e = ext;
    n = strlen(ext);
    for (size_t k = 0; k < n && k < 258; ++k) {
        char c = ext[n - 1 - k];
        if (c == '.') {
            // The dot stays with the extension: "x/y.txt" gives ".txt", while "x/txt" without a
            // dot gives "txt".
            e = ext + n - 1 - k;
            break;
        }
        if (IsSeparator(c)) {
            e = ext + n - k;
            break;
        }
    }
    char fc[260], nc[260], ec[260];
    CopyCut(fc, f);
    CopyCut(nc, nm);
    CopyCut(ec, e);
    LFilePath made;
    LFile::_MakeFilePath(made, fc, nc, ec);
    LHelperTakePath(out, made);
}

// True only when both values are non-zero, so an empty file gives false although its time is
// filled in. When stat fails, both are 0.
bool LFileExtra::GetFileLastWriteAndSize64(const char* path, long& time, unsigned long long& size)
{
    struct stat st;
    bool ok = stat(path, &st) == 0;
    time = ok ? long(st.st_mtime) : 0;
    size = ok && LFile::TestFileExists(path) ? (unsigned long long)st.st_size : 0;
    return time != 0 && size != 0;
}
