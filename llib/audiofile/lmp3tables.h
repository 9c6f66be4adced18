// Constant tables of Layer III decoding (internal to the MP3 decoder).
#pragma once

#include <cstdint>

namespace mp3tables {

struct BigValueTable {
    const uint16_t* pCodes;    // xlen x xlen codes, index x * xlen + y
    const uint8_t* pLengths;
    int nSide;                 // xlen; 0 for table 0 and the unused numbers
    int nLinBits;
};

extern const BigValueTable kBigValueTables[32];
extern const uint8_t kCount1ACodes[16];
extern const uint8_t kCount1ALengths[16];
extern const int32_t kSynthesisWindowHalf[257];

// Scale-factor band starts: [version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5][sample-rate index], long
// blocks 23 entries (22 bands and the end), short blocks 14 entries per window.
inline constexpr int16_t kBandLong[3][3][23] = {
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576}},
};
inline constexpr int16_t kBandShort[3][3][14] = {
    {{0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    {{0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
     {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

// MPEG-1 scale-factor lengths by scalefac_compress.
inline constexpr uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// Pre-emphasis of the long bands.
inline constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// MPEG-2 numbers of scale factors per partition: [row * 3 + block kind (long, short, mixed)][4].
inline constexpr uint8_t kSfbPartitions[18][4] = {
    {6, 5, 5, 5},  {9, 9, 9, 9},    {6, 9, 9, 9},  {6, 5, 7, 3},    {9, 9, 12, 6},  {6, 9, 12, 6},
    {11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}, {7, 7, 7, 0},   {12, 12, 12, 0}, {6, 15, 12, 0},
    {6, 6, 6, 3},  {12, 9, 9, 6},   {6, 12, 9, 6}, {8, 8, 5, 0},    {15, 12, 9, 0}, {6, 18, 9, 0},
};

}  // namespace mp3tables
