// Sample formats and their conversion to and from float samples.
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

// ---------------------------------------------------------------------------------------------------
// The rest of the family: unsigned 8-bit, 20-in-32, 32-bit integer, float and double in both byte
// orders, and the two G.711 codings.

struct LSFU8 {  // unsigned 8-bit, 128 = silence
    unsigned char v;
};
struct LSF20 {  // signed 32-bit little-endian integer holding a 20-bit sample in its low bits
    unsigned char b[4];
};
struct LSF32 {  // signed 32-bit, little-endian
    unsigned char b[4];
};
struct LSFBE32 {  // signed 32-bit, big-endian
    unsigned char b[4];
};
struct LSFF32 {  // IEEE single, little-endian
    unsigned char b[4];
};
struct LSFFRE32 {  // IEEE single, big-endian
    unsigned char b[4];
};
struct LSFF64 {  // IEEE double, little-endian
    unsigned char b[8];
};
struct LSFFRE64 {  // IEEE double, big-endian
    unsigned char b[8];
};
// G.711 A-law. Decodes on the 16-bit scale where full scale is 32256, divided by 32256.
struct LSFALAW {
    unsigned char v;
    void Set(float x);
};
// G.711 mu-law, on the same scale (full scale 32124/32256).
struct LSFULAW {
    unsigned char v;
    void Set(float x);
};

static_assert(sizeof(LSFU8) == 1 && sizeof(LSF20) == 4 && sizeof(LSF32) == 4 && sizeof(LSFBE32) == 4 &&
              sizeof(LSFF32) == 4 && sizeof(LSFFRE32) == 4 && sizeof(LSFF64) == 8 && sizeof(LSFFRE64) == 8 &&
              sizeof(LSFALAW) == 1 && sizeof(LSFULAW) == 1);

// Maximum amplitudes that file sources report: integer PCM reaches 32767/32768, G.711 exactly full
// scale, float data anything (16 = not known).
constexpr float kSoundMaxAmplitudePCM = 0.9999695f;
constexpr float kSoundMaxAmplitudeG711 = 1.0f;

template <>
void ConvertSamplesIn<LSFU8>(float* out, const LSFU8* in, long long count);
template <>
void ConvertSamplesIn<LSF20>(float* out, const LSF20* in, long long count);
template <>
void ConvertSamplesIn<LSF32>(float* out, const LSF32* in, long long count);
template <>
void ConvertSamplesIn<LSFBE32>(float* out, const LSFBE32* in, long long count);
template <>
void ConvertSamplesIn<LSFF32>(float* out, const LSFF32* in, long long count);
template <>
void ConvertSamplesIn<LSFFRE32>(float* out, const LSFFRE32* in, long long count);
template <>
void ConvertSamplesIn<LSFF64>(float* out, const LSFF64* in, long long count);
template <>
void ConvertSamplesIn<LSFFRE64>(float* out, const LSFFRE64* in, long long count);
template <>
void ConvertSamplesIn<LSFALAW>(float* out, const LSFALAW* in, long long count);
template <>
void ConvertSamplesIn<LSFULAW>(float* out, const LSFULAW* in, long long count);

// Converts `count` float samples into T. Integer codings round half away from zero; samples beyond
// full scale are held at full scale (and NaN written as silence) so that a loud peak never wraps
// round into a full-scale click of the opposite sign. Float output is copied unchanged.
template <class T>
void ConvertSamplesOut(T* out, const float* in, long long count);

template <>
void ConvertSamplesOut<LSFU8>(LSFU8* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSF16>(LSF16* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSFLE24>(LSFLE24* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSF32>(LSF32* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSFF32>(LSFF32* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSFALAW>(LSFALAW* out, const float* in, long long count);
template <>
void ConvertSamplesOut<LSFULAW>(LSFULAW* out, const float* in, long long count);

// The linear value of one G.711 code on the 16-bit scale (A-law full scale 32256, mu-law 32124).
int LG711ALawToLinear(unsigned char code);
int LG711ULawToLinear(unsigned char code);
