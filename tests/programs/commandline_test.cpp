// ctest-labels: app
// Every program of Quelor answers --help and --version as GNU programs do: the usage or the
// version on standard output, status 0, and nothing else happens: no display is needed and nothing
// is written into the user's folders (a private HOME and XDG folders stay empty). A mistake in an
// option is named on standard error with a hint, status 2; "--" ends the options.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

struct Program {
    const char* path;  // below the build folder
    const char* name;  // as it names itself
};

const Program kPrograms[] = {
    {"app/quelor", "quelor"},
    {"programs/helper/com.tolviksoftware.Quelor.RizAdovav", "com.tolviksoftware.Quelor.RizAdovav"},
    {"programs/audiohost/quelor-audiohost", "quelor-audiohost"},
    {"programs/tools/quelor_applyvoice", "quelor_applyvoice"},
    {"programs/tools/quelor_voicegen", "quelor_voicegen"},
};

// Every entry below a folder, recursively (empty when nothing was written there).
void ListTree(const std::string& folder, std::vector<std::string>& out)
{
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(folder + "/" + name);
        ListTree(folder + "/" + name, out);
    }
    closedir(d);
}

class CommandLine : public ::testing::Test {
protected:
    // The program run with no display, no session and private, empty folders.
    qtest::RunResult Run(const Program& p, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS",
                                         "-u", "PULSE_SERVER", "HOME=" + home_.path(),
                                         "XDG_CONFIG_HOME=" + home_ / "config", "XDG_DATA_HOME=" + home_ / "data",
                                         "XDG_CACHE_HOME=" + home_ / "cache", "XDG_RUNTIME_DIR=" + runtime_.path(),
                                         std::string(QUELOR_BINARY_DIR) + "/" + p.path};
        argv.insert(argv.end(), args.begin(), args.end());
        return qtest::Run(argv);
    }
    std::vector<std::string> Written()
    {
        std::vector<std::string> out;
        ListTree(home_.path(), out);
        ListTree(runtime_.path(), out);
        return out;
    }
    qtest::TempDir home_, runtime_;
};

TEST_F(CommandLine, HelpAndVersionPrintAndEndWithoutChangingAnything)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        for (const char* help : {"--help", "-h"}) {
            const auto r = Run(p, {help});
            EXPECT_EQ(r.status, 0) << help << r.err;
            EXPECT_EQ(r.out.rfind("Usage:\n  " + std::string(p.name) + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("-V, --version"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
        for (const char* version : {"--version", "-V"}) {
            const auto r = Run(p, {version});
            EXPECT_EQ(r.status, 0) << version << r.err;
            EXPECT_EQ(r.out, std::string(p.name) + " (Quelor) 10.00\n");
            EXPECT_EQ(r.err, "");
        }
        // GNU's forms: a long option abbreviated by nothing, options after other words.
        const auto late = Run(p, {"word", "--version"});
        EXPECT_EQ(late.status, 0) << late.err;
        EXPECT_EQ(late.out, std::string(p.name) + " (Quelor) 10.00\n");
        EXPECT_TRUE(Written().empty()) << Written().front();
    }
}

TEST_F(CommandLine, MistakesAreNamedWithAHint)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const auto r = Run(p, {"--no-such-option"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try '" + std::string(p.name) + " --help'"), std::string::npos) << r.err;
    }
    // An option's value missing, and a value that must be an absolute path.
    const auto host = Run(kPrograms[2], {"--plug-ins"});
    EXPECT_EQ(host.status, 2);
    EXPECT_NE(host.err.find("--plug-ins"), std::string::npos) << host.err;
    const auto helper = Run(kPrograms[1], {"--accept=relative/program"});
    EXPECT_EQ(helper.status, 2);
    EXPECT_NE(helper.err.find("absolute path"), std::string::npos) << helper.err;
    EXPECT_TRUE(Written().empty()) << Written().front();
}

TEST_F(CommandLine, OptionsEndAtDoubleDashAndTheProgramsOwnModesStayItsOwn)
{
    // After "--", "--help" is a file name: the application goes on to open its window, which it
    // cannot without a display.
    const auto r = Run(kPrograms[0], {"--", "--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no display can be opened"), std::string::npos) << r.err;
    // A single-dash mode word of the application is not a cluster of short options (it holds an
    // "h"): "-surveysched" starts the application as its scheduled launch does, no help printed.
    const auto mode = Run(kPrograms[0], {"-surveysched"});
    EXPECT_EQ(mode.status, 1);
    EXPECT_EQ(mode.out.find("Usage:"), std::string::npos) << mode.out;
    EXPECT_NE(mode.err.find("no display can be opened"), std::string::npos) << mode.err;
}

}  // namespace
