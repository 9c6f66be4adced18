/*
 * Moves sound between a file of plain coded samples and float buffers, in pieces of at most
 * kRawFileDataBufferFrames. The source turns its frame position into a byte offset behind the
 * header, fetches bytes there, has ConvertBuffer decode them and pads with silence. The sink codes
 * with ConvertSamplesOutLocal and appends at the file offset. Its header callback runs twice: on
 * opening, to give the data offset, and in Finish, once the frame count is final.
 */
#include <llib/sound/lrawfiledata.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Silence(float* buffer, long long frames, unsigned channels)
{
    if (frames > 0) std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * channels);
}

}  // namespace

// Loops because pread may deliver less than asked or be interrupted by a signal. A result below n
// means end of file or an error; the caller cannot tell which.
size_t LRawFileDataSoundSourceBase::ReadAt(int fd, void* bytes, size_t n, long long offset)
{
    size_t got = 0;
    auto* p = static_cast<unsigned char*>(bytes);
    while (got < n) {
        ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + static_cast<long long>(got)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// ---- source

LRawFileDataSoundSourceBase::LRawFileDataSoundSourceBase(LReadFile& file, int rate, unsigned char channels,
                                                         float maximumAmplitude, unsigned long bytesPerSample,
                                                         unsigned long dataBytes)
    : LSoundSourceBase(rate, channels, maximumAmplitude)
{
    nFile = file.fd;
    // The descriptor changes hands here: the destructor closes it, and file must not.
    file.fd = -1;
    if (nFile < 0) nState = kSoundFileStateCannotOpen;
    // The data is taken to begin at the current file offset, so a header has to be read before
    // construction.
    off_t at = nFile >= 0 ? ::lseek(nFile, 0, SEEK_CUR) : -1;
    nDataOffset = at < 0 ? 0 : static_cast<long long>(at);
    nBytesPerFrame = static_cast<unsigned long long>(bytesPerSample) * nChannels;
    // A frame size of zero would break the divisions by it; 2 stands in and the state reports a
    // corrupt file, unless opening had already failed.
    if (nBytesPerFrame == 0) {
        nBytesPerFrame = 2;
        if (nState == kSoundStateOK) nState = kSoundFileStateCorrupt;
    }
    // -1 marks an unknown length. Otherwise a partial last frame is dropped: 1001 bytes at 4 per
    // frame give 250 frames.
    nEnd = dataBytes > kRawFileDataSizeUnknownAbove ? -1 : static_cast<long long>(dataBytes / nBytesPerFrame);
}

LRawFileDataSoundSourceBase::~LRawFileDataSoundSourceBase()
{
    if (nFile >= 0) ::close(nFile);
}

// With an unknown length the file is measured on each call, so the end moves while the file grows.
// Offset 44, size 1044 and 4 bytes per frame give 250.
long long LRawFileDataSoundSourceBase::GetEndSample() const
{
    if (nBytesPerFrame == 0) return 0;
    if (nEnd >= 0) return nEnd;
    struct stat st{};
    if (nFile < 0 || ::fstat(nFile, &st) != 0) return 0;
    long long bytes = static_cast<long long>(st.st_size) - nDataOffset;
    return bytes <= 0 ? 0 : bytes / static_cast<long long>(nBytesPerFrame);
}

void LRawFileDataSoundSourceBase::Seek(long long frame)
{
    // Kept as asked, even if negative or past the end: ReadPiece turns both into silence. Only the
    // file offset below is limited.
    nPosition = frame;
    if (nFile < 0) return;
    long long offset = nDataOffset;
    if (frame > 0) offset += std::min(frame, GetEndSample()) * static_cast<long long>(nBytesPerFrame);
    if (offset >= 0) ::lseek(nFile, static_cast<off_t>(offset), SEEK_SET);
}

void LRawFileDataSoundSourceBase::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    while (frames > 0) {
        long long piece = std::min(frames, kRawFileDataBufferFrames);
        ReadPiece(buffer, piece);
        buffer += piece * nChannels;
        frames -= piece;
    }
}

// index counts bytes from the start of the data, not frames.
size_t LRawFileDataSoundSourceBase::FetchBytes(void* raw, size_t bytes, unsigned long long index)
{
    return ReadAt(nFile, raw, bytes, nDataOffset + static_cast<long long>(index));
}

// The bytes come from the offset that the position gives, so a short read (a file still growing or
// cut short) never leaves the file offset and the position apart for later reads.
void LRawFileDataSoundSourceBase::ReadPiece(float* buffer, long long n)
{
    // The position advances by the full n whatever the file delivers, so time runs on through
    // silence.
    long long old = nPosition;
    long long now = old + n;
    nPosition = now;
    if (now <= 0) {
        Silence(buffer, n, nChannels);
        return;
    }
    float* out = buffer;
    long long todo = n;
    // From -100, a read of 300 gives 100 silent frames, then 200 frames from frame 0.
    if (old < 0) {
        Silence(out, -old, nChannels);
        out += -old * nChannels;
        todo = now;
        old = 0;
    }
    long long want = todo;
    // With nEnd 1000, 300 frames from 900 ask for only 100. Without a known end all are asked for,
    // and a short read shows where the data stops.
    if (nEnd >= 0 && nEnd < now) want = std::max(0ll, nEnd - old);
    void* raw = Buffer();
    long long delivered = 0;
    if (want > 0 && nFile >= 0 && raw) {
        size_t bytes = static_cast<size_t>(want) * nBytesPerFrame;
        size_t got = FetchBytes(raw, bytes, static_cast<unsigned long long>(old) * nBytesPerFrame);
        // Counting samples instead of frames keeps the whole samples of a frame that was cut
        // short.
        long long samples = static_cast<long long>(got / SampleSize());
        ConvertBuffer(out, samples);
        delivered = samples;  // in samples from here on
    }
    long long total = todo * nChannels;
    if (delivered < total) std::memset(out + delivered, 0, sizeof(float) * static_cast<size_t>(total - delivered));
}

// ---- sink

LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase(const char* path, int rate, unsigned char channels,
                                                     long long startFrame, unsigned long bytesPerSample,
                                                     LRawFileDataHeaderCallback header)
    : LSoundSinkBase(rate, channels, -1), pHeader(header)
{
    nFile = path ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (nFile < 0)
        SetError();
    else
        (void)::flock(nFile, LOCK_SH | LOCK_NB);
    // Called even if opening failed, and before the frame size and count are set, so the callback
    // cannot rely on them here. Without a callback the data starts at 0.
    nDataOffset = pHeader ? static_cast<long long>(pHeader(this, false)) : 0;
    nBytesPerFrame = static_cast<unsigned long long>(bytesPerSample) * nChannels;
    nFramesWritten = 0;
    if (nFile >= 0) {
        long long at = nDataOffset;
        if (startFrame > 0 && nBytesPerFrame > 0) {
            struct stat st{};
            long long size = ::fstat(nFile, &st) == 0 ? static_cast<long long>(st.st_size) : nDataOffset;
            // Continue behind the frames the file really holds, so the final header never counts
            // frames that are not there.
            long long held = std::max(0ll, std::min(startFrame, (size - nDataOffset) / static_cast<long long>(nBytesPerFrame)));
            nFramesWritten = held;
            at = nDataOffset + held * static_cast<long long>(nBytesPerFrame);
        }
        ::lseek(nFile, static_cast<off_t>(at), SEEK_SET);
    }
}

// Derived parts are already gone here; a callback that needs them requires an earlier call to
// Finish.
LRawFileDataSoundSinkBase::~LRawFileDataSoundSinkBase() { Finish(); }

// Works once; later calls return at once. The file is rewound so the callback can write the header
// over the first one, and it must run before the descriptor is closed.
void LRawFileDataSoundSinkBase::Finish()
{
    if (bFinished) return;
    bFinished = true;
    if (nFile >= 0) {
        ::lseek(nFile, 0, SEEK_SET);
        if (pHeader) pHeader(this, true);
        ::close(nFile);
        nFile = -1;
    }
}

// Continues after partial writes and signals. On false, part of the bytes may already be in the
// file.
bool LRawFileDataSoundSinkBase::WriteBytes(const void* bytes, size_t n)
{
    if (nFile < 0) return false;
    auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        ssize_t w = ::write(nFile, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void LRawFileDataSoundSinkBase::Write(const float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    while (frames > 0) {
        long long piece = std::min(frames, kRawFileDataBufferFrames);
        nFramesWritten += piece;
        // Must yield piece * nBytesPerFrame bytes; null puts the sink in the error state.
        const void* coded = ConvertSamplesOutLocal(buffer, piece);
        if (nFile >= 0) {
            if (!coded || !WriteBytes(coded, static_cast<size_t>(piece) * nBytesPerFrame)) SetError();
        }
        buffer += piece * nChannels;
        frames -= piece;
    }
}

void LRawFileDataSoundSinkBase::Seek(long long frame)
{
    // Only going back is possible, and it discards what lies behind the new position. A frame
    // beyond the count is ignored.
    if (frame > nFramesWritten) return;
    nFramesWritten = std::max(frame, 0ll);
    if (nFile < 0) return;
    long long at = nDataOffset + nFramesWritten * static_cast<long long>(nBytesPerFrame);
    ::lseek(nFile, static_cast<off_t>(at), SEEK_SET);
    // Removes the old tail, which would otherwise remain behind a shorter new ending. ftruncate
    // leaves the file offset alone, so the lseek is needed as well.
    if (::ftruncate(nFile, static_cast<off_t>(at)) != 0) SetError();
}
