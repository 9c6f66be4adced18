// Natural-order comparison of texts, as people expect file names to sort: runs of digits compare
// as numbers (file2 before file10), letters without regard to ASCII case.
#pragma once

// Negative, zero or positive as `a` sorts before, with or after `b`; only the sign carries
// meaning. Bytes are compared one by one as signed 8-bit values after ASCII upper-casing, so a
// byte from 0x80 up (inside any non-ASCII character) sorts before every ASCII character. Two
// digit runs compare by value (a run too long for 64 bits reads as the largest value); equal
// values that end both texts are told apart by length: the run with more leading zeros is
// greater. Null reads as the empty text.
int LStringCompareLogical(const char* a, const char* b);
