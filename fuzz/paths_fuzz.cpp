// ctest-labels: core
// Path strings from outside: wildcard matching (against a plain recursive matcher), path pieces,
// relative paths, name rules, escaping and shortening, all into buffers of exactly their size.
#include <llib/core/lfile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The obvious matcher: every split at each "*". Only used on short inputs.
bool Reference(const char* p, const char* n) {
    if (!*p) return !*n;
    if (*p == '*') {
        for (const char* k = n;; ++k) {
            if (Reference(p + 1, k)) return true;
            if (!*k) return false;
        }
    }
    if (!*n) return false;
    return (*p == '?' || *p == *n) && Reference(p + 1, n + 1);
}

// A heap buffer of exactly `size` bytes, so that a write past it is caught.
struct Exact {
    explicit Exact(size_t size) : data(new char[size]), size(size) { memset(data.get(), 'Z', size); }
    char* get() { return data.get(); }
    void Check() {
        if (strnlen(data.get(), size) >= size) std::abort();  // unterminated
    }
    std::unique_ptr<char[]> data;
    size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned long n = data[0];
    // The rest: up to four texts separated by zero bytes.
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            if (++part == parts.size()) break;
        } else {
            parts[part].push_back(static_cast<char>(data[i]));
        }
    }
    const char* a = parts[0].c_str();
    const char* b = parts[1].c_str();
    const char* c = parts[2].c_str();

    if (parts[0].size() <= 12 && parts[1].size() <= 24) {
        if (LFile::IsMatch(a, b) != Reference(a, b)) std::abort();
    } else {
        LFile::IsMatch(a, b);
    }

    // The path functions take a whole path buffer: the exactly sized one stands for it.
    const auto asPath = [](Exact& e) -> LFilePath& { return *reinterpret_cast<LFilePath*>(e.get()); };
    using Piece = void (*)(LFilePath&, const char*);
    for (Piece piece : {LFile::_GetFolderFromPath, LFile::_GetBaseFolderFromPath, LFile::_GetFileFromPath,
                        LFile::_GetFileExtensionFromPath, LFile::_GetFileNameFromPath}) {
        Exact out(kLFilePathSize);
        piece(asPath(out), a);
        out.Check();
    }
    {
        Exact out(kLFilePathSize);
        LFile::_MakeFilePath(asPath(out), a, b, c);
        out.Check();
        LFile::_ApplyNewFileExtension(asPath(out), a, b);
        out.Check();
        LFile::MakeAbsoluteFilePath(asPath(out), a, b, c);
        out.Check();
        LFile::PreprocessName(a, asPath(out));
        out.Check();
        if (LFileOrFolderNameValidate(out.get()) > 2 && out.get()[0]) std::abort();  // a prepared name is valid
        LFile::EscapeFilePath(a, asPath(out));
        out.Check();
        // Unescaping gives back the start of the original.
        std::string back;
        for (const char* p = out.get(); *p; ++p) {
            if (*p == '\\') ++p;
            if (!*p) std::abort();  // never a dangling backslash
            back.push_back(*p);
        }
        if (parts[0].compare(0, back.size(), back) != 0) std::abort();
    }
    int code = LFileOrFolderNameValidate(a);
    if (code < 0 || code > 6 || code == 3) std::abort();
    {
        Exact out(n + 1);
        LFile::CompactFilePath(out.get(), a, n);
        out.Check();
        if (strlen(out.get()) > n) std::abort();
    }
    return 0;
}
