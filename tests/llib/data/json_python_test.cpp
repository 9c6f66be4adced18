// ctest-labels: data acceptance
// The JSON value reader agrees with python3's json module on a corpus of valid documents: the same
// values, of the same kinds, in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <llib/data/ljson.h>
#include <llib/core/lprocess.h>

#include "testsupport.h"

namespace {

void DumpString(const char* text, uint64_t n, std::string& out) {
    out += '"';
    for (uint64_t i = 0; i < n; ++i) {
        // With a signed char, the bytes of UTF-8 sequences would be negative and fall into the
        // control character branch.
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    out += '"';
}

// Our tree written back as JSON (floats always with a point or exponent, so the kind survives).
void Dump(const LJSONValue& v, std::string& out) {
    switch (v.type) {
        case LJSON_NULL: out += "null"; return;
        case LJSON_BOOL: out += v.value.b ? "true" : "false"; return;
        case LJSON_NUMBER: {
            if (v.numberKind == LJSON_INTEGER) {
                out += std::to_string(v.value.i);
                return;
            }
            double d = v.value.d;
            if (std::isnan(d)) { out += "NaN"; return; }
            // These spellings are not standard JSON, but python's json module reads them. The
            // corpus gets here with 1e400, which overflows a double.
            if (std::isinf(d)) { out += d < 0 ? "-Infinity" : "Infinity"; return; }
            char b[40];
            // 17 significant digits are enough for any double to read back as exactly the same
            // value.
            std::snprintf(b, sizeof b, "%.17g", d);
            out += b;
            // 1E2 prints as 100 and would come back as an integer, so it becomes 100.0; 1e-2
            // prints with a point and is left alone.
            if (!std::strpbrk(b, ".e")) out += ".0";
            return;
        }
        case LJSON_STRING: DumpString(v.string.data, v.string.len, out); return;
        case LJSON_ARRAY:
        case LJSON_OBJECT: {
            bool array = v.type == LJSON_ARRAY;
            out += array ? '[' : '{';
            bool first = true;
            // Members are written in list order, which lets the script compare the order of the
            // keys. A name that occurs twice in the list is written twice, and python then
            // resolves it as it does in the original document.
            for (auto* m = v.members.head; m; m = m->next) {
                if (!first) out += ", ";
                first = false;
                // Names are measured up to their zero byte, unlike string values, which carry a
                // length.
                DumpString(m->name, std::strlen(m->name), out);
                out += ": ";
                Dump(*m, out);
            }
            for (uint64_t i = 0; i < v.elements.count; ++i) {
                if (!first) out += ", ";
                first = false;
                Dump(*v.elements.data[i], out);
            }
            out += array ? ']' : '}';
            return;
        }
    }
}

// Booleans are tested first because python counts True as an int equal to 1. Integers outside 64
// bits must arrive as doubles, as with 18446744073709551616. copysign tells -0.0 from 0.0, which
// compare equal. A difference is printed instead of ending the script, so the remaining documents
// are still compared.
const char* kCompare = R"PY(
import json, math, sys
def same(a, b, path):
    if isinstance(a, bool) or isinstance(b, bool):
        assert type(a) is type(b) and a == b, (path, a, b)
    elif isinstance(a, int) and not -2**63 <= a < 2**63:
        assert isinstance(b, float) and b == float(a), (path, a, b)  # kept as a double
    elif isinstance(a, float):
        assert isinstance(b, float), (path, a, b)
        assert a == b or (math.isnan(a) and math.isnan(b)), (path, a, b)
        assert math.copysign(1, a) == math.copysign(1, b), (path, a, b)
    elif isinstance(a, dict):
        assert isinstance(b, dict) and list(a) == list(b), (path, list(a), b)
        for k in a: same(a[k], b[k], path + '/' + k)
    elif isinstance(a, list):
        assert isinstance(b, list) and len(a) == len(b), (path, a, b)
        for i, (x, y) in enumerate(zip(a, b)): same(x, y, path + '[%d]' % i)
    else:
        assert type(a) is type(b) and a == b, (path, a, b)
n = int(sys.argv[2])
for i in range(n):
    doc = open('%s/doc%d' % (sys.argv[1], i), encoding='utf-8').read()
    ours = open('%s/ours%d' % (sys.argv[1], i), encoding='utf-8', errors='surrogateescape').read()
    try:
        same(json.loads(doc), json.loads(ours), '#%d' % i)
    except AssertionError as e:
        print('document %d differs: %s\n  ours: %s' % (i, e, ours))
print('compared', n)
)PY";

TEST(JSONOutsideCheck, AgreesWithPythonOnValidDocuments) {
    // 200 nested arrays around a single number, to exercise deep recursion in the reader and in
    // Dump.
    std::string deep = std::string(200, '[') + "7" + std::string(200, ']');
    const std::vector<std::string> corpus = {
        "{\"a\": 1, \"b\": [true, null, 2.5]}",
        "{\n  \"name\": \"Zo\xC3\xAB\",\n  \"list\": [\n    1,\n    -2,\n    3.25e2\n  ],\n  \"o\": {\"x\": {\"y\": []}}\n}\n",
        "[]", "{}", "[[]]", "[{}]", "[[], {}, [[{}]]]",
        "\"top\"", "42", "-1.5", "true", "false", "null", " \r\n 7 \t",
        "[1 , 2 ,3]",
        "[\"\\u00e9\\ud83d\\ude00\\\\\\\"\\/\\b\\f\\n\\r\\t\", \"\\u0000x\", \"\\u001F\", \"\"]",
        "[9223372036854775807, -9223372036854775808, 18446744073709551616, 1e400, -1e400]",
        "[0, -0, 0.0, -0.0, 1E2, 1e-2, 123456789012345678, 0.1, 5e-324, 1.7976931348623157e308]",
        "{\"a\":{\"a\":{\"a\":1}}}",
        "{\"k\":\"v\",\"k2\":[{\"z\":0},{\"z\":[1,{\"q\":null}]}]}",
        "[\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\", \"\\ud7ff\\ue000\\uffff\", \"\xF0\x9F\x8E\xB5\"]",
        "\t{ \"a\" :\r\n 1 ,\"b\"\n:\n\"x\" }\n",
        "{\"a\": 1, \"b\": 2, \"a\": 3}",
        "{\"a\": [1], \"a\": {\"b\": 2}}",
        "{\"with space\": 1, \"quote\\\"d\": 2, \"uni\\u00e9\": 3, \"\xC3\xA9\": 4}",
        "[true,false,null,[true],{\"t\":true}]",
        "{\"url\": \"https:\\/\\/example.invalid\\/a?b=c&d\", \"n\": -0.000001}",
        deep,
    };
    qtest::TempDir dir;
    for (size_t i = 0; i < corpus.size(); ++i) {
        LProcessInterfaceVoid pi;
        LJSONValue v;
        LJSONValueReader r;
        // A document that fails to read does not end the loop, so both of its files are still
        // written and the script finds a complete set.
        EXPECT_EQ(r.Read(pi, v, corpus[i].c_str()), 0) << i << ": " << corpus[i];
        std::string ours;
        Dump(v, ours);
        // The names doc0, ours0 and so on must match the ones the script builds from its index.
        qtest::WriteFile(dir / ("doc" + std::to_string(i)), corpus[i]);
        qtest::WriteFile(dir / ("ours" + std::to_string(i)), ours);
    }
    // The script receives the directory and the number of documents as its two arguments.
    auto res = qtest::Run({"python3", "-c", kCompare, dir.path(), std::to_string(corpus.size())});
    ASSERT_EQ(res.status, 0) << res.err;
    // The script exits with 0 even when documents differ, so the whole output is compared: any
    // line about a difference makes this fail and appears in the message.
    EXPECT_EQ(res.out, "compared " + std::to_string(corpus.size()) + "\n");
}

}  // namespace
