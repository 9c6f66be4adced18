// Default centre frequencies of equaliser bands.
#pragma once

#include <llib/core/larray.h>

// Fills `frequencies` (given a new buffer of n ints) with the centres of n bands spread over ten
// octaves from 20 Hz: band edges e0 = 20, e(i) = e(i-1) x 2^(10/n) in single precision, centre i =
// trunc((e(i) + e(i+1)) / 2). n = 0 leaves the array without a buffer.
void LEqDisplayFreqsInitDefaults(LArray<int>& frequencies, unsigned long n);
