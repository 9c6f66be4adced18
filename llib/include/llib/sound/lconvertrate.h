// Sample-rate conversion: a polyphase windowed-sinc filter bank, the source-side converter
// (LSRCConvertRate, 63 taps) with its descriptor, and the sink-side converter (LSinkConvertRateBase,
// 15 taps) with its factory.
#pragma once

#include <llib/sound/lsoundprocessbase.h>
#include <llib/sound/lsoundstream.h>

#include <memory>

// L sub-filters of `taps` coefficients each. Each output frame advances the phase accumulator by M;
// the input advances by one frame each time the accumulator passes L.
class LConvertRateBase {
public:
    // outputRate <= 0 means 44100. Fewer than 15 taps or an even count builds nothing (L = M = 0).
    LConvertRateBase(int inputRate, int outputRate, int taps, bool wideTransition, bool approximate);

    int GetPhases() const { return nPhases; }
    int GetStep() const { return nStep; }
    int GetTaps() const { return nTaps; }
    bool IsValid() const { return pCoefficients != nullptr; }
    // Sub-filter p: `taps` coefficients.
    const float* GetPhase(long long p) const { return pCoefficients.get() + p * nTaps; }

    // Zeroth-order modified Bessel function, by the seven-term series used for the window.
    static double I0(double x);

    int nPhases = 0;  // L
    int nStep = 0;    // M
    int nTaps = 0;
    std::unique_ptr<float[]> pCoefficients;
};

// A source that resamples its input to a target rate.
class LSRCConvertRate : public LSoundProcessBase {
public:
    static constexpr int kTaps = 63;
    static constexpr long long kBufferFrames = 32768;  // plus the 63-frame history
    static constexpr long long kMaxInputRead = 8192;

    LSRCConvertRate(const LSoundSource& input, int rate, bool wideTransition = false, bool approximate = false);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;

    const LConvertRateBase& GetFilter() const { return m_filter; }

private:
    void Refill();
    float* Frame(long long index) { return m_buffer.get() + index * nChannels; }

    LConvertRateBase m_filter;
    long long m_readIndex = 32;
    long long m_phase = 0;
    long long m_filled = 0;
    std::unique_ptr<float[]> m_buffer;
};

// Descriptor: converts a source to `rate`. Not storable in a chain (type 0).
class LSPConvertRate {
public:
    explicit LSPConvertRate(int rate, bool approximate = false) : nRate(rate), bApproximate(approximate) {}

    // The input itself when its rate is the target; the shared error source when the input is
    // unusable; otherwise a converter. A target below a quarter of the input rate goes through
    // twice the target first, so that each stage's filter stays well-behaved.
    LSoundSource OpenSource(LSoundSource& input) const;
    int GetSoundProcessType() const { return 0; }

    int nRate;
    bool bApproximate;
};

// A sink that accepts one rate and writes another into the sink it wraps.
class LSinkConvertRateBase : public LSoundSinkBase {
public:
    static constexpr int kTaps = 15;
    static constexpr long long kBlockFrames = 8192;

    // `rate` is the rate writers use; the wrapped sink's rate is the output rate.
    LSinkConvertRateBase(const LSoundSink& sink, int rate, bool approximate);
    ~LSinkConvertRateBase() override;

    // Takes any number of frames; works through them in pieces of at most 8192.
    void Write(const float* buffer, long long frames) override;
    void Seek(long long frame) override;

    const LConvertRateBase& GetFilter() const { return m_filter; }
    const LSoundSink& GetSink() const { return m_sink; }

private:
    void WritePiece(const float* buffer, long long frames);
    void Convert();
    void Flush();

    LConvertRateBase m_filter;
    LSoundSink m_sink;
    long long m_inputFill = 0;   // floats waiting in the input buffer
    long long m_phase = 0;
    long long m_skip = 0;        // input frames the filter has already stepped past
    std::unique_ptr<float[]> m_input;
    std::unique_ptr<float[]> m_output;
};

// Factory of sink-side rate converters for writers at a given rate.
class LSinkConvertRate {
public:
    explicit LSinkConvertRate(int rate) : nRate(rate) {}
    // The sink itself when its rate is the held rate, otherwise a converter around it; an output
    // rate below a quarter of the held rate is reached in halving steps (each converter in the
    // chain reduces by less than 4:1).
    LSoundSink OpenSink(LSoundSink& sink, bool approximate) const;

    int nRate;
};
