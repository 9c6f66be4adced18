// The Layer III frame decoder (internal to the MP3 source): side information, the bit reservoir,
// scale factors, Huffman data, requantisation, stereo processing, alias reduction, IMDCT and the
// polyphase synthesis. One decoder per stream; nothing is allocated while decoding.
#pragma once

#include <cstdint>

#include <llib/audiofile/lmp3source.h>

// Largest main-data size a frame may carry.
constexpr int kMP3MaxMainData = 1439;
// Bytes of side information and main data of the largest frame (the header excluded).
constexpr int kMP3MaxFramePayload = 2048;

struct LMP3GranuleInfo {
    int nPart23Length = 0;
    int nBigValues = 0;
    int nGlobalGain = 0;
    int nScalefacCompress = 0;
    int nIntensityScale = 2;
    int nBlockType = 0;
    int nMixed = 0;
    int aTableSelect[3] = {};
    int aSubblockGain[3] = {};
    int nRegion1Start = 0;  // lines
    int nRegion2Start = 0;
    int nPreflag = 0;
    int nScalefacScale = 0;
    int nCount1Table = 0;
};

struct LMP3Decoder {
    LMP3Decoder();

    // Forgets the reservoir, the overlap and the synthesis history (after a seek).
    void Reset();
    // Decodes one frame: header and the bytes after the header and its CRC (side information and
    // main data). 1: decoded into output (samples per frame x channels, interleaved, integers of
    // full scale 2^19); 0: the frame's bit reservoir reaches back beyond the data kept, nothing
    // written; -1: the frame is broken.
    int DecodeFrame(const LMP3Header& header, const unsigned char* payload, int size, int* output, int channels);

    // Tables shared by every decoder, built once.
    static void InitTables();

private:
    bool ReadSideInfo(const LMP3Header& header, const unsigned char* payload, int& mainDataBegin);
    void ReadScaleFactors(const LMP3Header& header, int granule, int channel, uint32_t& bit, uint32_t end);
    int ReadHuffman(int channel, const LMP3GranuleInfo& gi, uint32_t bit, uint32_t end);
    void Requantize(int channel, const LMP3GranuleInfo& gi);
    void Stereo(const LMP3Header& header, const LMP3GranuleInfo& right);
    void Reorder(int channel, const LMP3GranuleInfo& gi);
    void Hybrid(int channel, const LMP3GranuleInfo& gi);
    // 18 time slots of one channel; returns the history's write index afterwards.
    int Synthesize(int channel, int* output, int stride);

    int nVersion = 0;
    int nRateIndex = 0;
    int nChannelsCoded = 2;
    int aScfsi[2] = {};
    LMP3GranuleInfo aInfo[2][2];
    // Scale factors: long bands 0..21, short bands [band][window]; kept for MPEG-1's reuse.
    int aLong[2][22] = {};
    int aShort[2][13][3] = {};
    int aIsMax[2][39] = {};  // MPEG-2: the illegal intensity position of each band (long, then short x 3)

    unsigned char aMain[kMP3MaxFramePayload + 1024 + 16] = {};
    int nMainBytes = 0;

    float aSpectrum[2][576] = {};
    int nNonZero[2] = {};       // lines past the last non-zero value (576 at most)
    float aScratch[576] = {};
    float aOverlap[2][32][18] = {};
    float aSubband[2][18][32] = {};  // [channel][time slot][subband]
    float aSynth[2][2048] = {};
    int nSynthIndex = 1024;
    int aDiscard[576] = {};
};
