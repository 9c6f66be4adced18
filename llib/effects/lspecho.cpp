/*
 * Repeats sound in two ways: an echo that feeds its own output back, fading by the gain on every
 * lap, and a delay that adds a fixed number of copies of the dry input. The descriptors hold
 * settings in percent and milliseconds and pass the current values to a new source in OpenSource.
 * A source pulls frames from its input in Read and runs them through a ring of interleaved samples
 * that carries over to the next Read, while Seek silences that ring.
 */
#include <llib/effects/lspecho.h>

#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

const char* const LSPEcho::szAdvancedEcho[3] = {"Living Room", "Cave", "Grand Canyon"};
const int LSPEcho::iEchoValuesTime[3] = {50, 400, 750};
// Read by the same index as the names and times above, so the three tables must stay in step:
// index 1 is 400 ms at 40 %.
const int LSPEcho::iEchoValuesGain[3] = {10, 40, 75};

const char* const LSPDelay::szDelayPreset[2] = {"Double Up", "Fade Out"};
const int LSPDelay::iDelayValuesGain[2] = {100, 20};
const int LSPDelay::iDelayValuesRepeats[2] = {1, 3};
// Index 1 means three repeats at 800, 1600 and 2400 ms, with gains of 0.2, 0.04 and 0.008.
const int LSPDelay::iDelayValuesTime[2] = {100, 800};

namespace {

// Zero and negative times become 1 ms, so a line length is never computed from a negative time.
long long LimitTime(long long ms) { return ms <= 0 ? 1 : std::min<long long>(ms, LSPEcho::kMaxTime); }
int LimitLow(int v, int lo, int hi) { return v <= 0 ? lo : lsp::Clamp(v, lo, hi); }

// The parameters. Stored values are held to the ranges: an echo gain of 100 % or more would make
// the echo grow without end.
constexpr LSPParam kEchoParams[] = {
    {"Gain", "%", LSPP_INT32, LSPEcho::kMinGain, LSPEcho::kMaxGain, 50,
     LSPMember<&LSPEcho::nGain>, {0x2001, LSPForm::Int}},
    {"Time", "ms", LSPP_TIME, LSPEcho::kMinTime, LSPEcho::kMaxTime, 1000,
     LSPMember<&LSPEcho::tTime>, {0x2002, LSPForm::Time}},
};

// The gain may reach 100 % here because the delay has no feedback: its repeats end after the last
// tap.
constexpr LSPParam kDelayParams[] = {
    {"Gain", "%", LSPP_INT32, 1, 100, 50, LSPMember<&LSPDelay::nGain>, {0x2001, LSPForm::Int}},
    {"Repeats", "", LSPP_INT32, 1, LSPDelay::kMaxRepeats, 1, LSPMember<&LSPDelay::nRepeats>, {0x2002, LSPForm::Int}},
    {"Time", "ms", LSPP_TIME, 1, LSPEcho::kMaxTime, 1000, LSPMember<&LSPDelay::tTime>, {0x2003, LSPForm::Time}},
};

}  // namespace

const LSPParamTable& LSPEcho::GetParamTable() const { static constexpr LSPParamTable t(kEchoParams); return t; }
const LSPParamTable& LSPDelay::GetParamTable() const { static constexpr LSPParamTable t(kDelayParams); return t; }

// ---------------------------------------------------------------------------------------------
// Echo descriptor

LSPEcho::LSPEcho(int gain, LSoundTime time) : nGain(gain), tTime(LimitTime(time)) {}

LSoundSource LSPEcho::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCEcho(input, nGain, tTime)); }

void LSPEcho::GetName(char* out) const { lsp::CopyName(out, "Echo"); }

LSoundProcess* LSPEcho::GetNewCopy() const { return new LSPEcho(nGain, tTime); }

void LSPEcho::GetPresetsName(int index, char* out)
{
    if (index >= 0 && index < 3) lsp::CopyName(out, szAdvancedEcho[index]);
}

void LSPEcho::SetPreset(int index)
{
    if (index < 0 || index >= 3) return;
    tTime = iEchoValuesTime[index];
    nGain = iEchoValuesGain[index];
}

int LSPEcho::GetIndexInPreset()
{
    // Both values must match exactly, so changing either one by hand turns the result into -1.
    for (int i = 0; i < 3; ++i)
        if (tTime.ms == iEchoValuesTime[i] && nGain == iEchoValuesGain[i]) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Delay descriptor

LSPDelay::LSPDelay(int gain, int repeats, LSoundTime time)
    : nGain(LimitLow(gain, 1, 100)), nRepeats(LimitLow(repeats, 1, kMaxRepeats)), tTime(LimitTime(time))
{
}

LSoundSource LSPDelay::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCDelay(input, nGain, nRepeats, tTime));
}

void LSPDelay::GetName(char* out) const { lsp::CopyName(out, "Delay"); }

void LSPDelay::GetPresetsName(int index, char* out)
{
    if (index >= 0 && index < 2) lsp::CopyName(out, szDelayPreset[index]);
}

void LSPDelay::SetPreset(int index)
{
    if (index < 0 || index >= 2) return;
    nGain = iDelayValuesGain[index];
    nRepeats = iDelayValuesRepeats[index];
    tTime = iDelayValuesTime[index];
}

int LSPDelay::GetIndexInPreset()
{
    for (int i = 0; i < 2; ++i)
        if (nGain == iDelayValuesGain[i] && nRepeats == iDelayValuesRepeats[i] && tTime.ms == iDelayValuesTime[i])
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Echo source

LSRCEcho::LSRCEcho(const LSoundSource& input, int gain, LSoundTime time)
    : LSoundProcessBase(input), nGain(gain), nTime(LimitTime(time))
{
    const long long ch = nChannels;
    // Frames per lap; multiplied by the channel count it becomes a length in interleaved samples.
    const long long d = LSoundConvertMSToSamples64(nTime, nSampleRate);
    // At least 20 samples, and always whole frames so every channel echoes into itself.
    nLineLength = std::max(d * ch, (kFallbackLength + ch - 1) / ch * ch);
    if (!aLine.SetArrayCapacityLarge(static_cast<uint64_t>(nLineLength))) {
        // Without memory for the full time the echo still runs, on the shortest line: 20 samples
        // rounded up to whole frames, which is 24 for six channels.
        nLineLength = (kFallbackLength + ch - 1) / ch * ch;
        aLine.SetArrayCapacity(static_cast<uint64_t>(nLineLength));
    }
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    // The clamp keeps the factor below 1 even for a gain that did not come through the parameter
    // table.
    fFeedback = static_cast<float>(lsp::Clamp(gain, 0, LSPEcho::kMaxGain)) / 100.0f;
}

void LSRCEcho::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    float* line = aLine.data;
    const long long n = frames * nChannels, len = nLineLength;
    long long w = nWrite;
    const float fb = fFeedback;
    for (long long i = 0; i < n; ++i) {
        // The slot about to be overwritten is exactly one lap old. Storing the output rather than
        // the input makes the echo recur: at 50 % a click of 1.0 returns as 0.5, then 0.25.
        const float y = buffer[i] + fb * line[w];
        line[w] = y;
        buffer[i] = y;
        if (++w == len) w = 0;
    }
    nWrite = w;
}

void LSRCEcho::Seek(long long frame)
{
    // Old sound must not ring on at the new place. The write position can stay, since every slot
    // is now equal.
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    LSoundProcessBase::Seek(frame);
}

// ---------------------------------------------------------------------------------------------
// Delay source

LSRCDelay::LSRCDelay(const LSoundSource& input, int gain, int repeats, LSoundTime time)
    : LSoundProcessBase(input), nRepeats(LimitLow(repeats, 1, LSPDelay::kMaxRepeats)), nTime(LimitTime(time))
{
    SetGain(gain);
    Rebuild();
}

void LSRCDelay::SetGain(int gain)
{
    fGain = static_cast<float>(lsp::Clamp(gain, 1, 100)) / 100.0f;
    float g = 1.0f;
    // Entry k holds the gain to the power k + 1. The whole table is filled, whatever the number of
    // repeats in use.
    for (int k = 0; k < LSPDelay::kMaxRepeats; ++k) arTapGain[k] = g *= fGain;
}

void LSRCDelay::Rebuild()
{
    // Distance between two taps in interleaved samples, a multiple of the channel count, so each
    // channel repeats into itself: 800 ms of 44100 Hz stereo gives 70560.
    nSpacing = nSampleRate > 0 ? LSoundConvertMSToSamples64(nTime, nSampleRate) * nChannels : 0;
    nLineLength = std::max(nSpacing * nRepeats, kFallbackLength);
    nTaps = nRepeats;
    if (!aLine.SetArrayCapacityLarge(static_cast<uint64_t>(nLineLength))) {
        nLineLength = kFallbackLength;
        aLine.SetArrayCapacity(kFallbackLength);
        // Keeps as many taps as fit the short line: a spacing of 8 leaves two in 20 samples, and a
        // spacing above 20 leaves none.
        nTaps = nSpacing ? static_cast<int>(std::min<long long>(kFallbackLength / nSpacing, nRepeats)) : 0;
    }
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    nWrite = 0;
}

void LSRCDelay::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    // With no taps the input passes through unchanged.
    if (nTaps == 0 || nWrite >= nLineLength) return;
    float* line = aLine.data;
    const long long n = frames * nChannels, len = nLineLength, s = nSpacing;
    const int taps = nTaps;
    long long w = nWrite;
    for (long long i = 0; i < n; ++i) {
        const float x = buffer[i];
        float sum = 0.0f;
        for (int k = 1; k <= taps; ++k) {
            // No tap lies further back than the line is long, so adding the length once is enough
            // to wrap. A tap exactly one line back lands on slot w itself.
            long long r = w - k * s;
            if (r < 0) r += len;
            sum += arTapGain[k - 1] * line[r];
        }
        // Must come after the taps are summed, because the furthest tap may still need the old
        // value in this slot. The dry input is stored, so repeats do not repeat again.
        line[w] = x;
        buffer[i] = x + sum;
        if (++w == len) w = 0;
    }
    nWrite = w;
}

void LSRCDelay::Seek(long long frame)
{
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    LSoundProcessBase::Seek(frame);
}
