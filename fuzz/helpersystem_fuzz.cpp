// ctest-labels: core
// The helper library's readers of the system's and the desktop's own files: the mount table, desktop
// entries with their Exec lines, the recent-documents list and the file addresses in it. The first
// byte picks the reader; the rest is its text.
#include "hfolders.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        std::vector<LMountEntry> mounts = LParseMountInfo(text.data(), text.size());
        for (const LMountEntry& m : mounts) {
            const LMountEntry* found = LFindMountOfPath(mounts, m.mountPoint.c_str());
            if (!found || found->mountPoint.size() < m.mountPoint.size())
                __builtin_trap();  // a mount point is always inside its own mount
            LIsNetworkFileSystemType(m.fsType.c_str());
        }
        break;
    }
    case 1: {
        LDesktopEntry entry;
        LParseDesktopEntry(text.data(), text.size(), entry);
        std::vector<std::string> arguments;
        LDesktopExecArguments(entry.exec, arguments);
        LDesktopExecArguments(text, arguments);
        break;
    }
    case 2:
        for (const std::string& path : LParseRecentFilesList(text.c_str()))
            if (path.empty() || path[0] != '/' || path.size() > 259)
                __builtin_trap();  // only absolute paths that fit come out
        break;
    default: {
        char out[260];
        if (LFileURIToPath(text.c_str(), out) && out[0] != '/')
            __builtin_trap();
        break;
    }
    }
    return 0;
}
