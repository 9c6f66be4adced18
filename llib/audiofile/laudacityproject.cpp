// Audacity project reader.
#include <llib/audiofile/laudacityproject.h>

#include <llib/audiofile/laiffile.h>
#include <llib/core/lfile.h>
#include <llib/data/lxml.h>
#include <llib/sound/lsoundconvert.h>
#include <llib/sound/lsrcjoin.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Most samples a project may hold in memory (all tracks together): 2^28 floats, 1 GiB.
constexpr long long kMaxProjectSamples = 1LL << 28;

// A stretch of one-channel audio already converted to the track's rate; `start` is its first
// sample on the track, counted at that same rate.
struct Clip {
    long long start;
    std::vector<float> samples;
};

// One track: its clips at their sample positions, silence between them.
class TrackSource : public LSoundSourceBase {
public:
    TrackSource(int rate, std::vector<Clip> clips) : LSoundSourceBase(rate, 1, kSoundMaxAmplitudeUnknown), aClips(std::move(clips))
    {
        // The clips may come in any order, so the end of the track is the furthest clip end, not
        // the end of the last one.
        for (const Clip& c : aClips) nEnd = std::max(nEnd, c.start + (long long)c.samples.size());
    }
    // Lays silence down first, then copies the part of each clip that overlaps the request. With
    // the position at 100, n = 50 and a 10-sample clip at 120, a = 120 and b = 130, which fills
    // out[20] to out[29]. Where clips overlap, the later one in the list replaces the earlier.
    void Read(float* out, long long n) override
    {
        if (!out || n <= 0) return;
        std::fill(out, out + n, 0.0f);
        const long long from = nPosition, to = nPosition + n;
        for (const Clip& c : aClips) {
            long long a = std::max(from, c.start), b = std::min(to, c.start + (long long)c.samples.size());
            for (long long i = a; i < b; ++i) out[i - from] = c.samples[size_t(i - c.start)];
        }
        // Advances by the full request even past the end, where reading goes on as silence.
        nPosition += n;
    }
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override { nPosition = frame; }

private:
    std::vector<Clip> aClips;
    long long nPosition = 0;
    long long nEnd = 0;
};

// Reads the leading whole number and ignores what follows, so "44100.0" gives 44100. Null, empty
// or non-numeric text gives the fallback.
long long Decimal(const char* text, long long fallback)
{
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    return end == text ? fallback : v;
}

// The clip position: start rounded down to whole milliseconds at the track's rate.
long long ClipPosition(long long start, long long rate)
{
    // The rate is a divisor below, so it must be at least 1; a negative start is placed at the
    // beginning of the track.
    if (rate < 1 || start < 0) return 0;
    // Whole seconds and the remainder are scaled apart so that the product with 1000 stays small.
    // At 44100, a start of 50000 is 1 s and 5900 samples, 1000 + 133 = 1133 ms, which converts
    // back to 44100 + 5865 = 49965.
    long long ms = start / rate * 1000 + (start % rate) * 1000 / rate;
    return ms / 1000 * rate + rate * (ms % 1000) / 1000;
}

// Compares the paths after realpath has resolved links and "..". Both must exist, so a missing
// block file also gives false.
bool InsideFolder(const char* folder, const char* path)
{
    char realFolder[PATH_MAX], realPath[PATH_MAX];
    if (!::realpath(folder, realFolder) || !::realpath(path, realPath)) return false;
    size_t n = std::strlen(realFolder);
    // The slash must follow directly, or a folder "/a/song" would also match "/a/song2/x".
    return std::strncmp(realFolder, realPath, n) == 0 && realPath[n] == '/';
}

// Accepts a single path component only: no slash, no "." or "..", not empty and not null.
bool SafeName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

// Derives the two subfolders from the first four hex digits of the name: "e0001a2b.au" lies in
// "e00/d01". The folder names are built in lower case while the file name is kept as given.
bool LAudacityProjectFile::BlockFilePath(const char* dataFolder, const char* name, char* out, size_t size)
{
    if (!SafeName(name) || name[0] != 'e' || std::strlen(name) < 5) return false;
    unsigned a = 0, b = 0;
    // Checked before sscanf, because %2x would also accept leading blanks or a sign. The length
    // test above ensures that these four characters exist.
    for (int i = 1; i < 5; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    if (std::sscanf(name + 1, "%2x%2x", &a, &b) != 2) return false;
    int n = std::snprintf(out, size, "%s/e%02x/d%02x/%s", dataFolder, a, b, name);
    // snprintf returns the length it needed, so a value of `size` or more means the path was cut
    // off.
    return n > 0 && size_t(n) < size;
}

LSoundSource LAudacityProjectFile::OpenSource(LProcessInterface& work, const char* path)
{
    if (!path) return LSoundSource();
    std::string text = [&] {
        std::string t;
        LReadFile file(path, 0);
        if (!file.IsOpen()) return t;
        int64_t size = file.GetFileSize();
        // A project file is text of a few megabytes at most.
        if (size <= 0 || size > (64 << 20)) return t;
        t.resize(size_t(size));
        // Shrinks the text to the bytes really read, so a short read leaves no tail of zeros.
        t.resize(file.Read(t.data(), t.size()));
        return t;
    }();
    if (text.empty()) return LSoundSource();
    char folder[kLFilePathSize];
    LFile::GetFolderFromPath(folder, path);
    return OpenSourceFromText(work, text.c_str(), text.size(), folder);
}

// The length is not used: `text` must end with a zero byte. Parse errors are not reported as such;
// a document without a project element gives an empty source.
LSoundSource LAudacityProjectFile::OpenSourceFromText(LProcessInterface& work, const char* text, size_t, const char* folder)
{
    char error[260] = "";
    LXMLDocument doc;
    doc.LoadFromBuffer(text, error);
    const LXMLElement* project = doc.GetElement("project");
    if (!project) return LSoundSource();
    const char* projname = project->GetAttribute("projname", "");
    // The data folder lies beside the project: a name that climbs out of it is not a project's.
    if (!SafeName(projname)) return LSoundSource();
    std::string dataFolder = std::string(folder && *folder ? folder : ".") + "/" + projname;

    LSoundSource result;
    // One allowance for all tracks together, counted after conversion, so that one unit is one
    // float in memory.
    long long budget = kMaxProjectSamples;
    work.SetProgressIndeterminateOn();
    for (LXMLElement::ConstNamedElementIterator track(*project, "wavetrack"); track.IsValid(); track.Next()) {
        long long rate = Decimal(track.element->GetAttribute("rate", "44100"), 44100);
        if (rate < 1 || rate > 1000000) rate = 44100;
        std::vector<Clip> clips;
        for (LXMLElement::ConstNamedElementIterator clip(*track.element, "waveclip"); clip.IsValid(); clip.Next()) {
            for (LXMLElement::ConstNamedElementIterator seq(*clip.element, "sequence"); seq.IsValid(); seq.Next()) {
                for (LXMLElement::ConstNamedElementIterator block(*seq.element, "waveblock"); block.IsValid(); block.Next()) {
                    // The position belongs to the block, so every file listed in the block starts
                    // at the same sample.
                    const long long position = ClipPosition(Decimal(block.element->GetAttribute("start", "0"), 0), rate);
                    for (LXMLElement::ConstNamedElementIterator file(*block.element, "simpleblockfile"); file.IsValid();
                         file.Next()) {
                        // Asked once per block file, since each may mean a read and a conversion.
                        // Stopping drops whatever has been loaded so far.
                        if (work.IsToStop()) {
                            work.SetProgressIndeterminateOff();
                            return LSoundSource();
                        }
                        char blockPath[kLFilePathSize * 2];
                        // A block whose file cannot be used is passed over, not treated as a
                        // failure: its stretch of the track stays silent and the rest still loads.
                        if (!BlockFilePath(dataFolder.c_str(), file.element->GetAttribute("filename", ""), blockPath,
                                           sizeof blockPath))
                            continue;
                        if (!InsideFolder(dataFolder.c_str(), blockPath)) continue;
                        LSoundSource au = LAuFile::OpenSource(blockPath);
                        if (!au.IsOK()) continue;
                        // The clip joins the track at the track's rate, one channel.
                        LSPConvertSourceRateChannels(int(rate), 1, au);
                        // The conversion replaces `au` in place and can fail itself, so the state
                        // is tested again before `au` is used.
                        if (!au.IsOK()) continue;
                        long long frames = au->GetEndSample();
                        // A block larger than the remaining allowance is skipped, though a smaller
                        // one after it may still fit.
                        if (frames <= 0 || frames > budget) continue;
                        Clip c{position, {}};
                        c.samples.resize(size_t(frames));
                        au->Read(c.samples.data(), frames);
                        budget -= frames;
                        clips.push_back(std::move(c));
                    }
                }
            }
        }
        LSoundSource trackSource(new (std::nothrow) TrackSource(int(rate), std::move(clips)));
        // The first track becomes the result as it is; each later one is joined to what has been
        // built so far.
        if (!result.IsOK()) {
            result = trackSource;
        } else {
            LSoundSource left = result;
            result = LSoundSource(new (std::nothrow) LSRCJoin(left, trackSource));
        }
        // Brings a joined pair back to one channel, so the next track again meets a one-channel
        // source and the finished project has one channel.
        if (result->GetChannels() > 1) LSPConvertSourceRateChannels(result->GetSampleRate(), 1, result);
    }
    work.SetProgressIndeterminateOff();
    return result;
}
