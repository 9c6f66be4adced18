// ctest-labels: core
// Whole-file text loading with byte-order-mark detection on arbitrary file contents. Besides memory
// safety it checks that UTF-16 files always give strictly well-formed UTF-8, that a UTF-8 mark is
// dropped and that anything else is taken byte for byte.
#include <llib/core/lcharset.h>
#include <llib/core/ltextload.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

std::string FilePath()
{
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/textload_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        Check(fd >= 0);
        close(fd);
        path = name;
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FilePath();
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Check(fd >= 0);
    Check(write(fd, data, size) == ssize_t(size));
    close(fd);

    LStringLongTemplate<char> raw;
    Check(LLoadText(path.c_str(), raw));
    Check(raw.len == size && memcmp(raw.c_str(), data, size) == 0 && raw.c_str()[size] == 0);

    LStringLongTemplate<char> text;
    Check(LLoadTextAutoChar(path.c_str(), text));
    Check(text.c_str()[text.len] == 0);
    const std::string in(reinterpret_cast<const char*>(data), size);
    if (size >= 2 && (in.compare(0, 2, "\xFF\xFE") == 0 || in.compare(0, 2, "\xFE\xFF") == 0)) {
        std::vector<wchar_t> check(text.len + 1);
        Check(LCopyUTF32FromUTF8Native(check.data(), text.c_str(), check.size()) == LCHARSET_OK);
        Check(text.len <= 3 * ((size - 2) / 2));
    } else if (size >= 3 && in.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        Check(std::string(text.c_str(), text.len) == in.substr(3));
    } else {
        Check(std::string(text.c_str(), text.len) == in);
    }
    return 0;
}
