// ctest-labels: setup acceptance
// The set-up scripts as a newcomer meets them. scripts/deps is run against copies of this
// machine's package database (dpkg's status file) shaped like other machines, with apt only
// simulating, so nothing is installed: on a PipeWire desktop it leaves pulseaudio out (installing
// it there would remove PipeWire's audio packages), on a machine without a sound server it brings
// pulseaudio with the PipeWire packages, and apt never plans a removal. .ci/run installs before it
// runs cmake (seen through stand-ins of apt, dpkg-query and cmake that log their calls), and
// scripts/configure leaves a configured build folder alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const std::string kSource = QUELOR_SOURCE_DIR;

// A copy of dpkg's status file in `dir` without the stanzas of `drop`, with `add` (name and the
// packages it conflicts with) marked installed: another machine's package database.
void FakeStatus(const std::string& dir, const std::set<std::string>& drop,
                const std::vector<std::pair<std::string, std::string>>& add = {})
{
    std::ifstream in("/var/lib/dpkg/status");
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str(), out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\n\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string stanza = text.substr(at, end - at);
        at = end + 2;
        std::smatch m;
        if (std::regex_search(stanza, m, std::regex("^Package: (\\S+)")) && drop.count(m[1])) continue;
        if (!stanza.empty()) out += stanza + "\n\n";
    }
    for (const auto& [name, conflicts] : add) {
        const auto version = qtest::Run({"apt-cache", "policy", name});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(version.out, m, std::regex("Candidate: (\\S+)"))) << name;
        out += "Package: " + name + "\nStatus: install ok installed\nPriority: optional\nSection: sound\n"
               "Maintainer: nobody <nobody@example.org>\nArchitecture: amd64\nVersion: " + m[1].str() +
               "\nConflicts: " + conflicts + "\nDescription: stand-in\n\n";
    }
    mkdir(dir.c_str(), 0700);
    qtest::WriteFile(dir + "/status", out);
}

qtest::RunResult Deps(const std::string& admindir, const std::vector<std::string>& sets, bool listOnly = false)
{
    std::vector<std::string> argv = {"env", "QUELOR_DEPS_DRY_RUN=1", "QUELOR_DEPS_ADMINDIR=" + admindir};
    if (listOnly) argv.push_back("QUELOR_DEPS_LIST=1");
    argv.insert(argv.end(), {"bash", kSource + "/scripts/deps"});
    argv.insert(argv.end(), sets.begin(), sets.end());
    return qtest::Run(argv);
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// apt with its package lists (a machine whose lists were cleaned has no candidate to simulate with).
bool HaveApt()
{
    if (!qtest::HaveProgram("apt-get") || !qtest::HaveProgram("dpkg-query")) return false;
    const auto policy = qtest::Run({"apt-cache", "policy", "pulseaudio"});
    return policy.out.find("Candidate: ") != std::string::npos && policy.out.find("Candidate: (none)") == std::string::npos;
}

TEST(Deps, PipeWireDesktopKeepsItsSoundServer)
{
    if (!HaveApt()) GTEST_SKIP() << "apt or its package lists are not there (apt-get update)";
    qtest::TempDir dir;
    // A GNOME desktop on PipeWire: its audio packages conflict with pulseaudio, which is not there.
    FakeStatus(dir / "db", {"pulseaudio"}, {{"pipewire-audio", "pulseaudio"}, {"pipewire-alsa", "pulseaudio"}});
    const auto plan = Deps(dir / "db", {"run", "test"}, true);
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(Lines(plan.out).count("pulseaudio"), 0u) << plan.out;
    EXPECT_NE(plan.out.find("pulseaudio is not: the PulseAudio run of the sound tests will be skipped"),
              std::string::npos) << plan.out;

    const auto run = Deps(dir / "db", {"run", "test"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Remv "), std::string::npos) << run.out;

    // What the script guards against: asked for pulseaudio here, apt would take the desktop's audio
    // apart, and --no-remove (which every install of the script carries) makes it stop instead.
    const auto asked = qtest::Run({"apt-get", "-s", "-o", "Dir::State::status=" + dir / "db/status", "install",
                                   "-y", "pulseaudio"});
    EXPECT_NE(asked.out.find("Remv pipewire-audio"), std::string::npos) << asked.out << asked.err;
    const auto guarded = qtest::Run({"apt-get", "-s", "-o", "Dir::State::status=" + dir / "db/status", "install",
                                     "-y", "--no-remove", "pulseaudio"});
    EXPECT_NE(guarded.status, 0);
    EXPECT_EQ(guarded.out.find("Remv "), std::string::npos) << guarded.out;
}

TEST(Deps, MachineWithoutSoundServerGetsBothServersAndNothingRemoved)
{
    if (!HaveApt()) GTEST_SKIP() << "apt or its package lists are not there (apt-get update)";
    qtest::TempDir dir;
    // CI's clean machine: no sound server at all, and a test tool missing as well.
    FakeStatus(dir / "db", {"pulseaudio", "pipewire-pulse", "pipewire", "wireplumber", "pandoc"});
    const auto run = Deps(dir / "db", {"run", "test"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* package : {"pulseaudio", "pipewire-pulse", "wireplumber", "pandoc"})
        EXPECT_NE(run.out.find(std::string("Inst ") + package + " "), std::string::npos) << package << "\n" << run.out;
    EXPECT_EQ(run.out.find("Remv "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--no-remove"), std::string::npos) << run.out;

    // The program's own set brings no test tool and no sound server.
    const auto runOnly = Deps(dir / "db", {"run"});
    EXPECT_EQ(runOnly.status, 0) << runOnly.err;
    EXPECT_EQ(runOnly.out.find("Inst "), std::string::npos) << runOnly.out;
}

TEST(Deps, ProgramSetHoldsBuildingAndRunningOnly)
{
    const auto run = Deps("/var/lib/dpkg", {"run"}, true);
    const auto all = Deps("/var/lib/dpkg", {"run", "test"}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto runSet = Lines(run.out), allSet = Lines(all.out);
    for (const char* needed : {"cmake", "ninja-build", "build-essential", "libgtk-3-dev", "libpulse-dev",
                               "libavformat-dev", "libpipewire-0.3-dev", "libuchardet-dev"})
        EXPECT_EQ(runSet.count(needed), 1u) << needed;
    for (const char* tool : {"pandoc", "libreoffice-writer-nogui", "xvfb", "pulseaudio", "imagemagick", "clang",
                             "appstream", "desktop-file-utils"}) {
        EXPECT_EQ(runSet.count(tool), 0u) << tool;
        if (std::string(tool) != "pulseaudio") {
            EXPECT_EQ(allSet.count(tool), 1u) << tool;
        }
    }
    for (const auto& p : runSet) EXPECT_EQ(allSet.count(p), 1u) << p;
    EXPECT_NE(Deps("/var/lib/dpkg", {"everything"}, true).status, 0);
}

// A stand-in program in `bin` that logs its name and arguments to `log` and ends with `status`.
void StandIn(const std::string& bin, const std::string& name, const std::string& log, int status)
{
    const std::string path = bin + "/" + name;
    qtest::WriteFile(path, "#!/bin/bash\necho \"" + name + " $*\" >>'" + log + "'\nexit " + std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
}

TEST(CiRun, InstallsBeforeAnythingElseRuns)
{
    qtest::TempDir dir;
    const std::string bin = dir / "bin", log = dir / "calls.log";
    mkdir(bin.c_str(), 0700);
    // A machine with nothing installed: dpkg knows no package, apt "installs", sudo passes through,
    // and cmake stops the run at its first call.
    StandIn(bin, "dpkg-query", log, 0);
    StandIn(bin, "apt-get", log, 0);
    StandIn(bin, "cmake", log, 1);
    StandIn(bin, "ninja", log, 1);
    qtest::WriteFile(bin + "/sudo", "#!/bin/bash\nexec \"$@\"\n");
    chmod((bin + "/sudo").c_str(), 0755);
    const auto r = qtest::Run({"env", "PATH=" + bin + ":/usr/bin:/bin", "CI=true", "bash", kSource + "/.ci/run"});
    EXPECT_NE(r.status, 0);  // the stand-in cmake ends it
    // Each line is one call, starting with the program's name.
    const std::string calls = "\n" + qtest::ReadFile(log);
    const size_t install = calls.find("\napt-get "), cmake = calls.find("\ncmake ");
    ASSERT_NE(install, std::string::npos) << calls;
    ASSERT_NE(cmake, std::string::npos) << calls;
    EXPECT_LT(install, cmake) << calls;
    // Both sets in that first installation: the build tools and the test tools.
    const std::string first = calls.substr(install + 1, calls.find('\n', install + 1) - install - 1);
    for (const char* p : {" cmake", " ninja-build", " xvfb", " pandoc", " --no-remove"})
        EXPECT_NE(first.find(p), std::string::npos) << p << "\n" << first;
}

TEST(Configure, LeavesAnUnchangedBuildFolderAlone)
{
    qtest::TempDir dir;
    const std::string bin = dir / "bin", log = dir / "calls.log";
    mkdir(bin.c_str(), 0700);
    // A copy of the script in a tree of its own, with a stand-in cmake that makes the cache.
    const std::string tree = dir / "tree";
    for (const char* d : {"", "/scripts", "/build", "/cmake", "/tests"}) mkdir((tree + d).c_str(), 0700);
    qtest::WriteFile(tree + "/scripts/configure", qtest::ReadFile(kSource + "/scripts/configure"));
    qtest::WriteFile(tree + "/CMakeLists.txt", "project(Quelor)\n");
    qtest::WriteFile(bin + "/cmake", "#!/bin/bash\necho \"cmake $*\" >>'" + log +
                                         "'\necho cache >build/CMakeCache.txt\ntouch build/build.ninja\n");
    chmod((bin + "/cmake").c_str(), 0755);
    auto configure = [&](std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"env", "PATH=" + bin + ":/usr/bin:/bin", "bash", tree + "/scripts/configure"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_EQ(qtest::Run(argv).status, 0);
        const std::string calls = qtest::ReadFile(log);
        int n = 0;
        for (size_t at = calls.find("cmake "); at != std::string::npos; at = calls.find("cmake ", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(configure(), 1);
    EXPECT_EQ(configure(), 1);  // nothing changed
    qtest::WriteFile(tree + "/cmake/Helpers.cmake", "# a new helper\n");
    EXPECT_EQ(configure(), 2);  // a CMake file of the tree changed
    EXPECT_EQ(configure(), 2);
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 3);  // other options
    qtest::WriteFile(tree + "/build/CMakeCache.txt", "changed by a hand-made cmake call\n");
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 4);
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 4);
    // A test's labels and libraries are read while configuring: its "ctest-" lines count, the rest
    // of its source does not.
    const std::string test = tree + "/tests/a_test.cpp";
    // (The marker is split so that this file's own lines do not read as such lines.)
    const std::string labels = "// ctest-" "labels: core\n", links = "// ctest-" "links: X11\n";
    qtest::WriteFile(test, labels + "int x;\n");
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 5);
    qtest::WriteFile(test, labels + "int y;\n");
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 5);
    qtest::WriteFile(test, labels + links + "int y;\n");
    EXPECT_EQ(configure({"-DQUELOR_TESTS=OFF"}), 6);
}

}  // namespace
