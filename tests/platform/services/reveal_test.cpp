// ctest-labels: platform acceptance
// Showing an item in the file manager: the ShowItems call as a private D-Bus session bus sees it
// (dbus-monitor), and a false result when no file manager and no folder opener answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <llib/system/lrunprogram.h>

#include <platform/services.h>

#include "testsupport.h"

namespace {

std::string ReadLine(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// Reads from `fd` onto `text` until `want` is in it; false when the writer is gone or nothing
// brought it within the readiness deadline.
bool ReadUntil(int fd, std::string& text, const std::string& want)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qtest::kReadyMs);
    while (text.find(want) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

TEST(Reveal, ShowItemsCallOnThePrivateBus) {
    if (!qtest::HaveProgram("dbus-daemon") || !qtest::HaveProgram("dbus-monitor"))
        GTEST_SKIP() << "dbus-daemon and dbus-monitor are needed";
    qtest::ScopedHome home;
    qtest::TempDir empty;
    // No desktop entries: nothing can open the folder as a fallback, so no window appears.
    std::string oldDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);

    // A bus of our own without service files, so nothing is ever activated on it.
    qtest::WriteFile(empty / "bus.conf",
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=" + empty.path() + "</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    int daemonPid = -1, daemonOut = -1, daemonIn = -1;
    ASSERT_TRUE(OpenPipe(daemonPid, daemonOut, daemonIn,
                         std::vector<std::string>{"dbus-daemon", "--config-file=" + empty / "bus.conf", "--nofork",
                                                  "--print-address=1"}));
    std::string address = ReadLine(daemonOut);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    int monitorPid = -1, monitorOut = -1, monitorIn = -1;
    ASSERT_TRUE(OpenPipe(monitorPid, monitorOut, monitorIn,
                         std::vector<std::string>{"dbus-monitor", "--address", address,
                                                  "type='method_call',interface='org.freedesktop.FileManager1'"}));
    // The bus tells the monitor that its name is gone once it has made it a monitor: from then on
    // every call is seen.
    std::string seen;
    EXPECT_TRUE(ReadUntil(monitorOut, seen, "member=NameLost")) << "dbus-monitor did not start: " << seen;

    std::string item = home.path() + "/my voices/a&b.quelor";
    EXPECT_FALSE(platform::services::RevealItem(item));

    // The call's last line is its argument.
    ReadUntil(monitorOut, seen, "string \"" + platform::services::FileUri(item) + "\"");
    ::kill(monitorPid, SIGTERM);
    seen += ReadAll(monitorOut);
    LWaitProgram(monitorPid);
    ::kill(daemonPid, SIGTERM);
    LWaitProgram(daemonPid);
    ::close(monitorOut);
    ::close(monitorIn);
    ::close(daemonOut);
    ::close(daemonIn);
    if (oldDirs.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", oldDirs.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    EXPECT_NE(seen.find("path=/org/freedesktop/FileManager1; interface=org.freedesktop.FileManager1; member=ShowItems"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("string \"" + platform::services::FileUri(item) + "\""), std::string::npos) << seen;
    EXPECT_NE(platform::services::FileUri(item).find("/my%20voices/a%26b.quelor"), std::string::npos);
}

}  // namespace
