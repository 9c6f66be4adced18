// ctest-labels: data
// The JSON value reader and the older pair reader.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <llib/data/ljson.h>
#include <llib/core/lparse.h>
#include <llib/core/lprocess.h>

namespace {

// Records what the reader reports; can ask the reader to stop.
class Recorder : public LProcessInterfaceVoid {
public:
    // The check of stopAfter comes first, so with the default -1 a call is neither counted nor
    // stopped. With stopAfter = 2 the first two calls see 0 and 1 and go on; the third sees 2 and
    // asks the reader to stop.
    bool IsToStop() override { return stopAfter >= 0 && calls++ >= stopAfter; }
    void SetError(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
    int stopAfter = -1;
    int calls = 0;
};

struct Parsed {
    int result;
    std::string error;
};

Parsed Parse(const char* text, LJSONValue& v) {
    Recorder pi;
    LJSONValueReader r;
    int result = r.Read(pi, v, text);
    // EXPECT is used since gtest's ASSERT macros return without a value and so don't compile in a
    // function that returns a struct.
    EXPECT_LE(pi.errors.size(), 1u);
    return {result, pi.errors.empty() ? "" : pi.errors[0]};
}

TEST(JSONValueReader, ReadsAMixedDocument) {
    LJSONValue v;
    ASSERT_EQ(Parse("{\"a\": 1, \"b\": [true, null, 2.5]}", v).result, 0);
    EXPECT_EQ(v.type, LJSON_OBJECT);
    EXPECT_EQ(v.elements.count, 0u);
    auto* a = v.GetMember("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->IsInteger());
    EXPECT_EQ(a->value.i, 1);
    auto* b = v.GetMember("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, LJSON_ARRAY);
    ASSERT_EQ(b->elements.count, 3u);
    EXPECT_EQ(b->GetElement(0)->type, LJSON_BOOL);
    EXPECT_TRUE(b->GetElement(0)->value.b);
    EXPECT_TRUE(b->GetElement(1)->IsNull());
    EXPECT_TRUE(b->GetElement(2)->IsFloating());
    EXPECT_EQ(b->GetElement(2)->value.d, 2.5);
}

TEST(JSONValueReader, ResultsAndErrorMessages) {
    struct Case {
        const char* text;
        int result;
        const char* error;
    };
    const Case cases[] = {
        {"{\"a\": 1", 0, ""},  // unclosed levels end with the text
        {"[1, 2]", 0, ""},
        {"[1 , 2]", 0, ""},  // a blank before the comma still separates
        {"[1,\n 2 ,\r\n 3]", 0, ""},
        {"1 2", 2, "Error near(1:3): Must be exactly one root value."},
        {"", 2, "Error near(1:0): Must be exactly one root value."},
        {"\"a\": 1", 2, ""},  // a bare pair without braces
        {"{\"a\": \"abc", 2, "Error near(1:10): String isn't delimited by double quote."},
        {"{\"a\":\n\r\n  \"x\\u12G4\"}", 2, "Error near(3:11): Character isn't in range [0; F]"},
        {"{\"a\": [1,,2]}", 2, "Error near(1:9): "},  // an empty value
        {"[\"a\", @]", 2, "Error near(1:7): Failed to parse value."},
        {"\r\r\r[1]\n[2]", 2, "Error near(5:3): Must be exactly one root value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LJSONValue v;
        Parsed p = Parse(c.text, v);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(JSONValueReader, Strings) {
    struct Case {
        const char* text;
        // An empty expected text marks a case that must fail with result 2, so this table can't
        // hold a case whose right answer is the empty string.
        std::string expected;
    };
    // A surrogate pair gives one character: for D83D DE00, (0x3D << 10) + 0x200 + 0x10000 =
    // 0x1F600, which is F0 9F 98 80 in UTF-8. The hex digits may be in either case.
    const Case cases[] = {
        {"[\"caf\\u00e9\"]", "caf\xC3\xA9"},
        {"[\"\\uD83D\\uDE00\"]", "\xF0\x9F\x98\x80"},
        {"[\"\\ud83d\\ude00x\"]", "\xF0\x9F\x98\x80x"},
        {"[\"\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t\"]", "\"q\" \\ / \b\f\n\r\t"},
        {"[\"a\\qb\"]", "ab"},  // an unknown escape drops both characters
        {"[\"half \\uD83D pair\"]", "half \xEF\xBF\xBD pair"},  // a lone half becomes U+FFFD
        {"[\"low \\uDE00\"]", "low \xEF\xBF\xBD"},
        {"[\"\\u0041\\u00\"]", ""},  // a cut escape is an error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LJSONValue v;
        Parsed p = Parse(c.text, v);
        if (c.expected.empty()) {
            EXPECT_EQ(p.result, 2);
            continue;
        }
        ASSERT_EQ(p.result, 0) << p.error;
        ASSERT_EQ(v.type, LJSON_ARRAY);
        ASSERT_EQ(v.elements.count, 1u);
        EXPECT_EQ(v.GetElement(0)->type, LJSON_STRING);
        EXPECT_EQ(std::string(v.GetElement(0)->GetString(), v.GetElement(0)->string.len), c.expected);
    }
}

TEST(JSONValueReader, NumbersAndNames) {
    LJSONValue v;
    // The third number is 2^63, one more than INT64_MAX, while its negative is just INT64_MIN; the
    // sign decides whether the same digits fit.
    ASSERT_EQ(Parse("{\"n\": [-9223372036854775808, 9223372036854775807, 9223372036854775808, -0, 1e3, -2.5E-3],"
                    " \"a\": 1, \"b\": 2, \"a\": {\"x\": 3}}",
                    v)
                  .result,
              0);
    auto* n = v.GetMember("n");
    ASSERT_TRUE(n);
    ASSERT_EQ(n->elements.count, 6u);
    EXPECT_TRUE(n->GetElement(0)->IsInteger());
    EXPECT_EQ(n->GetElement(0)->value.i, INT64_MIN);
    EXPECT_EQ(n->GetElement(1)->value.i, INT64_MAX);
    EXPECT_TRUE(n->GetElement(2)->IsFloating());  // beyond 64 bits: a double, not a wrapped integer
    EXPECT_EQ(n->GetElement(2)->value.d, 9223372036854775808.0);
    EXPECT_TRUE(n->GetElement(3)->IsInteger());
    EXPECT_EQ(n->GetElement(4)->value.d, 1000.0);
    EXPECT_EQ(n->GetElement(5)->value.d, -0.0025);
    // A repeated name updates the first member of that name, in its first place.
    std::vector<std::string> names;
    for (auto* m = v.members.head; m; m = m->next) names.push_back(m->name);
    EXPECT_EQ(names, (std::vector<std::string>{"n", "a", "b"}));
    auto* a = v.GetMember("a");
    EXPECT_EQ(a->type, LJSON_OBJECT);
    ASSERT_TRUE(a->GetMember("x"));
    EXPECT_EQ(a->GetMember("x")->value.i, 3);
}

TEST(JSONValueReader, NumbersDoNotDependOnTheLocale) {
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // setlocale returns a pointer to text that a later call may overwrite, so the name is copied
    // before the locale is changed.
    std::string saved = old ? old : "C";
    // The second locale is tried only when the first can't be set. With neither, the test still
    // runs, but in the locale it started with; haveComma only adds a hint to the failure text.
    bool haveComma = setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    LJSONValue v;
    EXPECT_EQ(Parse("[2.5]", v).result, 0);
    // Restored before the next ASSERT, which could leave the test at once and let later tests in
    // this process run with a decimal comma.
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(v.elements.count, 1u);
    EXPECT_EQ(v.GetElement(0)->value.d, 2.5) << (haveComma ? "with a decimal-comma locale" : "");
}

TEST(JSONValueReader, DeepNestingIsRefused) {
    std::string ok(LJSON_MAX_DEPTH, '[');
    std::string deep(LJSON_MAX_DEPTH + 1, '[');
    LJSONValue v;
    EXPECT_EQ(Parse(ok.c_str(), v).result, 0);
    Parsed p = Parse(deep.c_str(), v);
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.error, "Error near(1:256): Nesting is too deep.");
    std::string objects;
    // Far deeper than the limit, and with objects instead of arrays, so the limit must hold for
    // both and must stop the reader before the nesting can use up the stack.
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(Parse(objects.c_str(), v).result, 2);
}

TEST(JSONValueReader, StopsWhenAsked) {
    Recorder pi;
    pi.stopAfter = 2;
    LJSONValue v;
    LJSONValueReader r;
    // 1 is the result of a stopped read, apart from 0 for success and 2 for an error; a stop
    // reports no message.
    EXPECT_EQ(r.Read(pi, v, "[1, 2, 3, 4]"), 1);
    EXPECT_TRUE(pi.errors.empty());
}

TEST(JSONValueReader, NamedValueAndValueOperations) {
    Recorder pi;
    LJSONValueNamed named;
    named.SetName("old");
    LJSONValueReader r;
    ASSERT_EQ(r.Read(pi, named, "[\"x\", 2]"), 0);
    EXPECT_STREQ(named.name, "");
    EXPECT_EQ(named.elements.count, 2u);

    // DetachChild hands the child over to the caller, who must delete it; for an index outside the
    // array it returns null.
    LJSONValue* first = named.DetachChild(0);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetString(), "x");
    EXPECT_EQ(named.elements.count, 1u);
    EXPECT_EQ(named.DetachChild(5), nullptr);
    EXPECT_EQ(named.DetachChild(-1), nullptr);
    LJSONValue* added = named.AddChild(*first);  // moves: the source is left empty
    EXPECT_STREQ(added->GetString(), "x");
    EXPECT_EQ(first->type, LJSON_OBJECT);
    EXPECT_EQ(first->string.len, 0u);
    // Still needed after AddChild: only the contents moved, and the emptied object itself belongs
    // to this test.
    delete first;
    EXPECT_EQ(named.GetElement(1), added);

    std::string longName(300, 'n');
    // Bytes 258 and 259 hold the character, so a cut after 259 bytes would keep only its first
    // byte; the name ends after 258 instead.
    longName.replace(258, 2, "\xC3\xA9");  // a two-byte character across the 259-byte cut
    named.SetName(longName.c_str());
    EXPECT_EQ(std::string(named.name), std::string(258, 'n'));
}

// ---------------------------------------------------------------------------------------------
// The older reader

std::string Item(const LJSONreader::JSONBlock& b, const char* path, bool* found = nullptr) {
    LStringLongTemplate<char> out(260);
    LStringLongTemplateAppender<char> w(out);
    bool f = LJSONreader::GetItem(b, path, w);
    w.Terminate();
    if (found) *found = f;
    return out.data ? out.data : "";
}

TEST(JSONPairReader, PathsFindValues) {
    const char* text =
        "{\"token\": \"abc\\\"def\", \"expires\": 3600,\"a\": [{\"b\": 1}, {\"b\": \"two\", \"c\": {\"d\": true}}],"
        " \"m\": [[1, 2], [3]], \"s\": [\"x\", \"y\"], \"z\": null\r\n, \"n\": [1, 2], \"w\": 5}";
    LStringParserTemplate<char> p(text);
    LJSONreader::JSONBlock block;
    LJSONreader::ParseJSONblock(p, block);
    struct Case {
        const char* path;
        bool found;
        const char* value;
    };
    // A path joins names with / and picks array items with [n], counted from 0. Strings lose their
    // outer quotes but keep their escapes, so token still has its backslash, and m comes back as
    // its whole source text. An index past the end, a non-numeric index or a step into a plain
    // value finds nothing.
    const Case cases[] = {
        {"token", true, "abc\\\"def"}, {"expires", true, "3600"}, {"a[1]/b", true, "two"},
        {"a[0]/b", true, "1"},         {"a[1]/c/d", true, "true"}, {"m", true, "[[1, 2], [3]]"},
        {"z", true, "null"},           {"w", true, "5"},           {"a[2]/b", false, ""},      {"a[x]/b", false, ""},
        {"nope", false, ""},           {"token/x", false, ""},     {"a[1]/c/e", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool found = false;
        EXPECT_EQ(Item(block, c.path, &found), c.value);
        EXPECT_EQ(found, c.found);
    }
    // Fixed-length writers cut at their capacity.
    char buffer[5];
    LFixedLengthStringWriterTemplate<char> fw(buffer, 4);
    EXPECT_TRUE(LJSONreader::GetItem(block, "expires", fw));
    fw.Terminate();
    EXPECT_STREQ(buffer, "3600");
    LFixedLengthStringWriterTemplate<char> fw2(buffer, 4);
    // A cut value still counts as found: of abc\"def the first four characters are kept, the
    // fourth being the backslash.
    EXPECT_TRUE(LJSONreader::GetItem(block, "token", fw2));
    fw2.Terminate();
    EXPECT_STREQ(buffer, "abc\\");
}

TEST(JSONPairReader, DeepAndCutTextsEndQuietly) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{\"a\": ";
    LStringParserTemplate<char> p(deep.c_str());
    LJSONreader::JSONBlock block;
    LJSONreader::ParseJSONblock(p, block);
    int depth = 0;
    // Follows the block of the first pair on each level. The input has 100000 levels, but the
    // parser builds blocks only down to the limit.
    for (const LJSONreader::JSONBlock* b = &block; b && b->pairs.head; b = b->pairs.head->block) ++depth;
    EXPECT_EQ(depth, LJSON_MAX_DEPTH + 1);
    for (const char* cut : {"{\"a", "{\"a\": \"x", "{\"a\": [", "{\"a\": [[1", "[", ""}) {
        LStringParserTemplate<char> q(cut);
        LJSONreader::JSONBlock b;
        LJSONreader::ParseJSONblock(q, b);
        // position must rest on the terminating zero: the parser takes all of a cut text and
        // doesn't stop early in an unfinished string or array.
        EXPECT_EQ(*q.position, 0) << cut;
    }
}

}  // namespace
