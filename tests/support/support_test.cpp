// ctest-labels: core acceptance
// The test helpers themselves: private folders and running an outside program without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include "testsupport.h"

TEST(TestSupport, RunFeedsInputAndCollectsOutput) {
    auto r = qtest::Run({"python3", "-c", "import sys; d=sys.stdin.read(); print(d.upper()); sys.exit(3)"},
                        "hello; $(rm -rf /)");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "HELLO; $(RM -RF /)\n");
}

TEST(TestSupport, ScopedHomeIsPrivateAndRestored) {
    std::string before = getenv("HOME") ? getenv("HOME") : "";
    {
        qtest::ScopedHome home;
        EXPECT_EQ(std::string(getenv("HOME")), home.path());
        struct stat st;
        ASSERT_EQ(stat(getenv("XDG_CONFIG_HOME"), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    EXPECT_EQ(std::string(getenv("HOME") ? getenv("HOME") : ""), before);
}
