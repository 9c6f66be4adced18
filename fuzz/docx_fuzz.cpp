// ctest-labels: doc
// The DOCX reader over any bytes. An input that starts as a zip archive ("PK") is read as a whole
// package (relationships, parts, pictures); any other is cut at "\n--part--\n" into numbering,
// styles and document parts, read in that order as a package's parts are. Nothing may read out of
// bounds, and every element must carry the data its tag promises.
#include <llib/doc/ldocx.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDocument doc;
    LProcessInterfaceVoid none;
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        LZipLimits limits;
        limits.maxEntrySize = 8u << 20;
        limits.maxTotalSize = 32u << 20;
        LZipArchive archive(limits);
        if (archive.OpenMemory(data, size)) {
            LDocxParser parser(".docx");
            parser.ParsePackage(archive, doc, none);
        }
        return 0;
    }
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::string cut = "\n--part--\n";
    std::string parts[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t next = i < 2 ? input.find(cut, at) : std::string::npos;
        parts[i] = input.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos)
            break;
        at = next + cut.size();
    }
    LDocCursor cursor(doc.elements);
    LDocxParser parser(".docx");
    const char* names[3] = {"word/numbering.xml", "word/styles.xml", "word/document.xml"};
    for (int i = 0; i < 3; ++i)
        parser.XMLIterateText(parts[i].c_str(), names[i], cursor, none);
    for (const LDocElement* e = doc.elements.head; e; e = e->next) {
        bool needsData = e->tag == DOCTAG_TEXT || e->tag == DOCTAG_FONT || e->tag == DOCTAG_COLOR ||
                         e->tag == DOCTAG_LIST_LEVEL_DEFINITION || e->tag == DOCTAG_FONT_SIZE;
        if (needsData && !e->data)
            std::abort();
    }
    return 0;
}
