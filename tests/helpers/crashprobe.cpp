// A small program the crash tests run. "crash" installs the handler and the marker, then dies of a
// SIGSEGV; "exit" does the same and ends normally; "hold" keeps the marker until it is killed.
// It runs with SIGTERM blocked, as a program that takes its signals with sigwait does.
// Started as "<program> -crashhandler" it runs the crash handler's work, with the answer to its
// question taken from QUELOR_CRASHPROBE_ANSWER ("report" or anything else) and everything it does
// written to the file named by QUELOR_CRASHPROBE_LOG.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <llib/ui/dialogs/lcrashreport.h>

namespace {

void Log(const char* text)
{
    const char* path = getenv("QUELOR_CRASHPROBE_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s\n", text);
    fclose(f);
}

int Ask(const char* text, const char*, const char* first, const char*)
{
    Log((std::string("ask: ") + first).c_str());
    const char* answer = getenv("QUELOR_CRASHPROBE_ANSWER");
    return answer && strcmp(answer, "report") == 0 ? 0 : 1;
}

// A real segmentation fault, which is what the handler is for; the undefined-behaviour check
// would otherwise stop the program at the store before the fault is raised.
__attribute__((no_sanitize("undefined"))) void Crash()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

bool OpenPage(const char* url)
{
    Log((std::string("page: ") + url).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    LDebugSetAskFunction(Ask);
    LDebugSetOpenPageFunction(OpenPage);
    if (argc == 2 && strcmp(argv[1], "-crashhandler") == 0) {
        // The relaunch starts with a clean signal state whatever the crashed run had blocked.
        sigset_t blocked;
        sigprocmask(SIG_BLOCK, nullptr, &blocked);
        Log(sigismember(&blocked, SIGTERM) ? "relaunched with SIGTERM blocked" : "relaunched");
        LDebugCrashHandlerBugReportWith(3, 100);
        char report[260];
        if (LMacGetLatestCrashReport(report)) Log((std::string("report kept: ") + report).c_str());
        return 0;
    }
    if (argc != 2) return 2;
    // A program may block signals it takes with sigwait; the watcher is forked with this mask.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    if (!gLExceptionHandlerInstaller.LMachExceptionHandlerInstall()) return 3;
    LDebugHangDetectorInit(nullptr);
    if (!gLHangDetector.IsHolding()) return 4;
    Log("started");
    if (strcmp(argv[1], "crash") == 0)
        Crash();
    if (strcmp(argv[1], "hold") == 0)
        for (;;) pause();
    LDebugHangDetectorDestroy();
    return 0;
}
