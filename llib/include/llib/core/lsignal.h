// Pipe signals: a two-state flag that can be set from any thread (even a real-time audio callback:
// setting is one non-blocking write of one byte) and waited on with poll, alone, in pairs or in
// groups of up to 256.
#pragma once

#include <poll.h>

#include <cstdint>

// A wait time in milliseconds that never runs out.
constexpr unsigned int LWaitForever = 0xFFFFFFFFu;

// A non-owning handle to a signal's two pipe ends; cheap to copy into every wait call. The signal
// is "set" while the read end holds at least one byte.
class LSignalObjectRef {
public:
    LSignalObjectRef() = default;
    LSignalObjectRef(int readEnd, int writeEnd) : iRead(readEnd), iWrite(writeEnd) {}

    // Sets the signal: writes one byte of value 1. Safe on any thread; never blocks.
    void Set() const;

    // True when the signal is set right now.
    bool IsSignaled() const;

    // True when the signal is or becomes set within ms milliseconds (LWaitForever: no limit). A
    // signal whose pipe could not be made never becomes set and returns false at once.
    bool WaitSignal(unsigned int ms) const;

    // True when this signal or the other one is or becomes set within ms milliseconds.
    bool WaitSignalDual(LSignalObjectRef other, unsigned int ms) const;

    // Clears the signal, however many times it was set.
    void Reset();

    int GetReadDescriptor() const { return iRead; }
    int GetWriteDescriptor() const { return iWrite; }
    bool IsValid() const { return iRead >= 0 && iWrite >= 0; }

protected:
    int iRead = -1;
    int iWrite = -1;
};

// A signal that owns its pipe (both ends non-blocking and close-on-exec). Not copyable: copy the
// LSignalObjectRef base to hand it around.
class LSignalObject : public LSignalObjectRef {
public:
    LSignalObject();
    ~LSignalObject();
    LSignalObject(const LSignalObject&) = delete;
    LSignalObject& operator=(const LSignalObject&) = delete;

    // The handle by value, for wait calls.
    LSignalObjectRef Ref() const { return *this; }
};

// Up to 256 signals waited on together.
class LSignalObjectGroup {
public:
    static constexpr unsigned kMaxSignals = 256;

    LSignalObjectGroup() = default;

    // Appends the signal's read end; does nothing once the group is full.
    void Add(LSignalObjectRef signal);
    // Appends the other group's members in order, as many as still fit.
    void Add(const LSignalObjectGroup& other);
    // Empties the group.
    void Clear() { iCount = 0; }

    // False for an empty group; otherwise true when any member is set right now.
    bool IsSignaled() const;
    // True when any member is or becomes set within ms milliseconds; false for an empty group.
    bool Select(unsigned int ms);

    uint64_t GetCount() const { return iCount; }
    // The poll records in use; after a wait their returned events say which members were ready.
    const pollfd* GetRecords() const { return aRecords; }
    pollfd* GetRecords() { return aRecords; }

private:
    pollfd aRecords[kMaxSignals] = {};
    uint64_t iCount = 0;
};

// Polls the records for up to ms milliseconds (LWaitForever: no limit), resuming after interrupted
// calls with the time that is left. Returns poll's result: > 0 ready, 0 time-out, -1 failure.
int LSignalPoll(pollfd* records, unsigned long count, unsigned int ms);
