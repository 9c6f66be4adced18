// MOH files: mono 11025 Hz audio in segments, each coded with an adaptive predictor of variable bit
// width (8-bit or 12-bit mode) and closed by a checksum byte. The segments are decoded at open into
// memory (16-bit samples) and play one after the other; a checksum mismatch or a file ending inside
// a segment keeps that segment and stops the reading of further ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <llib/sound/lsoundstream.h>

struct LMOHDecompressor {
    int32_t nChecksumFailed = 0;
    uint32_t nBits = 0;
    uint8_t nHeld = 0;
    uint8_t nGroupLeft = 0;
    uint8_t nWidth = 0;
    int16_t x1 = 0, k1 = 0, x2 = 0, k2 = 0;
    uint8_t nChecksum = 125;
    int32_t nLeft = 0;
    bool bMode8 = true;

    // Starts a segment of the header's sample count S (negative: 12-bit mode, -S samples).
    void Start(int32_t count);
    // Decodes from the bytes, appending samples; returns the bytes consumed (the checksum byte
    // included). The state carries over, so a segment may span several calls.
    size_t Ucp(const unsigned char* input, size_t size, std::vector<int16_t>& output);
    bool Done() const { return nLeft == 0; }
};

class LMOHSource : public LSoundSourceBase {
public:
    static LSoundSource OpenSource(const char* path);
    explicit LMOHSource(std::vector<int16_t> samples, int segments);
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return static_cast<long long>(samples.size()); }
    void Seek(long long frame) override { nPosition = frame < 0 ? 0 : frame; }
    int GetSegmentCount() const { return nSegments; }

private:
    std::vector<int16_t> samples;
    int nSegments = 0;
    long long nPosition = 0;
};
