// Integer sample formats and their conversion to float samples.
//
// Each format is a tag type whose size is one sample, so a buffer of them is an array of T.
// Further formats (and the output direction) join the family as specialisations of the same
// templates.
#pragma once

struct LSFS8 {  // signed 8-bit
    signed char v;
};
struct LSF16 {  // signed 16-bit, little-endian
    unsigned char b[2];
};
struct LSFBE16 {  // signed 16-bit, big-endian
    unsigned char b[2];
};
struct LSFLE24 {  // signed 24-bit, little-endian (low byte first)
    unsigned char b[3];
};
struct LSFBE24 {  // signed 24-bit, big-endian (high byte first)
    unsigned char b[3];
};

static_assert(sizeof(LSFS8) == 1 && sizeof(LSF16) == 2 && sizeof(LSFBE16) == 2 && sizeof(LSFLE24) == 3 &&
              sizeof(LSFBE24) == 3);

// Converts `count` samples of T into floats. 8-bit divides by 127, 16-bit by 32767, 24-bit places the
// bytes in the top of a 32-bit integer and divides by 2147483647: the most negative code maps
// slightly below -1.0 and is not clipped.
template <class T>
void ConvertSamplesIn(float* out, const T* in, long long count);

template <>
void ConvertSamplesIn<LSFS8>(float* out, const LSFS8* in, long long count);
template <>
void ConvertSamplesIn<LSF16>(float* out, const LSF16* in, long long count);
template <>
void ConvertSamplesIn<LSFBE16>(float* out, const LSFBE16* in, long long count);
template <>
void ConvertSamplesIn<LSFLE24>(float* out, const LSFLE24* in, long long count);
template <>
void ConvertSamplesIn<LSFBE24>(float* out, const LSFBE24* in, long long count);
