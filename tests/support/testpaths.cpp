/*
 * Finds the build folder and the source tree at run time, each looked up on first use and kept in
 * a function-local static, so the returned pointers stay valid. The source lookup reads the
 * CMakeCache.txt of the build folder and so calls the binary lookup first.
 */
#include "testpaths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qtest {
namespace {

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string FindBinaryDir() {
    if (const char* set = std::getenv("QUELOR_BINARY_DIR"); set && *set) return set;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string dir(exe, static_cast<size_t>(n));
    // From "/b/tests/unit" this tries "/b/tests", then "/b"; reaching the root without a cache
    // file gives ".".
    while (true) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) return ".";
        dir.resize(slash);
        if (IsFile(dir + "/CMakeCache.txt")) return dir;
    }
}

std::string FindSourceDir() {
    if (const char* set = std::getenv("QUELOR_SOURCE_DIR"); set && *set) return set;
    std::ifstream cache(std::string(BinaryDir()) + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return ".";
}

}  // namespace

const char* BinaryDir() {
    static const std::string dir = FindBinaryDir();
    return dir.c_str();
}

const char* SourceDir() {
    static const std::string dir = FindSourceDir();
    return dir.c_str();
}

}  // namespace qtest
