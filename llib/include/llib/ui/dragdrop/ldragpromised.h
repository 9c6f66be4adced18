// Files a drag source promised to write into a folder of ours: the folder named per drag, the
// user's choice between keeping the files there and moving them to a folder of their own, and the
// job that waits, under a progress dialog, until the source has finished writing them (a file the
// source still holds locked is not counted), then moves them to the destination folder the user
// chose. Main thread only.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/ui/window/lmacwindow.h>

#include <platform/uidnd.h>

#include <cstdint>
#include <functional>
#include <vector>

struct LMacPasteBoardPromisedFile {
    LFilePath path = {};
    std::int64_t size = 0;
};

struct LMacPasteBoardGetPromisedFilePathsData {
    // A null or empty destination keeps the files in the temporary folder. Both folders are kept
    // whole; one longer than a path is taken as empty.
    LMacPasteBoardGetPromisedFilePathsData(std::vector<LMacPasteBoardPromisedFile>& list, const char* temporaryFolder,
                                           int expectedCount, const char* destinationFolder);
    std::vector<LMacPasteBoardPromisedFile>& files;  // the newest first
    LFilePath temporaryFolder = {};
    LFilePath destinationFolder = {};
    int expectedCount = 0;
    // What the source said so far, when it says anything: 0 nothing yet, 1 all written, -1 it
    // failed. The job waits on while the source has not answered and ends (as stopped) when it failed.
    std::function<int()> sourceAnswer;
};

// 0 done (the list holds the files where they are now), 1 stopped (the list is empty and the
// temporary folder is gone). Move failures are reported as errors and do not stop the job.
int Process(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& data);

// The paths of the files a drag promises, each asked for once per drag: 0 when they were
// delivered into `paths`, 1 when the user cancelled or stopped the wait, 2 when the drag promises
// no files or they cannot be had. A fresh drag gets a private folder (0700) in the program's
// temporary folder, which the source is told to write into. With `fetch` false only that place of
// the first file is delivered; with it true the user chooses between "Copy" (the files stay in the
// folder), "Move to folder..." and "Cancel", the source is asked to write, and the files are
// waited for under a progress dialog. The files of a drag that were delivered are delivered again
// without asking while they all exist; a cancelled drag answers 2. Only a drop can fetch files.
int LMacPasteBoardGetPromisedFilePaths(const platform::ui::dnd::DragRef& drag, NSViewHandle view, bool fetch,
                                       LStringListTemplate<char>& paths);
// Forgets the drag the last call was about (as a drag without promised files does).
void LMacPasteBoardForgetPromisedFiles();
