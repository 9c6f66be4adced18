// Handing a path back whole: the one way a path built from a longer text enters an LFilePath.
#pragma once

#include <cstring>

#include <llib/core/lfile.h>

// Copies a path of that many bytes into out whole. A path too long for an LFilePath is refused (out
// empty, false), never cut: a cut path names another file.
inline bool LFileTakePath(LFilePath& out, const char* text, size_t length)
{
    if (!text || length >= kLFilePathSize) {
        out[0] = 0;
        return false;
    }
    std::memmove(out, text, length);
    out[length] = 0;
    return true;
}

inline bool LFileTakePath(LFilePath& out, const char* text)
{
    return LFileTakePath(out, text, text ? std::strlen(text) : 0);
}
