// Audacity projects: the project's XML names AU block files in its data folder; each track's
// blocks are placed at their sample positions and the tracks are mixed to one channel.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

class LAudacityProjectFile {
public:
    // A mono source, or the shared error source when the project cannot be read or has no track.
    // Block files are looked for only inside the project's data folder: a name from the XML that
    // would lead out of it is skipped like a missing block (silence in its place).
    static LSoundSource OpenSource(LProcessInterface& work, const char* path);
    // The same on XML text already in memory (the project's folder given separately).
    static LSoundSource OpenSourceFromText(LProcessInterface& work, const char* text, size_t length, const char* folder);
    // The data folder's path of a block file, or false when the name is not a block file's name
    // ("e" and four hexadecimal digits first, no "/", no "..").
    static bool BlockFilePath(const char* dataFolder, const char* fileName, char* out, size_t size);
};
