/*
 * Encodes float audio to an MP3 file through the LAME library, which is loaded at run time, so a
 * machine without it gets a sink in the error state. OpenMp3Sink probes the target folder and
 * builds the sink; its constructor locks and empties the file, derives the output rate from the
 * settings and sets up the encoder. Write then encodes block by block and appends the bytes to the
 * file, and Finish drains the encoder, rewrites the first frame and closes both. Failures gather
 * in the sink's error state, which Write stops on and Finish returns. The library table is shared
 * by the sinks of the process, while each sink has its own encoder handle and buffers.
 */
#include <llib/audiofile/lmp3encode.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/system/lcomponent.h>

namespace {

constexpr const char* kSection = "MP3Encoder";
constexpr const char* kComponent = "mp3el5x64";
// Bounds the result of one encoder call and goes together with kMaxFramesPerCall. LAME's
// worst-case estimate of 1.25 x samples + 7200 gives 17440 bytes for 8192 frames, which fits; a
// larger block needs this checked again.
constexpr int kOutputBytes = 32768;
constexpr int kMaxFramesPerCall = 8192;

// The two modes differ in what an unset value means. With onlyWhenSet the setting must exist and
// be non-empty to count as true; without it, anything not starting with '0' is true, an empty text
// included. Only the first character is looked at.
bool ReadBool(const char* name, bool onlyWhenSet)
{
    char text[260];
    bool present = LUserSettingGetString(kSection, name, "", text);
    if (onlyWhenSet) {
        return present && text[0] != 0 && text[0] != '0';
    }
    return text[0] != '0';
}

// The fallback serves a missing or empty setting only. Text that is present goes through strtol,
// so "128k" gives 128 and text without leading digits gives 0.
int ReadNumber(const char* name, int fallback)
{
    char text[260];
    if (!LUserSettingGetString(kSection, name, "", text) || text[0] == 0) {
        return fallback;
    }
    return int(std::strtol(text, nullptr, 10));
}

bool WriteNumber(const char* name, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return LUserSettingSetString(kSection, name, text);
}

}  // namespace

// ---- Settings

LMp3EncodeSettings::LMp3EncodeSettings()
{
    // Default construction reads the user's stored settings; Defaults() is the way to get the
    // built-in values.
    Load();
}

LMp3EncodeSettings LMp3EncodeSettings::Defaults()
{
    return LMp3EncodeSettings(NoLoad{});
}

void LMp3EncodeSettings::Load()
{
    // Built with the NoLoad tag because the default constructor calls Load and would recurse
    // without end. It supplies the fallback for each numeric setting; the casts below keep only
    // the low 8 or 16 bits of what was stored.
    LMp3EncodeSettings d(NoLoad{});
    bConstantBitRate = ReadBool("ConstantBitRate", false);
    nCBRBitRate = uint16_t(ReadNumber("CBRBitRate", d.nCBRBitRate));
    bHighQuality = ReadBool("HighQuality", false);
    nVBRMinBitRate = uint16_t(ReadNumber("VBRMinBitRate", d.nVBRMinBitRate));
    nVBRMaxBitRate = uint16_t(ReadNumber("VBRMaxBitRate", d.nVBRMaxBitRate));
    nVBRQuality = uint8_t(ReadNumber("VBRQuality", d.nVBRQuality));
    bErrorProtection = ReadBool("ErrorProtection", true);
    nChannelMode = uint8_t(ReadNumber("ChannelMode", d.nChannelMode));
    nQuality = uint8_t(ReadNumber("Quality", d.nQuality));
    nBitRateControlMethod = uint8_t(ReadNumber("BitRateControlMethod", d.nBitRateControlMethod));
    nLowpass = uint8_t(ReadNumber("Lowpass", d.nLowpass));
    nABRBitRate = uint16_t(ReadNumber("ABRBitRate", d.nABRBitRate));
    // Layer III offers 32 to 320 kbit/s at 32 kHz and above, and 8 to 160 below that, so a range
    // from under 32 to over 160 fits neither. The maximum wins: 24 to 320 becomes 32 to 320, and
    // LMp3EncodeGetOutputRate then no longer holds the rate down to 22050.
    if (nVBRMaxBitRate > 160 && nVBRMinBitRate < 32) {
        nVBRMinBitRate = 32;
    }
}

bool LMp3EncodeSettings::SaveAsDefaultSettings() const
{
    bool ok = LUserSettingSetString(kSection, "ConstantBitRate", bConstantBitRate ? "1" : "0");
    // The write stands before "&& ok" here and below, so one failed setting does not keep the
    // later ones from being written; the result is still false.
    ok = WriteNumber("CBRBitRate", nCBRBitRate) && ok;
    ok = LUserSettingSetString(kSection, "HighQuality", bHighQuality ? "1" : "0") && ok;
    ok = WriteNumber("VBRMinBitRate", nVBRMinBitRate) && ok;
    ok = WriteNumber("VBRMaxBitRate", nVBRMaxBitRate) && ok;
    ok = WriteNumber("VBRQuality", nVBRQuality) && ok;
    ok = LUserSettingSetString(kSection, "ErrorProtection", bErrorProtection ? "1" : "0") && ok;
    ok = WriteNumber("ChannelMode", nChannelMode) && ok;
    ok = WriteNumber("Quality", nQuality) && ok;
    ok = WriteNumber("BitRateControlMethod", nBitRateControlMethod) && ok;
    ok = WriteNumber("Lowpass", nLowpass) && ok;
    ok = WriteNumber("ABRBitRate", nABRBitRate) && ok;
    return ok;
}

// Maps a requested rate to one the encoder is to run at, with the bit rates able to overrule it.
// For a constant bit rate b and b2 are the same number; otherwise they are the top and bottom of
// the variable range.
int LMp3EncodeGetOutputRate(const LMp3EncodeSettings& s, int requested)
{
    const int b = s.bConstantBitRate ? s.nCBRBitRate : s.nVBRMaxBitRate;
    const int b2 = s.bConstantBitRate ? s.nCBRBitRate : s.nVBRMinBitRate;
    // Above 160 kbit/s the low sample rates have no matching bit rate, so 22050 Hz at 192 kbit/s
    // goes to 44100. This returns before the cap for low bit rates below can apply.
    if (requested < 32000 && b > 160) {
        return 44100;
    }
    int w = std::min(requested, 48000);
    // Bit rates under 32 exist only at the low sample rates: a variable range starting at 24 turns
    // 44100 into 22050.
    if (b2 < 32 && w > 22050) {
        w = 22050;
    }
    int r;
    switch (w) {
    case 48000: case 44100: case 32000: case 24000: case 22050: case 16000: case 11025: case 8000:
        r = w;
        break;
    default:
        // Rates between the listed ones do not go to the nearest: 24001 to 31999 rise to 32000 and
        // 16001 to 22049 to 22050, while 44101 to 47999 fall to 44100 and 11026 to 15999 to 11025.
        // So 12000 gives 11025, and anything under 8000, zero and negatives included, gives 8000.
        if (w >= 44101 && w <= 47999) r = 44100;
        else if (w >= 32001 && w <= 44099) r = 44100;
        else if (w >= 24001 && w <= 31999) r = 32000;
        else if (w >= 22051 && w <= 23999) r = 22050;
        else if (w >= 16001 && w <= 22049) r = 22050;
        else if (w >= 11026 && w <= 15999) r = 11025;
        else if (w >= 8001 && w <= 11024) r = 11025;
        else r = 8000;
    }
    // Applied after the rounding, since it tests the final rate: 16000 Hz at a constant 128 kbit/s
    // becomes 22050.
    if (s.bConstantBitRate && s.nCBRBitRate >= 128 && r < 22050) {
        r = 22050;
    }
    return r;
}

// ---- The library binding

struct LLameDLLInterface {
    void* pLibrary = nullptr;
    void* (*lame_init)() = nullptr;
    int (*lame_close)(void*) = nullptr;
    const char* (*get_lame_short_version)() = nullptr;
    int (*lame_set_num_channels)(void*, int) = nullptr;
    int (*lame_get_num_channels)(const void*) = nullptr;
    int (*lame_set_mode)(void*, int) = nullptr;
    int (*lame_get_mode)(const void*) = nullptr;
    int (*lame_set_force_ms)(void*, int) = nullptr;
    int (*lame_get_force_ms)(const void*) = nullptr;
    int (*lame_set_error_protection)(void*, int) = nullptr;
    int (*lame_get_error_protection)(const void*) = nullptr;
    int (*lame_set_compression_ratio)(void*, float) = nullptr;
    float (*lame_get_compression_ratio)(const void*) = nullptr;
    int (*lame_set_brate)(void*, int) = nullptr;
    int (*lame_get_brate)(const void*) = nullptr;
    int (*lame_set_quality)(void*, int) = nullptr;
    int (*lame_get_quality)(const void*) = nullptr;
    int (*lame_set_VBR)(void*, int) = nullptr;
    int (*lame_get_VBR)(const void*) = nullptr;
    int (*lame_set_VBR_min_bitrate_kbps)(void*, int) = nullptr;
    int (*lame_get_VBR_min_bitrate_kbps)(const void*) = nullptr;
    int (*lame_set_VBR_max_bitrate_kbps)(void*, int) = nullptr;
    int (*lame_get_VBR_max_bitrate_kbps)(const void*) = nullptr;
    int (*lame_set_VBR_q)(void*, int) = nullptr;
    int (*lame_get_VBR_q)(const void*) = nullptr;
    int (*lame_set_VBR_mean_bitrate_kbps)(void*, int) = nullptr;
    int (*lame_get_VBR_mean_bitrate_kbps)(const void*) = nullptr;
    int (*lame_set_in_samplerate)(void*, int) = nullptr;
    int (*lame_get_in_samplerate)(const void*) = nullptr;
    int (*lame_set_out_samplerate)(void*, int) = nullptr;
    int (*lame_get_out_samplerate)(const void*) = nullptr;
    int (*lame_init_params)(void*) = nullptr;
    int (*lame_encode_flush)(void*, unsigned char*, int) = nullptr;
    int (*lame_encode_buffer_interleaved_ieee_float)(void*, const float*, int, unsigned char*, int) = nullptr;
    // Optional: the finished Xing/LAME frame that goes over the placeholder at the file's start.
    size_t (*lame_get_lametag_frame)(const void*, unsigned char*, size_t) = nullptr;
    // Optional: 16-bit interleaved input (see Write).
    int (*lame_encode_buffer_interleaved)(void*, short*, int, unsigned char*, int) = nullptr;
    // True only when each required entry point was found; the two optional ones do not count and
    // have to be tested for null before use.
    bool bLoaded = false;

    bool Load()
    {
        LFilePath path = {};
        if (!LComponentGetPath(kComponent, path)) {
            return false;
        }
        // RTLD_LOCAL keeps the library's symbols from satisfying references in libraries loaded
        // later; they are reached through this table alone.
        pLibrary = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
        if (!pLibrary) {
            return false;
        }
        bool all = true;
        // Stores one symbol and remembers a miss, without stopping at the first. The slot arrives
        // as a reference, so the reference has to be stripped from its type before the cast.
        auto bind = [&](auto& slot, const char* name) {
            void* p = dlsym(pLibrary, name);
            all = all && p != nullptr;
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
        };
// The member name doubles as the symbol name, so a renamed member no longer binds.
#define LAME_BIND(name) bind(name, #name)
        LAME_BIND(lame_init); LAME_BIND(lame_close); LAME_BIND(get_lame_short_version);
        LAME_BIND(lame_set_num_channels); LAME_BIND(lame_get_num_channels); LAME_BIND(lame_set_mode);
        LAME_BIND(lame_get_mode); LAME_BIND(lame_set_force_ms); LAME_BIND(lame_get_force_ms);
        LAME_BIND(lame_set_error_protection); LAME_BIND(lame_get_error_protection);
        LAME_BIND(lame_set_compression_ratio); LAME_BIND(lame_get_compression_ratio); LAME_BIND(lame_set_brate);
        LAME_BIND(lame_get_brate); LAME_BIND(lame_set_quality); LAME_BIND(lame_get_quality); LAME_BIND(lame_set_VBR);
        LAME_BIND(lame_get_VBR); LAME_BIND(lame_set_VBR_min_bitrate_kbps); LAME_BIND(lame_get_VBR_min_bitrate_kbps);
        LAME_BIND(lame_set_VBR_max_bitrate_kbps); LAME_BIND(lame_get_VBR_max_bitrate_kbps); LAME_BIND(lame_set_VBR_q);
        LAME_BIND(lame_get_VBR_q); LAME_BIND(lame_set_VBR_mean_bitrate_kbps);
        LAME_BIND(lame_get_VBR_mean_bitrate_kbps); LAME_BIND(lame_set_in_samplerate);
        LAME_BIND(lame_get_in_samplerate); LAME_BIND(lame_set_out_samplerate); LAME_BIND(lame_get_out_samplerate);
        LAME_BIND(lame_init_params); LAME_BIND(lame_encode_flush);
        LAME_BIND(lame_encode_buffer_interleaved_ieee_float);
#undef LAME_BIND
        lame_get_lametag_frame =
            reinterpret_cast<decltype(lame_get_lametag_frame)>(dlsym(pLibrary, "lame_get_lametag_frame"));
        lame_encode_buffer_interleaved =
            reinterpret_cast<decltype(lame_encode_buffer_interleaved)>(dlsym(pLibrary, "lame_encode_buffer_interleaved"));
        bLoaded = all;
        return all;
    }
};

namespace {

// The library stays loaded for the life of the process.
LLameDLLInterface* GetLame()
{
    static LLameDLLInterface lame;
    static std::once_flag once;
    // Loading is tried once per process, under a lock other threads wait on. A failure is
    // remembered too, so a library installed later is not picked up until a restart.
    std::call_once(once, [] { lame.Load(); });
    return lame.bLoaded ? &lame : nullptr;
}

}  // namespace

// ---- The sink

void* LMp3EncodeSinkDLL::Configure(const LMp3EncodeSettings& settings, int out, bool nameOutputRate)
{
    // Returns a fully initialised encoder or null, and on failure leaves no handle behind. It may
    // run twice for one sink, so it changes only nMode and nBitRate besides the handle.
    void* handle = pLame->lame_init();
    if (!handle) {
        return nullptr;
    }
    pLame->lame_set_num_channels(handle, nChannels);
    // One channel always means mode 3, whatever the settings say, and a setting above 3 falls back
    // to 0.
    int mode = nChannels == 1 ? 3 : (settings.nChannelMode > 3 ? 0 : settings.nChannelMode);
    // Mode 2 is not handed to the library as a mode: it becomes the force_ms switch, and the
    // library's own default mode stays in place.
    if (mode == 2) {
        pLame->lame_set_force_ms(handle, 1);
    } else {
        pLame->lame_set_force_ms(handle, 0);
        pLame->lame_set_mode(handle, mode);
    }
    nMode = mode;
    if (settings.bConstantBitRate) {
        // The bit rate alone: a compression ratio would make the library work the bit rate out again
        // from the output rate and channel count (half of it for a mono file, a quarter at 11025 Hz).
        // A mono file keeps the bit rate asked for.
        int k = settings.nCBRBitRate;
        pLame->lame_set_VBR(handle, 0);
        pLame->lame_set_brate(handle, k);
        // A lower number asks LAME for a slower, better search. HighQuality has an effect here
        // only; the variable-rate branch goes by nVBRQuality.
        pLame->lame_set_quality(handle, settings.bHighQuality ? 2 : 5);
        nBitRate = k;
    } else {
        pLame->lame_set_VBR(handle, 4);
        pLame->lame_set_VBR_min_bitrate_kbps(handle, settings.nVBRMinBitRate);
        pLame->lame_set_VBR_max_bitrate_kbps(handle, settings.nVBRMaxBitRate);
        pLame->lame_set_VBR_q(handle, settings.nVBRQuality);
    }
    pLame->lame_set_error_protection(handle, settings.bErrorProtection ? 1 : 0);
    // The input is declared to be at the output rate already. Nothing here resamples, so the
    // caller has to deliver frames at the sink's nSampleRate, not at the rate it first asked for.
    pLame->lame_set_in_samplerate(handle, out);
    if (nameOutputRate) {
        pLame->lame_set_out_samplerate(handle, out);
    }
    // Must follow the setters, since this is where the library checks them and settles what was
    // left open, the output rate among it.
    if (pLame->lame_init_params(handle) < 0) {
        pLame->lame_close(handle);
        return nullptr;
    }
    return handle;
}

LMp3EncodeSinkDLL::LMp3EncodeSinkDLL(const char* path, const LMp3EncodeSettings& settings, int rate,
                                     unsigned char channels)
    : LSoundSinkBase(rate, channels)
{
    std::snprintf(szPath, sizeof szPath, "%s", path ? path : "");
    if (szPath[0]) {
        // Opened without O_TRUNC: the file is emptied only once the lock is held, so a file
        // another sink is still writing keeps its contents. A failed open or lock sets no error
        // here; Finish reports it, because szPath is still filled. An empty path encodes without a
        // file.
        int fd = open(szPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 && flocktimed(fd, LOCK_EX, 1000) == 0) {
            if (ftruncate(fd, 0) == 0) {
                nFd = fd;
            } else {
                close(fd);
            }
        } else if (fd >= 0) {
            close(fd);
        }
    }
    pLame = GetLame();
    if (!pLame) {
        SetError();
        return;
    }
    // Write steps through its input by nChannels, so callers have to interleave by this value
    // after construction.
    if (nChannels > 2) {
        nChannels = 2;
    }
    const int out = LMp3EncodeGetOutputRate(settings, rate);
    nSampleRate = out;
    // Variable bit rate: the output rate is left to the library, as the lame program leaves it; the
    // library's variable-rate model gives a tone 20 dB less signal to noise when the output rate is
    // named, even as the input's. Should the library choose another rate, it is named after all.
    const bool constant = settings.bConstantBitRate;
    pHandle = Configure(settings, out, constant);
    // The library's choice is known only after initialisation and an initialised handle is not
    // reconfigured, so the first one is closed and a second is made with the rate named.
    if (pHandle && !constant && pLame->lame_get_out_samplerate(pHandle) != out) {
        pLame->lame_close(pHandle);
        pHandle = Configure(settings, out, true);
    }
    if (!pHandle) {
        SetError();
        return;
    }
    aOutput = static_cast<unsigned char*>(std::malloc(kOutputBytes));
    if (pLame->lame_encode_buffer_interleaved) {
        // Two samples per frame even for mono, because the interleaved calls read a left and a
        // right slot for each frame. The float path needs a buffer for mono only, as stereo input
        // is passed on directly.
        aPcm16 = static_cast<short*>(std::malloc(sizeof(short) * 2 * kMaxFramesPerCall));
    } else if (nChannels == 1) {
        aStereo = static_cast<float*>(std::malloc(sizeof(float) * 2 * kMaxFramesPerCall));
    }
    // The required buffer depends on the path chosen above. On failure the handle stays open, and
    // Finish closes it without encoding.
    if (!aOutput || (pLame->lame_encode_buffer_interleaved ? !aPcm16 : nChannels == 1 && !aStereo)) {
        SetError();
    }
}

LMp3EncodeSinkDLL::~LMp3EncodeSinkDLL()
{
    // Has to come before the frees, since Finish encodes into aOutput. After an explicit Finish it
    // finds no handle, no descriptor and an empty path, and does nothing.
    Finish();
    std::free(aOutput);
    std::free(aStereo);
    std::free(aPcm16);
}

// Completes the file and releases handle and descriptor, even after an earlier error. It can be
// called again and then just returns the same verdict.
bool LMp3EncodeSinkDLL::Finish()
{
    if (pHandle) {
        if (!IsError() && aOutput) {
            // The encoder holds back samples until it has whole frames, so the tail of the sound
            // comes out only here. It also has to precede the tag frame, whose totals cover these
            // last frames.
            int n = pLame->lame_encode_flush(pHandle, aOutput, kOutputBytes);
            if (n < 0 || (n > 0 && nFd >= 0 && !LWriteFileRef(nFd).Write(aOutput, size_t(n)))) {
                SetError();
            }
            // The first frame was written as a placeholder: put the finished Xing/LAME frame (frame
            // count, seek table, encoder delay and padding) over it, so players show the right
            // duration of a variable-rate file and trim it gaplessly.
            if (!IsError() && nFd >= 0 && pLame->lame_get_lametag_frame) {
                size_t tag = pLame->lame_get_lametag_frame(pHandle, aOutput, kOutputBytes);
                // LAME returns the size it needs when the buffer is too small, and 0 when there is
                // no tag, so both are excluded before writing. pwrite at offset 0 leaves the
                // file's write position alone.
                if (tag > 0 && tag <= size_t(kOutputBytes) && pwrite(nFd, aOutput, tag, 0) != ssize_t(tag)) {
                    SetError();
                }
            }
        }
        pLame->lame_close(pHandle);
        pHandle = nullptr;
    }
    if (nFd >= 0) {
        const bool synced = fsync(nFd) == 0;
        // close stands first in the condition so that it runs even when fsync failed; either
        // failure counts, as delayed write errors may surface only here.
        if (close(nFd) != 0 || !synced) {
            SetError();
        }
        nFd = -1;
    } else if (szPath[0]) {
        SetError();  // the file was never opened
    }
    // Marks the path as dealt with. Otherwise a second Finish would see a path without a
    // descriptor and turn a good result into an error.
    szPath[0] = 0;
    return !IsError();
}

// Takes interleaved floats of nominal range -1 to 1, nChannels per frame, and cuts them into
// blocks: 20000 frames go out as 8192, 8192 and 3616. After Finish the handle is null, so a late
// call sets the error.
void LMp3EncodeSinkDLL::Write(const float* buffer, long long frames)
{
    if (!pHandle) {
        SetError();  // finished, or never set up
        return;
    }
    while (frames > 0 && !IsError()) {
        int n = int(std::min<long long>(frames, kMaxFramesPerCall));
        const bool mono = pLame->lame_get_num_channels(pHandle) == 1;
        int bytes;
        if (aPcm16) {
            // The encoder is given 16-bit samples, as the lame program reads a WAV file: from
            // float input that has no noise floor at all (a clean tone, digital silence around a
            // sound) its variable-rate model spends far too few bits, 20 dB of signal to noise
            // where 16-bit input of the same sound gets 55.
            auto pcm = [](float v) {
                // 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5, which rounds to 16384
                // in the default rounding mode. The limits are tested before the cast because
                // converting an out-of-range float to short is undefined; NaN fails both tests and
                // x == x, and becomes 0.
                const float x = std::nearbyint(v * 32767.0f);
                return short(x >= 32767.0f ? 32767 : x <= -32768.0f ? -32768 : x == x ? x : 0);
            };
            for (int i = 0; i < n; ++i) {
                if (mono) {
                    aPcm16[2 * i] = aPcm16[2 * i + 1] = pcm(buffer[i]);
                } else {
                    aPcm16[2 * i] = pcm(buffer[2 * i]);
                    aPcm16[2 * i + 1] = pcm(buffer[2 * i + 1]);
                }
            }
            bytes = pLame->lame_encode_buffer_interleaved(pHandle, aPcm16, n, aOutput, kOutputBytes);
        } else {
            const float* in = buffer;
            if (mono) {
                for (int i = 0; i < n; ++i) {
                    aStereo[2 * i] = aStereo[2 * i + 1] = buffer[i];
                }
                in = aStereo;
            }
            bytes = pLame->lame_encode_buffer_interleaved_ieee_float(pHandle, in, n, aOutput, kOutputBytes);
        }
        nLastBytes = bytes;
        if (bytes < 0) {
            // The encoder refused the block: the file cannot be complete any more.
            SetError();
            return;
        }
        // Zero is a normal result: the encoder has taken the samples but has no complete frame to
        // hand out yet.
        if (bytes > 0) {
            if (nFd >= 0 && !LWriteFileRef(nFd).Write(aOutput, size_t(bytes))) {
                SetError();
                return;
            }
        }
        // Reached only after the block was encoded and its bytes written, so a failed block is not
        // counted.
        nFramesWritten += n;
        buffer += size_t(n) * nChannels;
        frames -= n;
    }
}

// Finds out by trying: creates, locks and empties a small file, then removes it. The thread id in
// the name keeps concurrent probes apart, as in "/tmp/1234__wt" for thread 4660, and O_NOFOLLOW
// refuses a symbolic link at that name. A null or empty folder means the current one.
bool LFileTestFolderWritable(const char* folder)
{
    char path[300];
    std::snprintf(path, sizeof path, "%s/%zx__wt", folder && folder[0] ? folder : ".", size_t(gettid()));
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = flocktimed(fd, LOCK_EX, 5000) == 0 && ftruncate(fd, 0) == 0;
    close(fd);
    unlink(path);
    return ok;
}

// Tests the folder first because the sink itself reports a failed open only in Finish; this way
// the caller learns of it at once through an LSoundSinkError. The returned sink can still be in
// the error state, for instance when the library is not there.
LSoundSink OpenMp3Sink(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels)
{
    char folder[260] = {};
    const char* p = path ? path : "";
    size_t n = strnlen(p, 259);
    size_t cut = n;
    // Stops just past the last separator of either kind, or at 0 when there is none. The length
    // was limited to 259, so the folder and its terminating zero fit the buffer.
    while (cut > 0 && p[cut - 1] != '/' && p[cut - 1] != '\\') {
        --cut;
    }
    if (cut > 0) {
        // Drops the trailing separator unless it is the root itself: "/music/a.mp3" has cut 7 and
        // gives "/music", "/a.mp3" has cut 1 and keeps "/". A bare "a.mp3" leaves the folder
        // empty, and "." is tested.
        std::memcpy(folder, p, cut - 1 == 0 ? 1 : cut - 1);
    } else if (p[0] == '/') {
        folder[0] = '/';
    }
    if (!LFileTestFolderWritable(folder[0] ? folder : ".")) {
        return LSoundSink(new LSoundSinkError());
    }
    return LSoundSink(new LMp3EncodeSinkDLL(path, settings, rate, channels));
}
