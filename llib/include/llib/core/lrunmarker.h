// A run marker: a file that exists while a program runs, held by it under an exclusive lock. Found
// at the next start and held by nobody, it is what a run that did not end normally left behind.
// Its record is 16 bytes in host order: the start in seconds since 1970, then the 32-bit
// millisecond clock (seconds times 1000 plus milliseconds, wrapping) stored zero-extended in 8.
// The file is made owner-only (0600), never through a link, and closed on exec.
#pragma once

#include <cstdint>

// What LRunMarkerCreateOrTest found where it could not make the marker.
struct LRunMarkerFound {
    bool held = false;   // another running process holds it: left alone
    bool stale = false;  // nobody held it: read and deleted
    bool whole = false;  // the stale marker's record was all there
    int64_t seconds = 0;
    uint32_t milliseconds = 0;
};

// The wall clock as the record keeps it.
void LRunMarkerNow(int64_t& seconds, uint32_t& milliseconds);

// "<folder>/<prefix><user>" into `path` (260 bytes), the user from LOGNAME, else USER, else none;
// a "/" in the user name becomes "_", so the name never leads out of the folder. False, `path`
// empty, when it does not fit.
bool LRunMarkerPath(char* path, const char* folder, const char* prefix);

// Makes the marker with the record and holds it: returns its descriptor, to be kept open for the
// life of the run. Otherwise -1, and `found` tells whether a held or a stale marker was there (a
// stale one is deleted; this call then makes no new one). Neither means the path is unusable (a
// link at its place, a missing folder), and nothing there is touched.
int LRunMarkerCreateOrTest(const char* path, int64_t seconds, uint32_t milliseconds, LRunMarkerFound& found);

// Ends a run's hold: deletes the marker when the path still names the file the descriptor holds
// (never one another process made there since), then closes the descriptor.
void LRunMarkerRelease(int fd, const char* path);
