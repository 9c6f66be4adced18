// Running work outside the calling thread.
//
// ProcessRunCommandLineProcessWithExitCode runs a command on a runner thread and waits for it
// through the caller's process interface, so the wait can be stopped and keeps a progress display
// alive. The command line is split into arguments and run without a shell.
//
// The child-process mode runs one registered job with an LProcessAsExeInterface, which turns every
// report of the job into control records on standard output and takes any input on standard input
// (or its end) as a stop request. Records (multi-byte values little-endian):
//   0x80 u16 n, n bytes     error text            0x81/0x82/0x83 u16 n, n bytes   status line 0/1/2
//   0x10 f64                progress              0x11 / 0x12    indeterminate progress on / off
//   0x13                    keep-alive            0x01 data      done, with the result data
//   0x00 data               failed, with data     0x02           stopped
// Texts are cut to 65535 bytes.
#pragma once

#include <llib/core/lprocess.h>

#include <cstdint>
#include <cstdio>

// Runs the command (its program looked up like "which"; standard input at end of file, output not
// captured) and waits up to timeoutMs. 0: it ran, exitCode its exit status (-1 when it did not exit
// normally); 1: stopped through the interface; 2: timed out, or it could not be started. A timeout
// of 0 starts it and returns 0 at once with exitCode -1. A command still running when the wait ends
// goes on by itself.
int ProcessRunCommandLineProcessWithExitCode(LProcessInterface& work, char const* command, unsigned int timeoutMs,
                                             int& exitCode);

// A job the child-process mode can run by name.
class LProcessAsExeBase {
public:
    explicit LProcessAsExeBase(char const* name);
    virtual ~LProcessAsExeBase();
    LProcessAsExeBase(const LProcessAsExeBase&) = delete;
    LProcessAsExeBase& operator=(const LProcessAsExeBase&) = delete;

    virtual LProcessResult Process(LProcessInterface& work) = 0;

    LProcessAsExeBase* next = nullptr;
    char* name = nullptr;

    // The registry of jobs: a list that owns its jobs and deletes them when the program ends.
    struct Registry {
        LProcessAsExeBase* head = nullptr;
        ~Registry();
        // Takes the job over (put first in the list).
        void Add(LProcessAsExeBase* job);
    };
    static Registry& GetInstance();
};

// Runs the registered job of that name (exact match) with the interface over standard output and
// input; its result, or 2 (nothing written) when no job has the name.
int LProcessAsExeRun(char const* name);

class LProcessAsExeInterface : public LProcessInterface {
public:
    FILE* output;
    FILE* input;
    uint32_t lastKeepAlive = 0;
    uint32_t nextProgress = 0;

    explicit LProcessAsExeInterface(FILE* out = stdout, FILE* in = stdin) : output(out), input(in) {}

    // Writes a keep-alive at most once a second, then: true when input is readable now or ended.
    bool IsToStop() override;
    int ProcessWait(unsigned int ms) override;
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;

    void SetError(char const* text) override;
    void SetStatus(char const* text, int line) override;
    // At most four a second; a value of 1.0 or more always goes out.
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;

    // Reads exactly n bytes of job input; true only when all arrived.
    bool ReadData(void* data, unsigned long n);
    // The result record: 0 -> 0x01 + data, 1 -> 0x02, anything else -> 0x00 + data.
    void SetResultCode(LProcessResult result, void* data, unsigned long n);

    // Wall-clock milliseconds in 32 bits (wrapping).
    static uint32_t Now();

private:
    void Write(const void* bytes, size_t n);
    void WriteText(unsigned char code, char const* text);
    // Waits in passes of at most 300 ms, checking for a stop before each: 0 ready, 1 stop, 2 time.
    template <class Ready>
    int Passes(unsigned int ms, bool timeIsNormalEnd, Ready ready);

    bool bProgressSent = false;
};
