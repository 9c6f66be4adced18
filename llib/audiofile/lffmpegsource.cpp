// FFmpeg loader and media source (see the header for what they do and why).
#include <llib/audiofile/lffmpegsource.h>

#include <llib/audiofile/lswffile.h>
#include <llib/core/llog.h>
#include <llib/core/lprocess.h>
#include <llib/sound/lwavefile.h>
#include <platform/avfile.h>

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <platform/avnames.h>

// The headers compiled in and the libraries loaded are of one generation.
static_assert(LIBAVUTIL_VERSION_MAJOR == QUELOR_AVUTIL_MAJOR && LIBSWRESAMPLE_VERSION_MAJOR == QUELOR_SWRESAMPLE_MAJOR &&
                  LIBAVCODEC_VERSION_MAJOR == QUELOR_AVCODEC_MAJOR && LIBAVFORMAT_VERSION_MAJOR == QUELOR_AVFORMAT_MAJOR,
              "the FFmpeg headers and the libraries pkg-config found differ in their major versions");

// ---------------------------------------------------------------------------------------------------
// The loader

namespace {

// The sonames of the generation this program is built for (the libraries the build found), in
// loading order (each library is loaded after the ones it depends on). Another major version is
// never tried: its structures differ from the headers compiled in.
const char* const kLibraries[4] = {QUELOR_AVUTIL_SONAME, QUELOR_SWRESAMPLE_SONAME, QUELOR_AVCODEC_SONAME,
                                   QUELOR_AVFORMAT_SONAME};
enum { kAvutil, kSwresample, kAvcodec, kAvformat };

}  // namespace

// One slot per entry point, typed from the FFmpeg headers so that a call through a slot is checked
// by the compiler; null until bound.
struct LFFMPEGManager::Functions {
#define LFF_SLOT(name) decltype(&::name) name = nullptr;
    // libavutil
    LFF_SLOT(av_frame_alloc) LFF_SLOT(av_frame_free) LFF_SLOT(av_frame_unref) LFF_SLOT(av_rescale_q)
    LFF_SLOT(av_rescale_q_rnd) LFF_SLOT(av_channel_layout_default) LFF_SLOT(av_channel_layout_copy)
    LFF_SLOT(av_channel_layout_uninit) LFF_SLOT(av_channel_layout_compare)
    // libswresample
    LFF_SLOT(swr_alloc_set_opts2) LFF_SLOT(swr_init) LFF_SLOT(swr_convert) LFF_SLOT(swr_free)
    // libavcodec
    LFF_SLOT(avcodec_find_decoder) LFF_SLOT(avcodec_alloc_context3) LFF_SLOT(avcodec_free_context)
    LFF_SLOT(avcodec_parameters_to_context) LFF_SLOT(avcodec_open2) LFF_SLOT(avcodec_send_packet)
    LFF_SLOT(avcodec_receive_frame) LFF_SLOT(avcodec_flush_buffers) LFF_SLOT(av_packet_alloc)
    LFF_SLOT(av_packet_free) LFF_SLOT(av_packet_unref)
    // libavformat
    LFF_SLOT(avformat_open_input) LFF_SLOT(avformat_find_stream_info) LFF_SLOT(av_find_best_stream)
    LFF_SLOT(av_read_frame) LFF_SLOT(av_seek_frame) LFF_SLOT(avformat_close_input)
#undef LFF_SLOT
};

LFFMPEGManager::LFFMPEGManager() : pFunctions(new Functions) {}

LFFMPEGManager* LFFMPEGManager::Get()
{
    // Never destroyed: FFmpeg's libraries stay loaded for the life of the process.
    static LFFMPEGManager* instance = [] {
        auto* m = new LFFMPEGManager;
        m->Load();
        return m;
    }();
    return instance;
}

void LFFMPEGManager::Load()
{
    for (int i = 0; i < 4; ++i) {
        hLibraries[i] = dlopen(kLibraries[i], RTLD_LAZY | RTLD_LOCAL);
        if (!hLibraries[i]) {
            // A library missing: FFmpeg stays unavailable, and the log says which and why.
            const char* why = dlerror();
            LOGF("FFmpeg: %s cannot be loaded (%s); formats read through FFmpeg are unavailable (packages: %s)",
                 kLibraries[i], why ? why : "not found", QUELOR_FFMPEG_PACKAGES);
            return;
        }
        struct link_map* map = nullptr;
        if (dlinfo(hLibraries[i], RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) sLoadedFrom[i] = map->l_name;
    }
    LOGF("FFmpeg: loaded %s", LoadedLibraries().c_str());
    bool all = true;
    Functions& f = *pFunctions;
    auto bind = [&](auto& slot, int library, const char* name) {
        void* p = dlsym(hLibraries[library], name);
        all = all && p;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
#define LFF_BIND(library, name) bind(f.name, library, #name)
    LFF_BIND(kAvutil, av_frame_alloc); LFF_BIND(kAvutil, av_frame_free); LFF_BIND(kAvutil, av_frame_unref);
    LFF_BIND(kAvutil, av_rescale_q); LFF_BIND(kAvutil, av_rescale_q_rnd);
    LFF_BIND(kAvutil, av_channel_layout_default); LFF_BIND(kAvutil, av_channel_layout_copy);
    LFF_BIND(kAvutil, av_channel_layout_uninit); LFF_BIND(kAvutil, av_channel_layout_compare);
    LFF_BIND(kSwresample, swr_alloc_set_opts2); LFF_BIND(kSwresample, swr_init);
    LFF_BIND(kSwresample, swr_convert); LFF_BIND(kSwresample, swr_free);
    LFF_BIND(kAvcodec, avcodec_find_decoder); LFF_BIND(kAvcodec, avcodec_alloc_context3);
    LFF_BIND(kAvcodec, avcodec_free_context); LFF_BIND(kAvcodec, avcodec_parameters_to_context);
    LFF_BIND(kAvcodec, avcodec_open2); LFF_BIND(kAvcodec, avcodec_send_packet);
    LFF_BIND(kAvcodec, avcodec_receive_frame); LFF_BIND(kAvcodec, avcodec_flush_buffers);
    LFF_BIND(kAvcodec, av_packet_alloc); LFF_BIND(kAvcodec, av_packet_free); LFF_BIND(kAvcodec, av_packet_unref);
    LFF_BIND(kAvformat, avformat_open_input); LFF_BIND(kAvformat, avformat_find_stream_info);
    LFF_BIND(kAvformat, av_find_best_stream); LFF_BIND(kAvformat, av_read_frame);
    LFF_BIND(kAvformat, av_seek_frame); LFF_BIND(kAvformat, avformat_close_input);
#undef LFF_BIND
    bAvailable = all;
}

std::string LFFMPEGManager::LoadedLibraries() const
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (!hLibraries[i]) break;
        if (!text.empty()) text += ", ";
        text += kLibraries[i];
        if (!sLoadedFrom[i].empty()) text += " (" + sLoadedFrom[i] + ")";
    }
    return text;
}

void* LFFMPEGManager::Symbol(const char* name) const
{
    for (void* library : hLibraries) {
        if (!library) continue;
        if (void* p = dlsym(library, name)) return p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The media object

namespace {

// Decoding runs at most this far ahead of the reader (seconds ÷ 2).
constexpr int kAheadDivisor = 2;
// A gap in the time stamps larger than this is filled with silence when it is reached.
constexpr long long kGapMs = 61;
// Jumps larger than this are taken as broken time stamps and absorbed.
constexpr long long kJumpMs = 10000;
// Leading silence is bounded: a first time stamp further than this after the start gives this much.
constexpr long long kMaxLeadingSeconds = 60;
// Empty reads in a row (the demuxer asking again) before the turn gives up.
constexpr int kMaxEmptyTurns = 100;

void SleepMilliseconds(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

struct LFFMPEGSourceManager::State {
    const LFFMPEGManager::Functions* f = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was made for.
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    int stream = -1;
    int rate = 0;
    int channels = 0;
    bool swf = false;  // a Flash movie: its time stamps do not allow seeking
    AVRational timeBase{1, 1};
    // Minus the container's start time, in the stream's time base (0 when the container has none).
    long long startShift = 0;

    // Decoded samples not yet read (interleaved float), from `head` on.
    std::vector<float> ring;
    size_t head = 0;
    std::vector<float> converted;

    long long startFrame = 0;        // the frame the reading starts at (0, or the last seek's target)
    long long framesDelivered = 0;   // frame index of the next Read
    long long leadingSkip = 0;       // samples still to drop from the decoded audio
    long long callerSkip = 0;        // the part of it the caller set, until the first packet is seen
    bool firstPacketSeen = false;
    // The stream's length in frames when the file states it exactly (-1 when not): the decoder's
    // whole last frame runs past it. `produced` counts the samples handed on since the start frame.
    long long lengthFrames = -1;
    long long produced = 0;
    // Where the stream's first packet lies on the time line, in frames (AV_NOPTS_VALUE when not
    // known, and after a seek).
    long long firstPacketAt = AV_NOPTS_VALUE;
    long long pendingSilence = 0;    // zeros still to insert, in samples
    bool aligned = false;            // the first frame since open or seek has been placed
    long long expectedFrame = 0;     // where the next decoded frame should start, in frames
    bool endOfFile = false;
    bool drained = false;
    bool finished = false;
    std::recursive_mutex lock;

    size_t RingSamples() const { return ring.size() - head; }

    ~State()
    {
        if (!f) return;
        if (resampler) f->swr_free(&resampler);
        f->av_channel_layout_uninit(&resamplerLayout);
        if (frame) f->av_frame_free(&frame);
        if (packet) f->av_packet_free(&packet);
        if (decoder) f->avcodec_free_context(&decoder);
        if (format) f->avformat_close_input(&format);
    }

    void Append(const float* samples, long long count)
    {
        long long drop = std::min(leadingSkip, count);
        leadingSkip -= drop;
        samples += drop;
        count -= drop;
        if (lengthFrames >= 0) count = std::min(count, std::max(0LL, lengthFrames * channels - produced));
        if (count <= 0) return;
        produced += count;
        if (head > 0 && head >= ring.size() / 2) {  // reuse the consumed front
            ring.erase(ring.begin(), ring.begin() + static_cast<long>(head));
            head = 0;
        }
        ring.insert(ring.end(), samples, samples + count);
    }

    // Places a decoded frame on the time line: leading silence or skipping for the first frame,
    // silence for a later gap.
    void Place(const AVFrame* fr)
    {
        long long ts = fr->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = fr->pts;
        if (ts == AV_NOPTS_VALUE || rate <= 0) {
            aligned = true;
            expectedFrame += fr->nb_samples;
            return;
        }
        long long at = f->av_rescale_q(ts + startShift, timeBase, AVRational{1, rate});
        if (!aligned) {
            long long d = at, c = startFrame;
            // The stream starts where its first packet does: a decoder's first output comes later
            // when it takes packets to prime itself (Vorbis) or skips the codec's delay (Opus), and
            // that lateness is not a pause in the audio.
            if (firstPacketAt != AV_NOPTS_VALUE && d > c) d = std::max(c, std::min(d, firstPacketAt));
            if (d > c) {
                const long long silence = std::min(d - c, kMaxLeadingSeconds * rate) * channels;
                pendingSilence += silence;
                produced += silence;
            } else if (d < c) {
                leadingSkip += (c - d) * channels;
            }
            aligned = true;
        } else {
            long long gap = at - expectedFrame;
            if (gap * 1000 > kGapMs * rate && gap * 1000 < kJumpMs * rate) {
                pendingSilence += gap * channels;
                produced += gap * channels;
            }
        }
        expectedFrame = at + fr->nb_samples;
    }

    // Converts the frame to interleaved float through the resampler (made once per format and
    // layout) and appends it; false when it cannot be converted.
    bool Convert(const AVFrame* fr)
    {
        if (fr->ch_layout.nb_channels != channels || fr->nb_samples <= 0) return false;
        AVChannelLayout layout{};
        if (fr->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            f->av_channel_layout_default(&layout, channels);
        } else if (f->av_channel_layout_copy(&layout, &fr->ch_layout) < 0) {
            return false;
        }
        if (!resampler || resamplerFormat != fr->format ||
            f->av_channel_layout_compare(&resamplerLayout, &layout) != 0) {
            if (resampler) f->swr_free(&resampler);
            f->av_channel_layout_uninit(&resamplerLayout);
            resamplerFormat = -1;
            if (f->swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                       static_cast<AVSampleFormat>(fr->format), rate, 0, nullptr) < 0 ||
                f->swr_init(resampler) < 0) {
                if (resampler) f->swr_free(&resampler);
                f->av_channel_layout_uninit(&layout);
                return false;
            }
            resamplerFormat = fr->format;
            f->av_channel_layout_copy(&resamplerLayout, &layout);
        }
        f->av_channel_layout_uninit(&layout);
        converted.resize(static_cast<size_t>(fr->nb_samples) * channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
        int n = f->swr_convert(resampler, &out, fr->nb_samples, const_cast<const uint8_t**>(fr->extended_data),
                               fr->nb_samples);
        if (n <= 0) return false;
        Place(fr);
        Append(converted.data(), static_cast<long long>(n) * channels);
        return true;
    }

    // Takes every frame the decoder has ready; true when at least one came out.
    bool Receive()
    {
        bool any = false;
        while (f->avcodec_receive_frame(decoder, frame) >= 0) {
            Convert(frame);
            f->av_frame_unref(frame);
            any = true;
        }
        return any;
    }

    // One step of decoding: a packet read and decoded, or the decoder drained at the end.
    // False when nothing more will come.
    bool Step()
    {
        if (endOfFile) {
            if (drained) return false;
            drained = true;
            f->avcodec_send_packet(decoder, nullptr);
            return Receive();
        }
        int r = f->av_read_frame(format, packet);
        if (r == AVERROR(EAGAIN)) {  // the demuxer has nothing yet: ask again shortly
            SleepMilliseconds(10);
            return true;
        }
        if (r < 0) {
            endOfFile = true;
            return true;
        }
        if (packet->stream_index == stream && !firstPacketSeen) {
            firstPacketSeen = true;
            // A container that places its stream's start itself (an edit list, a gapless tag) says
            // so on the first packet: its decoder output already begins at the first sample, and
            // the caller's skip would cut real audio.
            bool trimmed = packet->pts != AV_NOPTS_VALUE && packet->pts < 0;
            for (int i = 0; i < packet->side_data_elems; ++i)
                trimmed = trimmed || packet->side_data[i].type == AV_PKT_DATA_SKIP_SAMPLES;
            if (trimmed) leadingSkip = std::max(0LL, leadingSkip - callerSkip);
            callerSkip = 0;
            if (packet->pts != AV_NOPTS_VALUE && rate > 0)
                firstPacketAt = f->av_rescale_q(packet->pts + startShift, timeBase, AVRational{1, rate});
        }
        if (packet->stream_index == stream && packet->size > 0) {
            // A packet the decoder refuses (corrupt data) is skipped; the stream goes on.
            if (f->avcodec_send_packet(decoder, packet) == AVERROR(EAGAIN)) {
                Receive();
                f->avcodec_send_packet(decoder, packet);
            }
            Receive();
        }
        f->av_packet_unref(packet);
        return true;
    }
};

LFFMPEGSourceManager::LFFMPEGSourceManager() : p(new State) {}
LFFMPEGSourceManager::~LFFMPEGSourceManager() = default;

bool LFFMPEGSourceManager::IsFileSupported(const char* path)
{
    if (!path || !*path) return false;
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash + 1 : path, '.');
    if (!dot) return true;
    if (strcasecmp(dot, ".wpp") == 0 || strcasecmp(dot, ".jp2") == 0 || strcasecmp(dot, ".tif") == 0) return false;
    if (strcasecmp(dot, ".avi") == 0) {
        // Screen recordings in the TechSmith codec are refused.
        LAviFormat avi;
        LGetAviFormat(avi, path);
        return std::memcmp(avi.handler, "TSCC", 4) != 0;
    }
    if (strcasecmp(dot, ".ram") == 0) {
        // A RealMedia metafile of plain text names other files; only real media is read.
        FILE* file = fopen(path, "rb");
        if (!file) return false;
        unsigned char head[4];
        bool ok = fread(head, 1, 4, file) == 4 && head[0] == '.' && (head[1] == 'r' || head[1] == 'R');
        fclose(file);
        return ok;
    }
    return true;
}

bool LFFMPEGSourceManager::Open(const char* path)
{
    State& s = *p;
    if (s.format || !IsFileSupported(path)) return false;
    LFFMPEGManager* m = LFFMPEGManager::Get();
    if (!m->IsAvailable()) return false;
    s.f = &m->F();
    if (s.f->avformat_open_input(&s.format, path, nullptr, nullptr) < 0) {
        s.format = nullptr;
        return false;
    }
    if (s.f->avformat_find_stream_info(s.format, nullptr) < 0) {
        s.f->avformat_close_input(&s.format);
        return false;
    }
    const char* name = s.format->iformat ? s.format->iformat->name : nullptr;
    if (name && strcasecmp(name, "swf") == 0 && !PrepareSwf(path)) {
        s.f->avformat_close_input(&s.format);
        return false;
    }
    return true;
}

bool LFFMPEGSourceManager::PrepareSwf(const char* path)
{
    State& s = *p;
    // Only an uncompressed movie whose tags all read, and only with a video stream.
    LSWFFile movie;
    if (!movie.Read(path)) return false;
    const int video = s.f->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return false;
    s.swf = true;
    // The demuxer does not know the movie's length: the header's frame count at its frame rate
    // (8.8 fixed point, its low byte read as 255ths; 25 a second when it is 0).
    const unsigned rate = movie.header.nFrameRate;
    const unsigned long long per255 = rate ? (rate >> 8) * 255ull + (rate & 0xFF) : 25 * 255ull;
    s.format->duration = static_cast<int64_t>(movie.header.nFrameCount * 1000000ull * 255 / per255);
    AVStream* stream = s.format->streams[video];
    stream->duration = movie.header.nFrameCount;
    stream->nb_frames = 1;
    // One key-frame index entry at the start, when the demuxer gave none (and the library has the
    // entry points; without them the stream keeps no entries).
    using CountFunction = int (*)(AVStream*);
    using AddFunction = int (*)(AVStream*, int64_t, int64_t, int, int, int);
    LFFMPEGManager* m = LFFMPEGManager::Get();
    auto count = reinterpret_cast<CountFunction>(m->Symbol("avformat_index_get_entries_count"));
    auto add = reinterpret_cast<AddFunction>(m->Symbol("av_add_index_entry"));
    if (count && add && count(stream) == 0) add(stream, 0, 0, 0, 0, AVINDEX_KEYFRAME);
    return true;
}

long long LFFMPEGSourceManager::GetDurationMicroseconds() const
{
    return p->format && p->format->duration != AV_NOPTS_VALUE ? p->format->duration : -1;
}

int LFFMPEGSourceManager::GetSoundStreamIndex(int stream, bool qualifying) const
{
    const State& s = *p;
    if (!s.format) return -1;
    if (stream == -1) {
        int video = s.f->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int r = s.f->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, video < 0 ? -1 : video, nullptr, 0);
        return r < 0 ? -1 : r;
    }
    std::vector<int> audio, qualified;
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVCodecParameters* par = s.format->streams[i]->codecpar;
        if (!par || par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        audio.push_back(static_cast<int>(i));
        if (!qualifying || (par->bit_rate != 0 && par->ch_layout.nb_channels != 0 && par->sample_rate != 0))
            qualified.push_back(static_cast<int>(i));
    }
    for (int i : qualified)
        if (s.format->streams[i]->id == stream) return i;
    if (stream >= 0 && stream < static_cast<int>(qualified.size())) return qualified[static_cast<size_t>(stream)];
    if (!qualified.empty()) return qualified[0];
    if (!audio.empty()) return audio[0];
    return -1;
}

bool LFFMPEGSourceManager::OpenDecoder(int stream, bool qualifying)
{
    State& s = *p;
    if (s.decoder) return true;
    int index = GetSoundStreamIndex(stream, qualifying);
    if (index < 0) return false;
    const AVStream* st = s.format->streams[index];
    const AVCodec* codec = s.f->avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return false;
    AVCodecContext* c = s.f->avcodec_alloc_context3(codec);
    if (!c) return false;
    c->pkt_timebase = st->time_base;
    if (s.f->avcodec_parameters_to_context(c, st->codecpar) < 0 || s.f->avcodec_open2(c, codec, nullptr) < 0) {
        s.f->avcodec_free_context(&c);
        return false;
    }
    s.decoder = c;
    s.stream = index;
    return true;
}

namespace {

// The sound source handed out: reads the media object from a seek base on.
class LFFMPEGSoundSourceBase : public LSoundSourceBase {
public:
    LFFMPEGSoundSourceBase(std::shared_ptr<LFFMPEGSourceManager> media, int rate, int channels)
        : LSoundSourceBase(rate, static_cast<unsigned char>(channels), 1.0f), pMedia(std::move(media))
    {
    }
    void Read(float* buffer, long long frames) override
    {
        pMedia->Read(buffer, frames);
        nFramesRead += frames;
    }
    long long GetPositionSample() const override { return nSeekBase + nFramesRead; }
    // Provisional while streaming: what is decoded so far (about half a second ahead).
    long long GetEndSample() const override
    {
        int channels = pMedia->GetChannels();
        if (channels <= 0) return GetPositionSample();
        return GetPositionSample() + pMedia->GetSamplesAvailable(0) / channels;
    }
    void Seek(long long frame) override
    {
        nSeekBase = frame;
        nFramesRead = 0;
        if (nSampleRate > 0) pMedia->Seek(frame * 1000 / nSampleRate);
    }
    bool IsStreaming() const override { return pMedia->IsStreaming(); }

private:
    std::shared_ptr<LFFMPEGSourceManager> pMedia;
    long long nSeekBase = 0;
    long long nFramesRead = 0;
};

}  // namespace

LSoundSource LFFMPEGSourceManager::GetSoundSource(const std::shared_ptr<LFFMPEGSourceManager>& self, int stream,
                                                  bool qualifying)
{
    if (!self || !self->p->format) return LSoundSource();
    State& s = *self->p;
    if (!self->OpenDecoder(stream, qualifying)) return LSoundSource();
    s.rate = s.decoder->sample_rate;
    s.channels = s.decoder->ch_layout.nb_channels;
    if (s.rate <= 0 || s.channels <= 0 || s.channels > 255) return LSoundSource();
    s.packet = s.f->av_packet_alloc();
    s.frame = s.f->av_frame_alloc();
    if (!s.packet || !s.frame) return LSoundSource();
    const AVStream* st = s.format->streams[s.stream];
    s.timeBase = st->time_base;
    if (s.format->start_time != AV_NOPTS_VALUE)
        s.startShift = -s.f->av_rescale_q(s.format->start_time, AV_TIME_BASE_Q, s.timeBase);
    // Musepack states its length exactly in its stream header; the demuxer keeps only whole frames.
    if (s.decoder->codec_id == AV_CODEC_ID_MUSEPACK8 && s.format->url) s.lengthFrames = pav::MusepackSampleCount(s.format->url);
    return LSoundSource(new LFFMPEGSoundSourceBase(self, s.rate, s.channels));
}

long long LFFMPEGSourceManager::GetSamplesAvailable(long long frames)
{
    State& s = *p;
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.format || !s.decoder || s.channels <= 0) return 0;
    long long target = static_cast<long long>(s.rate) * s.channels / kAheadDivisor;
    if (frames >= 1) target = std::min(target, frames * s.channels);
    int emptyTurns = 0;
    while (!s.finished) {
        long long available = static_cast<long long>(s.RingSamples()) + std::max(0LL, s.pendingSilence);
        if (available >= target) break;
        size_t before = s.RingSamples();
        long long silence = s.pendingSilence;
        if (!s.Step()) {
            s.finished = true;
            break;
        }
        if (s.RingSamples() == before && s.pendingSilence == silence && ++emptyTurns >= kMaxEmptyTurns) break;
    }
    return static_cast<long long>(s.RingSamples()) + std::max(0LL, s.pendingSilence);
}

void LFFMPEGSourceManager::Read(float* buffer, long long frames)
{
    State& s = *p;
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (frames <= 0) return;
    if (!s.format || !s.decoder || s.channels <= 0) {
        std::fill(buffer, buffer + frames * std::max(1, s.channels), 0.0f);
        return;
    }
    GetSamplesAvailable(frames);
    s.framesDelivered += frames;
    long long wanted = frames * s.channels;
    long long silence = std::min(std::max(0LL, s.pendingSilence), wanted);
    std::fill(buffer, buffer + silence, 0.0f);
    s.pendingSilence -= silence;
    buffer += silence;
    wanted -= silence;
    long long take = std::min(static_cast<long long>(s.RingSamples()), wanted);
    std::copy(s.ring.begin() + static_cast<long>(s.head), s.ring.begin() + static_cast<long>(s.head + take), buffer);
    s.head += static_cast<size_t>(take);
    if (s.head == s.ring.size()) {
        s.ring.clear();
        s.head = 0;
    }
    std::fill(buffer + take, buffer + wanted, 0.0f);
}

bool LFFMPEGSourceManager::Seek(long long milliseconds)
{
    State& s = *p;
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.format || s.stream < 0 || !s.decoder || s.swf) return false;
    if (milliseconds < 0) milliseconds = 0;
    // The target in the stream's own time line, which begins at the container's start time.
    long long target = s.f->av_rescale_q(milliseconds, AVRational{1, 1000}, s.timeBase) - s.startShift;
    // Backwards to a point at or before the target: the frames before it are skipped exactly.
    if (s.f->av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    s.f->avcodec_flush_buffers(s.decoder);
    s.ring.clear();
    s.head = 0;
    s.startFrame = milliseconds * s.rate / 1000;
    s.framesDelivered = s.startFrame;
    s.expectedFrame = s.startFrame;
    s.leadingSkip = 0;
    s.callerSkip = 0;
    s.firstPacketSeen = true;
    s.firstPacketAt = AV_NOPTS_VALUE;
    s.produced = s.startFrame * s.channels;
    s.pendingSilence = 0;
    s.aligned = false;
    s.endOfFile = s.drained = s.finished = false;
    return true;
}

bool LFFMPEGSourceManager::IsStreaming() const { return p->format && p->decoder && !p->finished; }
int LFFMPEGSourceManager::GetSampleRate() const { return p->rate; }
int LFFMPEGSourceManager::GetChannels() const { return p->channels; }

void LFFMPEGSourceManager::SetLeadingSkip(long long samples)
{
    std::lock_guard<std::recursive_mutex> hold(p->lock);
    p->leadingSkip = std::max(0LL, samples);
    p->callerSkip = p->firstPacketSeen ? 0 : p->leadingSkip;
}

long long LFFMPEGSourceManager::GetCodecDelay() const
{
    const State& s = *p;
    if (!s.decoder) return 0;
    // FFmpeg's MP3 decoder hands out the decoder's delay (529) and a LAME encoder's (576) as audio.
    if (s.decoder->codec_id == AV_CODEC_ID_MP3) return 1105LL * s.decoder->ch_layout.nb_channels;
    // FFmpeg's Musepack SV8 decoder hands out its synthesis filter's delay (481) before the first
    // sample.
    if (s.decoder->codec_id == AV_CODEC_ID_MUSEPACK8) return 481LL * s.decoder->ch_layout.nb_channels;
    return 0;
}

LSoundSource LFFMPEGOpenSoundSource(const char* path, int stream)
{
    auto media = std::make_shared<LFFMPEGSourceManager>();
    if (!media->Open(path)) return LSoundSource();
    LSoundSource source = LFFMPEGSourceManager::GetSoundSource(media, stream, false);
    if (source.IsOK()) media->SetLeadingSkip(media->GetCodecDelay());
    return source;
}

int LFFMPEGDecodeToFloatWav(LProcessInterface& work, const char* input, const char* output, int stream)
{
    // Failures are not worded here: the dispatcher that runs this step words the whole open's
    // failure once (its decoder-failed text names the file and the folder).
    LSoundSource s = LFFMPEGOpenSoundSource(input, stream);
    if (!s.IsOK()) return LProcessResultFailed;
    int channels = s->GetChannels();
    LSoundSink sink = LWaveFile::OpenSinkFloat(output, s->GetSampleRate(), static_cast<unsigned char>(channels), 0);
    if (sink.IsError()) return LProcessResultFailed;
    constexpr long long kBlock = 8192;
    std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(channels));
    for (;;) {
        if (work.IsToStop()) return LProcessResultStopped;
        // The end is known only as far as has been decoded; it grows until the stream is finished.
        long long available = s->GetEndSample() - s->GetPositionSample();
        if (available <= 0) {
            if (!s->IsStreaming()) break;
            continue;  // the demuxer had nothing yet
        }
        long long frames = std::min(kBlock, available);
        s->Read(block.data(), frames);
        sink->Write(block.data(), frames);
        if (sink.IsError()) {
            work.SetError("The decoded sound cannot be written.");
            return LProcessResultFailed;
        }
    }
    return LProcessResultDone;
}
