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

LSoundSource LSoundProcessMulti::OpenSource(LSoundSource& source)
{
    for (LSoundProcess* p = head; p; p = p->next) {
        if (!p->IsValid() || p->bDisabled) continue;
        source = p->OpenSource(source);
    }
    return source;
}

LSoundProcess* LSoundProcessMulti::CreateSoundProcessByType(LSoundProcessType& type)
{
    LSoundProcess* p = nullptr;
    switch (type) {
    case LSP_TYPE_NONE:
    case LSP_TYPE_END: return nullptr;
    case LSP_TYPE_GAIN: p = new LSPGain(1.0f); break;
    case LSP_TYPE_DRC_SIMPLE: p = new LSPDRCSimple; break;
    case LSP_TYPE_POINT_LIST_EQ: p = new LSPPointListEq; break;
    case LSP_TYPE_PARAMETRIC_EQ: p = new LSPParametricEqBand; break;
    case LSP_TYPE_GRAPHIC_EQ: p = new LSPGraphicEqBand; break;
    case LSP_TYPE_EQ_POINT_LINE: p = new LSPEqPointLine; break;
    case LSP_TYPE_EQ_SIMPLE: p = new LSPEqSimple; break;
    case LSP_TYPE_EQ_SIMPLE_3BAND: p = new LSPEqSimple3Band; break;
    case LSP_TYPE_DRC_POINT_LINE: p = new LSPDRCPointLine; break;
    case LSP_TYPE_DISTORTION: p = new LSPDistortion(0.5, 0.1f, 100); break;
    case LSP_TYPE_NOISE_GATE: p = new LSPNoiseGate; break;
    case LSP_TYPE_MULTIBAND_NOISE_GATING: p = new LSPMultiBandNoiseGating; break;
    case LSP_TYPE_GAIN_MULTI_CHANNELS: p = new LSPGainMultiChannels; break;
    case LSP_TYPE_ECHO: p = new LSPEcho; break;
    case LSP_TYPE_DELAY: p = new LSPDelay; break;
    case LSP_TYPE_CHORUS: p = new LSPChorus; break;
    case LSP_TYPE_FLANGER: p = new LSPFlanger; break;
    case LSP_TYPE_PHASER: p = new LSPPhaser; break;
    case LSP_TYPE_TREMOLO: p = new LSPTremolo; break;
    case LSP_TYPE_VIBRATO: p = new LSPVibrato; break;
    case LSP_TYPE_WAHWAH: p = new LSPWahwah; break;
    case LSP_TYPE_DOPPLER: p = new LSPDoppler; break;
    case LSP_TYPE_REVERB: p = new LSPReverb3; break;
    case LSP_TYPE_HIGH_PASS: p = new LSPHighPass; break;
    case LSP_TYPE_LOW_PASS: p = new LSPLowPass; break;
    case LSP_TYPE_AM_RADIO: p = new LSPAMRadio; break;
    case LSP_TYPE_TELEPHONE: p = new LSPTelephone; break;
    case LSP_TYPE_VOICE_PITCH: p = new LSPVoicePitch(1.0, true); break;
    case LSP_TYPE_PITCH_SPEED: p = new LSPPitchSpeed(1.0, false); break;
    case LSP_TYPE_PITCH: p = new LSPPitch(1.0, true); break;
    // Every other code, known types whose class is not in this build included, loads as the
    // placeholder, which keeps the stored record and passes audio through.
    default: p = new LSPUnknown(type); break;
    }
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
            pending = lsp::ReadRaw32(c, v) ? v : LSP_TYPE_NONE;
        } else if (c.id == 0x1000) {
            LSoundProcess* p = CreateSoundProcessByType(pending);
            if (!p) return;
            LSDFReaderChunkIterator<LInputStreamFile> inner(reader, c);
            p->LoadFromSDF(reader, inner);
            if (p->GetSoundProcessType() == LSP_TYPE_POINT_LIST_EQ) delete p;
            else AddTail(p);
            pending = LSP_TYPE_NONE;
        }
    }
}
