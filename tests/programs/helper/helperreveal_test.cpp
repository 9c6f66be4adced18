// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The helper library's reveal of named items, as a stand-in file manager on a private session bus
// receives it: all the items that exist in one ShowItems request, or the folder when none does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include <platform/services.h>

#include "hfolders.h"
#include "sessionbus.h"
#include "testsupport.h"

namespace {

TEST(HelperReveal, NamedItemsInOneFileManagerRequest)
{
    qtest::ScopedHome home;
    qtest::PrivateSessionBus bus;
    if (!bus.Why().empty())
        GTEST_SKIP() << bus.Why();
    qtest::FakeFileManager manager;
    ASSERT_TRUE(manager.Ready()) << manager.Finish();

    const std::string folder = home.path() + "/my items";
    const std::string empty = home.path() + "/empty";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    for (const char* name : {"a.txt", "b c.txt", "d#e.txt"})
        qtest::WriteFile(folder + "/" + name, "x");
    auto uri = [](const std::string& path) { return platform::services::FileUri(path); };

    const char* names[] = {"a.txt", "missing", "sub", "../my items/a.txt", "b c.txt", nullptr, "d#e.txt"};
    EXPECT_TRUE(LOpenFolderAndSelectItems(folder.c_str(), names, 7));
    std::string line;
    ASSERT_TRUE(manager.NextLine(line));
    EXPECT_EQ(line, "ShowItems " + uri(folder + "/a.txt") + " " + uri(folder + "/b c.txt") + " " +
                        uri(folder + "/d#e.txt"));

    // None of the names is there: the folder is shown instead.
    const char* none[] = {"missing", "sub"};
    EXPECT_FALSE(LOpenFolderAndSelectItems(empty.c_str(), none, 2));
    ASSERT_TRUE(manager.NextLine(line));
    EXPECT_EQ(line, "ShowItems " + uri(empty));
    EXPECT_EQ(manager.Finish(), "");  // one request each
}

}  // namespace
