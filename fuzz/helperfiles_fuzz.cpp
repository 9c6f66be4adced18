// ctest-labels: core
// The helper library's readers of files other programs can write: the sectioned data files and
// the crash reports in the report folder. The first byte picks the reader; the rest is written to
// a file in a folder private to this process and read back through the library.
#include "hcrashdata.h"
#include "hdatfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string gFolder;
uint32_t gClock = 0;

uint32_t FuzzClock()
{
    return gClock;
}

bool WriteWhole(const std::string& path, const char* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, data, size) == ssize_t(size);
    close(fd);
    return ok;
}

void RemoveReports()
{
    std::string folder = gFolder + "/reports";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                unlink((folder + "/" + entry->d_name).c_str());
        closedir(dir);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/helperfiles_fuzz.XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    gFolder = pattern;
    mkdir((gFolder + "/reports").c_str(), 0700);
    LDatFileSetClock(FuzzClock);
    std::atexit([] {
        unlink((gFolder + "/data.dat").c_str());
        RemoveReports();
        rmdir((gFolder + "/reports").c_str());
        rmdir(gFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned pick = data[0];
    const char* body = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    if (pick % 2 == 0) {
        // A data file: every table entry is dropped first (ten idle minutes pass) so the new
        // contents are read even when the file's time stamp did not move.
        gClock += 600001;
        LDatFileFlush();
        std::string path = gFolder + "/data.dat";
        if (!WriteWhole(path, body, length))
            return 0;
        char out[260];
        LDatFileGetValue(path.c_str(), "s", "k", "", out);
        LDatFileGetValue(path.c_str(), "", "", nullptr, out);
        LDatFile file(path.c_str());
        file.GetInt64("s", "n", 0);
        file.GetLong("s", "n", 0);
        file.GetBool("s", "b", false);
        file.GetDayTime("s", "t", 0);
        file.GetDB("s", "d", LdB<signed char>());
        file.GetSoundTime("s", "t", LSoundTime());
        long count = file.GetListCount("s", "i");
        (void)count;
    } else {
        // A crash report: an older report and the fuzzed one, both looked at by the search.
        RemoveReports();
        static const char kOlder[] =
            "Process: QuelorRizAdovav\nPath: /x/Quelor.app/y\nIdentifier: QuelorRizAdovav\n"
            "Version: 1.0\nDate/Time: 2020-01-02 03:04:05\n";
        if (pick & 2)
            WriteWhole(gFolder + "/reports/QuelorRizAdovav_older.crash", kOlder, sizeof kOlder - 1);
        std::string name = "QuelorRizAdovav_fuzz.crash";
        if (pick & 4) {
            // A dated report: its name is the first line (up to 40 bytes), the rest its text.
            size_t end = 0;
            while (end < length && end < 40 && body[end] != '\n')
                ++end;
            std::string suffix(body, end);
            for (char& c : suffix)
                if (c == '/' || c == 0) c = '_';
            name = "QuelorRizAdovav-" + suffix + ".ips";
            body += end;
            length -= end;
        }
        if (!WriteWhole(gFolder + "/reports/" + name, body, length))
            return 0;
        char out[4096];
        LFindLatestCrashReport(out, (gFolder + "/reports").c_str(), "Quelor.app", "/x/Quelor.app/y");
        LFindLatestCrashReport(out, (gFolder + "/reports").c_str(), "", "");
    }
    return 0;
}
