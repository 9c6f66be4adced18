// Drag formats as small ids of type names, the data a drop hands over, the files a drop brings,
// and where a promised file may be written. Main thread only.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

#include <cstdint>
#include <memory>

// The id that stands for files, and the type name it belongs to.
inline constexpr uint32_t kDragFormatFiles = 0x68667320;
inline constexpr const char* kDragTypeFileURL = "text/uri-list";

// The id of a type name: the same name always gets the same id; a new name gets the next one
// (1, 2, 3 ... in order of first use).
uint32_t GetDragFormatIdFromString(const char* name);
// The type name of an id; "" for 0 and for an id never handed out. The files id names the file
// type (and records it under that id).
const char* GetStringFromDragFormatId(uint32_t id);

class LDropData {
public:
    virtual ~LDropData() = default;
};
class LDropDataFilePathList : public LDropData {
public:
    LStringListTemplate<char> paths;
};
class LDropDataByteArray : public LDropData {
public:
    std::unique_ptr<unsigned char[]> bytes;
    size_t length = 0;
};

// Walks the files of a drop: at position 1 on the first path after construction; Next moves on,
// and the current path is valid while the position is not above the count.
class LDroppedFilesIterator {
public:
    explicit LDroppedFilesIterator(const LStringListTemplate<char>& paths);
    void Next();
    bool IsValid() const { return position <= long(paths.count) && paths.count > 0; }
    LFilePath path = {0};  // whole; empty for one longer than a path
    long position = 1;
    LStringListTemplate<char> paths;

private:
    void Load();
};

// Where a file that a drag source promised (and names) may be written in `folder`: false for a
// name that could leave the folder or is no plain name ("", ".", "..", a "/", a zero byte, longer
// than 255 bytes). With `unique`, a name already taken becomes name_0.ext, name_1.ext ...
bool LPromisedFileTarget(LFilePath& out, const char* folder, const char* name, bool unique);
