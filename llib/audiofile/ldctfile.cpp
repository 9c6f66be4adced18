// DCT dictation files.
#include <llib/audiofile/ldctfile.h>

#include <llib/core/lfile.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Loads a dictation file into memory, takes it apart into metadata, notes, attachments and audio
// channels, and plays the channels as one sound. Process reads the file under a shared lock and
// walks the bytes with a Cursor in stored order, so each field is found by having read those
// before it. LDCTSoundSource runs Process, writes each channel to a temporary file, opens that as
// a wave file and interleaves the samples. The temporary files last as long as the source does.
void LDCTMetaDataWrite::Reset()
{
    for (auto& s : strings) s.clear();
    notes.clear();
    attachments.clear();
    // Process leaves a file marked as having no audio before it reads the time and level, so such
    // a file keeps these defaults.
    nTime = static_cast<int64_t>(std::time(nullptr));
    nLevel = 50;
}

void LDCTMetaDataRead::Reset()
{
    LDCTMetaDataWrite::Reset();
    nVersion = 0;
    nFileLength = 0;
    nEncrypted = 0;
}

namespace {

// Reads from the loaded bytes; every length is checked against what is left before anything is
// made of that size.
struct Cursor {
    // A reference, so the loaded bytes must outlive the cursor and keep their size. As each method
    // checks Left first, at stays within the size and the subtraction cannot wrap.
    const std::vector<unsigned char>& bytes;
    size_t at = 0;
    size_t Left() const { return bytes.size() - at; }
    bool U8(unsigned char& v)
    {
        if (Left() < 1) return false;
        v = bytes[at++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        if (Left() < 2) return false;
        // Low byte first: the bytes 34 12 in hex give 0x1234.
        v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (Left() < 4) return false;
        // The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an
        // int, would reach the sign bit.
        v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool Bytes(size_t n, std::vector<unsigned char>& out)
    {
        // Comparing with what is left, not adding n to at, keeps a huge n from wrapping past the
        // check.
        if (Left() < n) return false;
        out.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        at += n;
        return true;
    }
    // Stores at most keep characters but moves past all n, so the next field is still read from
    // its right place.
    bool String(size_t n, std::string& out, size_t keep)
    {
        if (Left() < n) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data() + at), std::min(n, keep));
        at += n;
        return true;
    }
};

std::string NormaliseLineEnds(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char other = c == '\r' ? '\n' : '\r';
            // A pair in either order counts as one line end, while two of the same kind count as
            // two: "a\r\n\nb" becomes "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == other) ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

// Returns a pointer into path, not a copy. A path that ends in a separator gives an empty name.
const char* FileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

LProcessResult Fail(LProcessInterface& work, const char* text)
{
    work.SetError(text);
    return LProcessResultFailed;
}

}  // namespace

LProcessResult Process(LProcessInterface& work, LProcessDCTRead& read)
{
    work.SetStatusF(0, "Loading DCT File: %.258s", FileName(read.path.c_str()));
    // Both results are emptied first, so a reused read carries nothing over from an earlier file.
    read.audio.clear();
    read.meta.Reset();
    const int fd = ::open(read.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(work, "File could not be opened");
    // Unlocks and closes on every return below, so the shared lock lasts until Process is done.
    struct Closer {
        int fd;
        ~Closer()
        {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    } closer{fd};
    if (flocktimed(fd, LOCK_SH, 3000) != 0) return Fail(work, "File could not be opened");
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(work, "File could not be opened");
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // One read may bring fewer bytes than asked for. After an early end or an error the vector is
    // cut to what came, and the length check below refuses the file. An empty file skips the loop
    // and its division.
    while (done < bytes.size()) {
        ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0) break;
        done += static_cast<size_t>(r);
        work.SetProgress(double(done) / double(bytes.size()));
    }
    bytes.resize(done);

    Cursor c{bytes};
    LDCTMetaDataRead& m = read.meta;
    uint32_t flags = 0;
    if (!c.U16(m.nVersion)) return Fail(work, "File read failed");
    if (m.nVersion > 3) return Fail(work, "Unsupported DCT file format version");
    if (!c.U32(m.nFileLength)) return Fail(work, "File read failed");
    if (m.nFileLength != bytes.size()) return Fail(work, "Invalid file length");
    if (!c.U32(flags) || !c.U32(m.nValue1) || !c.U32(m.nValue2)) return Fail(work, "File read failed");
    m.bNoAudio = (flags & 1) != 0;
    if (m.bNoAudio) return LProcessResultDone;
    if ((flags & 2) && m.nVersion >= 2) {
        // Read to move past it; its value is not used, but without this step the time would be
        // read one byte early.
        unsigned char check;
        if (!c.U8(check)) return Fail(work, "File read failed");
        m.nEncrypted = 1;  // no key is ever given
    }
    uint32_t time;
    if (!c.U32(time)) return Fail(work, "File read failed");
    m.nTime = time;
    // The first string in the file belongs in slot 10, and the ten after it in slots 0 to 9.
    static const int kSlots[11] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int slot : kSlots) {
        unsigned char n;
        if (!c.U8(n) || !c.String(n, m.strings[slot], 259)) return Fail(work, "File read failed");
    }
    if (!c.U8(m.nLevel)) return Fail(work, "File read failed");
    // The fields up to here are read even for an encrypted file. The result is still Done with no
    // audio, so callers must look at nEncrypted before they use the rest.
    if (m.nEncrypted == 1) return LProcessResultDone;
    uint32_t notesLength;
    std::string notes;
    if (!c.U32(notesLength) || !c.String(notesLength, notes, notesLength)) return Fail(work, "File read failed");
    m.notes = NormaliseLineEnds(notes);
    if (flags & 4) {
        unsigned char count;
        if (!c.U8(count)) return Fail(work, "File read failed");
        for (int i = 0; i < count; ++i) {
            unsigned char n;
            std::string name;
            uint32_t size;
            LDCTMetaDataWrite::Attachment a;
            if (!c.U8(n) || !c.String(n, name, 259) || !c.U32(size) || !c.Bytes(size, a.data)) return Fail(work, "File read failed");
            // Up to version 2 the stored name serves as an ending: index 0 with ".txt" becomes
            // "Attachment0.txt". At most 10 letters, 3 digits and 255 characters are put together,
            // which fits in 300.
            if (m.nVersion <= 2) {
                char stored[300];
                std::snprintf(stored, sizeof stored, "Attachment%d%s", i, name.c_str());
                a.name = stored;
            } else {
                a.name = name;
            }
            m.attachments.push_back(std::move(a));
        }
    }
    // From version 1 on, channels are counted and each has its length in front. In version 0 all
    // remaining bytes are one channel, so that read cannot fail.
    if (m.nVersion >= 1) {
        unsigned char count;
        if (!c.U8(count)) return Fail(work, "File read failed");
        if (count == 0) return Fail(work, "File contains no audio channels");
        if (count > 32) return Fail(work, "File contains too many audio channels");
        for (int i = 0; i < count; ++i) {
            uint32_t length;
            std::vector<unsigned char> channel;
            if (!c.U32(length) || !c.Bytes(length, channel)) return Fail(work, "File read failed");
            read.audio.push_back(std::move(channel));
        }
    } else {
        std::vector<unsigned char> channel;
        c.Bytes(c.Left(), channel);
        read.audio.push_back(std::move(channel));
    }
    // The size is taken again because the file may have grown or shrunk while it was read.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || static_cast<uint64_t>(now.st_size) != m.nFileLength) return Fail(work, "Invalid file length");
    return LProcessResultDone;
}

// ---------------------------------------------------------------------------------------------------

LSoundSource LDCTSoundSource::Open(LProcessInterface& work, const char* path)
{
    work.SetStatus("Loading DCT File", 0);
    return LSoundSource(new LDCTSoundSource(work, path));
}

// The rate and channel count given to the base are starting values, replaced once the channel
// files are open. Failures are told through the state, so Open returns a source in either case.
LDCTSoundSource::LDCTSoundSource(LProcessInterface& work, const char* path) : LSoundSourceBase(44100, 1, 16.0f)
{
    if (!path || ::access(path, F_OK) != 0) {
        SetState(kSoundFileStateCannotOpen);
        return;
    }
    LProcessDCTRead read;
    read.path = path;
    if (Process(work, read) != LProcessResultDone) {
        SetState(kSoundFileStateCorrupt);
        return;
    }
    // Must come before the channel loop, since an encrypted file comes back from Process with no
    // channels and would otherwise end as corrupt.
    if (read.meta.nEncrypted == 1) {
        SetState(kSoundFileStateEncrypted);
        return;
    }
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) {
        SetState(kSoundStateBadInput);
        return;
    }
    int rate = 0;
    for (size_t i = 0; i < read.audio.size(); ++i) {
        if (work.IsToStop()) break;
        // A private file of our own (mode 0600), deleted when the source goes.
        std::string pattern = std::string(folder) + "/0XXXXXX";
        // mkostemp writes the chosen name over the X characters, so it needs a writable array with
        // a closing zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            SetState(kSoundStateBadInput);
            return;
        }
        // Listed before anything is written, so the destructor deletes the file even when a later
        // step fails.
        files.push_back({name.data(), LSoundSource()});
        const auto& bytes = read.audio[i];
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        ::close(fd);
        const bool written = done == bytes.size();
        std::vector<unsigned char>().swap(read.audio[i]);  // held no longer than needed
        if (!written) {
            SetState(kSoundStateBadInput);
            return;
        }
        files.back().source = LWaveFile::OpenSource(files.back().path.c_str());
        if (!files.back().source.IsOK()) {
            SetState(kSoundStateBadInput);
            return;
        }
        rate = std::max(rate, files.back().source.Get()->GetSampleRate());
        work.SetProgress(0.5 + 0.5 * double(i + 1) / double(read.audio.size()));
    }
    SetSampleRate(rate);
    if (rate < 1) SetState(kSoundFileStateCorrupt);
    // A single file keeps its own channel count, so stereo stays stereo. Several files supply one
    // channel each, so three files make three channels.
    const int channels = files.size() == 1 ? files[0].source.Get()->GetChannels() : static_cast<int>(files.size());
    if (channels < 1 || channels > 32) {
        SetState(kSoundFileStateCorrupt);
        return;
    }
    SetChannels(static_cast<unsigned char>(channels));
}

LDCTSoundSource::~LDCTSoundSource()
{
    for (auto& f : files) {
        // The wave source is let go before its file is unlinked.
        f.source = LSoundSource();
        ::unlink(f.path.c_str());
    }
}

void LDCTSoundSource::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    if (!IsOK() || files.empty()) {
        std::fill(buffer, buffer + frames * GetChannels(), 0.0f);
        return;
    }
    if (files.size() == 1) {
        files[0].source.Get()->Read(buffer, frames);
        return;
    }
    const size_t n = files.size();
    for (size_t c = 0; c < n; ++c) {
        LSoundSourceBase* s = files[c].source.Get();
        const int own = s->GetChannels();
        // A channel file of more channels is read and its first channel kept.
        scratch.resize(static_cast<size_t>(frames) * own);
        s->Read(scratch.data(), frames);
        // Channel c of frame i goes to i * n + c: with two files, frame 5 of the second lands at
        // index 11. If that file is itself stereo, the sample comes from scratch index 10.
        for (long long i = 0; i < frames; ++i) buffer[i * n + c] = scratch[static_cast<size_t>(i) * own];
    }
}

// The first file speaks for all of them, as Read and Seek move every file by the same frames. Its
// length is the end even if others differ.
long long LDCTSoundSource::GetPositionSample() const { return files.empty() ? 0 : files[0].source.Get()->GetPositionSample(); }
long long LDCTSoundSource::GetEndSample() const { return files.empty() ? 0 : files[0].source.Get()->GetEndSample(); }

void LDCTSoundSource::Seek(long long frame)
{
    for (auto& f : files) f.source.Get()->Seek(frame);
}
