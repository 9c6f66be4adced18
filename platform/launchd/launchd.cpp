/*
 * Stores jobs as one property-list file per label in a per-user folder, and starts the program of
 * the job that offers a requested service. InstallLauncher hands LaunchService to the ipc layer;
 * from there a service name goes through FindJobForService to a job file, and its arguments go to
 * SpawnProgram. A file is used only after ReadTrustedFile has checked its owner, mode and size and
 * ParseJob has accepted it. Nothing is cached, so a lookup sees the folder as it is at that
 * moment.
 */
#include <platform/launchd.h>

#include <platform/ipc.h>
#include <platform/prefs.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::launchd {

namespace {

// Relative values are ignored, since they would make the folder depend on the current directory.
// An empty result means that there is no usable place.
std::string DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return std::string();
}

bool MakeFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) {
        // EEXIST also covers files and links, so the kind is checked afterwards. With lstat a link
        // is refused even when it points to a folder.
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

// Reads a job file: a regular file of ours, not a link, not writable by others, of bounded size.
bool ReadTrustedFile(const std::string& path, std::string& text)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // The checks use the open descriptor and not the path, so they describe the very file that is
    // read below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size >= 0 &&
              static_cast<std::size_t>(st.st_size) <= kMaxJobFileSize;
    text.clear();
    char buf[4096];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        // The size is tested again while reading because the file may grow after fstat.
        if (text.size() > kMaxJobFileSize)
            ok = false;
    }
    ::close(fd);
    return ok;
}

// A program a job may start: an absolute path to a regular executable file.
bool IsStartableProgram(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    struct stat st;
    // stat follows links, so a link to an executable is accepted, unlike for job files.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string AgentsFolder()
{
    std::string data = DataHome();
    return data.empty() ? data : data + "/quelor/LaunchAgents";
}

// Labels become file names, so '/' and a leading '.' are refused: a label cannot leave the folder
// or name a hidden file. With at most 128 characters there is room for the suffixes added to it.
bool IsValidLabel(const std::string& label)
{
    if (label.empty() || label.size() > 128 || label[0] == '.')
        return false;
    for (unsigned char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool WriteJob(const Job& job)
{
    if (!IsValidLabel(job.label))
        return false;
    std::string data = DataHome();
    if (data.empty())
        return false;
    std::string quelor = data + "/quelor";
    std::string folder = AgentsFolder();
    // The data folder itself may be missing in a fresh home.
    std::string partial;
    // Makes each parent in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 avoids an empty
    // path for the root.
    for (std::size_t i = 1; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '/') {
            partial = data.substr(0, i);
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    if (!MakeFolder(quelor, 0700) || !MakeFolder(folder, 0700))
        return false;
    std::string target = folder + "/" + job.label + ".plist";
    // The shared replacement: 0600 less the umask, and leftovers of killed writes swept.
    return platform::PrefsReplaceFile(target, FormatJob(job));
}

bool ReadJob(const std::string& label, Job& job)
{
    if (!IsValidLabel(label))
        return false;
    // Parsed into a local first, so job keeps its value when the read fails.
    std::string text;
    Job parsed;
    if (!ReadTrustedFile(AgentsFolder() + "/" + label + ".plist", text) || !ParseJob(text, parsed))
        return false;
    job = std::move(parsed);
    return true;
}

bool RemoveJob(const std::string& label)
{
    if (!IsValidLabel(label))
        return false;
    std::string path = AgentsFolder() + "/" + label + ".plist";
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Finds a job that lists the service under MachServices. The name of the file does not decide: a
// job named after the service but not listing it is passed over, and the scan goes on.
bool FindJobForService(const std::string& service, Job& job)
{
    std::string folder = AgentsFolder();
    if (folder.empty())
        return false;
    // The job named after the service first: the usual case costs one file.
    if (ReadJob(service, job)) {
        for (const auto& s : job.machServices)
            if (s == service)
                return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // The suffix has 6 characters, so a longer name is needed for something to stand before
        // it.
        if (name.size() <= 6 || name[0] == '.' || name.compare(name.size() - 6, 6, ".plist") != 0)
            continue;
        std::string text;
        Job candidate;
        // An unreadable or malformed file is skipped, so it does not hide the jobs in other files.
        if (!ReadTrustedFile(folder + "/" + name, text) || !ParseJob(text, candidate))
            continue;
        for (const auto& s : candidate.machServices) {
            if (s == service) {
                // The first match in readdir order wins, and that order is not sorted. The move
                // ends the use of candidate, so the loop over its services must stop here.
                job = std::move(candidate);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    ::closedir(dir);
    return found;
}

// Checks the first argument, the program's path, before it spawns; a job without arguments cannot
// be started.
bool LaunchService(const std::string& service)
{
    Job job;
    if (!FindJobForService(service, job) || job.programArguments.empty() ||
        !IsStartableProgram(job.programArguments[0]))
        return false;
    return platform::ipc::SpawnProgram(job.programArguments);
}

void InstallLauncher()
{
    platform::ipc::SetServiceLauncher(&LaunchService);
}

}  // namespace platform::launchd
