// ctest-labels: voices
// Voice files and the categories file from arbitrary bytes: the bytes are stored as a voice file
// and as the categories file, read by the voice reader and by the voice data's category loader,
// written again and read back. Nothing may crash or leak, a rewrite must read back the same path and
// chain length, and no category name may exceed its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The voice classes live in the application library, which the harnesses do not link: compile them in.
#include "../app/voices/quelorcategory.cpp"
#include "../app/voices/quelordata.cpp"
#include "../app/voices/voice.cpp"

namespace {

std::string gRoot;

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void CheckPath(const VCategory& c)
{
    size_t depth = 0;
    for (const VString* s = c.path.head; s; s = s->next, ++depth)
        if (std::strlen(s->szName) > 259) std::abort();
    if (depth > kVCategoryMaxDepth) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    char templ[512];
    std::snprintf(templ, sizeof templ, "%s/voicefile_fuzz.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(templ)) std::abort();
    gRoot = templ;
    setenv("XDG_DATA_HOME", gRoot.c_str(), 1);
    setenv("HOME", gRoot.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As a voice file.
    const std::string voicePath = gRoot + "/Fuzz Voice.quelor";
    if (!WriteBytes(voicePath, data, size)) return 0;
    VVoice voice("x");
    if (voice.LoadFromSDF(voicePath.c_str())) {
        if (std::strcmp(voice.szName, "Fuzz Voice") != 0) std::abort();
        CheckPath(voice.category);
        const std::string again = gRoot + "/again.quelor";
        if (voice.SaveStockToSDF(again.c_str())) {
            VVoice back("y");
            if (!back.LoadFromSDF(again.c_str())) std::abort();
            if (!(back.category == voice.category) || back.bBuiltIn != true) std::abort();
            if (back.chain.Count() != voice.chain.Count()) std::abort();
        }
    }

    // As the categories file.
    char folder[kLFilePathSize];
    if (!LFile::GetSharedDataFolderAppSubFolder(kVVoicesFolderName, folder)) return 0;
    const std::string catPath = std::string(folder) + "/" + kVCategoriesFileName;
    if (!WriteBytes(catPath, data, size)) return 0;
    VQuelorData d;
    d.LoadCategories();
    for (const VCategory* c = d.categories.head; c; c = c->next) CheckPath(*c);
    const uint64_t count = d.categories.Count();
    uint64_t kept = 0;
    for (const VCategory* c = d.categories.head; c; c = c->next) kept += c->IsSingle(kVCategoryCustom) ? 0 : 1;
    if (d.SaveCategories()) {
        VQuelorData e;
        e.LoadCategories();
        if (e.categories.Count() != kept) std::abort();
    }
    (void)count;
    return 0;
}
