// Files a drag source promised to write into a folder of ours: the job that waits, under a
// progress dialog, until the source has finished writing them (a file the source still holds
// locked is not counted), then moves them to the destination folder the user chose.
#pragma once

#include <llib/core/lprocess.h>

#include <cstdint>
#include <vector>

struct LMacPasteBoardPromisedFile {
    char path[260] = {};
    std::int64_t size = 0;
};

struct LMacPasteBoardGetPromisedFilePathsData {
    // A null or empty destination keeps the files in the temporary folder.
    LMacPasteBoardGetPromisedFilePathsData(std::vector<LMacPasteBoardPromisedFile>& list, const char* temporaryFolder,
                                           int expectedCount, const char* destinationFolder);
    std::vector<LMacPasteBoardPromisedFile>& files;  // the newest first
    char temporaryFolder[260] = {};
    char destinationFolder[260] = {};
    int expectedCount = 0;
};

// 0 done (the list holds the files where they are now), 1 stopped (the list is empty and the
// temporary folder is gone). Move failures are reported as errors and do not stop the job.
int Process(LProcessInterface& job, LMacPasteBoardGetPromisedFilePathsData& data);
