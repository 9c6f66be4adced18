// Text forms of the sound framework's time and level values, as the helper library has them beyond
// the core's LSoundTime forms. Writers return the number of characters (out: 40 bytes or more).
#pragma once

#include <llib/sound/ldb.h>
#include <llib/sound/lsoundtime.h>

enum class LSoundTimeForm {
    MMSS,      // "mm:ss"
    MMSSF,     // "mm:ss.t", 50 ms added first
    MMSSFF,    // "mm:ss.hh", 5 ms added first
    HMMSSF,    // "h:mm:ss.t", 50 ms added first
    HMMSSFF,   // "h:mm:ss.hh", 5 ms added first
    HMMSSFFF,  // "h:mm:ss.mmm"
    Text1,     // "h:mm:ss.t", 50 ms added first
    Text0,     // "h:mm:ss", 500 ms added first
};

// A negative time writes "-" and the form of its magnitude. Minutes in the mm:ss forms are those
// within the hour.
int LSoundTimeGetText(LSoundTime time, LSoundTimeForm form, char* out);

// Reads "h:m:s.fff" forms: ":" turns what was read into the next smaller unit (the third one starts
// the fraction), "." starts the fraction (100, 10, 1 ms), "-" anywhere makes it negative, other
// characters are skipped. Values beyond the 64-bit range stop growing rather than wrap.
LSoundTime LSoundTimeFromText(const char* text);
// Digits, at most one ".", at most three ":" (none after the "."), and "-" first when allowed.
bool LSoundTimeIsValid(const char* text, bool minusAllowed);

// Reads the digits as one number; "-" makes it negative, a second "-" gives -127 ("--dB"); the
// result lies in -127..127.
LdB<signed char> LdBFromText(const char* text);
