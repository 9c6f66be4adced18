// The helper library's signal additions: waiting for one of three signals, and named signals that
// another process of the same user listens for on a Unix-domain stream socket in the user's data
// folder ($XDG_DATA_HOME/<name>).
#pragma once

#include <llib/core/lsignal.h>

#include <sys/un.h>

// True when any of the three signals is or becomes set within ms milliseconds.
bool LSignalWaitSignalTriple(LSignalObjectRef first, LSignalObjectRef second, LSignalObjectRef third,
                             unsigned int ms);

// The sending side of a named signal. A name is one file name: empty names, names with "/", "."
// and ".." and names whose path does not fit the socket address are refused (IsValid false), so a
// name can never reach outside the data folder.
class LSignalObjectNamedSignaller {
public:
    explicit LSignalObjectNamedSignaller(const char* name);
    bool IsValid() const { return valid_; }
    // Connects, writes one byte of value 1 and closes: 0, or -1 when no one listens (or the name
    // was refused).
    int Signal() const;
    const char* GetPath() const { return address_.sun_path; }

protected:
    sockaddr_un address_{};
    bool valid_ = false;
};

// The same address with a descriptor that this object never opens itself (-1); Reset drains it
// and the destructor closes it and removes the socket file when one was handed over.
class LSignalObjectNamed : public LSignalObjectNamedSignaller {
public:
    explicit LSignalObjectNamed(const char* name) : LSignalObjectNamedSignaller(name) {}
    ~LSignalObjectNamed();
    LSignalObjectNamed(const LSignalObjectNamed&) = delete;
    LSignalObjectNamed& operator=(const LSignalObjectNamed&) = delete;
    // Reads and discards what is waiting on the descriptor.
    void Reset();
    int fd = -1;
};
