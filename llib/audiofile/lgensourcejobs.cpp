// The dispatcher's own decoding jobs and their steps.
#include <llib/audiofile/lgensourcejobs.h>

#include <llib/audiofile/lds2file.h>
#include <llib/audiofile/lrawfile.h>
#include <llib/audiofile/lvocfile.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh private file "<pattern>" (its six X replaced) in the temporary folder; "" when none can
// be made. suffix: how many characters of the pattern follow the X.
std::string MakeTemporaryFile(const char* pattern, int suffix)
{
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return "";
    std::string path = std::string(folder) + "/" + pattern;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    // suffix must fit the pattern, 4 for "0XXXXXX.wav" and 0 for "0XXXXXX", or mkostemps does not
    // find the X where it looks and fails. The file exists, still empty, once its path is
    // returned, so the caller has to delete it or pass it on.
    const int fd = ::mkostemps(name.data(), suffix, O_CLOEXEC);
    if (fd < 0) return "";
    ::close(fd);
    return name.data();
}

void SetStatusName(LProcessInterface& work, const char* status, const char* path)
{
    work.SetStatus(status, 0);
    char name[kLFilePathSize];
    LFile::GetFileNameFromPath(name, path);
    work.SetStatus(name, 1);
}

// A raw file of 16-bit little-endian mono samples as a source that deletes the file when released.
LSoundSource OpenRawDeleting(const char* path, int rate)
{
    LRawSettings settings;
    LRawSettingsLoad(kRawAudioSection, settings);  // only its match flags are used
    // These three replace the stored values, so the user's own raw settings cannot change how
    // decoded data is read.
    settings.nSampleRate = rate;
    settings.nChannels = 1;
    settings.nCodec = kRawCodec16LE;
    LSoundSource raw = LRawFile::OpenSource(path, settings);
    // Wrapped even when raw did not open, so that the file goes away with the source in that case
    // too.
    return LSoundSource(new LWavSourceDeleteWhenClosed(path, raw));
}

// A job's result: when done, the output's path goes into the job's 260-byte field; else the
// output is removed.
LProcessResult HandOver(LProcessResult r, const std::string& output, char* field)
{
    // Both callers check beforehand that the path and its zero fit, so nothing is cut here. After
    // a failure or stop the field keeps the "" that they set at their start.
    if (r == LProcessResultDone)
        std::snprintf(field, kLFilePathSize, "%s", output.c_str());
    else
        ::unlink(output.c_str());
    return r;
}

bool IsEmptyFile(const char* path)
{
    // A file that cannot be examined counts as empty, so a missing output and one without samples
    // are treated alike.
    struct stat st;
    return ::stat(path, &st) != 0 || st.st_size == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// QCP

LProcessResult LQCPDecodeData::Process(LProcessInterface& work) { return ::Process(work, *this); }

LProcessResult Process(LProcessInterface& work, LQCPDecodeData& job)
{
    job.szOutput[0] = 0;
    SetStatusName(work, "Decoding QCP File", job.szInput.c_str());
    // Tested before the temporary file is made, so there is nothing to remove when no decoder
    // exists.
    if (!LGenSourceMediaDecoderAvailable()) return LProcessResultFailed;
    // The media decoder takes an output path, so it reads the file where it is.
    const std::string output = MakeTemporaryFile("0XXXXXX.wav", 4);
    if (output.empty() || output.size() >= kLFilePathSize) return LProcessResultFailed;
    return HandOver(LGenSourceDecodeToFloatWav(work, job.szInput.c_str(), output.c_str()), output, job.szOutput);
}

LProcessResult LGenSourceOpenQCP(LGenSourceContext& c, LSoundSource& s)
{
    LQCPDecodeData job(c.path);
    LProcessResult r = c.work.RunJob("Loading QCP File", job);
    // A stop is passed up. A failed job leaves s as it was and still returns Done; the dispatcher
    // then sees that s is not OK and goes on to its next step.
    if (r == LProcessResultStopped) return r;
    if (r == LProcessResultDone) s = LWaveFile::OpenSourceDeletingFileWhenClosed(job.szOutput);
    return LProcessResultDone;
}

// ---------------------------------------------------------------------------------------------------
// RCA VOC

LProcessResult LRCAVOCDecodeData::Process(LProcessInterface& work) { return ::Process(work, *this); }

LProcessResult Process(LProcessInterface& work, LRCAVOCDecodeData& job)
{
    job.szOutput[0] = 0;
    SetStatusName(work, "Decoding RCA VOC file", job.szInput.c_str());
    char decoder[kLFilePathSize];
    if (!LComponentLikeProgram("devoc", decoder)) return LProcessResultFailed;
    // The decoder writes its WAV beside its input: a private copy under a name of our own.
    const std::string name = MakeTemporaryFile("0XXXXXX", 0);
    // The reserved name has no extension; ".voc" and ".wav" are added to it, and 4 is the length
    // of either. With a 260-byte field, a name of 255 characters is the longest accepted, which
    // leaves one byte for the zero.
    if (name.empty() || name.size() + 4 >= kLFilePathSize) {
        if (!name.empty()) ::unlink(name.c_str());
        return LProcessResultFailed;
    }
    const std::string copy = name + ".voc", output = name + ".wav";
    LProcessResult r = LProcessResultFailed;
    if (LFile::CopyFile(job.szInput.c_str(), copy.c_str())) {
        work.SetProgressIndeterminateOn();
        r = LGenSourceRunDecoder(work, {decoder, "-w", copy});
        work.SetProgressIndeterminateOff();
    }
    ::unlink(copy.c_str());
    ::unlink(name.c_str());
    // r is still Failed if the copy could not be made. The output may then not exist, and the
    // unlink in HandOver has no effect; a half-written WAV is removed.
    return HandOver(r, output, job.szOutput);
}

LProcessResult LGenSourceOpenVOC(LGenSourceContext& c, LSoundSource& s)
{
    s = LVocFile::OpenSource(c.path);
    // The RCA decoder is tried for the unsupported state alone. A file that opened, or failed in
    // another way, keeps the finding of LVocFile.
    if (s->GetState() != kSoundFileStateUnsupported) return LProcessResultDone;
    LRCAVOCDecodeData job(c.path);
    LProcessResult r = c.work.RunJob("Loading VOC file", job);
    if (r == LProcessResultStopped) return r;
    if (r == LProcessResultDone) {
        LSoundSource decoded = LWaveFile::OpenSourceDeletingFileWhenClosed(job.szOutput);
        // Replaced just by a source that opened, so that otherwise the state from LVocFile remains
        // for the error text.
        if (decoded.IsOK()) s = decoded;
    }
    return LProcessResultDone;
}

// ---------------------------------------------------------------------------------------------------
// PC Dart

LProcessResult LPCDartDecode::Process(LProcessInterface& work) { return ::Process(work, *this); }

LProcessResult Process(LProcessInterface& work, LPCDartDecode& job)
{
    work.SetStatus("Loading Dart File", 0);
    work.SetStatus(job.szInput.c_str(), 1);
    work.SetProgress(0);
    LReadFile in(job.szInput.c_str(), 1000);
    if (!in.IsOpen()) return LProcessResultFailed;
    work.SetProgress(0.03);
    const int fd = ::open(job.szOutput.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LProcessResultFailed;
    // The lock is requested without waiting, so a file locked elsewhere makes the job fail and not
    // hang.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return LProcessResultFailed;
    }
    LWriteFileRef out(fd);

    // A WAVE header of TrueSpeech: 8000 Hz mono, 32-byte blocks of 240 samples.
    unsigned char header[78] = {};
    auto put16 = [&](int at, unsigned v) { header[at] = uint8_t(v), header[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](int at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format chunk's 50 bytes run from 20 to 69. That puts "data" at 70, its size at 74 and
    // the first audio byte at 78, the size of the header.
    put32(16, 50);
    put16(20, 34);    // format tag
    put16(22, 1);     // channels
    put32(24, 8000);  // rate
    // 8000 / 240 blocks of 32 bytes make 1066.7 bytes per second, rounded up.
    put32(28, 1067);  // bytes per second
    put16(32, 32);    // block align
    put16(34, 1);     // bits per sample
    put16(36, 32);    // extra bytes
    put16(38, 1);
    put16(40, 240);  // samples per block
    std::memcpy(header + 70, "data", 4);

    LProcessResult r = LProcessResultDone;
    const int64_t size = in.GetFileSize();
    int64_t data = 0;
    // The header is first written with both sizes at zero to hold its place, since the length is
    // known only after copying. The first kSkip bytes of the input are left out.
    if (!out.Write(header, sizeof header) || !in.Seek(LPCDartDecode::kSkip)) r = LProcessResultFailed;
    std::vector<unsigned char> block(32768);
    double progress = 0.1;
    while (r == LProcessResultDone) {
        if (work.IsToStop()) {
            r = LProcessResultStopped;
            break;
        }
        work.SetProgress(std::min(progress, 1.0));
        const size_t got = in.Read(block.data(), block.size());
        if (got > 0 && !out.Write(block.data(), got)) r = LProcessResultFailed;
        data += int64_t(got);
        // Grows by the block's share of the file: at 327680 bytes, each round adds 0.1. Starting
        // from 0.1 the sum can pass 1, hence the min above; the max avoids a division by zero.
        progress += double(block.size()) / double(std::max<int64_t>(size, 1));
        if (got < block.size()) break;
    }
    // Nothing after the header: no dictation to decode.
    if (r == LProcessResultDone && data == 0) r = LProcessResultFailed;
    // The sizes the file really has, so that any reader finds the data's end.
    if (r == LProcessResultDone) {
        // The RIFF size leaves out its own first 8 bytes: 78 + data - 8 is data + 70. For 3200
        // bytes of data this gives 3270 here and 3200 at 74. Values beyond 32 bits are held at the
        // maximum.
        put32(4, uint32_t(std::min<int64_t>(data + 70, UINT32_MAX)));
        put32(74, uint32_t(std::min<int64_t>(data, UINT32_MAX)));
        if (!out.Seek(0) || !out.Write(header, sizeof header)) r = LProcessResultFailed;
    }
    ::close(fd);
    return r;
}

LProcessResult LGenSourceDecodePCDart(LGenSourceContext& c, LSoundSource& s)
{
    if (c.TemporaryPath().empty()) return LProcessResultFailed;
    // Two files are in play: speech holds the TrueSpeech WAV, and c.temporaryPath receives the PCM
    // that the media decoder makes from it.
    const std::string speech = MakeTemporaryFile("0XXXXXX.wav", 4);
    if (speech.empty()) return LProcessResultFailed;
    LPCDartDecode job(c.path, speech.c_str());
    LProcessResult r = c.work.RunJob("Loading PC Dart file", job);
    if (r == LProcessResultDone) {
        // The WAV reader knows no TrueSpeech; the media decoder does.
        LSoundSource direct = LWaveFile::OpenSource(speech.c_str());
        if (direct.IsOK()) {
            s = LSoundSource(new LWavSourceDeleteWhenClosed(speech.c_str(), direct));
            // Leaves before the unlink below, because the source now deletes speech itself.
            return LProcessResultDone;
        }
        if (LGenSourceMediaDecoderAvailable()) {
            LGenSourceMediaJob media(speech.c_str(), c.temporaryPath.c_str());
            r = c.work.RunJob("Process Audio", media);
            if (r == LProcessResultDone) LGenSourceOpenDecoded(c, s);
        } else {
            // Passes the unopened source on, so that its state reaches the error text.
            s = direct;
        }
    }
    ::unlink(speech.c_str());
    return r;
}

// ---------------------------------------------------------------------------------------------------
// AMR

LProcessResult LAMRDecode::Process(LProcessInterface& work) { return ::Process(work, *this); }

LProcessResult Process(LProcessInterface& work, LAMRDecode& job)
{
    SetStatusName(work, "Decoding AMR file", job.szInput.c_str());
    if (!LGenSourceMediaDecoderAvailable()) return LProcessResultFailed;
    const std::string decoded = MakeTemporaryFile("0XXXXXX.wav", 4);
    if (decoded.empty()) return LProcessResultFailed;
    LProcessResult r = LGenSourceDecodeToFloatWav(work, job.szInput.c_str(), decoded.c_str());
    if (r == LProcessResultDone) {
        // Samples as 16-bit integers, rounded to the nearest as the decoder's own conversion does.
        LSoundSource wav = LWaveFile::OpenSource(decoded.c_str());
        const int fd = ::open(job.szOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        LWriteFileRef out(fd);
        r = wav.IsOK() && fd >= 0 ? LProcessResultDone : LProcessResultFailed;
        if (r == LProcessResultDone) {
            // The output has no header, so the rate travels back in the job and
            // LGenSourceDecodeAMR gives it to the raw reader.
            job.nSampleRate = wav->GetSampleRate();
            const int channels = std::max(1, int(wav->GetChannels()));
            const long long frames = wav->GetEndSample();
            std::vector<float> block(size_t(8192) * size_t(channels));
            std::vector<unsigned char> bytes(8192 * 2);
            // Works in blocks of 8192 frames, the last one shorter: 20000 frames give 8192, 8192
            // and 3616.
            for (long long at = 0; at < frames && r == LProcessResultDone; at += 8192) {
                // The current block is still read and converted after a stop, but not written, and
                // the loop then ends.
                if (work.IsToStop()) r = LProcessResultStopped;
                const long long n = std::min<long long>(8192, frames - at);
                wav->Read(block.data(), n);
                for (long long i = 0; i < n; ++i) {
                    float sum = 0;
                    for (int ch = 0; ch < channels; ++ch) sum += block[size_t(i * channels + ch)];
                    // The channels are averaged to mono and scaled: 0.5 and 0.25 give 0.375, then
                    // 12288, stored low byte first as 0x00 0x30. A full 1.0 would give 32768,
                    // which 16 bits cannot hold, so it becomes 32767.
                    const long v = std::clamp(std::lrint(double(sum / float(channels)) * 32768.0), -32768L, 32767L);
                    bytes[size_t(2 * i)] = uint8_t(v & 0xFF);
                    bytes[size_t(2 * i + 1)] = uint8_t((v >> 8) & 0xFF);
                }
                if (r == LProcessResultDone && !out.Write(bytes.data(), size_t(n) * 2)) r = LProcessResultFailed;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ::unlink(decoded.c_str());
    if (r != LProcessResultDone) ::unlink(job.szOutput.c_str());
    return r;
}

LProcessResult LGenSourceDecodeAMR(LGenSourceContext& c, LSoundSource& s)
{
    if (c.TemporaryPath().empty()) return LProcessResultFailed;
    LAMRDecode job(c.path, c.temporaryPath.c_str());
    LProcessResult r = c.work.RunJob("Loading AMR file", job);
    // An output without samples counts as failed even when the job reports Done. Leaving here
    // keeps temporaryPath set, so the media decoder can use the path again.
    if (r != LProcessResultDone || IsEmptyFile(c.temporaryPath.c_str())) return r == LProcessResultStopped ? r : LProcessResultFailed;
    s = OpenRawDeleting(c.temporaryPath.c_str(), job.nSampleRate);
    c.temporaryPath.clear();  // the source deletes it
    return LProcessResultDone;
}

// ---------------------------------------------------------------------------------------------------
// DS2

LProcessResult LGenSourceDecodeDS2(LGenSourceContext& c, LSoundSource& s)
{
    LDS2DecodeData job(c.path);
    LProcessResult r = c.work.RunJob("Loading DS2 file", job);
    if (r != LProcessResultDone) return r;
    // The job names its own output file, so c.temporaryPath plays no part and needs no clearing;
    // the returned source deletes the file.
    s = OpenRawDeleting(job.szOutput, job.nSampleRate);
    return LProcessResultDone;
}
