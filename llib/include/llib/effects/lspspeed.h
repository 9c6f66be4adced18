// Tempo change without pitch change: cross-faded grains read from a window over the input, forwards
// or backwards, with an optional linear ramp of the speed. Used for fast forward and rewind and for
// stretches too large for the phase vocoder. Not an effect a voice stores (type 0).
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <vector>

class LSPSpeed : public LSoundProcess {
public:
    double dSpeed = 1.0;      // input frames per output frame; negative = backwards
    double dEndSpeed = 1.0;   // reached after the ramp
    LSoundTime tRamp = 0;     // milliseconds
    bool bOutputTimePositions = false;

    LSPSpeed() = default;
    LSPSpeed(double speed, double endSpeed, LSoundTime ramp, bool outputTime)
        : dSpeed(speed), dEndSpeed(endSpeed), tRamp(ramp), bOutputTimePositions(outputTime)
    {
    }

    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcess* GetNewCopy() const override { return new LSPSpeed(dSpeed, dEndSpeed, tRamp, bOutputTimePositions); }
};

class LSRCSpeed : public LSoundProcessBase {
public:
    // Read records kept for offset conversion: the newest ones; older output converts at the
    // constructor's speed, as output beyond the records always does.
    static constexpr int kMaxRecords = 1024;
    static constexpr long long kReadBlock = 8192;

    LSRCSpeed(const LSoundSource& input, double speed, double endSpeed, LSoundTime ramp, bool outputTimePositions);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;

    // A negative output offset as input frames (zero and positive offsets unchanged).
    long long AdjustOffsetFromPosition(long long offset, long long position) const;

    // Grain length and the current hop, in floats (interleaved samples).
    long long GetGrain() const { return h; }
    long long GetHop() const { return nHop; }
    long long GetRampLeft() const { return nRampLeft; }
    const std::vector<float>& GetFade() const { return m_fade; }

private:
    struct Record {
        long long output, input;
    };

    void Restart();
    void ReBuffer();
    void MoveInput(long long frames);
    // Reads `floats` floats into the window at `at`, in blocks of at most 8192 frames.
    void ReadWindow(long long at, long long floats);
    long long ReadAhead() const;
    void AddRecord(long long output, long long input);

    long long ch = 1;
    long long h = 0;
    std::vector<float> m_window;   // 8h floats
    std::vector<float> m_fade;     // h floats
    long long nValid = 0;
    bool bWindowValid = false;
    long long nOld = 0, nNew = 0, nGrainStart = 0, nJ = 0;
    long long nHop = 0, nEndHop = 0, nRampLeft = 0;
    double dSpeed;
    bool bOutputTime;
    Record m_records[kMaxRecords];
    int nRecordHead = 0;   // index of the newest
    int nRecords = 0;
};
