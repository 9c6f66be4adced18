// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The helper library's text conversions read back by python3: the URL-encoded crash-report data
// decodes to the plain text, and the UTC date forms and readings agree with python's calendar.
#include "hcrashdata.h"
#include "hdates.h"

#include <llib/core/lstring.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <string>
#include <vector>

namespace {

std::string Python(const std::string& script, const std::string& input)
{
    qtest::RunResult r = qtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(HelperOutside, URLEncodedCrashDataDecodesToThePlainText)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    std::vector<char> plain(8194);
    LFixedLengthStringWriterTemplate<char> w(plain.data(), 8193);
    LDebugGetMachineDataForCrashReport(w, 1234, 56);
    w.buffer[w.position] = 0;
    std::string encoded(8194, '\0');
    LDebugGetMachineDataForCrashReport(encoded.data(), 1234, 56);
    encoded.resize(std::strlen(encoded.c_str()));
    // python3 both decodes ours and encodes the plain text with the same unreserved set.
    std::string out = Python(
        "import sys, urllib.parse\n"
        "enc, plain = sys.stdin.buffer.read().split(b'\\0')\n"
        "dec = urllib.parse.unquote_to_bytes(enc.decode('ascii'))\n"
        "ours = urllib.parse.quote_from_bytes(plain, safe='!~')\n"
        "print('same' if dec == plain else 'differs', 'match' if ours == enc.decode() else 'nomatch')\n",
        encoded + std::string(1, '\0') + plain.data());
    EXPECT_EQ(out, "same match\n");
}

TEST(HelperOutside, CutEncodingStillDecodes)
{
    // A text of many escapes cut by the room: python3 decodes the result without complaint.
    std::string text(4000, ' ');
    std::string out(8194, '\0');
    size_t n = LURLEncodeWhole(out.data(), 8194, text.c_str());
    out.resize(n);
    EXPECT_EQ(n, 8193u / 3 * 3);
    std::string result = Python(
        "import sys, urllib.parse\n"
        "s = sys.stdin.read()\n"
        "d = urllib.parse.unquote(s, errors='strict')\n"
        "print(len(d), set(d) == {' '}, '%' not in d)\n",
        out);
    EXPECT_EQ(result, std::to_string(8193 / 3) + " True True\n");
}

TEST(HelperOutside, UTCDateFormsAgreeWithPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    std::vector<long long> moments = {1, 951782400, 1709164800, 2147483647, 4102444799LL, 946684799};
    std::string input, ours;
    for (long long m : moments) {
        char text[260], date[260];
        LDateTimeExtra::GetDateTimeUTC(time_t(m), text);
        LDateTimeExtra::GetDateUTC(time_t(m), date);
        time_t back = 0;
        LDateTimeExtra::SetDateTimeUTC(back, text);
        input += std::to_string(m) + "\n";
        ours += std::string(text) + "|" + date + "|" + std::to_string((long long)back) + "\n";
    }
    std::string theirs = Python(
        "import sys, datetime, calendar\n"
        "for line in sys.stdin:\n"
        "    d = datetime.datetime.fromtimestamp(int(line), datetime.timezone.utc)\n"
        "    print(d.strftime('%Y-%m-%d %H:%M:%S') + '|' + d.strftime('%Y-%m-%d') + '|' +\n"
        "          str(calendar.timegm(d.timetuple())))\n",
        input);
    EXPECT_EQ(ours, theirs);
    char empty[260] = "x";
    LDateTimeExtra::GetDateTimeUTC(0, empty);
    EXPECT_STREQ(empty, "");
}

}  // namespace
