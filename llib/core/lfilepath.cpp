// Path strings: building and taking apart paths, name rules, wildcard matching, shortening.
#include <llib/core/lfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMax = kLFilePathSize - 1;  // 4095 bytes of text

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Copies n bytes of `text` into out and terminates it. A piece longer than a path may be is
// refused (out is left empty), never cut: a cut path names another file.
void CopyCut(char* out, const char* text, size_t n) {
    if (n > kMax) n = 0;
    memmove(out, text, n);
    out[n] = '\0';
}

void CopyCut(char* out, const char* text) { CopyCut(out, text, strlen(text)); }

// Index of the last separator, or -1.
long LastSep(const char* path) {
    long last = -1;
    for (long i = 0; path[i]; ++i)
        if (IsSep(path[i])) last = i;
    return last;
}

// Index (within the whole path) of the dot that starts the last component's extension, or -1. With
// `allowLeading` false a dot in the component's first position does not count.
long ExtensionDot(const char* path, bool allowLeading) {
    long start = LastSep(path) + 1;
    long dot = -1;
    for (long i = start; path[i]; ++i)
        if (path[i] == '.') dot = i;
    if (dot == start && !allowLeading) return -1;
    return dot;
}

const char* Safe(const char* s) { return s ? s : ""; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Path pieces

void LFile::_MakeFilePath(LFilePath& out, const char* folder, const char* name, const char* extension) {
    folder = Safe(folder);
    name = Safe(name);
    extension = Safe(extension);
    // Built whole, then refused (out empty) when it is longer than a path may be.
    std::string path = folder;
    if (!path.empty() && !IsSep(path.back())) path += '/';
    path += name;
    path += extension;
    CopyCut(out, path.c_str(), path.size());
}

void LFile::_GetFolderFromPath(LFilePath& out, const char* path) {
    path = Safe(path);
    long last = LastSep(path);
    if (last < 0) {
        out[0] = '\0';
    } else if (last == 0 && path[0] == '/') {
        CopyCut(out, "/");
    } else {
        CopyCut(out, path, static_cast<size_t>(last));
    }
}

void LFile::_GetBaseFolderFromPath(LFilePath& out, const char* path) {
    path = Safe(path);
    size_t len = strlen(path);
    size_t cut = len;
    for (size_t i = 2; i < len; ++i) {
        if (IsSep(path[i])) {
            cut = i;
            break;
        }
    }
    CopyCut(out, path, cut);
}

void LFile::_GetFileFromPath(LFilePath& out, const char* path) {
    path = Safe(path);
    CopyCut(out, path + LastSep(path) + 1);
}

void LFile::_GetFileExtensionFromPath(LFilePath& out, const char* path) {
    path = Safe(path);
    long dot = ExtensionDot(path, true);
    if (dot < 0)
        out[0] = '\0';
    else
        CopyCut(out, path + dot);
}

void LFile::_GetFileNameFromPath(LFilePath& out, const char* path) {
    path = Safe(path);
    long start = LastSep(path) + 1;
    long dot = ExtensionDot(path, false);
    size_t n = dot < 0 ? strlen(path + start) : static_cast<size_t>(dot - start);
    CopyCut(out, path + start, n);
}

void LFile::_ApplyNewFileExtension(LFilePath& out, const char* path, const char* extension) {
    path = Safe(path);
    extension = Safe(extension);
    long dot = ExtensionDot(path, false);
    size_t keep = dot < 0 ? strlen(path) : static_cast<size_t>(dot);
    // Built whole, then refused (out empty) when it is longer than a path may be.
    std::string changed(path, keep);
    changed += extension;
    CopyCut(out, changed.c_str(), changed.size());
}

// ---------------------------------------------------------------------------------------------------
// Relative paths and unique names

void LFile::MakeAbsoluteFilePath(LFilePath& out, const char* base, const char* relative,
                                 const char* extension) {
    base = Safe(base);
    relative = Safe(relative);
    extension = Safe(extension);

    // Absolute already: "/x", "\x", or a drive or scheme ("c:") before the first separator.
    bool absolute = IsSep(relative[0]);
    for (const char* p = relative; !absolute && *p && !IsSep(*p); ++p)
        if (*p == ':') absolute = true;
    if (absolute) {
        char buf[kLFilePathSize];
        snprintf(buf, sizeof buf, "%s%s", relative, extension);
        CopyCut(out, buf);
        return;
    }

    char folder[kLFilePathSize];
    CopyCut(folder, base);
    const char* rest = relative;
    while (rest[0] == '.') {
        if (IsSep(rest[1])) {  // "./"
            rest += 2;
            continue;
        }
        if (rest[1] == '.' && IsSep(rest[2])) {  // "../"
            size_t len = strlen(folder);
            if (len <= 1) break;  // nothing to go up from: the step stays in the result
            // The parent is found by the last separator before the last character, so that one
            // trailing separator is skipped and a one-letter last folder ("/a/b/c") still counts.
            long sep = -1;
            for (size_t i = 0; i + 1 < len; ++i)
                if (IsSep(folder[i])) sep = static_cast<long>(i);
            if (sep == 0)
                folder[1] = '\0';  // the root stays
            else if (sep > 0)
                folder[sep] = '\0';
            else
                folder[0] = '\0';  // a relative base of one component: its parent is ""
            rest += 3;
            continue;
        }
        break;  // any other dot starts a name
    }
    _MakeFilePath(out, folder, rest, extension);
}

bool LFile::MakeUniqueOrderedFilePath(LFilePath& out, const char* folder, const char* name,
                                      const char* extension) {
    name = Safe(name);
    char candidate[kLFilePathSize];
    _MakeFilePath(candidate, folder, name, extension);
    if (!TestFileExists(candidate)) {
        CopyCut(out, candidate);
        return true;
    }
    char previous[kLFilePathSize];
    CopyCut(previous, candidate);
    for (unsigned int n = 0;; ++n) {
        char numbered[kLFilePathSize];
        snprintf(numbered, sizeof numbered, "%s_%u", name, n);
        _MakeFilePath(candidate, folder, numbered, extension);
        // When the numbered name no longer fits, no candidate is left: give up instead of looping.
        if (!candidate[0] || strcmp(candidate, previous) == 0 || n == 0xFFFFFFFFu) break;
        if (!TestFileExists(candidate)) {
            CopyCut(out, candidate);
            return true;
        }
        CopyCut(previous, candidate);
    }
    out[0] = '\0';
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Names

int LFileOrFolderNameValidate(const char* name) {
    if (!name || !name[0]) return kLFileNameEmpty;
    if (strlen(name) >= 260) return kLFileNameTooLong;
    if (name[0] == '.') return kLFileNameLeadingPeriod;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p == ':' || *p == '\\' || *p == '/') return kLFileNameSeparator;
        if (*p < 0x20) return kLFileNameControlCharacter;
    }
    return kLFileNameValid;
}

bool LFile::IsFileValid(const char* name, char* message) {
    if (message) message[0] = '\0';
    int code = LFileOrFolderNameValidate(name);
    if (code == kLFileNameValid) return true;
    if (message) {
        static const char* const kMessages[] = {
            nullptr,
            "File name is blank. Please provide a file name.",
            "File name may not be more than 260 characters long",
            "File name may not end with a space or period",
            "File name may not start with a period",
            "File name may not contain control characters",
            "File name may not contain characters : / \\",
            "File name is reserved for use by the operating system",
        };
        const char* text = code >= 1 && code <= 7 ? kMessages[code] : "Invalid file name";
        CopyCut(message, text);
    }
    return false;
}

bool LFile::PreprocessName(const char* name, LFilePath& out) {
    name = Safe(name);
    char buf[kLFilePathSize];
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && n < kMax; ++p) {
        if (*p < 0x20 || *p == ':' || *p == '\\' || *p == '/') continue;
        if (*p == '.' && n == 0) continue;
        buf[n++] = static_cast<char>(*p);
    }
    buf[n] = '\0';
    CopyCut(out, buf);
    return n > 0;
}

void LFile::EscapeFilePath(const char* path, LFilePath& out) {
    path = Safe(path);
    char buf[kLFilePathSize];
    size_t n = 0;
    for (const char* p = path; *p; ++p) {
        bool special = *p == '"' || *p == '`' || *p == '$' || *p == '\\';
        size_t need = special ? 2 : 1;
        if (n + need > kMax) break;  // an escape pair is never split at the cut
        if (special) buf[n++] = '\\';
        buf[n++] = *p;
    }
    buf[n] = '\0';
    CopyCut(out, buf);
}

bool LFile::IsMatch(const char* pattern, const char* name) {
    pattern = Safe(pattern);
    name = Safe(name);
    // Two-pointer walk with one back-track point (the last "*"): the same answers as trying every
    // split at each "*", in linear time per back-track.
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;  // a trailing "*" takes the rest
            starP = p;
            starN = n;
        } else if (*p && (*p == '?' || *p == *n)) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

// ---------------------------------------------------------------------------------------------------
// Shortening

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offsets where the characters of a UTF-8 text start, and the text's length at the end. A lead
// byte takes the continuation bytes it announces (when they are there); any other byte, a stray
// continuation byte included, counts as one character, so every text splits into characters of
// one to four bytes.
std::vector<size_t> CharStarts(const char* text) {
    std::vector<size_t> starts;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (p[i]) {
        starts.push_back(i);
        unsigned char c = p[i++];
        int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
        while (more-- > 0 && p[i] && IsContinuation(p[i])) ++i;
    }
    starts.push_back(i);
    return starts;
}

}  // namespace

void LFile::CompactFilePath(char* out, const char* text, unsigned long n) {
    text = Safe(text);
    std::vector<size_t> starts = CharStarts(text);
    size_t chars = starts.size() - 1;
    size_t bytes = starts.back();
    if (chars < n && bytes <= n) {
        memcpy(out, text, bytes + 1);
        return;
    }
    if (n <= 4) {
        size_t k = n > 0 ? n - 1 : 0;
        memcpy(out, "...", k);
        out[k] = '\0';
        return;
    }
    // Head and tail in characters, as many as the n-character form allows; when multi-byte
    // characters would overflow the n + 1 byte buffer, characters are dropped next to the "..."
    // until the bytes fit (with none left, "..." alone fits, since n > 4).
    size_t head = (n - 4) / 2 + (n % 2);
    size_t tail = n - 3 - head;
    if (head + tail > chars) {  // fewer than n characters, but too many bytes
        head = chars / 2;
        tail = chars - head;
    }
    for (;;) {
        size_t headBytes = starts[head];
        size_t tailStart = starts[chars - tail];
        size_t total = headBytes + 3 + (bytes - tailStart);
        if (total <= n) {
            memcpy(out, text, headBytes);
            memcpy(out + headBytes, "...", 3);
            memcpy(out + headBytes + 3, text + tailStart, bytes - tailStart);
            out[total] = '\0';
            return;
        }
        if (head >= tail)
            --head;
        else
            --tail;
    }
}
