// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The helper's run marker and bug-report address read by python3: the marker's 16-byte record and
// owner-only mode, and the address's query fields, decoded by urllib, as the maker's page reads them.
#include "hdebug.h"
#include "hsettings.h"

#include <llib/system/lmacsystem.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the helper's output with an independent reader: each test has the helper produce
// something, hands it to a python3 script as an argument, and compares the script's whole printed
// output with the expected text. A Python exception ends the script with a non-zero status, which
// fails the test here and shows the traceback from standard error. The tests pass results through
// the detector's path or through a global list filled by a page-opening callback.
std::string Python(const std::string& script, const std::vector<std::string>& args, const std::string& input = "")
{
    std::vector<std::string> argv = {"python3", "-c", script};
    // With "-c" the script's sys.argv[0] is "-c" itself, so the first of these arguments is
    // sys.argv[1].
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::RunResult r = qtest::Run(argv, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(HelperDebugOutside, Python3ReadsTheMarkersRecordAndMode)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::ScopedHome home;
    setenv("LOGNAME", "reader", 1);
    LHelperHangDetector detector;
    // The milliseconds are the largest 32-bit unsigned value: a sign-extended record would read
    // back as -1 in the signed 64-bit field.
    detector.InitAndTestAt(1765000000, 4294967295u);
    ASSERT_TRUE(detector.IsHolding());
    // The script must run while the detector still holds the marker, since its end deletes the
    // file. "=qq" means two unpadded 8-byte integers, and unpack raises unless the data is exactly
    // 16 bytes.
    const std::string out = Python("import os, stat, struct, sys\n"
                                   "p = sys.argv[1]\n"
                                   "data = open(p, 'rb').read()\n"
                                   "s, ms = struct.unpack('=qq', data)\n"
                                   "print(len(data), oct(stat.S_IMODE(os.lstat(p).st_mode)), s, ms)\n",
                                   {detector.GetPath()});
    EXPECT_EQ(out, "16 0o600 1765000000 4294967295\n");
    unsetenv("LOGNAME");
}

std::vector<std::string> gOpened;
void RecordPage(const char* url) { gOpened.push_back(url); }

TEST(HelperDebugOutside, Python3DecodesTheBugReportQuery)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::ScopedHome home;
    // Left unescaped, "&" would start another field, "#" would end the query and "+" would decode
    // to a space.
    const char* iid = "5F3A-77 b&c=d?e#f%g+h";
    ASSERT_TRUE(HSettingSetString(kLSettingCurrentUser, "Software", "IID", iid));
    gOpened.clear();
    LHelperDebugSetOpenPageFunction(RecordPage);
    LHelperHangDetectorBugReport();
    LHelperDebugSetOpenPageFunction(nullptr);
    ASSERT_EQ(gOpened.size(), 1u);
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    char xi[64];
    // The minor version takes two digits: 14 and 2 give "Mac1402".
    snprintf(xi, sizeof xi, "AbTermOrHang-Mac%d%02d", int(major), int(minor));

    // Every field appears once, whole; the data decodes to the crash-report text.
    const std::string out = Python(
        "import sys, urllib.parse\n"
        "u = urllib.parse.urlsplit(sys.argv[1])\n"
        "q = urllib.parse.parse_qs(u.query, keep_blank_values=True, strict_parsing=True)\n"
        "print(u.scheme, u.netloc, u.path)\n"
        "print(sorted(q))\n"
        "print(all(len(v) == 1 for v in q.values()))\n"
        "print(q['software'][0], q['version'][0], q['xi'][0])\n"
        "print(q['iid'][0])\n"
        "d = q['data'][0]\n"
        "print(d.split('&&')[0].startswith('memfrhp=') and '&memfrlg=' in d.split('&&')[0])\n"
        "m = dict(kv.split('=', 1) for kv in d.split('&&', 1)[1].split('&'))\n"
        "print(sorted(m), m['memphys'].isdigit(), m['cpu'].endswith(' CPUs)'))\n",
        {gOpened[0]});
    EXPECT_EQ(out, std::string("https www.tolviksoftware.com /software/bug.html\n") +
                       "['data', 'iid', 'software', 'version', 'xi']\n"
                       "True\n"
                       "QuelorRizAdovav 1.0 " + xi + "\n" + iid + "\n" +
                       "True\n"
                       "['cpu', 'disp', 'memphys'] True True\n");
}

}  // namespace
