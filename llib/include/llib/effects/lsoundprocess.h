// Effects: the descriptor base (an effect's parameters, presets and stored record), the parameter
// record generic editors read, and the effect chain a voice holds.
//
// A descriptor has no audio state: its OpenSource builds a processing source over a stream. A
// chain opens every active descriptor in order over a source, and stores itself in a chunk file as
// pairs of chunks: an int32 0x2000 with the effect type, then a container 0x1000 with the effect's
// record. Every record starts with the base record: a container 0x1000 holding bool 0x2000
// (disabled) and int32 0x3000 (the kept value).
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/llist.h>
#include <llib/data/lsdf.h>
#include <llib/sound/ldb.h>
#include <llib/sound/lsoundprocessbase.h>
#include <llib/sound/lsoundtime.h>

#include <cstddef>
#include <span>

class LEmbeddedWindow;

// Stored effect type codes (0 = not storable).
using LSoundProcessType = int;
enum : int {
    LSP_TYPE_NONE = 0,
    LSP_TYPE_GAIN = 1,
    LSP_TYPE_DRC_SIMPLE = 2,
    LSP_TYPE_ECHO = 3,
    LSP_TYPE_CHORUS = 4,
    LSP_TYPE_DISTORTION = 5,
    LSP_TYPE_HIGH_PASS = 6,
    LSP_TYPE_FLANGER = 7,
    LSP_TYPE_REVERB = 8,
    LSP_TYPE_POINT_LIST_EQ = 9,  // discarded when a chain is read
    LSP_TYPE_PARAMETRIC_EQ = 10,
    LSP_TYPE_GRAPHIC_EQ = 11,
    LSP_TYPE_EQ_POINT_LINE = 12,
    LSP_TYPE_PITCH_SPEED = 13,
    LSP_TYPE_PITCH = 14,
    LSP_TYPE_LOW_PASS = 15,
    LSP_TYPE_EQ_SIMPLE = 16,
    LSP_TYPE_EQ_SIMPLE_3BAND = 17,
    LSP_TYPE_TREMOLO = 19,
    LSP_TYPE_VIBRATO = 20,
    LSP_TYPE_DOPPLER = 21,
    LSP_TYPE_WAHWAH = 22,
    LSP_TYPE_DRC_POINT_LINE = 23,
    LSP_TYPE_VOICE_PITCH = 24,
    LSP_TYPE_PHASER = 27,
    LSP_TYPE_AM_RADIO = 28,
    LSP_TYPE_TELEPHONE = 29,
    LSP_TYPE_NOISE_GATE = 30,
    LSP_TYPE_MULTIBAND_NOISE_GATING = 31,
    LSP_TYPE_GAIN_MULTI_CHANNELS = 39,
    LSP_TYPE_DELAY = 40,
    LSP_TYPE_END = 0x4000,  // creates nothing, like 0
};

// Value types of a parameter record.
using LSoundProcessParameterType = int;
enum : int {
    LSPP_INT32 = 0,
    LSPP_INT16 = 1,
    LSPP_UINT8 = 2,
    LSPP_DOUBLE = 3,
    LSPP_DB = 4,  // LdB<signed char>
    LSPP_BOOL = 5,
    LSPP_TIME = 7,  // LSoundTime
    LSPP_FLOAT = 8,
    LSPP_UINT16 = 9,
    LSPP_NONE = 10,  // Init leaves the record untouched
};

// Editor kinds an effect asks for.
enum : int {
    LSP_EDITOR_GENERIC = 1,
    LSP_EDITOR_POINT_LIST_EQ = 2,
    LSP_EDITOR_BAND_EQ = 3,
    LSP_EDITOR_POINT_LINE_EQ = 4,
    LSP_EDITOR_DRC_CURVE = 5,
    LSP_EDITOR_TEXT = 6,
};

// One parameter as an editor sees it: type, name, unit, and minimum, maximum and current value in
// buffers the record owns.
struct LSoundProcessParameter {
    LSoundProcessParameterType type = LSPP_NONE;
    char name[260] = {};
    char unit[260] = {};
    int valueSize = 0;
    void* minimum = nullptr;
    void* maximum = nullptr;
    void* value = nullptr;
    bool initialised = false;

    LSoundProcessParameter() = default;
    ~LSoundProcessParameter() { Free(); }
    LSoundProcessParameter(const LSoundProcessParameter&) = delete;
    LSoundProcessParameter& operator=(const LSoundProcessParameter&) = delete;

    // Stores the type, range, name and unit (each cut to 259 characters) in fresh buffers; the value
    // buffer is left for the caller to fill. Type LSPP_NONE does nothing at all.
    template <class T>
    void Init(LSoundProcessParameterType kind, T min, T max, const char* paramName, const char* paramUnit)
    {
        if (kind == LSPP_NONE) return;
        Free();
        type = kind;
        valueSize = static_cast<int>(sizeof(T));
        minimum = new T(min);
        maximum = new T(max);
        value = new T();
        deleter = [](void* p) { delete static_cast<T*>(p); };
        CopyText(name, paramName);
        CopyText(unit, paramUnit);
        initialised = true;
    }

    template <class T>
    T& Value() { return *static_cast<T*>(value); }
    template <class T>
    T Min() const { return *static_cast<const T*>(minimum); }
    template <class T>
    T Max() const { return *static_cast<const T*>(maximum); }

    void Free();

private:
    static void CopyText(char* out, const char* in);
    void (*deleter)(void*) = nullptr;
};

class LSoundProcess {
public:
    LSoundProcess* next = nullptr;
    bool bDisabled = false;
    // Stored and restored with the effect; no other use.
    int nKeptValue = 0;

    LSoundProcess() = default;
    virtual ~LSoundProcess();
    LSoundProcess(const LSoundProcess&) = delete;
    LSoundProcess& operator=(const LSoundProcess&) = delete;

    // The processing source over `input`, or `input` itself when the effect changes nothing.
    virtual LSoundSource OpenSource(LSoundSource& input) = 0;
    // Writes the effect's name into a 260-byte buffer.
    virtual void GetName(char* out) const;
    virtual LSoundProcessType GetSoundProcessType() const;
    // An independent, enabled copy with the same parameters (null for effects that are not copied).
    virtual LSoundProcess* GetNewCopy() const;
    virtual bool IsValid() const;
    virtual int GetNumParameters();
    virtual void SetParameterByIndex(int index, void* value);
    virtual void GetParameterByIndex(int index, LSoundProcessParameter* out);
    // Writes the record at the writer's current level. False when the writer failed.
    virtual bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
    // Reads the record from the chunks of the iterator (any order; unknown chunks are passed over).
    virtual void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it);
    // Reader of the older flat record layout: the values in consecutive chunks.
    virtual void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it);
    virtual int GetEditorType();
    virtual bool IsExternalGUI();
    virtual void OpenEditor(LEmbeddedWindow& window);
    virtual void CloseEditor();
    virtual void GetEditorSize(int& width, int& height);
    virtual int GetNumPresets();
    virtual void GetPresetsName(int index, char* out);
    virtual void SetPreset(int index);
    virtual void SetPresetData(void* data);
    // The preset the settings match, or -1.
    virtual int GetIndexInPreset();
    virtual void ResetToDefault();

protected:
    // Writes the base record container (0x1000 holding 0x2000 and 0x3000).
    bool SaveBaseRecord(LSDFWriter<LOutputStreamFile>& writer) const;
    // When the iterator stands on the base record container, reads it and returns true.
    bool LoadBaseRecord(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it);
};

// Helpers the effects share for their records and parameters.
namespace lsp {

// Reads the first four payload bytes of a chunk whatever its declared type; false (value
// unchanged) when the payload is shorter.
bool ReadRaw32(LSDFReaderChunk<LInputStreamFile>& chunk, float& value);
bool ReadRaw32(LSDFReaderChunk<LInputStreamFile>& chunk, int& value);

// A linear gain as whole dB: 20 log10(gain) rounded half away from zero, limited to -127..127;
// a gain <= 0 (or NaN) gives -127.
signed char GainToDB(double gain);
// A whole-dB level as linear gain, from the shared table (0 for -127 and below).
inline float DBToGain(signed char dB) { return LdB<signed char>::GetTable()[dB].amplitude; }

// Copies a name into a 260-byte buffer, cut to 259 characters.
void CopyName(char* out, const char* name);

template <class T>
T Clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A finite value limited to [lo, hi]; a NaN or infinite value gives the default.
float ClampFinite(float v, float lo, float hi, float fallback);
double ClampFinite(double v, double lo, double hi, double fallback);

}  // namespace lsp

// The effect chain: descriptors in processing order, owned by the list.
class LSoundProcessMulti : public LList<LSoundProcess> {
public:
    // Wraps `source` with every valid, enabled effect in order; the caller's handle follows along
    // and is returned. An empty or wholly disabled chain gives the source itself.
    LSoundSource OpenSource(LSoundSource& source);

    // The effects the factory makes: one entry a stored type code, in code order.
    struct EffectType {
        LSoundProcessType type;
        LSoundProcess* (*create)();
    };
    static std::span<const EffectType> GetEffectTypes();

    // A new descriptor for a stored type code (next null, enabled, kept value 0). Codes without a
    // class of their own give the placeholder, which keeps the record; 0 and 0x4000 give null.
    static LSoundProcess* CreateSoundProcessByType(LSoundProcessType& type);

    // Writes the chain at the writer's current level. False when the writer failed.
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
    // Appends the effects read from the iterator's chunks (the list is not cleared first). A record
    // without a type chunk before it, or of type 0 or 0x4000, ends the reading.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it);

    // Appends a descriptor at the end (the chain takes it over).
    void Append(LSoundProcess* effect) { AddTail(effect); }
};
