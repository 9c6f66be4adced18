// ctest-labels: gui
// File lists copied or dropped by other programs (text/uri-list), and the names of files that a
// drag source promises to write into a folder of ours.
#include <llib/ui/dragdrop/lclipboard.h>
#include <llib/ui/dragdrop/ldragformats.h>

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    LStringListTemplate<char> paths;
    LParseURIList(reinterpret_cast<const char*>(data), size, paths);
    // Every path fits a path buffer whole (a longer one is left out, never cut).
    for (size_t i = 0; i < paths.count; ++i)
        if (std::strlen(paths.items[i]) >= kLFilePathSize) __builtin_trap();
    // A promised name (up to the first zero byte) never leads out of the folder.
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const char folder[] = "/nonexistent-quelor-fuzz-folder";
    LFilePath out;
    if (LPromisedFileTarget(out, folder, name.c_str(), false)) {
        const std::string target(out);
        const std::string rest = target.substr(sizeof folder);
        if (target.compare(0, sizeof folder, std::string(folder) + "/") != 0 || rest.find('/') != std::string::npos ||
            rest == ".." || rest == "." || rest.empty())
            __builtin_trap();
    }
    return 0;
}
