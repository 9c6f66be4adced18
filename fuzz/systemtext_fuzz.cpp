// ctest-labels: core
// Texts read from the system and from callers: os-release versions, /proc/cpuinfo, command lines
// split into a program and its arguments, addresses escaped for opening.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <llib/system/lmacsystem.h>
#include <llib/system/lrunprogram.h>

#include <platform/services.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    int a, b, c;
    platform::services::ParseOSReleaseVersion(text, a, b, c);
    platform::services::ParseCpuInfo(text);

    std::string line = text.substr(0, text.find('\0'));
    LFilePath executable;
    LStringLongTemplate<char> arguments;
    // The program comes back whole or is refused; never a piece of it.
    bool split = LSplitExecutableAndArguments(executable, arguments, line.c_str());
    if (split && std::strlen(executable) >= kLFilePathSize)
        __builtin_trap();
    if (split && executable[0] && line.find(executable) == std::string::npos)
        __builtin_trap();
    if (!split && (executable[0] || arguments.c_str()[0]))
        __builtin_trap();
    LCreateNSURL(line.c_str());
    char title[260];
    LPrepareForMenuItem(title, line.c_str());
    return 0;
}
