#include <platform/avfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pav {

// ---------------------------------------------------------------------------------------------------
// Reading

struct Reader {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int64_t position = 0;                 // frame index of the first pending frame
    std::vector<std::vector<float>> pending;
    size_t pendingAt = 0;                 // frames of `pending` already handed out
    bool flushed = false;                 // the decoder was told the input ended
    bool ended = false;                   // nothing more comes out
    // The codec's delay: frames the decoder hands out before the first input sample (MP3: the
    // decoder's 529 and LAME's 576), dropped unless the container places the start itself.
    int64_t codecDelay = 0;
    int64_t skip = 0;                     // frames still to drop from the decoded start
    bool firstPacketSeen = false;
    // The last frame when the file states its length exactly (Musepack: the decoder's last frame
    // is whole); -1 when the decoder's end is the end.
    int64_t limit = -1;
};

namespace {

// FFmpeg's notes on ordinary files go nowhere; only its errors reach standard error.
void QuietLog()
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}

size_t Pending(const Reader* r) { return r->pending.empty() ? 0 : r->pending[0].size() - r->pendingAt; }

// Converts one decoded frame and appends it to the pending samples; false on failure.
bool Append(Reader* r, const AVFrame* f)
{
    if (f->nb_samples <= 0) return true;
    int outCount = swr_get_out_samples(r->swr, f->nb_samples);
    if (outCount < 0) return false;
    std::vector<float*> planes(size_t(r->channels));
    size_t base = r->pending[0].size();
    for (int c = 0; c < r->channels; ++c) {
        r->pending[size_t(c)].resize(base + size_t(outCount));
        planes[size_t(c)] = r->pending[size_t(c)].data() + base;
    }
    int got = swr_convert(r->swr, reinterpret_cast<uint8_t**>(planes.data()), outCount,
                          const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return false;
    const int64_t drop = std::min<int64_t>(r->skip, got);
    r->skip -= drop;
    for (auto& p : r->pending) {
        p.erase(p.begin() + long(base), p.begin() + long(base) + long(drop));
        p.resize(base + size_t(got - drop));
    }
    return true;
}

// Decodes until more samples are pending or the end came; false on a decoding error.
bool DecodeMore(Reader* r)
{
    // Drop what was handed out.
    if (r->pendingAt > 0) {
        for (auto& p : r->pending) p.erase(p.begin(), p.begin() + long(r->pendingAt));
        r->pendingAt = 0;
    }
    size_t before = Pending(r);
    while (!r->ended && Pending(r) == before) {
        int rc = avcodec_receive_frame(r->codec, r->frame);
        if (rc == 0) {
            bool ok = Append(r, r->frame);
            av_frame_unref(r->frame);
            if (!ok) return false;
            continue;
        }
        if (rc == AVERROR_EOF) {
            r->ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) return false;
        if (r->flushed) {
            r->ended = true;
            break;
        }
        rc = av_read_frame(r->format, r->packet);
        if (rc < 0) {
            avcodec_send_packet(r->codec, nullptr);
            r->flushed = true;
            continue;
        }
        if (r->packet->stream_index == r->stream && !r->firstPacketSeen) {
            r->firstPacketSeen = true;
            // A container that places the stream's start itself (an edit list, a gapless tag) says
            // so on the first packet; its decoder output already starts with the first sample.
            bool trimmed = r->packet->pts != AV_NOPTS_VALUE && r->packet->pts < 0;
            for (int i = 0; i < r->packet->side_data_elems; ++i)
                trimmed = trimmed || r->packet->side_data[i].type == AV_PKT_DATA_SKIP_SAMPLES;
            if (trimmed) r->skip = 0;
        }
        if (r->packet->stream_index == r->stream) {
            int sent = avcodec_send_packet(r->codec, r->packet);
            // A damaged packet is skipped; the decoder goes on with the next one.
            (void)sent;
        }
        av_packet_unref(r->packet);
    }
    return true;
}

}  // namespace

namespace {

// A reader at the file's start, its length not yet known.
Reader* OpenAtStart(const char* path, int& error)
{
    QuietLog();
    error = kErrorOpen;
    auto* r = new Reader;
    if (avformat_open_input(&r->format, path, nullptr, nullptr) != 0 || avformat_find_stream_info(r->format, nullptr) < 0) {
        CloseReader(r);
        return nullptr;
    }
    error = kErrorFormat;
    const AVCodec* decoder = nullptr;
    r->stream = av_find_best_stream(r->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r->stream < 0 || !decoder) {
        CloseReader(r);
        return nullptr;
    }
    AVStream* st = r->format->streams[r->stream];
    r->codec = avcodec_alloc_context3(decoder);
    if (!r->codec || avcodec_parameters_to_context(r->codec, st->codecpar) < 0 ||
        avcodec_open2(r->codec, decoder, nullptr) < 0) {
        CloseReader(r);
        return nullptr;
    }
    r->rate = r->codec->sample_rate;
    r->channels = r->codec->ch_layout.nb_channels;
    if (r->rate <= 0 || r->channels <= 0 || r->channels > 255) {
        CloseReader(r);
        return nullptr;
    }

    error = kErrorConvert;
    AVChannelLayout layout;
    if (r->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, r->channels);
    else
        av_channel_layout_copy(&layout, &r->codec->ch_layout);
    int rc = swr_alloc_set_opts2(&r->swr, &layout, AV_SAMPLE_FMT_FLTP, r->rate, &layout, r->codec->sample_fmt,
                                 r->rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    r->packet = av_packet_alloc();
    r->frame = av_frame_alloc();
    if (rc < 0 || !r->swr || swr_init(r->swr) < 0 || !r->packet || !r->frame) {
        CloseReader(r);
        return nullptr;
    }
    r->pending.assign(size_t(r->channels), {});
    if (r->codec->codec_id == AV_CODEC_ID_MP3) r->codecDelay = r->skip = 1105;
    // Musepack SV8: the synthesis filter's delay, and the length its stream header states.
    if (r->codec->codec_id == AV_CODEC_ID_MUSEPACK8) {
        r->codecDelay = r->skip = 481;
        r->limit = MusepackSampleCount(path);
    }
    error = 0;
    return r;
}

}  // namespace

Reader* OpenReader(const char* path, int& error)
{
    // The length is counted by decoding: a container's stated length is rounded to its time base
    // (Matroska: milliseconds), estimated from the bit rate, counts whole packets or the codec's
    // skipped samples, or is not there at all; the decoder's end is the end. Reading then starts
    // on the file opened afresh, since a demuxer sought back to the start may not say again what
    // its first packet said (the priming an edit list skips).
    Reader* counter = OpenAtStart(path, error);
    if (!counter) return nullptr;
    {
        std::vector<std::vector<float>> scratch(size_t(counter->channels), std::vector<float>(4096));
        std::vector<float*> planes;
        for (auto& s : scratch) planes.push_back(s.data());
        while (ReadPlanar(counter, planes.data(), 4096) > 0) {
        }
    }
    const int64_t frames = counter->position;
    CloseReader(counter);
    Reader* r = OpenAtStart(path, error);
    if (r) r->frames = frames;
    return r;
}

int ReaderRate(const Reader* r) { return r->rate; }
int ReaderChannels(const Reader* r) { return r->channels; }
int64_t ReaderFrames(const Reader* r) { return r->frames; }

long ReadPlanar(Reader* r, float* const* channels, long frames)
{
    if (r->limit >= 0) frames = long(std::max<int64_t>(0, std::min<int64_t>(frames, r->limit - r->position)));
    long done = 0;
    while (done < frames) {
        size_t have = Pending(r);
        if (have == 0) {
            if (r->ended) break;
            if (!DecodeMore(r)) return done > 0 ? done : -1;
            continue;
        }
        size_t n = std::min(have, size_t(frames - done));
        for (int c = 0; c < r->channels; ++c)
            memcpy(channels[c] + done, r->pending[size_t(c)].data() + r->pendingAt, n * sizeof(float));
        r->pendingAt += n;
        r->position += long(n);
        done += long(n);
    }
    return done;
}

bool SeekReader(Reader* r, int64_t frame)
{
    if (frame < 0) frame = 0;
    if (r->frames > 0 && frame > r->frames) frame = r->frames;
    if (frame < r->position) {
        // Back to the start and decode forward: exact for every coding, whatever its packets.
        AVStream* st = r->format->streams[r->stream];
        int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        if (av_seek_frame(r->format, r->stream, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(r->format, -1, INT64_MIN, 0, 0, 0) < 0)
            return false;
        // A fresh decoder: a flush leaves the inner state of decoders that carry one from packet
        // to packet (speech codecs such as AMR), which would then decode the start differently.
        AVCodecContext* fresh = avcodec_alloc_context3(r->codec->codec);
        if (fresh && avcodec_parameters_to_context(fresh, st->codecpar) >= 0 &&
            avcodec_open2(fresh, r->codec->codec, nullptr) >= 0) {
            avcodec_free_context(&r->codec);
            r->codec = fresh;
        } else {
            avcodec_free_context(&fresh);
            avcodec_flush_buffers(r->codec);
        }
        swr_init(r->swr);
        for (auto& p : r->pending) p.clear();
        r->pendingAt = 0;
        r->position = 0;
        r->flushed = r->ended = false;
        r->skip = r->codecDelay;
        r->firstPacketSeen = false;
    }
    std::vector<std::vector<float>> scratch(size_t(r->channels), std::vector<float>(4096));
    std::vector<float*> planes;
    for (auto& s : scratch) planes.push_back(s.data());
    while (r->position < frame) {
        long want = long(std::min<int64_t>(4096, frame - r->position));
        long got = ReadPlanar(r, planes.data(), want);
        if (got <= 0) break;
    }
    return true;
}

int64_t MusepackSampleCount(const char* path)
{
    // "MPCK", then packets of a two-letter key and a size; the "SH" packet holds a checksum, the
    // version and the count. Sizes and counts are written 7 bits a byte, the high bit set on all
    // but the last.
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return -1;
    unsigned char b[4096];
    const size_t n = fread(b, 1, sizeof b, file);
    fclose(file);
    auto varint = [&](size_t& at, int64_t& value) {
        value = 0;
        for (int i = 0; i < 9 && at < n; ++i) {
            const unsigned char c = b[at++];
            value = (value << 7) | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    if (n < 4 || memcmp(b, "MPCK", 4) != 0) return -1;
    size_t at = 4;
    while (at + 2 < n) {
        const size_t packet = at;
        at += 2;
        int64_t size = 0;
        if (!varint(at, size) || size < 3 || size > int64_t(n)) return -1;
        if (b[packet] == 'S' && b[packet + 1] == 'H') {
            at += 5;  // checksum and version
            int64_t count = 0;
            return varint(at, count) && at <= packet + size_t(size) ? count : -1;
        }
        if (b[packet] == 'A' && b[packet + 1] == 'P') return -1;  // audio before any header
        at = packet + size_t(size);
    }
    return -1;
}

void CloseReader(Reader* r)
{
    if (!r) return;
    swr_free(&r->swr);
    av_packet_free(&r->packet);
    av_frame_free(&r->frame);
    avcodec_free_context(&r->codec);
    avformat_close_input(&r->format);
    delete r;
}

// ---------------------------------------------------------------------------------------------------
// Writing

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    int frameSize = 0;
    int64_t pts = 0;
    bool headerWritten = false;
    bool failed = false;
    std::vector<std::vector<float>> fifo;
};

namespace {

const char* MuxerOf(uint32_t fileType)
{
    switch (fileType) {
    case FourCC("WAVE"): return "wav";
    case FourCC("AIFF"): return "aiff";
    case FourCC("AIFC"): return "aiff";
    case FourCC("caff"): return "caf";
    case FourCC("m4af"): return "ipod";
    case FourCC("m4bf"): return "ipod";
    case FourCC("mp4f"): return "mp4";
    case FourCC("adts"): return "adts";
    case FourCC("NeXT"): return "au";
    }
    return nullptr;
}

AVCodecID CodecOf(const WriteFormat& f)
{
    switch (f.dataFormat) {
    case FourCC("alaw"): return AV_CODEC_ID_PCM_ALAW;
    case FourCC("ulaw"): return AV_CODEC_ID_PCM_MULAW;
    case FourCC("aac "):
    case FourCC("aach"):
    case FourCC("aacp"): return AV_CODEC_ID_AAC;
    case FourCC("alac"): return AV_CODEC_ID_ALAC;
    case FourCC("lpcm"): break;
    default: return AV_CODEC_ID_NONE;
    }
    // The container fixes the byte order where it has only one.
    bool big = f.bigEndian;
    if (f.fileType == FourCC("WAVE")) big = false;
    if (f.fileType == FourCC("AIFF") || f.fileType == FourCC("NeXT")) big = true;
    if (f.isFloat) {
        if (f.bits == 32) return big ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
        if (f.bits == 64) return big ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
        return AV_CODEC_ID_NONE;
    }
    switch (f.bits) {
    case 8: return f.fileType == FourCC("WAVE") ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S8;
    case 16: return big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24: return big ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32: return big ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    }
    return AV_CODEC_ID_NONE;
}

bool Drain(Writer* w)
{
    for (;;) {
        int rc = avcodec_receive_packet(w->codec, w->packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        av_packet_rescale_ts(w->packet, w->codec->time_base, w->stream->time_base);
        w->packet->stream_index = w->stream->index;
        rc = av_interleaved_write_frame(w->format, w->packet);
        av_packet_unref(w->packet);
        if (rc < 0) return false;
    }
}

// Encodes `count` frames from the front of the fifo.
bool EncodeFront(Writer* w, int count)
{
    if (av_frame_make_writable(w->frame) < 0) return false;
    w->frame->nb_samples = count;
    std::vector<const float*> in(size_t(w->channels));
    for (int c = 0; c < w->channels; ++c) in[size_t(c)] = w->fifo[size_t(c)].data();
    int got = swr_convert(w->swr, w->frame->extended_data, count, reinterpret_cast<const uint8_t**>(in.data()), count);
    if (got != count) return false;
    for (auto& f : w->fifo) f.erase(f.begin(), f.begin() + count);
    w->frame->pts = w->pts;
    w->pts += count;
    if (avcodec_send_frame(w->codec, w->frame) < 0) return false;
    return Drain(w);
}

void Free(Writer* w)
{
    swr_free(&w->swr);
    av_frame_free(&w->frame);
    av_packet_free(&w->packet);
    avcodec_free_context(&w->codec);
    if (w->format) {
        if (w->format->pb) avio_closep(&w->format->pb);
        avformat_free_context(w->format);
    }
    delete w;
}

}  // namespace

int AacBitRateRanges(int rate, int channels, uint32_t (*ranges)[2], int capacity)
{
    if (capacity < 1 || rate <= 0 || channels <= 0) return 0;
    // The encoder's ceiling is 6144 bits per channel and 1024-sample frame; below 8 kbit/s per
    // channel it no longer makes usable sound.
    uint64_t top = std::min<uint64_t>(uint64_t(6144) * uint64_t(rate) / 1024, 320000) * uint64_t(channels);
    ranges[0][0] = uint32_t(8000 * channels);
    ranges[0][1] = uint32_t(std::max<uint64_t>(top, ranges[0][0]));
    return 1;
}

Writer* OpenWriter(const char* path, const WriteFormat& f)
{
    QuietLog();
    const char* muxer = MuxerOf(f.fileType);
    AVCodecID id = CodecOf(f);
    if (!muxer || id == AV_CODEC_ID_NONE || f.channels <= 0 || f.channels > 255 || f.rate <= 0) return nullptr;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) return nullptr;

    auto* w = new Writer;
    w->channels = f.channels;
    if (avformat_alloc_output_context2(&w->format, nullptr, muxer, path) < 0 || !w->format) {
        Free(w);
        return nullptr;
    }
    w->stream = avformat_new_stream(w->format, nullptr);
    w->codec = avcodec_alloc_context3(encoder);
    if (!w->stream || !w->codec) {
        Free(w);
        return nullptr;
    }
    AVCodecContext* c = w->codec;
    c->sample_rate = f.rate;
    av_channel_layout_default(&c->ch_layout, f.channels);
    c->time_base = AVRational{1, f.rate};
    c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (id == AV_CODEC_ID_ALAC) {
        c->sample_fmt = f.bits > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
        if (f.bits > 16) c->bits_per_raw_sample = 24;
    }
    if (id == AV_CODEC_ID_PCM_S24LE || id == AV_CODEC_ID_PCM_S24BE) c->bits_per_raw_sample = 24;
    if (id == AV_CODEC_ID_AAC) {
        if (f.variable) {
            // The quality 0..127 onto the encoder's scale 0.1..2.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = int((0.1 + 1.9 * double(std::min<uint32_t>(f.quality, 127)) / 127.0) * FF_QP2LAMBDA);
        } else if (f.bitRate > 0) {
            c->bit_rate = f.bitRate;
        }
    }
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0 || avcodec_parameters_from_context(w->stream->codecpar, c) < 0) {
        Free(w);
        return nullptr;
    }
    w->stream->time_base = c->time_base;
    w->frameSize = c->frame_size > 0 ? c->frame_size : 4096;

    AVChannelLayout layout;
    av_channel_layout_default(&layout, f.channels);
    int rc = swr_alloc_set_opts2(&w->swr, &c->ch_layout, c->sample_fmt, f.rate, &layout, AV_SAMPLE_FMT_FLTP, f.rate, 0,
                                 nullptr);
    av_channel_layout_uninit(&layout);
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    if (rc < 0 || swr_init(w->swr) < 0 || !w->frame || !w->packet) {
        Free(w);
        return nullptr;
    }
    w->frame->format = c->sample_fmt;
    w->frame->sample_rate = f.rate;
    av_channel_layout_copy(&w->frame->ch_layout, &c->ch_layout);
    w->frame->nb_samples = w->frameSize;
    if (av_frame_get_buffer(w->frame, 0) < 0 || avio_open(&w->format->pb, path, AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(w->format, nullptr) < 0) {
        Free(w);
        return nullptr;
    }
    w->headerWritten = true;
    w->fifo.assign(size_t(f.channels), {});
    return w;
}

bool WritePlanar(Writer* w, const float* const* channels, long frames)
{
    if (!w || w->failed) return false;
    for (int c = 0; c < w->channels; ++c) w->fifo[size_t(c)].insert(w->fifo[size_t(c)].end(), channels[c], channels[c] + frames);
    while (long(w->fifo[0].size()) >= w->frameSize)
        if (!EncodeFront(w, w->frameSize)) {
            w->failed = true;
            return false;
        }
    return true;
}

bool CloseWriter(Writer* w)
{
    if (!w) return false;
    bool ok = !w->failed;
    if (ok && !w->fifo[0].empty()) ok = EncodeFront(w, int(w->fifo[0].size()));
    if (ok) ok = avcodec_send_frame(w->codec, nullptr) >= 0 && Drain(w);
    if (w->headerWritten && av_write_trailer(w->format) < 0) ok = false;
    Free(w);
    return ok;
}

}  // namespace pav
