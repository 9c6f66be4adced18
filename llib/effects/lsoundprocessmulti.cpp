/*
 * Runs audio through a linked chain of effects and stores that chain as pairs of type and record.
 * OpenSource wraps the source once per active effect, from head to tail. For storage each effect
 * becomes an integer chunk 0x2000 with its type code, followed by a container 0x1000 with its own
 * record; loading reads the code first, creates the matching object through kEffectTypes and hands
 * it a nested iterator. The order of the two chunks therefore matters.
 */
#include <llib/effects/lsoundprocess.h>
#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lspnoisegate.h>
#include <llib/effects/lspunknown.h>
#include <llib/effects/lspchorus.h>
#include <llib/effects/lspdoppler.h>
#include <llib/effects/lspecho.h>
#include <llib/effects/lspfilters.h>
#include <llib/effects/lspmodulation.h>
#include <llib/effects/lspreverb.h>
#include <llib/effects/lsppitchshifter.h>
#include <llib/effects/lspvoicepitch.h>

#include <algorithm>
#include <iterator>

// Each effect receives the output of the one before it, so list order is processing order. The
// caller's source is replaced along the way; with an empty chain or only skipped effects it comes
// back unchanged.
LSoundSource LSoundProcessMulti::OpenSource(LSoundSource& source)
{
    for (LSoundProcess* p = head; p; p = p->next) {
        if (!p->IsValid() || p->bDisabled) continue;
        source = p->OpenSource(source);
    }
    return source;
}

namespace {

// Gives each class a plain function pointer of one signature, which a constexpr table can hold.
// The caller owns the new object.
template <class E>
LSoundProcess* Create()
{
    return new E;
}

// Every storable effect by its type code. The point-list equaliser is made so that its record can be
// read, and dropped from the chain once read.
constexpr LSoundProcessMulti::EffectType kEffectTypes[] = {
    {LSP_TYPE_GAIN, Create<LSPGain>},
    {LSP_TYPE_DRC_SIMPLE, Create<LSPDRCSimple>},
    {LSP_TYPE_ECHO, Create<LSPEcho>},
    {LSP_TYPE_CHORUS, Create<LSPChorus>},
    {LSP_TYPE_DISTORTION, Create<LSPDistortion>},
    {LSP_TYPE_HIGH_PASS, Create<LSPHighPass>},
    {LSP_TYPE_FLANGER, Create<LSPFlanger>},
    {LSP_TYPE_REVERB, Create<LSPReverb3>},
    {LSP_TYPE_POINT_LIST_EQ, Create<LSPPointListEq>},
    {LSP_TYPE_PARAMETRIC_EQ, Create<LSPParametricEqBand>},
    {LSP_TYPE_GRAPHIC_EQ, Create<LSPGraphicEqBand>},
    {LSP_TYPE_EQ_POINT_LINE, Create<LSPEqPointLine>},
    {LSP_TYPE_PITCH_SPEED, Create<LSPPitchSpeed>},
    {LSP_TYPE_PITCH, Create<LSPPitch>},
    {LSP_TYPE_LOW_PASS, Create<LSPLowPass>},
    {LSP_TYPE_EQ_SIMPLE, Create<LSPEqSimple>},
    {LSP_TYPE_EQ_SIMPLE_3BAND, Create<LSPEqSimple3Band>},
    {LSP_TYPE_TREMOLO, Create<LSPTremolo>},
    {LSP_TYPE_VIBRATO, Create<LSPVibrato>},
    {LSP_TYPE_DOPPLER, Create<LSPDoppler>},
    {LSP_TYPE_WAHWAH, Create<LSPWahwah>},
    {LSP_TYPE_DRC_POINT_LINE, Create<LSPDRCPointLine>},
    {LSP_TYPE_VOICE_PITCH, Create<LSPVoicePitch>},
    {LSP_TYPE_PHASER, Create<LSPPhaser>},
    {LSP_TYPE_AM_RADIO, Create<LSPAMRadio>},
    {LSP_TYPE_TELEPHONE, Create<LSPTelephone>},
    {LSP_TYPE_NOISE_GATE, Create<LSPNoiseGate>},
    {LSP_TYPE_MULTIBAND_NOISE_GATING, Create<LSPMultiBandNoiseGating>},
    {LSP_TYPE_GAIN_MULTI_CHANNELS, Create<LSPGainMultiChannels>},
    {LSP_TYPE_DELAY, Create<LSPDelay>},
};

}  // namespace

std::span<const LSoundProcessMulti::EffectType> LSoundProcessMulti::GetEffectTypes() { return kEffectTypes; }

LSoundProcess* LSoundProcessMulti::CreateSoundProcessByType(LSoundProcessType& type)
{
    // LSP_TYPE_NONE and LSP_TYPE_END give null, which LoadFromSDF takes as the end of the chain.
    if (type == LSP_TYPE_NONE || type == LSP_TYPE_END) return nullptr;
    const auto found = std::ranges::find(kEffectTypes, type, &EffectType::type);
    // Every other code, known types whose class is not in this build included, loads as the
    // placeholder, which keeps the stored record and passes audio through.
    LSoundProcess* p = found != std::end(kEffectTypes) ? found->create() : new LSPUnknown(type);
    // Starts the object unlinked and enabled; a stored record read afterwards may switch it off
    // again.
    p->next = nullptr;
    p->bDisabled = false;
    p->nKeptValue = 0;
    return p;
}

bool LSoundProcessMulti::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    for (const LSoundProcess* p = head; p; p = p->next) {
        const LSoundProcessType type = p->GetSoundProcessType();
        // An effect that cannot be stored would end the chain for the reader and hide every
        // effect after it.
        if (type == LSP_TYPE_NONE || type == LSP_TYPE_END) continue;
        if (!writer.WriteInt(0x2000, type) || !writer.StartContainer(0x1000) || !p->SaveToSDF(writer) ||
            !writer.EndContainer(0x1000))
            return false;
    }
    return writer.ok;
}

void LSoundProcessMulti::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    LSoundProcessType pending = LSP_TYPE_NONE;
    for (; it.IsValid() && reader.ok; it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x2000) {
            int v = 0;
            // An unreadable code becomes LSP_TYPE_NONE, so the container after it ends the load.
            pending = lsp::ReadRaw32(c, v) ? v : LSP_TYPE_NONE;
        } else if (c.id == 0x1000) {
            LSoundProcess* p = CreateSoundProcessByType(pending);
            // Effects added before this point stay in the chain.
            if (!p) return;
            LSDFReaderChunkIterator<LInputStreamFile> inner(reader, c);
            p->LoadFromSDF(reader, inner);
            if (p->GetSoundProcessType() == LSP_TYPE_POINT_LIST_EQ) delete p;
            else AddTail(p);
            // A code serves one container only; a second container without its own code stops the
            // load instead of reusing the last type.
            pending = LSP_TYPE_NONE;
        }
    }
}
