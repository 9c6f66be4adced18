// The wait for promised files and their move to the chosen folder.
#include <llib/ui/dragdrop/ldragpromised.h>

#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dragdrop/ldragformats.h>
#include <llib/ui/dialogs/lpanels.h>
#include <llib/ui/dialogs/lprogressdialog.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {


// One look at the folder: true when a file came or grew since the last one.
bool Scan(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    DIR* dir = opendir(d.temporaryFolder);
    // A folder that cannot be opened counts as unchanged, so the caller's wait then hangs on the
    // file count and the source's answer alone.
    if (!dir) return false;
    bool changed = false;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        LFilePath path;
        if (std::snprintf(path, sizeof path, "%s/%s", d.temporaryFolder, e->d_name) >= int(sizeof path)) continue;
        // O_NONBLOCK keeps the open from hanging on something like a pipe. A file that cannot be
        // opened now is passed over and tried again on the next look.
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
            // Only growth counts as a change. A file that keeps its size between two looks no
            // longer holds up the wait.
            if (size > f.size) {
                f.size = size;
                changed = true;
            }
        }
        if (!known) {
            LMacPasteBoardPromisedFile f;
            std::memcpy(f.path, path, sizeof f.path);
            f.size = size;
            // The newest file goes to the front, so the list runs from the last found to the
            // first.
            d.files.insert(d.files.begin(), f);
            job.SetStatus(e->d_name, 0);
            changed = true;
        }
    }
    closedir(dir);
    return changed;
}

// The result points into `path` itself. MoveAll therefore has to be done with the name before it
// writes the new path over f.path.
const char* NameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Each file is moved on its own. A failure is reported and the loop goes on; that file stays in
// the temporary folder and its f.path still names it there.
void MoveAll(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    job.SetStatus("Moving files...", 0);
    for (LMacPasteBoardPromisedFile& f : d.files) {
        const char* name = NameOf(f.path);
        job.SetStatus(name, 0);
        LFilePath target;
        // The name came from the source: it never leads out of the destination folder.
        if (!LPromisedFileTarget(target, d.destinationFolder, name, false)) {
            job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, d.destinationFolder);
            continue;
        }
        // The plain name is tried first and a numbered one is made only when the name is taken, so
        // the user hears of a rename only when there is one.
        if (LFile::TestFileExists(target)) {
            LFilePath unique;
            if (!LPromisedFileTarget(unique, d.destinationFolder, name, true)) {
                job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, target);
                continue;
            }
            job.SetErrorF("\"%s\" already exists in the target folder. It will be renamed to \"%s\"", name, unique);
            std::memcpy(target, unique, sizeof target);
        }
        // rename replaces an existing file without asking, which is why the target was tested
        // before. On success f.path is changed to the new place, and the caller reads its results
        // from there.
        bool moved = std::rename(f.path, target) == 0;
        // Another volume: copy, then remove the source.
        if (!moved && errno == EXDEV && LFile::CopyFile(f.path, target)) {
            unlink(f.path);
            moved = true;
        }
        if (moved)
            std::memcpy(f.path, target, sizeof f.path);
        else
            job.SetErrorF("Failed to move \"%s\" to \"%s\"", name, target);
    }
    rmdir(d.temporaryFolder);  // only when empty
}

}  // namespace

LMacPasteBoardGetPromisedFilePathsData::LMacPasteBoardGetPromisedFilePathsData(std::vector<LMacPasteBoardPromisedFile>& list,
                                                                               const char* temporary, int expected,
                                                                               const char* destination)
    : files(list), expectedCount(expected) {
    files.clear();
    LFileTakePath(temporaryFolder, temporary);
    LFileTakePath(destinationFolder, destination);
}

// Returns 0 when the files have arrived and 1 when the wait was broken off. The wait ends once a
// look finds no change, enough files are there and the source no longer answers 0. With one file
// expected, the first look finds it and counts as a change; a second look at the same size lets
// the loop end.
int Process(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& d) {
    d.files.clear();
    job.SetStatus("Waiting for files to be copied...", 0);
    // A source that says when it is done is waited for as well (a slow writer may pause longer
    // than one pass); one that failed writes nothing more.
    auto answer = [&d] { return d.sourceAnswer ? d.sourceAnswer() : 1; };
    // Scan stands first so that it runs on every pass. The source is asked here only when the
    // folder is quiet and the count is reached.
    while (Scan(job, d) || static_cast<int>(d.files.size()) < d.expectedCount || answer() == 0) {
        // The file found last may still be growing, so it is left out of the progress: with 4
        // expected and 3 found, the bar shows 2 / 4 = 0.5.
        if (d.files.size() > 1 && d.expectedCount > 0)
            job.SetProgress(double(d.files.size() - 1) / d.expectedCount);
        // The source's failure is tested before the wait, so a failed source does not cost another
        // pause.
        if (answer() < 0 || job.ProcessWait(1000) != 0 || job.IsToStop()) {
            // The list and the folder go together; otherwise the caller would be left with paths
            // to deleted files.
            d.files.clear();
            LFile::DeleteFolderAndFiles(d.temporaryFolder);
            return 1;
        }
    }
    // An empty destination means the files stay in the temporary folder and their paths remain as
    // Scan found them.
    if (d.destinationFolder[0]) MoveAll(job, d);
    return 0;
}

namespace {

// What is known of the drag whose promised files were set up last.
struct PromisedState {
    // While this is null, the other fields are leftovers, and the next request resets them.
    platform::ui::dnd::DragRef cached;
    std::vector<std::string> paths;
    LFilePath folder = {};
    // Remembers a cancel for the cached drag, so that further requests for the same drag do not
    // ask the user again.
    bool canceled = false;
};
PromisedState& State() {
    static PromisedState* state = new PromisedState;
    return *state;
}

void Deliver(const std::vector<std::string>& from, LStringListTemplate<char>& out) {
    for (const std::string& p : from) out.Add(p.c_str());
}

// A private folder for one drag's files in the program's temporary folder; false (and `out`
// empty) when it cannot be made.
bool MakeDragFolder(LFilePath& out) {
    out[0] = 0;
    LFilePath base = {};
    if (!LFile::GetTempFolder(base)) return false;
    LFilePath folder;
    // mkdtemp needs the six X at the very end and rewrites them in place, so a path that was cut
    // short cannot be used.
    if (std::snprintf(folder, sizeof folder, "%s/0XXXXXX", base) >= int(sizeof folder)) return false;
    if (!mkdtemp(folder)) return false;  // mode 0700
    std::memcpy(out, folder, sizeof out);
    return true;
}

// The user's choice: 1 copy into the temporary folder, 3 cancel; 2 with `destination` set: move.
int AskWhereTo(NSViewHandle view, const char* folder, LFilePath& destination) {
    // Leaving the folder panel without a choice comes back to the question. Only a chosen folder
    // or an answer other than 2 ends the loop.
    for (;;) {
        const std::string text =
            std::string("The source application will copy the files to this folder:\r\n\"") + folder +
            "\"\r\n\r\nClick \"Copy\" to proceed. You may optionally choose to move them to a different folder. "
            "Click \"Move to folder\" to select the location for this.";
        LAlert alert(view, text.c_str(), "Source Application Destination Folder");
        LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, "Copy");
        LAlertCopyText(alert.secondButtonText, sizeof alert.secondButtonText, "Move to folder...");
        LAlertCopyText(alert.thirdButtonText, sizeof alert.thirdButtonText, "Cancel");
        const int answer = alert.Run();
        if (answer != 2) return answer;
        LStringLongTemplate<char> last;  // whole: a folder cut short is another folder
        // The folder picked last time is offered first; without one, the panel starts from the
        // drag's own temporary folder.
        LUserSettingGetString("Settings", "PasteboardPromisedFilesDestinationFolder", folder, last);
        LFilePath chosen = {};
        LBrowseFolderFlags flags;
        flags.bCanCreateFolders = true;
        if (LFilePanels::BrowseFolder(view, chosen, "Select Destination Folder", flags, nullptr, last.c_str())) {
            LUserSettingSetString("Settings", "PasteboardPromisedFilesDestinationFolder", chosen);
            std::memcpy(destination, chosen, sizeof destination);
            return 2;
        }
    }
}

}  // namespace

// Clears only what is remembered; the folder on disk is not touched. The stored paths and the
// cancel mark are reset by the next request, which finds no cached drag.
void LMacPasteBoardForgetPromisedFiles() {
    PromisedState& s = State();
    s.cached.reset();
    s.folder[0] = 0;
}

// Returns 0 with paths in `out`, 1 when the user or the progress dialog broke it off, and 2 when
// there is nothing to give. Without `fetch` it only adds the promised location and asks nobody.
// With it, the steps are the question, the request to the source, the wait, and then the paths.
int LMacPasteBoardGetPromisedFilePaths(const platform::ui::dnd::DragRef& drag, NSViewHandle view, bool fetch,
                                       LStringListTemplate<char>& out) {
    namespace dnd = platform::ui::dnd;
    PromisedState& s = State();
    out.Clear();
    if (!s.cached) {
        s.folder[0] = 0;
        s.paths.clear();
        s.canceled = false;
    }
    if (!drag) return 2;
    // One promised file per drag here: the source names it.
    const int expected = dnd::PromisedFileName(drag).empty() ? 0 : 1;
    if (expected == 0) {
        LMacPasteBoardForgetPromisedFiles();
        return 2;
    }
    // A drag not seen before gets a folder of its own, and it is cached only after the folder has
    // been accepted. Until then a failure leaves the earlier state in place.
    if (drag != s.cached) {
        LFilePath folder;
        if (!MakeDragFolder(folder)) return 2;
        if (!dnd::SetPromisedFileFolder(drag, folder)) {
            rmdir(folder);
            return 2;
        }
        s.cached = drag;
        std::memcpy(s.folder, folder, sizeof folder);
        s.paths.clear();
        s.canceled = false;
    } else if (s.canceled) {
        return 2;
    }
    const std::string location = dnd::PromisedFileLocation(drag);
    if (location.empty()) {
        LMacPasteBoardForgetPromisedFiles();
        return 2;
    }
    if (!fetch) {
        out.Add(location.c_str());
        return 0;
    }
    // A repeated fetch for the same drag is answered from the stored paths, but only while all of
    // the files still exist. If one is gone, the user and the source are asked again.
    if (!s.paths.empty()) {
        bool all = true;
        for (const std::string& p : s.paths) all = all && LFile::TestFileExists(p.c_str());
        if (all) {
            Deliver(s.paths, out);
            return 0;
        }
    }
    LFilePath destination = {};
    if (AskWhereTo(view, s.folder, destination) == 3) {
        LFile::DeleteFolderAndFiles(s.folder);
        // The drag stays cached on purpose: the mark belongs to it, and later calls for it return
        // 2 without a question.
        s.canceled = true;
        return 1;
    }
    // Only a drop can ask the source to write.
    if (!dnd::RequestPromisedFile(drag)) {
        LFile::DeleteFolderAndFiles(s.folder);
        LMacPasteBoardForgetPromisedFiles();
        return 2;
    }
    std::vector<LMacPasteBoardPromisedFile> files;
    LMacPasteBoardGetPromisedFilePathsData data(files, s.folder, expected, destination);
    // The drag is captured by value, so the callback keeps its own reference for as long as the
    // dialog runs.
    data.sourceAnswer = [drag] { return dnd::PromisedFileAnswer(drag); };
    LProcessDialog<LMacPasteBoardGetPromisedFilePathsData> progress("Getting Files From Source Application", &data);
    progress.Open(view);
    // Old paths are dropped before the result is looked at, so a run that was broken off cannot
    // leave them behind.
    s.paths.clear();
    if (progress.result != LProcessResultDone) {
        s.canceled = true;
        return 1;
    }
    for (const LMacPasteBoardPromisedFile& f : files) s.paths.emplace_back(f.path);
    Deliver(s.paths, out);
    LAlert done(view, "Copying of files finished successfully. Would you like to see them in Finder?",
                "Successful Copy From Source Application");
    LAlertCopyText(done.firstButtonText, sizeof done.firstButtonText, "Show in Finder");
    LAlertCopyText(done.secondButtonText, sizeof done.secondButtonText, "Cancel");
    if (done.Run() == 1) LRevealInFinder(destination[0] ? destination : s.folder);
    return 0;
}
