// ctest-labels: app
// ctest-links: quelor_app
// The helper service's lines about the audio host reach the application's log window: the
// application follows the day log file both write, and shows the helper's pauses and recoveries
// (not its other lines, and nothing written before it started following), each line once, also
// when a line arrives in two pieces.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <platform/runloop.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "startup/quelorapp.h"
#include "testsupport.h"

namespace {

struct Window : LLogWindowSink {
    void DisplayStatus(const char* time, const char* text, unsigned char level) override
    {
        lines.emplace_back(time, text, level);
    }
    std::vector<std::tuple<std::string, std::string, int>> lines;
};

// Appends to the day file as another process does (its own descriptor, O_APPEND).
void Append(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

TEST(HelperLog, TheHelpersWordOnTheAudioHostIsShownInTheLogWindow)
{
    qtest::ScopedHome home;
    LOG("the application runs");  // makes the day file
    char path[kLFilePathSize];
    gLLog.GetDayFilePath(path, std::time(nullptr));
    const std::string paused = "audio host watch: the audio host ended 5 times within 30 s; starting it again in 4 s";
    const std::string back = "audio host watch: the audio host runs again after 7 s of pauses";
    Append(path, "11:59:59 " + paused + "\r\n");  // before the application follows: shown then, not now

    Window window;
    gLLog.SetWindow(&window);
    LAppFollowHelperLog(true);
    Append(path, "12:00:00 audio host watch: the audio host (process 12345) ended\r\n");
    Append(path, "12:00:01 " + paused + "\r\n12:00:05 " + back.substr(0, 20));
    ASSERT_TRUE(platform::runloop::RunUntil([&] { return !window.lines.empty(); }, 5000));
    Append(path, back.substr(20) + "\r\n");
    ASSERT_TRUE(platform::runloop::RunUntil([&] { return window.lines.size() >= 2; }, 5000));
    platform::runloop::RunUntil([] { return false; }, 1500);  // a further look adds nothing
    LAppFollowHelperLog(false);
    gLLog.SetWindow(nullptr);

    ASSERT_EQ(window.lines.size(), 2u);
    EXPECT_EQ(window.lines[0], std::make_tuple(std::string("12:00:01"), "helper: " + paused, 1));
    EXPECT_EQ(window.lines[1], std::make_tuple(std::string("12:00:05"), "helper: " + back, 3));
}

}  // namespace
