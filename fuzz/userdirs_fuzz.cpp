// ctest-labels: core
// The XDG user-directories file from outside ($XDG_CONFIG_HOME/user-dirs.dirs): whatever it holds,
// the standard folders stay terminated paths of at most 259 bytes.
#include <llib/core/lfile.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string gHome;
void RemoveHome() { LFile::DeleteFolderTree(gHome.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string home = [] {
        char templ[] = "/tmp/quelor-userdirs-fuzz-XXXXXX";
        std::string h = mkdtemp(templ) ? templ : "/tmp";
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CONFIG_HOME", h.c_str(), 1);
        gHome = h;
        atexit(RemoveHome);  // the private home goes when the run ends
        return h;
    }();
    std::string file = home + "/user-dirs.dirs";
    FILE* f = fopen(file.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    using Getter = void (*)(LFilePath&);
    for (Getter get : {LFile::GetUserDocumentsFolder, LFile::GetUserMusicFolder, LFile::GetUserDownloadFolder,
                       LFile::GetUserDesktopFolder}) {
        char path[kLFilePathSize + 1];
        path[kLFilePathSize] = 'Z';
        get(*reinterpret_cast<LFilePath*>(path));
        if (path[kLFilePathSize] != 'Z' || strnlen(path, kLFilePathSize) >= kLFilePathSize) abort();
    }
    return 0;
}
