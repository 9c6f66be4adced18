// ctest-labels: data
// The JSON value reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <llib/data/ljson.h>
#include <llib/core/lprocess.h>

namespace {
// Visits the whole tree, so that every node the reader built is touched.
uint64_t Walk(const LJSONValue& v, int depth) {
    uint64_t n = 1 + v.string.len;
    for (auto* m = v.members.head; m; m = m->next) n += Walk(*m, depth + 1);
    for (uint64_t i = 0; i < v.elements.count; ++i) n += Walk(*v.elements.data[i], depth + 1);
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);  // the reader takes terminated text
    LProcessInterfaceVoid pi;
    LJSONValueNamed v;
    LJSONValueReader r;
    r.Read(pi, v, text.c_str());
    volatile uint64_t n = Walk(v, 0);
    (void)n;
    return 0;
}
