// The voice pitch shifter: changes the pitch of a voice by a factor without changing its duration,
// and optionally without moving its formants.
//
// Each frame is split by linear prediction into a spectral envelope (100 coefficients) and a
// residual. Only the residual is pitch-shifted: resampled by the factor, then stretched back to its
// length by synchronised overlap-add. The envelope is put back by the matching all-pole filter.
// With formants off the raw signal takes the resample-and-stretch path.
#pragma once

#include <llib/effects/llpc.h>
#include <llib/sound/lringbuffer.h>
#include <llib/effects/lspparams.h>

#include <memory>
#include <vector>

class LSPVoicePitch : public LSPParamEffect {
public:
    static constexpr double kMinPitch = 0.5;   // the parameter's range, 50 to 400 %
    static constexpr double kMaxPitch = 4.0;

    double dPitch;              // 2.0 = one octave up
    bool bPreserveFormants;

    LSPVoicePitch() { SetDefaults(); }
    LSPVoicePitch(double pitch, bool preserveFormants) : dPitch(pitch), bPreserveFormants(preserveFormants) {}

    // "Pitch" shows the factor in %.
    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_VOICE_PITCH; }
    // The factor limited to 0.25..4 and the flag.
    LSoundProcess* GetNewCopy() const override;
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: the factor's float and the flag's byte in one chunk.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
};

class LSRCVoicePitch : public LSoundProcessBase {
public:
    static constexpr int kOrder = 100;
    static constexpr int kSlots = 20;
    static constexpr int kTaps = 63;
    static constexpr int kHistory = 63;      // excitation samples kept for the interpolator
    static constexpr int kMaxDen = 511;
    static constexpr long long kMaxReadPiece = 8192;
    // Conditioning of every frame's autocorrelation (see LLPC::Condition).
    static constexpr double kEnvelopeFloor = 1e-4;
    static constexpr double kEnvelopeSmoothingHz = 70.0;
    // The synthesis level guard: the length of its gain ramps (samples), how far its gain may rise
    // per ramp, and how far it may fall.
    static constexpr int kGuardStep = 32;
    static constexpr double kGuardRise = 1.05;
    static constexpr double kGuardFloor = 1e-4;
    // The least limit the guard holds the synthesis under (-60 dB).
    static constexpr double kGuardQuiet = 1e-3;
    // The stretch's search follows the sound only where what it continues peaks at most 30 dB
    // under what it may read; after a quieter target the segment is placed by the sound's start:
    // the first sample above 4 times the target's peak and above 1 % of the peak within reach.
    static constexpr float kQuietTarget = 0.0316f;
    static constexpr float kOnsetOverFloor = 4.0f;
    static constexpr float kOnsetOfPeak = 0.01f;

    // The factor is limited to 0.25..4 (1 when not a number).
    LSRCVoicePitch(const LSoundSource& input, double pitch, bool preserveFormants);
    ~LSRCVoicePitch() override;

    // Fills exactly `frames` frames (longer reads are served in pieces of 8192).
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    void Seek(long long frame) override;

    // The constants fixed by the rate.
    long long GetFrameLength() const { return N; }
    long long GetHop() const { return H; }
    long long GetSegment() const { return D; }
    long long GetInputBufferFrames() const { return S; }
    // The silence a live input gets in front of the sound: the least that keeps the shifter from
    // ever reading input a live source has not delivered yet (0 for a file).
    long long GetLiveCushion() const { return m_cushion; }
    // The rational approximation num / den of the factor, and the interpolator's shape.
    int GetNumerator() const { return nNum; }
    int GetDenominator() const { return nDen; }
    double GetCutoff() const { return dCutoff; }
    double GetBeta() const { return dBeta; }
    double GetPitch() const { return dPitch; }
    // Tap `tap` (0..62) of interpolator phase `phase` (0..den-1).
    float GetTap(int phase, int tap) const { return static_cast<float>(m_table[static_cast<size_t>(phase) * 64 + tap]); }
    // Frames waiting in the output ring.
    long long GetBufferedOutput() const { return m_ring ? m_ring->GetFill() / m_ch : 0; }
    // The coefficient set channel `channel` analysed last (a[0..100]).
    const double* GetLastCoefficients(int channel) const;

    // The frame constants for a rate: t, N, H, D and S.
    struct Sizes {
        long long t, N, H, D, S;
    };
    static Sizes SizesForRate(int rate);

private:
    struct Channel;

    void FillBuffer();
    bool SameChannels(const float* in, long long frames) const;
    // One hop's analysis of every active channel's frame (in its `frame`): the envelope of each,
    // the recursions two channels at a time, then each one's prediction error.
    void AnalyseHop();
    void AnalyseEnvelope(Channel& c);
    void AnalyseExcitation(Channel& c);
    void Resample(Channel& c, long long L, long long first);
    long long Stretch(long long L);
    long long StretchBlocks(long long total, long long credit, long long* lastI) const;
    long long LiveCushion() const;
    void Synthesise(Channel& c, Channel* pair, long long M);
    void FinishSynthesis(Channel& c, long long M);
    // The stretch's offset for a segment read from `i` after a quiet target (peak `floor`, with
    // `loud` the peak within reach): the one that brings a sound starting within reach out at the
    // time it went in.
    long long OnsetOffset(long long i, float floor, float loud) const;
    int SlotFor(const Channel& c, double position) const;
    void Guard(Channel& c, const double* y, long long n, float* out);

    int m_ch = 1;            // channels processed (all of the input's)
    int m_active = 1;        // channels worked out: 1 while every channel has had channel 0's samples
    long long N = 0, H = 0, D = 0, S = 0;
    double dPitch = 1.0;
    double dStretch = 1.0;   // num / den: the factor the resampler really applies
    bool bFormants = true;
    bool bStreaming = false;
    long long m_cushion = 0;
    int nNum = 1, nDen = 1;
    double dCutoff = 0, dBeta = 0;

    std::vector<double> m_table;         // den rows of 64 (63 taps and a zero)
    std::vector<float> m_inBuf;          // interleaved, S frames
    long long m_buffered = 0;            // input frames not yet analysed
    long long m_credit = 0;              // frames analysed and not yet emitted
    long long m_excitationCap = 0;
    long long m_resampledCap = 0;
    long long m_outputCap = 0;
    long long m_writePos = kHistory;     // excitation write position (all channels alike)
    long long m_resFill = 0;             // resampled fill (all channels alike)
    long long m_alignZeros = 0;          // leading zeros that keep the output in time with the input
    // Where the excitation comes from, so that each stretched piece gets the envelope of the frame
    // it was cut from: m_analysed counts the excitation samples analysed so far, m_resPos holds,
    // for each resampled sample, the excitation position it was interpolated at, and m_blockPos
    // the position each emitted block of D samples was taken from.
    long long m_analysed = 0;
    std::vector<double> m_resPos;
    std::vector<double> m_blockPos;
    std::vector<double> m_limits;        // per emitted block: the level the synthesis stays under
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::vector<double> m_corr, m_energy, m_target;
    std::vector<double> m_phaseFraction;  // k / den for each phase k of the interpolator
    std::vector<double> m_evenSamples;   // the stretch's candidates at even offsets
    std::vector<double> m_evenSquares;   // and their squares
    std::vector<double> m_fadeIn, m_fadeOut;  // the cross-fade's weights w and 1 - w
    std::vector<float> m_interleave;
    std::unique_ptr<LRingBuffer<float>> m_ring;
    long long m_position = 0;
};
