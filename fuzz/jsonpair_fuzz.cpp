// ctest-labels: data
// The older JSON pair reader and its path lookups on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <llib/data/ljson.h>
#include <llib/core/lparse.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    // Text after a NUL byte, when there is one, is a path to look up.
    size_t cut = text.find('\0');
    std::string path = cut == std::string::npos ? "a[0]/b" : text.substr(cut + 1);
    LStringParserTemplate<char> parser(text.c_str());
    LJSONreader::JSONBlock block;
    LJSONreader::ParseJSONblock(parser, block);
    LJSONreader::JSONArray array;
    LStringParserTemplate<char> again(text.c_str());
    LJSONreader::ParseJSONarray(again, array);
    char buffer[17];
    LFixedLengthStringWriterTemplate<char> w(buffer, 16);
    LJSONreader::GetItem(block, path.c_str(), w);
    w.Terminate();
    return 0;
}
