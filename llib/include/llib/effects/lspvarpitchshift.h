// A resampler whose rate follows a ratio curve (input frames per output frame), given as pitch
// points or as a callback, with cubic interpolation in Farrow form. Not an effect a voice stores
// (type 0); the doppler effect drives it with its own callback.
#pragma once

#include <llib/core/llist.h>
#include <llib/effects/lsoundprocess.h>

#include <vector>

struct LPSPoint {
    LPSPoint* next = nullptr;
    long long position = 0;  // input frame
    double ratio = 1.0;      // input frames per output frame at that point; 0 counts as 1.0

    LPSPoint() = default;
    LPSPoint(long long p, double r) : position(p), ratio(r) {}
};

using LPitchRatioCallback = double (*)(long long outputPosition, double inputPosition, void* data);

class LSPVarPitchShift : public LSoundProcess {
public:
    LList<LPSPoint>* pPoints = nullptr;  // borrowed, not owned
    long long nStep = 0;                 // quantisation of the curve's position (above 1)
    LPitchRatioCallback pCallback = nullptr;
    void* pCallbackData = nullptr;

    LSPVarPitchShift() = default;
    LSPVarPitchShift(LList<LPSPoint>* points, long long step) : pPoints(points), nStep(step) {}
    LSPVarPitchShift(LPitchRatioCallback callback, void* data, LList<LPSPoint>* points = nullptr)
        : pPoints(points), pCallback(callback), pCallbackData(data)
    {
    }

    LSoundSource OpenSource(LSoundSource& input) override;
};

class LSRCVarPitchShift : public LSoundProcessBase {
public:
    // Ratios are limited to this range (and a ratio that is not a number is 1.0), so that the
    // length of a finite input is bounded and the source always moves forwards.
    static constexpr double kMinRatio = 1.0 / 64.0;
    static constexpr double kMaxRatio = 64.0;
    static constexpr long long kWindowFrames = 16384;
    static constexpr long long kReadBlock = 8192;

    LSRCVarPitchShift(const LSoundSource& input, LList<LPSPoint>* points, long long step);
    LSRCVarPitchShift(const LSoundSource& input, LPitchRatioCallback callback, void* data, LList<LPSPoint>* points);

    // Over a live input the source is endless: it never goes silent at the input's momentary end.
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nOutput; }
    // The output length of a finite input; for a live input, the input's end so far.
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    // The built-in curve: linear between the points, from (0, 1.0) to the first, flat after the last.
    static double GetPitchChangeRatio(long long outputPosition, double position, void* source);

    long long GetLength() const { return nLength; }

private:
    void Init();
    double Ratio(long long outputPosition, double inputPosition);
    // Makes the window hold input frames first..last (first never goes back).
    void Cover(long long first, long long last);

    LPitchRatioCallback pCallback;
    void* pData;
    LList<LPSPoint>* pPoints;
    long long nStep = 0;
    const LPSPoint* pSegA = nullptr;   // cached pair of neighbouring points
    const LPSPoint* pSegB = nullptr;
    long long nOutput = 0;
    double dInput = 0;
    long long nLength = 0;
    bool bStreaming = false;
    std::vector<float> m_window;       // kWindowFrames frames, interleaved
    long long nWindowStart = 0;        // input frame of window frame 0
    long long nWindowCount = 0;
};
