/*
 * Scales sound by constant factors, either one for the whole signal or one for each channel. The
 * effect objects hold the factors linearly and translate them for the user: LSPGain in percent
 * through a parameter table, LSPGainMultiChannels in whole dB. OpenSource hands the factors to a
 * source object, whose Read pulls frames from the input into the caller's buffer and multiplies
 * them in place. The multichannel effect learns its channel count in OpenSource, and its parameter
 * calls, copying and saving go by that count.
 */
#include <llib/effects/lspgain.h>
#include <llib/sound/lsoundbuffer.h>

#include <cmath>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Amplify

const char* const LSPGain::szAdvancedAmplify[4] = {"Quarter Volume", "Half Volume", "Double Volume", "Triple Volume"};
// Percentages in the order of the names above; an index must mean the same preset in both arrays.
const int LSPGain::iAmplifyValues[4] = {25, 50, 200, 300};

namespace {

// The gain as a percentage; older files hold it as fixed point with 24 fraction bits.
constexpr LSPScale kPercent = {[](double gain) -> double { return LSPGain::PercentOf(gain); },
                               [](double percent) -> double { return static_cast<float>(percent) / 100.0f; }};
constexpr LSPParam kGainParams[] = {
    {"Gain Percentage", "%", LSPP_INT32, LSPGain::kMinPercent, LSPGain::kMaxPercent, 100, LSPMember<&LSPGain::fGain>,
     {0x2001, LSPForm::Float, 0x2000, 24}, kPercent},
};

}  // namespace

const LSPParamTable& LSPGain::GetParamTable() const { static constexpr LSPParamTable t(kGainParams); return t; }

LSoundSource LSPGain::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCGain(input, fGain)); }

void LSPGain::GetName(char* out) const { lsp::CopyName(out, "Amplify"); }

LSoundProcess* LSPGain::GetNewCopy() const { return new LSPGain(fGain); }

int LSPGain::PercentOf(double gain)
{
    // Rounded up, so 1.005 shows 101; the small allowance keeps a percentage that was set from
    // showing one more because value / 100 is not exact in binary (15 % is 0.150000006).
    return static_cast<int>(std::ceil(gain * 100.0 - 1e-3));
}

void LSPGain::GetPresetsName(int index, char* out)
{
    // An index out of range leaves out unwritten.
    if (index >= 0 && index < 4) lsp::CopyName(out, szAdvancedAmplify[index]);
}

void LSPGain::SetPreset(int index)
{
    if (index < 0 || index >= 4) return;
    int v = iAmplifyValues[index];
    // The preset goes in as an int percentage and through the table's scale: index 0 passes 25,
    // which becomes a factor of 0.25.
    SetParameterByIndex(0, &v);
}

int LSPGain::GetIndexInPreset()
{
    int p = GetPercent();
    for (int i = 0; i < 4; ++i)
        if (iAmplifyValues[i] == p) return i;
    return -1;
}

LSRCGain::LSRCGain(const LSoundSource& input, float gain) : LSoundProcessBase(input), fGain(gain)
{
    // A gain above 1 can lift peaks past a maximum known for the input, so that figure no longer
    // holds. At 1 or below the field stays as the base constructor set it.
    if (gain > 1.0f) fMaxAmplitude = kSoundMaxAmplitudeUnknown;
}

void LSRCGain::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    // The count is in samples, not frames, because the channels are interleaved. A factor of
    // exactly 1 leaves the input's samples as they are.
    if (fGain != 1.0f) GainAudioBufferQuick(fGain, buffer, frames * nChannels);
}

// ---------------------------------------------------------------------------------------------
// Amplify Advanced (Separate Channels)

LSPGainMultiChannels::LSPGainMultiChannels()
{
    for (float& g : arGains) g = 1.0f;
}

LSoundSource LSPGainMultiChannels::OpenSource(LSoundSource& input)
{
    // Remembered because the index checks, GetNewCopy and SaveToSDF depend on it. An input
    // reporting 0 channels counts as mono.
    nChannels = input->GetChannels() ? input->GetChannels() : 1;
    return LSoundSource(new LSRCGainMultiChannels(input, arGains, nChannels));
}

void LSPGainMultiChannels::GetName(char* out) const { lsp::CopyName(out, "Amplify Advanced (Separate Channels)"); }

LSoundProcess* LSPGainMultiChannels::GetNewCopy() const
{
    LSPGainMultiChannels* c = new LSPGainMultiChannels;
    // Slots past nChannels keep the 1.0 from the constructor.
    for (int i = 0; i < nChannels; ++i) c->arGains[i] = arGains[i];
    c->nChannels = nChannels;
    return c;
}

void LSPGainMultiChannels::GetChannelName(int channel, int count, char* out)
{
    static const char* const kStereo[2] = {"Left Gain", "Right Gain"};
    static const char* const kSurround[8] = {"FL Gain", "FR Gain", "Center Gain", "LFE Gain",
                                             "RL Gain ", "RR Gain ", "SL Gain", "SR Gain"};
    // Mono falls in here too, so its single channel is called "Left Gain".
    if (count < 3 && channel >= 0 && channel < 2) {
        lsp::CopyName(out, kStereo[channel]);
    } else if (channel >= 0 && channel < 8) {
        lsp::CopyName(out, kSurround[channel]);
    } else {
        // Channels count from 0 but are shown from 1, so channel 8 reads as 9. The limit of 260
        // means that out must have room for that many bytes, as the buffer in GetParameterByIndex
        // has.
        std::snprintf(out, 260, "Channle %d Gain Percentage", channel + 1);
    }
}

void LSPGainMultiChannels::SetGainFromDB(int channel, signed char dB)
{
    if (channel < 0 || channel >= kMaxChannels) return;
    arGains[channel] = lsp::DBToGain(dB);
}

signed char LSPGainMultiChannels::GetDBFromGain(int channel) const
{
    if (channel < 0 || channel >= kMaxChannels) return -127;
    return lsp::GainToDB(arGains[channel]);
}

void LSPGainMultiChannels::SetParameterByIndex(int index, void* value)
{
    // The value must point to a signed char in dB, not to a linear factor.
    if (index < 0 || index >= nChannels || !value) return;
    SetGainFromDB(index, *static_cast<signed char*>(value));
}

void LSPGainMultiChannels::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (index < 0 || index >= nChannels || !out) return;
    char name[260];
    GetChannelName(index, nChannels, name);
    out->Init<LdB<signed char>>(LSPP_DB, LdB<signed char>(kMinDB), LdB<signed char>(kMaxDB), name, "dB");
    out->Value<LdB<signed char>>() = LdB<signed char>(GetDBFromGain(index));
}

bool LSPGainMultiChannels::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    if (!SaveBaseRecord(writer)) return false;
    // The chunk id carries the channel: channel 5 is written as 0x2105. The first failed write
    // ends the save.
    for (int i = 0; i < nChannels; ++i)
        if (!writer.WriteFloat(static_cast<unsigned short>(0x2100 + i), arGains[i])) return false;
    return true;
}

void LSPGainMultiChannels::LoadFromSDF(LSDFReader<LInputStreamFile>& reader,
                                       LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        // The id gives the slot back, 0x2101 being channel 1, so the chunks may come in any order.
        // Ids not handled here are passed over.
        if (c.id >= 0x2100 && c.id <= 0x21FF) {
            lsp::ReadRaw32(c, arGains[c.id - 0x2100]);
        } else if (c.id == 0x1000) {
            LoadBaseRecord(reader, it);
        }
    }
    // Runs after the whole record is read, so every slot ends within the dB range whatever the
    // file held; 1.0 is the fallback for a value that is not finite.
    const float lo = lsp::DBToGain(kMinDB), hi = lsp::DBToGain(kMaxDB);
    for (float& g : arGains) g = lsp::ClampFinite(g, lo, hi, 1.0f);
}

void LSPGainMultiChannels::ResetToDefault()
{
    // Before a channel count is known, channel 0 is still reset.
    int n = nChannels ? nChannels : 1;
    for (int i = 0; i < n; ++i) arGains[i] = 1.0f;
}

LSRCGainMultiChannels::LSRCGainMultiChannels(const LSoundSource& input, const float* gains, int count)
    : LSoundProcessBase(input)
{
    // A mono input is an ordinary case (one gain), not a fault: the state stays as the input left it.
    for (int i = 0; i < LSPGainMultiChannels::kMaxChannels; ++i) arGains[i] = (i < count && i < nChannels) ? gains[i] : 1.0f;
}

void LSRCGainMultiChannels::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    // Each channel is scaled on its own within the interleaved buffer, and channels at exactly 1
    // are skipped.
    for (int c = 0; c < nChannels; ++c)
        if (arGains[c] != 1.0f) GainAudioBufferQuickChan(c, arGains[c], buffer, frames, nChannels);
}
