// Drag format ids, dropped files and the targets of promised files.
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/ui/dragdrop/ldragformats.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
// Gives drag type names small numeric ids, turns a list of dropped files into one current path at
// a time, and builds the target path of a promised file. Ids are handed out in the order names are
// first asked for, from one table shared by the process. The iterator copies its list first and
// then loads the path for its position.
struct Formats {
    std::map<std::string, uint32_t> ids;
    std::map<uint32_t, std::string> names;
    uint32_t next = 1;
};
Formats& TheFormats() {
    static Formats* formats = new Formats;
    return *formats;
}
}  // namespace

uint32_t GetDragFormatIdFromString(const char* name) {
    Formats& f = TheFormats();
    std::string key(name ? name : "");
    // Two names that agree in their first 259 bytes share one id, since the rest is cut off before
    // the lookup.
    if (key.size() > 259) key.resize(259);
    auto it = f.ids.find(key);
    if (it != f.ids.end()) return it->second;
    uint32_t id = f.next++;
    f.ids.emplace(key, id);
    f.names.emplace(id, key);
    return id;
}

const char* GetStringFromDragFormatId(uint32_t id) {
    Formats& f = TheFormats();
    if (id == kDragFormatFiles) {
        f.ids[kDragTypeFileURL] = kDragFormatFiles;
        f.names[kDragFormatFiles] = kDragTypeFileURL;
    }
    if (id == 0) return "";
    auto it = f.names.find(id);
    return it == f.names.end() ? "" : it->second.c_str();
}

LDroppedFilesIterator::LDroppedFilesIterator(const LStringListTemplate<char>& list) {
    for (size_t i = 0; i < list.count; ++i) paths.Add(list.items[i]);
    Load();
}

void LDroppedFilesIterator::Load() {
    // Positions count from 1. With three paths, position 3 loads the last one and position 4
    // leaves `path` as it was.
    if (position >= 1 && position <= long(paths.count)) {
        LFileTakePath(path, paths.items[position - 1]);
    }
}

void LDroppedFilesIterator::Next() {
    ++position;
    Load();
}

bool LPromisedFileTarget(LFilePath& out, const char* folder, const char* name, bool unique) {
    out[0] = 0;
    if (!folder || !*folder || !name) return false;
    const size_t n = std::strlen(name);
    // Only a plain name stays in the folder: no separator, no step up, nothing empty.
    if (n == 0 || n > 255 || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    LFilePath path;
    // snprintf returns the length it needed, so a result as large as the buffer means the path was
    // cut, and it is refused.
    if (std::snprintf(path, sizeof path, "%s/%s", folder, name) >= int(sizeof path)) return false;
    if (!unique || !LFile::TestFileExists(path)) {
        std::memcpy(out, path, std::strlen(path) + 1);
        return true;
    }
    std::string base(name), ext;
    size_t dot = base.rfind('.');
    // A dot in first place starts no extension: ".profile" stays whole, while "a.tar.gz" becomes
    // "a.tar" and ".gz".
    if (dot != std::string::npos && dot > 0) {
        ext = base.substr(dot);
        base.resize(dot);
    }
    return LFile::MakeUniqueOrderedFilePath(out, folder, base.c_str(), ext.c_str());
}
