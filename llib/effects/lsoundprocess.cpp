/*
 * Holds the neutral defaults an effect falls back on, plus small helpers for reading stored
 * values, converting gains and copying names. A derived effect overrides what it needs; the rest
 * answers with no parameters, no presets and the type LSP_TYPE_NONE. The common state, bDisabled
 * and nKeptValue, is stored in a nested 0x1000 record, which SaveBaseRecord writes and
 * LoadBaseRecord reads back by chunk id.
 */
#include <llib/effects/lsoundprocess.h>

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Parameter record

void LSoundProcessParameter::Free()
{
    // The three pointers are released only through the deleter stored with them; with none set
    // they are just dropped. Clearing it below makes a second call release nothing.
    if (deleter) {
        deleter(minimum);
        deleter(maximum);
        deleter(value);
    }
    minimum = maximum = value = nullptr;
    deleter = nullptr;
    initialised = false;
}

void LSoundProcessParameter::CopyText(char* out, const char* in) { lsp::CopyName(out, in); }

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace lsp {

bool ReadRaw32(LSDFReaderChunk<LInputStreamFile>& chunk, float& value)
{
    unsigned char b[4];
    // A short read returns before value is touched, so the caller keeps its earlier or default
    // number.
    if (chunk.Read(b, 4) != 4) return false;
    uint32_t bits = lsdf_detail::Get32(b);
    std::memcpy(&value, &bits, 4);
    return true;
}

bool ReadRaw32(LSDFReaderChunk<LInputStreamFile>& chunk, int& value)
{
    unsigned char b[4];
    if (chunk.Read(b, 4) != 4) return false;
    value = static_cast<int>(lsdf_detail::Get32(b));
    return true;
}

signed char GainToDB(double gain)
{
    // Written as a negated test so that NaN lands here along with zero and negative gains.
    // Otherwise a gain of 0.5 gives -6.02 and rounds to -6.
    if (!(gain > 0.0)) return -127;
    double d = 20.0 * std::log10(gain);
    d = d < 0.0 ? std::ceil(d - 0.5) : std::floor(d + 0.5);
    if (d >= 127.0) return 127;
    if (d <= -127.0) return -127;
    return static_cast<signed char>(d);
}

void CopyName(char* out, const char* name)
{
    if (!out) return;
    if (!name) name = "";
    size_t n = std::strlen(name);
    // The caller's buffer must hold 260 bytes: up to 259 characters and the terminating zero.
    if (n > 259) n = 259;
    std::memcpy(out, name, n);
    out[n] = 0;
}

float ClampFinite(float v, float lo, float hi, float fallback)
{
    // Infinity also takes the fallback, not the nearer bound; the fallback itself is not clamped.
    if (!std::isfinite(v)) return fallback;
    return Clamp(v, lo, hi);
}

double ClampFinite(double v, double lo, double hi, double fallback)
{
    if (!std::isfinite(v)) return fallback;
    return Clamp(v, lo, hi);
}

}  // namespace lsp

// ---------------------------------------------------------------------------------------------
// Descriptor base

LSoundProcess::~LSoundProcess() = default;

void LSoundProcess::GetName(char* out) const { lsp::CopyName(out, "Unnamed Effect"); }
LSoundProcessType LSoundProcess::GetSoundProcessType() const { return LSP_TYPE_NONE; }
LSoundProcess* LSoundProcess::GetNewCopy() const { return nullptr; }
bool LSoundProcess::IsValid() const { return true; }
int LSoundProcess::GetNumParameters() { return 0; }
void LSoundProcess::SetParameterByIndex(int, void*) {}
void LSoundProcess::GetParameterByIndex(int, LSoundProcessParameter*) {}

bool LSoundProcess::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return writer.WriteBool(0x2000, bDisabled) && writer.WriteInt(0x3000, nKeptValue);
}

void LSoundProcess::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x3000) {
            lsp::ReadRaw32(c, nKeptValue);
        } else if (c.id == 0x2000) {
            unsigned char b = 0;
            if (c.Read(&b, 1) == 1) bDisabled = b != 0;
        }
    }
}

void LSoundProcess::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>&) {}
int LSoundProcess::GetEditorType() { return LSP_EDITOR_GENERIC; }
bool LSoundProcess::IsExternalGUI() { return false; }
void LSoundProcess::OpenEditor(LEmbeddedWindow&) {}
void LSoundProcess::CloseEditor() {}
void LSoundProcess::GetEditorSize(int&, int&) {}
int LSoundProcess::GetNumPresets() { return 0; }
void LSoundProcess::GetPresetsName(int, char*) {}
void LSoundProcess::SetPreset(int) {}
void LSoundProcess::SetPresetData(void*) {}
int LSoundProcess::GetIndexInPreset() { return -1; }
void LSoundProcess::ResetToDefault() {}

bool LSoundProcess::SaveBaseRecord(LSDFWriter<LOutputStreamFile>& writer) const
{
    // The qualified call matters: an unqualified one would reach the derived override, which may
    // itself call SaveBaseRecord, and recurse without end.
    return writer.StartContainer(0x1000) && LSoundProcess::SaveToSDF(writer) && writer.EndContainer(0x1000);
}

bool LSoundProcess::LoadBaseRecord(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    // The iterator is left on the 0x1000 chunk, so the caller has to advance it.
    if (!it.IsValid() || it.GetId() != 0x1000) return false;
    LSDFReaderChunkIterator<LInputStreamFile> inner(reader, it.Current());
    LSoundProcess::LoadFromSDF(reader, inner);
    return true;
}
