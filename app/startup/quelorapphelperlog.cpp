// The helper service's word on the audio host, in the application's log window.
//
// The helper writes into the same day log file as the application. Its lines about the audio host
// (a host that keeps ending paused before it is started again, and the host running again after
// the pause) matter to the user, whose virtual device is silent meanwhile: the application follows
// the day file and shows those lines in its log window too (the file already has them).
#include "quelorapp.h"

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <platform/runloop.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr unsigned int kLookMs = 1000;
constexpr size_t kMostPerLook = 64 * 1024;
constexpr char kHostWatch[] = "audio host watch: ";

struct Follower {
    std::string path;
    off_t offset = -1;  // -1: start at the file's end
    std::string partial;
    platform::runloop::SourceId timer = 0;
};
Follower gFollower;

// Whether a line of the helper's watch says something the user should see.
bool ShownLine(const std::string& text)
{
    if (text.compare(0, sizeof kHostWatch - 1, kHostWatch) != 0) return false;
    return text.find("starting it again in") != std::string::npos || text.find("runs again after") != std::string::npos ||
           text.find("did not start") != std::string::npos;
}

void Show(const std::string& line)
{
    // "hh:mm:ss text"
    if (line.size() < 10 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return;
    const std::string clock = line.substr(0, 8);
    const std::string text = line.substr(9);
    if (!ShownLine(text)) return;
    const bool pause = text.find("starting it again in") != std::string::npos ||
                       text.find("did not start") != std::string::npos;
    if (LLogWindowSink* sink = gLLog.GetWindow())
        sink->DisplayStatus(clock.c_str(), ("helper: " + text).c_str(), pause ? kLLogLevelError : kLLogLevelInfo);
}

void Look()
{
    LFilePath path;
    gLLog.GetDayFilePath(path, std::time(nullptr));
    if (gFollower.path != path) {
        // A new day's file is read from its start; the first file from where it ends now.
        gFollower.offset = gFollower.path.empty() ? -1 : 0;
        gFollower.path = path;
        gFollower.partial.clear();
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (gFollower.offset < 0 || st.st_size < gFollower.offset) {
            gFollower.offset = st.st_size;
            gFollower.partial.clear();
        }
        char buffer[4096];
        size_t taken = 0;
        while (taken < kMostPerLook) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, gFollower.offset);
            if (n <= 0) break;
            gFollower.offset += n;
            taken += static_cast<size_t>(n);
            gFollower.partial.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    size_t start = 0;
    for (size_t end; (end = gFollower.partial.find("\r\n", start)) != std::string::npos; start = end + 2)
        Show(gFollower.partial.substr(start, end - start));
    gFollower.partial.erase(0, start);
    if (gFollower.partial.size() > kMostPerLook) gFollower.partial.clear();  // no line is that long
}

void Tick()
{
    gFollower.timer = 0;
    Look();
    gFollower.timer = platform::runloop::AddTimer(kLookMs, Tick);
}

}  // namespace

void LAppFollowHelperLog(bool follow)
{
    if (gFollower.timer) platform::runloop::Cancel(gFollower.timer);
    gFollower = Follower{};
    if (!follow) return;
    Look();  // from the file's end: what the helper logged before this start was shown then
    gFollower.timer = platform::runloop::AddTimer(kLookMs, Tick);
}
