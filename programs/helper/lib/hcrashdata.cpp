#include "hcrashdata.h"

#include <llib/system/lmacsystem.h>

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

volatile sig_atomic_t bLLibExceptionAlreadyTrapped = 0;

void LDebugSignalHandler(int signal, siginfo_t*, void*)
{
    if (bLLibExceptionAlreadyTrapped)
        return;
    bLLibExceptionAlreadyTrapped = 1;
    if (signal == SIGABRT || signal == SIGFPE || signal == SIGKILL || signal == SIGBUS || signal == SIGSEGV)
        _exit(666);
}

void LIntTermSignalHandler(int signal, siginfo_t*, void*)
{
    if (signal == SIGTERM || signal == SIGINT)
        _exit(0);
}

void LDebugGetMachineDataForBugReport(LFixedLengthStringWriterTemplate<char>& out)
{
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    unsigned long memphys = pages > 0 && pageSize > 0
        ? (unsigned long)(((unsigned long long)pages * (unsigned long long)pageSize) >> 20) : 0;
    char brand[260];
    LMachineGetCPUDescription(brand);
    char cpu[300];
    LFixedLengthStringWriterTemplate<char> cw(cpu, sizeof cpu - 1);
    sprintf(cw, "%s (%d CPUs)", brand, (int)sysconf(_SC_NPROCESSORS_CONF));
    tplwprintf(out, "&memphys=%lu&cpu=%s&disp=", memphys, cpu);
    LStringListTemplate<char> gpus;
    LMachineGetGPUDescriptions(gpus);
    for (size_t i = 0; i < size_t(gpus.GetCount()); ++i)
        tplwprintf(out, "GPU%zu:%s", i, gpus[i]);
}

void LDebugGetMachineDataForCrashReport(LFixedLengthStringWriterTemplate<char>& out, int memfrhp, int memfrlg)
{
    tplwprintf(out, "memfrhp=%d&memfrlg=%d", memfrhp, memfrlg);
    out.Put('&');
    LDebugGetMachineDataForBugReport(out);
}

void LDebugGetMachineDataForCrashReport(char* out, int memfrhp, int memfrlg)
{
    std::vector<char> text(8194);
    LFixedLengthStringWriterTemplate<char> w(text.data(), 8193);
    LDebugGetMachineDataForCrashReport(w, memfrhp, memfrlg);
    w.buffer[w.position] = 0;  // raw bytes: the encoding below escapes every byte on its own
    LURLEncodeWhole(out, 8194, text.data());
}

size_t LURLEncodeWhole(char* out, size_t size, const char* in)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : ""); *p; ++p) {
        unsigned char c = *p;
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     c == '!' || c == '-' || c == '.' || c == '_' || c == '~';
        size_t need = plain ? 1 : 3;
        if (n + need > size - 1)
            break;
        if (plain) {
            out[n++] = char(c);
        } else {
            out[n++] = '%';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        }
    }
    out[n] = 0;
    return n;
}

void LGetUserFolderNonSandboxed(char* out)
{
    out[0] = 0;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        std::strncpy(out, found->pw_dir, 259);
        out[259] = 0;
    }
}
