// Split tests: named variants turned on or off at random the first time they are asked for and
// then fixed for the installation. Every variant drawn so far is kept in one text setting,
// "Software/SVar", the tags one after another with no separator.
//
// Main thread only, except where a caller guards its own first question (the pool and the
// read-modify-write of the setting are not locked).
#pragma once

#include <llib/core/lstring.h>

// Two-way test: true when `a` occurs anywhere in "Software/SVar", else false when `b` occurs;
// with neither, one bit is drawn, `a` (1) or `b` (0) appended to the setting and the bit returned.
bool LSVariant(const char* a, const char* b);

// One-name test: true for "on". A name of exactly 4 characters is recorded as itself when on and
// with its fourth character raised by 12 when off (so that character must be at most 's'); any
// other name is recorded as the name followed by "on" or "off". A recorded name never draws again.
bool LSVariant(const char* name);
// The same test as the class-library side asks it.
bool LSVariantLLib(const char* name);
// True when `svar` holds a tag for `name`; `on` receives its state (false when none is found).
// Tokens start at every upper-case letter that does not follow one; only the stored stem's length
// is compared, so a stem that is a prefix of a longer name matches it as well.
bool LSVariantTestExists(const char* name, const LStringLongTemplate<char>& svar, bool& on);
// Draws one bit, appends the tag of `name` to `svar`, stores `svar` as "Software/SVar" and
// returns the bit.
bool LSVariantCreateNew(const char* name, LStringLongTemplate<char>& svar);
// The pool's state, for tests of the 31-draw rule: the bits not yet taken and how many were taken.
void LSVariantPoolGet(int& bits, int& used);

// The text of "Software/SVar" (empty when never written).
void LSVariantGetReport(LStringLongTemplate<char>& out);

// One random bit from the process-wide pool: a pool value serves 31 draws, then a new one is made.
int LSVariantDrawBit();
// A fresh pool value: 31 bits from the time of day, the host name's hash and the C library's
// generator.
int LSVariantRandomBitsGenerate();
// Hash of the host name: each byte (as a signed 8-bit value) XORed in at a shift that advances by
// 6 modulo 25. 0 for an empty name.
unsigned LSVariantComputerNameHash();
// The same hash of a given name.
unsigned LSVariantNameHash(const char* name);

// Test programs pin a two-way test to a fixed answer, so that no run draws into a user's settings
// and screenshots are the same on every run. A pinned test reads and writes no setting. Pinning
// again replaces the answer; LSVariantUnpin lets the test draw again. The programs a test starts
// inherit its pins through the environment (QUELOR_SPLIT_TEST_PINS). Not for use while other
// threads read the environment.
void LSVariantPin(const char* a, const char* b, bool answer);
// A one-name test is pinned as the pair (name, "").
void LSVariantUnpin(const char* a, const char* b);
