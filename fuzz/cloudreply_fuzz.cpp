// ctest-labels: net
// Cloud provider replies: a listing page read into entries, an error summary, and the JSON argument
// rewritten for a header, over arbitrary bytes.
#include <llib/net/ldropbox.h>
#include <llib/net/lgoogledrive.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LProcessInterfaceVoid pi;
    LJSONValue value;
    LJSONValueReader reader;
    if (reader.Read(pi, value, text.c_str()) == 0) {
        LDropBox box;
        LList<LCloudFile> entries;
        if (const LJSONValueNamed* list = value.GetMember("entries")) box.FileEntriesRead(pi, *list, entries);
        box.FileEntriesRead(pi, value, entries);
        for (LCloudFile* f = entries.head; f; f = f->next)
            if (f->name[259] || f->path[259]) __builtin_trap();
        entries.Clear();
    }
    char summary[260] = {};
    LStringLongTemplate<char> reply(text.c_str());
    LDropBox::GetErrorSummary(pi, reply, summary);
    const std::string header = LDropBox::HeaderSafeJSON(text);
    for (unsigned char c : header)
        if (c > 0x7E) __builtin_trap();
    char folder[260], name[260];
    if (text.size() < 259) LGoogleDrive::SplitPath(text.c_str(), folder, name);
    LGoogleDrive::QueryLiteral(text.c_str());
    return 0;
}
