// The wait for promised files and their move to the chosen folder.
#include <llib/ui/ldragpromised.h>

#include <llib/core/lfile.h>
#include <llib/ui/ldragformats.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Cuts a path to 259 characters plus the end mark; null becomes an empty path.
void CopyPath(char (&out)[260], const char* in) {
    out[0] = 0;
    if (in) std::snprintf(out, sizeof out, "%s", in);
}

// One look at the folder: true when a file came or grew since the last one.
bool Scan(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    DIR* dir = opendir(d.temporaryFolder);
    // A folder that cannot be opened counts as unchanged, so the caller's file count decides
    // whether to go on waiting.
    if (!dir) return false;
    bool changed = false;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char path[260];
        // A path that would be cut is passed over, since a shortened one would name another file.
        if (std::snprintf(path, sizeof path, "%s/%s", d.temporaryFolder, e->d_name) >= int(sizeof path)) continue;
        // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A source still writing holds the file locked exclusively: it is not done yet.
        if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        struct stat st {};
        const std::int64_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
        flock(fd, LOCK_UN);
        close(fd);
        bool known = false;
        for (LMacPasteBoardPromisedFile& f : d.files) {
            if (std::strcmp(f.path, path) != 0) continue;
            known = true;
            if (size > f.size) {
                f.size = size;
                changed = true;
            }
        }
        if (!known) {
            LMacPasteBoardPromisedFile f;
            CopyPath(f.path, path);
            f.size = size;
            // The newest file goes to the front of the list.
            d.files.insert(d.files.begin(), f);
            job.SetStatus(e->d_name, 0);
            changed = true;
        }
    }
    closedir(dir);
    return changed;
}

const char* NameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// After a move the entry's path names the new place; after a failure it keeps the old one and the
// loop goes on with the next file.
void MoveAll(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    job.SetStatus("Moving files...", 0);
    for (LMacPasteBoardPromisedFile& f : d.files) {
        const char* name = NameOf(f.path);
        job.SetStatus(name, 0);
        char target[260];
        // The name came from the source: it never leads out of the destination folder.
        if (!LPromisedFileTarget(target, d.destinationFolder, name, false)) {
            job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, d.destinationFolder);
            continue;
        }
        // Tested before the rename, because rename silently replaces an existing file.
        if (LFile::TestFileExists(target)) {
            char unique[260];
            if (!LPromisedFileTarget(unique, d.destinationFolder, name, true)) {
                job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, target);
                continue;
            }
            job.SetErrorF("\"%s\" already exists in the target folder. It will be renamed to \"%s\"", name, unique);
            std::memcpy(target, unique, sizeof target);
        }
        bool moved = std::rename(f.path, target) == 0;
        // Another volume: copy, then remove the source.
        if (!moved && errno == EXDEV && LFile::CopyFile(f.path, target)) {
            // The source goes only after the copy has succeeded, so a failed copy loses nothing.
            unlink(f.path);
            moved = true;
        }
        if (moved)
            CopyPath(f.path, target);
        else
            job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, target);
    }
    rmdir(d.temporaryFolder);  // only when empty
}

}  // namespace

// A null destination becomes an empty path, which Process takes as a wish to leave the files in
// the temporary folder.
LMacPasteBoardGetPromisedFilePathsData::LMacPasteBoardGetPromisedFilePathsData(std::vector<LMacPasteBoardPromisedFile>& list,
                                                                               const char* temporary, int expected,
                                                                               const char* destination)
    : files(list), expectedCount(expected) {
    files.clear();
    CopyPath(temporaryFolder, temporary);
    CopyPath(destinationFolder, destination);
}

int Process(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    d.files.clear();
    job.SetStatus("Waiting for files to be copied...", 0);
    // The wait ends after a look that finds nothing new or grown and at least the expected number
    // of files. If 2 are expected and the second turns up in the third look, a fourth quiet look
    // is still needed.
    while (Scan(job, d) || static_cast<int>(d.files.size()) < d.expectedCount) {
        if (d.files.size() > 1 && d.expectedCount > 0)
            job.SetProgress(double(d.files.size() - 1) / d.expectedCount);
        // A stop drops the list and deletes the temporary folder with the files already received;
        // 1 tells the caller that the job was broken off.
        if (job.ProcessWait(1000) != 0 || job.IsToStop()) {
            d.files.clear();
            LFile::DeleteFolderAndFiles(d.temporaryFolder);
            return 1;
        }
    }
    if (d.destinationFolder[0]) MoveAll(job, d);
    return 0;
}
