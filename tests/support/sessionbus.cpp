#include "sessionbus.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <llib/system/lrunprogram.h>

namespace qtest {

LineProgram::LineProgram(const std::vector<std::string>& argv) {
    if (!OpenPipe(pid_, out_, in_, argv))
        pid_ = -1;
}

LineProgram::~LineProgram() { Finish(); }

bool LineProgram::Fill() {
    if (out_ < 0)
        return false;
    pollfd p{out_, POLLIN, 0};
    // The limit holds for each wait, so a line that arrives in pieces may take longer in all.
    if (::poll(&p, 1, kReadyMs) <= 0)
        return false;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0)
        return false;
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
}

bool LineProgram::NextLine(std::string& line) {
    size_t newline;
    while ((newline = buffer_.find('\n')) == std::string::npos)
        if (!Fill())
            return false;
    line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    return true;
}

bool LineProgram::ReadUntil(const std::string& want, std::string& seen) {
    for (;;) {
        // Moves everything over, including text after `want`, which a later NextLine will
        // therefore not see.
        seen += buffer_;
        buffer_.clear();
        if (seen.find(want) != std::string::npos)
            return true;
        if (!Fill())
            return false;
    }
}

std::string LineProgram::Finish() {
    if (pid_ <= 0)
        return std::string();
    // End of input lets a program that reads until then finish by itself.
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
    ::kill(pid_, SIGTERM);
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting: a program blocked on a full pipe could not exit.
    while ((n = ::read(out_, buf, sizeof buf)) > 0)
        buffer_.append(buf, static_cast<size_t>(n));
    ::close(out_);
    out_ = -1;
    LWaitProgram(pid_);
    pid_ = -1;
    std::string rest;
    rest.swap(buffer_);
    return rest;
}

FakeFileManager::FakeFileManager() : LineProgram({std::string(QUELOR_BINARY_DIR) + "/quelor-fakefilemanager"}) {
    std::string line;
    // Blocks until the program reports, so callers need only check Ready().
    ready_ = NextLine(line) && line == "ready";
}

PrivateSessionBus::PrivateSessionBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    saved_ = old ? old : "\x01";
    if (!HaveProgram("dbus-daemon")) {
        why_ = "dbus-daemon is not installed";
        return;
    }
    WriteFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" + dir_.path() + "</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = new LineProgram({"dbus-daemon", "--config-file=" + dir_ / "bus.conf", "--nofork", "--print-address=1"});
    // The daemon prints its address as its first line.
    if (!daemon_->Started() || !daemon_->NextLine(address_) || address_.empty()) {
        why_ = "the private session bus did not start";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // Ends the daemon before the old address returns; deleting null is harmless when it was never
    // started.
    delete daemon_;
    if (saved_ == "\x01")
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
}

}  // namespace qtest
