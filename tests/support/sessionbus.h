// A private D-Bus session bus and programs whose output a test reads line by line, for tests of
// calls that go to desktop services (a file manager, a session manager) over the session bus.
#pragma once

#include <string>
#include <vector>

#include "testsupport.h"

namespace qtest {

// A program started with its standard input and output on pipes. Its input is closed, then it is
// sent SIGTERM and collected, when the object goes.
class LineProgram {
public:
    explicit LineProgram(const std::vector<std::string>& argv);
    ~LineProgram();
    LineProgram(const LineProgram&) = delete;
    LineProgram& operator=(const LineProgram&) = delete;
    bool Started() const { return pid_ > 0; }
    // The next line of its output (without the newline); false when the program closed its output
    // or nothing came within kReadyMs.
    bool NextLine(std::string& line);
    // Reads its output onto `seen` until `want` is in it; false when the program is gone first or
    // nothing brought it within kReadyMs.
    bool ReadUntil(const std::string& want, std::string& seen);
    // Ends the program and gives back the rest of its output.
    std::string Finish();

private:
    bool Fill();
    int pid_ = -1, out_ = -1, in_ = -1;
    std::string buffer_;
};

// The stand-in file manager (quelor-fakefilemanager of the build) on the current session bus.
class FakeFileManager : public LineProgram {
public:
    FakeFileManager();
    // True once it owns the file manager's name.
    bool Ready() const { return ready_; }

private:
    bool ready_ = false;
};

// A session bus of its own for the life of the object, named by DBUS_SESSION_BUS_ADDRESS (the old
// value comes back afterwards). It knows no service files, so nothing is ever started on it, and
// it lets a monitor see every call.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    // Empty when the bus runs; otherwise why it does not.
    const std::string& Why() const { return why_; }
    const std::string& Address() const { return address_; }

private:
    TempDir dir_;
    LineProgram* daemon_ = nullptr;
    std::string address_, why_, saved_;
};

}  // namespace qtest
