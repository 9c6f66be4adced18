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

// A save panel's proposal: the name in the folder, or the name alone (the panel then starts in the
// folder it is given) when the two together are longer than a path.
inline void LFileTakeProposedPath(LFilePath& out, const char* folder, const char* name)
{
    if (!folder) folder = "";
    if (!name) name = "";
    const size_t folderLength = std::strlen(folder), nameLength = std::strlen(name);
    if (folderLength + 1 + nameLength < kLFilePathSize) {
        std::memmove(out, folder, folderLength);
        out[folderLength] = '/';
        std::memmove(out + folderLength + 1, name, nameLength);
        out[folderLength + 1 + nameLength] = 0;
        return;
    }
    LFileTakePath(out, name, nameLength);
}
