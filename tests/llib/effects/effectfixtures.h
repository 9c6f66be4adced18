// Helpers of the effect tests: chains and hand-made records stored in real chunk files, and small
// sources of test signals.
#pragma once

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>
#include <llib/effects/lsoundprocess.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "soundfixtures.h"

namespace fxtest {

// File type of voice files; the chain sits at the root of the test files.
constexpr unsigned kFileType = 12;

// Writes a chunk file whose root container gets what `body` writes.
inline bool WriteChunkFile(const std::string& path, const std::function<bool(LSDFWriter<LOutputStreamFile>&)>& body)
{
    LOutputStreamFile file;
    if (!file.Open(path.c_str())) return false;
    LSDFWriter<LOutputStreamFile> w;
    if (!w.Open(file, kFileType, 1)) return false;
    bool ok = body(w);
    return w.Close() && ok;
}

inline bool SaveChain(const LSoundProcessMulti& chain, const std::string& path)
{
    return WriteChunkFile(path, [&](LSDFWriter<LOutputStreamFile>& w) { return chain.SaveToSDF(w); });
}

// Reads the chain at the root of a chunk file, appending to `chain`.
inline bool LoadChain(const std::string& path, LSoundProcessMulti& chain)
{
    LInputStreamFile file;
    if (!file.Open(path.c_str())) return false;
    LSDFReader<LInputStreamFile> r;
    if (!r.Open(file, kFileType)) return false;
    LSDFReaderChunkIterator<LInputStreamFile> it(r);
    chain.LoadFromSDF(r, it);
    return r.ok;
}

// One stored effect: type chunk, then the record that `record` writes.
inline bool WriteEffect(LSDFWriter<LOutputStreamFile>& w, int type,
                        const std::function<bool(LSDFWriter<LOutputStreamFile>&)>& record)
{
    return w.WriteInt(0x2000, type) && w.StartContainer(0x1000) && record(w) && w.EndContainer(0x1000);
}

// The base record: disabled flag and kept value.
inline bool WriteBase(LSDFWriter<LOutputStreamFile>& w, bool disabled, int kept = 0)
{
    return w.StartContainer(0x1000) && w.WriteBool(0x2000, disabled) && w.WriteInt(0x3000, kept) && w.EndContainer(0x1000);
}

// Loads one effect of `type` whose record is written by `record`; null when nothing loaded.
inline LSoundProcess* LoadOne(const std::string& path, int type,
                              const std::function<bool(LSDFWriter<LOutputStreamFile>&)>& record,
                              LSoundProcessMulti& holder)
{
    if (!WriteChunkFile(path, [&](LSDFWriter<LOutputStreamFile>& w) { return WriteEffect(w, type, record); }))
        return nullptr;
    if (!LoadChain(path, holder)) return nullptr;
    return holder.Last();
}

// The flat older layout: the values in consecutive chunks at the root, read with the iterator form.
inline bool LoadFlat(const std::string& path, const std::function<bool(LSDFWriter<LOutputStreamFile>&)>& chunks,
                     LSoundProcess& effect)
{
    if (!WriteChunkFile(path, chunks)) return false;
    LInputStreamFile file;
    if (!file.Open(path.c_str())) return false;
    LSDFReader<LInputStreamFile> r;
    if (!r.Open(file, kFileType)) return false;
    LSDFReaderChunkIterator<LInputStreamFile> it(r);
    effect.LoadFromSDF(it);
    return true;
}

inline std::vector<float> Sine(long long frames, int channels, double freq, double amp, int rate = 44100)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(amp * std::sin(2.0 * M_PI * freq * i / rate));
    return v;
}

inline LSoundSource MemSource(std::vector<float> v, int channels, float maxAmp = 1.0f, int rate = 44100)
{
    return LSoundSource(new sndtest::MemorySource(std::move(v), rate, static_cast<unsigned char>(channels), maxAmp));
}

inline std::vector<float> Pull(LSoundSource& s, long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames) * s->GetChannels());
    s->Read(v.data(), frames);
    return v;
}

inline float Peak(const std::vector<float>& v, size_t from = 0, size_t to = ~size_t(0))
{
    float p = 0;
    for (size_t i = from; i < v.size() && i < to; ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

inline std::string Name(const LSoundProcess& p)
{
    char buf[260] = "?";
    p.GetName(buf);
    return buf;
}

}  // namespace fxtest
