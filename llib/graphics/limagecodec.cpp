// The image load and save dispatchers, the byte streams they work on, and the glue to the system
// codecs (PNG, JPEG, TIFF) of the image I/O stand-in.
#include <llib/graphics/limagecodec.h>

#include <llib/graphics/lbmpcodec.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/lpcxcodec.h>
#include <llib/graphics/lpnmcodec.h>
#include <llib/graphics/lpsdcodec.h>
#include <llib/graphics/lsunrastercodec.h>
#include <llib/graphics/lwbmpcodec.h>
#include <llib/graphics/ltgacodec.h>
#include <llib/core/ldebug.h>
#include <llib/core/lthread.h>
#include <platform/imageio.h>

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Picks an image codec by its number or by a path's extension and loads or saves whole images held
// in memory. A load runs from LImageLoad through Process, which checks the codec and the outcome,
// into Load, which hands the bytes to the system codecs or to one of the own loaders. A save runs
// from LImageSave through Process into Save, which builds the encoded file in a vector before the
// sink takes it. Stops and failures travel back as LProcessResult values, and the error text is
// set in the two Process functions.
struct CodecExtension {
    const char* extension;
    std::int32_t codec;
};

// Searched in this order; the first entry of a codec names its files.
constexpr CodecExtension kExtensions[] = {
    {".bmp", 0},  {".dng", 1},  {".heic", 3}, {".heif", 3}, {".jpg", 4},   {".jpeg", 4}, {".jpe", 4},  {".jfif", 4},
    {".pcx", 6},  {".png", 8},  {".pnm", 9},  {".pam", 9},  {".pbm", 10}, {".pgm", 11},  {".ppm", 12}, {".psd", 13}, {".ras", 14},
    {".raw", 15}, {".cr2", 16}, {".crw", 16}, {".erf", 17}, {".raf", 18},  {".dcr", 19}, {".kdc", 19}, {".mos", 20},
    {".mrw", 21}, {".nef", 22}, {".nrw", 22}, {".orf", 23}, {".rw2", 24},  {".pef", 25}, {".ptx", 25}, {".srw", 26},
    {".arw", 27}, {".srf", 27}, {".sr2", 27}, {".tga", 28}, {".tif", 29},  {".tiff", 29}, {".wbmp", 30},
};

// Gives the word for the status line. Codecs without a case read as RAW, HEIF among them, which is
// why Load shows no such line for HEIF and Save sets its own text for it.
const char* CodecWord(std::int32_t codec) {
    switch (codec) {
        case LIMAGECODEC_BMP: return "BMP";
        case LIMAGECODEC_JPEG: return "JPEG";
        case LIMAGECODEC_PCX: return "PCX";
        case LIMAGECODEC_PNG: return "PNG";
        case LIMAGECODEC_PNM: case LIMAGECODEC_PBM: case LIMAGECODEC_PGM: case LIMAGECODEC_PPM: return "PNM";
        case LIMAGECODEC_PSD: return "PSD";
        case LIMAGECODEC_RAS: return "RAS";
        case LIMAGECODEC_TGA: return "TGA";
        case LIMAGECODEC_TIFF: return "TIFF";
        case LIMAGECODEC_WBMP: return "WBMP";
        default: return "RAW";
    }
}

bool IsSystemLoad(std::int32_t codec) {
    return codec == LIMAGECODEC_DNG || codec == LIMAGECODEC_HEIF || codec == LIMAGECODEC_JPEG ||
           codec == LIMAGECODEC_PNG || codec == LIMAGECODEC_TIFF ||
           (codec >= LIMAGECODEC_RAW && codec <= LIMAGECODEC_RAW_LAST);
}

// Decodes through the system codecs into PF_B8G8R8A8, with the file's resolution.
LProcessResult SystemLoad(LProcessInterface& process, const unsigned char* bytes, std::uint64_t size,
                          LImageBuffer& image, std::int32_t& bitsPerPixel) {
    // Decode is not given the process, so a stop can be noticed before and after it but not during
    // it.
    if (process.IsToStop()) return LProcessResultStopped;
    bitsPerPixel = 0;
    platform::imageio::DecodeInfo info;
    // The decoder asks for its target through this callback once it has the picture's size. It
    // gets the image's own memory and row length, so no second copy of the pixels is needed;
    // nullptr tells it that the image could not be created.
    auto allocate = [&image](int w, int h, std::size_t& stride) -> std::uint8_t* {
        if (!image.Create(w, h, PF_B8G8R8A8)) return nullptr;
        stride = image.GetWidthBytes();
        return image.GetData();
    };
    if (!platform::imageio::Decode(bytes, size, kLImageMaxSide, allocate, info)) {
        // The callback may already have created the image before the decoding failed, so
        // half-filled pixels are dropped here.
        image.Empty();
        return LProcessResultFailed;
    }
    if (process.IsToStop()) return LProcessResultStopped;
    bitsPerPixel = info.bitsPerPixel;
    // Two zeros mean that no resolution was found, and the format set by Create then stays as it
    // is.
    if (info.resolutionX || info.resolutionY) {
        LImageFormat f = image.GetFormat();
        f.resolutionX = info.resolutionX;
        f.resolutionY = info.resolutionY;
        image.SetFormat(f);
    }
    return LProcessResultDone;
}

// The image as 8-bit RGB of a code the own savers take (0, 1, 5, 6), converting other codes into
// a PF_B8G8R8A8 copy held in `converted`.
const LImageBuffer* AsRGB8(const LImageBuffer& image, LImageBuffer& converted, bool needFourBytes) {
    // The result points either at `image` or at `converted`, so both must outlive its use; it is
    // nullptr when the conversion fails. With needFourBytes, an image already in PF_B8G8R8A8 still
    // comes back without a copy, because LImageInFormat returns it as it is.
    if (!needFourBytes && LImageBuffer::BytesPerPixel(image.GetPixelFormat()) != 0) return &image;
    return LImageInFormat(image, PF_B8G8R8A8, converted);
}

// A system decode on a worker thread, while the calling (main) thread waits in its process
// interface, which keeps its events going. The worker reports nothing; it sees its own stop.
class SystemLoadThread : public LThread {
public:
    // The bytes and the image are borrowed, not copied: the caller must keep both alive until the
    // thread has ended.
    SystemLoadThread(const unsigned char* b, std::uint64_t n, LImageBuffer& i) : bytes(b), size(n), image(i) {}
    // Stops the thread here and not in the base class, whose destructor runs after `done` and the
    // result fields are gone.
    ~SystemLoadThread() override { StopThreadNow(); }

    LSignalObject done;
    LProcessResult result = LProcessResultFailed;
    std::int32_t bitsPerPixel = 0;

protected:
    void ThreadFunction() override {
        // Passing the thread itself as the process lets SystemLoad's stop tests see
        // StopThreadSoon. The result and bit depth are written before `done` is set, so whoever
        // waits for the signal finds them ready.
        result = SystemLoad(*this, bytes, size, image, bitsPerPixel);
        done.Set();
    }

private:
    const unsigned char* bytes;
    std::uint64_t size;
    LImageBuffer& image;
};

LProcessResult SystemLoadOnWorker(LProcessInterface& process, const unsigned char* bytes, std::uint64_t size,
                                  LImageBuffer& image, std::int32_t& bitsPerPixel) {
    SystemLoadThread worker(bytes, size, image);
    // The worker gets the calling thread's priority, since that thread does nothing but wait for
    // it.
    if (!worker.Start(LThread::GetPriority(pthread_self()))) return LProcessResultFailed;
    // After a stop the worker may still be inside the decoder, reading `bytes` and writing into
    // `image`. Both belong to the caller, so this function must not return until the thread has
    // ended.
    if (process.ProcessWaitSignalForever(worker.done.Ref()) == LProcessWaitStop) {
        worker.StopThreadSoon();
        process.SetStatus("Waiting for the process to stop", 0);
        while (worker.IsRunning()) {
            // The answer is ignored, as the stop is already known; the call keeps the process
            // interface served during the wait.
            process.IsToStop();
            // Sleeps 10 ms between tests. A signal can cut nanosleep short; it then puts the time
            // left into `pause`, and the inner loop sleeps just that rest.
            timespec pause{0, 10000000};
            while (nanosleep(&pause, &pause) != 0) {
            }
        }
        return LProcessResultStopped;
    }
    // The signal is sent from inside ThreadFunction, so the thread may still be on its way out; it
    // is ended before its fields are read.
    worker.StopThreadNow();
    bitsPerPixel = worker.bitsPerPixel;
    return worker.result;
}

LProcessResult SystemSave(LProcessInterface& process, const LImageBuffer& image, platform::imageio::Kind kind,
                          int quality, bool keepAlpha, LOutputStreamByteArray& sink) {
    LImageBuffer converted;
    // The system encoders are always given PF_B8G8R8A8, hence the forced four-byte form.
    const LImageBuffer* source = AsRGB8(image, converted, true);
    if (!source || !source->GetData()) return LProcessResultFailed;
    platform::imageio::EncodeSource s;
    s.pixels = source->GetData();
    s.width = source->GetWidthPixels();
    s.height = source->GetHeightPixels();
    s.stride = source->GetWidthBytes();
    s.keepAlpha = keepAlpha;
    std::vector<std::uint8_t> out;
    // One resolution value is passed, the horizontal one of the image as the caller gave it.
    if (!platform::imageio::Encode(kind, s, quality, image.GetFormat().resolutionX, out)) return LProcessResultFailed;
    return sink.Write(process, out.data(), out.size());
}

LProcessResult Load(LProcessInterface& process, std::int32_t codec, const unsigned char* bytes, std::uint64_t size,
                    LImageBuffer& image, std::int32_t& bpp) {
    if (codec != LIMAGECODEC_HEIF) process.SetStatusF(0, "Decoding %s image", CodecWord(codec));
    const bool raw = codec == LIMAGECODEC_DNG || (codec >= LIMAGECODEC_RAW && codec <= LIMAGECODEC_RAW_LAST);
    // Raw files, DNG included, are moved to a worker when asked for on the main thread. On another
    // thread they are decoded in place, like the other system formats.
    if (raw && LIsMainThread()) return SystemLoadOnWorker(process, bytes, size, image, bpp);
    if (IsSystemLoad(codec)) {
        const LProcessResult r = SystemLoad(process, bytes, size, image, bpp);
        // A TIFF load answers just done or failed: a stop is turned into a failure too, so Process
        // sets its error text for it.
        return codec == LIMAGECODEC_TIFF && r != LProcessResultDone ? LProcessResultFailed : r;
    }
    int bits = 0;
    // The own codecs return int codes that are passed on unchanged as process results, so their
    // values must agree with LProcessResult.
    int r = LProcessResultFailed;
    switch (codec) {
        case LIMAGECODEC_BMP: {
            LBMPInfo info;
            r = LBMPLoad(bytes, size, image, &info);
            bits = info.bitsPerPixel;
            // The BMP loader reports resolution and aspect beside the image, so they are put into
            // its format here. The bit depth is handed on even when the load failed.
            if (r == LBMP_OK) {
                LImageFormat f = image.GetFormat();
                f.resolutionX = info.resolutionX, f.resolutionY = info.resolutionY;
                f.aspectX = info.aspectX, f.aspectY = info.aspectY;
                image.SetFormat(f);
            }
            break;
        }
        case LIMAGECODEC_PNM: case LIMAGECODEC_PBM: case LIMAGECODEC_PGM: case LIMAGECODEC_PPM:
            r = LPNMLoad(bytes, size, image, &bits);
            break;
        case LIMAGECODEC_TGA:
            r = LTGALoad(bytes, size, image, &bits);
            break;
        case LIMAGECODEC_PCX:
            r = LPCXLoad(process, bytes, size, image, &bits);
            break;
        case LIMAGECODEC_PSD:
            r = LPSDLoad(process, bytes, size, image, &bits);
            break;
        case LIMAGECODEC_RAS:
            r = LRASLoad(process, bytes, size, image, &bits);
            break;
        case LIMAGECODEC_WBMP:
            r = LWBMPLoad(process, bytes, size, image, &bits);
            break;
        default:
            break;
    }
    bpp = bits;
    return r;
}

LProcessResult Save(LProcessInterface& process, const LImageBuffer& image, std::int32_t codec,
                    const LImageSaveOptions& options, LOutputStreamByteArray& sink) {
    using platform::imageio::Kind;
    switch (codec) {
        case LIMAGECODEC_HEIF: {
            process.SetStatus("Encoding HEIF", 0);
            // Mode 1 overrides the quality setting with 100. Otherwise the setting is forced into
            // 0 to 100, so 130 becomes 100 and -5 becomes 0.
            const int quality = options.heif.mode == 1 ? 100 : std::clamp(options.heif.quality, 0, 100);
            return SystemSave(process, image, Kind::HEIF, quality, true, sink);
        }
        case LIMAGECODEC_JPEG:
            process.SetStatusF(0, "Encoding %s image", "JPEG");
            // Alpha is not kept, as JPEG has no alpha channel.
            return SystemSave(process, image, Kind::JPEG, std::clamp(options.jpegQuality, 0, 100), false, sink);
        case LIMAGECODEC_PNG:
            process.SetStatusF(0, "Encoding %s image", "PNG");
            // PNG and TIFF take no quality from the options; -1 fills the parameter.
            return SystemSave(process, image, Kind::PNG, -1, true, sink);
        case LIMAGECODEC_TIFF:
            process.SetStatusF(0, "Encoding %s image", "TIFF");
            return SystemSave(process, image, Kind::TIFF, -1, true, sink);
        default:
            break;
    }
    process.SetStatusF(0, "Encoding %s image", CodecWord(codec));
    LImageBuffer converted;
    // The own savers accept several pixel codes, so an image with a whole number of bytes per
    // pixel goes to them unconverted.
    const LImageBuffer* source = AsRGB8(image, converted, false);
    if (!source) return LProcessResultFailed;
    // The whole file is built here first, so a saver that fails leaves the sink untouched.
    std::vector<std::uint8_t> out;
    int r = LProcessResultFailed;
    switch (codec) {
        case LIMAGECODEC_BMP: {
            const LImageFormat& f = source->GetFormat();
            LBMPInfo info;
            // Taking these from `source` is right for a converted copy too, because LImageInFormat
            // carries resolution and aspect over.
            info.resolutionX = f.resolutionX, info.resolutionY = f.resolutionY;
            info.aspectX = f.aspectX, info.aspectY = f.aspectY;
            LBMPSaveOptions o;
            o.depthChoice = options.bmp.depthChoice;
            o.backgroundBlue = options.bmp.backgroundBlue;
            o.backgroundGreen = options.bmp.backgroundGreen;
            o.backgroundRed = options.bmp.backgroundRed;
            r = LBMPSave(*source, o, out, info);
            break;
        }
        case LIMAGECODEC_PNM: case LIMAGECODEC_PBM: case LIMAGECODEC_PGM: case LIMAGECODEC_PPM:
            r = LPNMSave(*source, {options.pnm.subFormat, options.pnm.threshold}, out);
            break;
        case LIMAGECODEC_TGA:
            r = LTGASave(*source, out);
            break;
        case LIMAGECODEC_PCX:
            r = LPCXSave(process, *source, out);
            break;
        case LIMAGECODEC_PSD:
            r = LPSDSave(process, *source, out);
            break;
        case LIMAGECODEC_RAS:
            r = LRASSave(*source, out);
            break;
        case LIMAGECODEC_WBMP:
            r = LWBMPSave(*source, out);
            break;
        default:
            return LProcessResultFailed;
    }
    if (r != LProcessResultDone) return r;
    return sink.Write(process, out.data(), out.size());
}

// Must list the same codecs as the cases in Save. One added here alone would end in Save's default
// branch and fail; one added there alone would be refused by Process.
bool HasSaver(std::int32_t codec) {
    switch (codec) {
        case LIMAGECODEC_BMP: case LIMAGECODEC_HEIF: case LIMAGECODEC_JPEG: case LIMAGECODEC_PCX:
        case LIMAGECODEC_PNG: case LIMAGECODEC_PNM: case LIMAGECODEC_PBM: case LIMAGECODEC_PGM:
        case LIMAGECODEC_PPM: case LIMAGECODEC_PSD: case LIMAGECODEC_RAS: case LIMAGECODEC_TGA:
        case LIMAGECODEC_TIFF: case LIMAGECODEC_WBMP:
            return true;
        default:
            return false;
    }
}

// Numbers 2, 5 and 7 have no entry in kExtensions either, so LImageCodecFromPath cannot return
// them.
bool HasLoader(std::int32_t codec) { return codec >= 0 && codec <= 30 && codec != 2 && codec != 5 && codec != 7; }

}  // namespace

std::int32_t LImageCodecFromPath(const char* path) {
    if (!path) return -1;
    const char* slash = std::strrchr(path, '/');
    // The search starts at the last slash, so a dot in a folder name does not count: "/a.b/photo"
    // gives -1, while "x/scan.TIF" gives 29, as case is ignored.
    const char* dot = std::strrchr(slash ? slash : path, '.');
    if (!dot) return -1;
    for (const CodecExtension& c : kExtensions)
        if (strcasecmp(dot, c.extension) == 0) return c.codec;
    return -1;
}

// The text starts after the dot, so codec 4 gives "jpg" and 16 gives "cr2". An unknown codec gives
// an empty string, not nullptr. The result points into the constant table and must not be freed.
const char* LImageCodecExtension(std::int32_t codec) {
    for (const CodecExtension& c : kExtensions)
        if (c.codec == codec) return c.extension + 1;
    return "";
}

// Near the end fewer than n bytes are copied, and the count returned tells how many. A count of
// zero skips memcpy, which must not be given null pointers even for no bytes.
std::uint64_t LInputStreamBuffer::Read(void* to, std::uint64_t n) {
    const std::uint64_t count = std::min(n, remaining);
    if (count) std::memcpy(to, current, count);
    current += count;
    remaining -= count;
    return count;
}

// Offsets count from the start of the data, and one past the end stops at the end with nothing
// remaining. As in Read, `current` and `remaining` move together, so their sum stays at the end of
// the data.
void LInputStreamBuffer::Seek(std::uint64_t offset) {
    const std::uint64_t p = std::min(offset, size);
    current = start + p;
    remaining = size - p;
}

LProcessResult LOutputStreamByteArray::Write(LProcessInterface& process, const unsigned char* data,
                                             std::uint64_t length) {
    std::uint64_t left = length;
    while (left > 0) {
        // Pieces of at most 8192 bytes allow progress and stop tests in between: 20000 bytes go
        // out as 8192, 8192 and 3616, with progress 0.4096, 0.8192 and 1. A length of zero skips
        // the loop and counts as done.
        const std::uint64_t n = std::min<std::uint64_t>(left, 8192);
        if (WriteBase(data + (length - left), n) != n) return LProcessResultFailed;
        left -= n;
        process.SetProgress(1.0 - static_cast<double>(left) / static_cast<double>(length));
        // Tested after the last piece as well, so a stop can be answered although every byte was
        // written.
        if (process.IsToStop()) return LProcessResultStopped;
    }
    return LProcessResultDone;
}

LProcessResult Process(LProcessInterface& process, LProcessImageLoad<LInputStreamBuffer>& job) {
    if (process.IsToStop()) return LProcessResultStopped;
    if (!job.stream.start) return LProcessResultFailed;
    job.bitsPerPixel = 0;
    if (!HasLoader(job.codec)) return LProcessResultFailed;
    std::int32_t bpp = 0;
    // Decoding starts at the stream's current position, so an earlier Read or Seek decides where
    // the file begins. The stream itself is not moved on.
    const LProcessResult r = Load(process, job.codec, job.stream.current, job.stream.remaining, job.image, bpp);
    job.bitsPerPixel = bpp;
    // A loader that reports success but leaves no usable image counts as failed. A stop passes
    // through without an error text.
    if (r == LProcessResultFailed || (r == LProcessResultDone && (!job.image.IsValid() || !job.image.GetData()))) {
        process.SetError("The image could not be loaded.");
        return LProcessResultFailed;
    }
    return r;
}

LProcessResult Process(LProcessInterface& process, LProcessImageSave<LOutputStreamByteArray>& job) {
    if (!job.image.IsValid() || !job.image.GetStore()->data) return LProcessResultFailed;
    if (!HasSaver(job.codec)) return LProcessResultFailed;
    // A save of an empty image or an unsupported codec has already failed above without an error
    // text; from here on a failure sets one.
    const LProcessResult r = Save(process, job.image, job.codec, job.options, job.sink);
    if (r == LProcessResultFailed) {
        process.SetError("The image could not be saved");
        return LProcessResultFailed;
    }
    return r;
}

LProcessResult LImageLoad(LProcessInterface& process, std::int32_t codec, const unsigned char* bytes,
                          std::uint64_t length, LImageBuffer& image, std::int32_t* bitsPerPixel) {
    LInputStreamBuffer stream(bytes, length);
    LProcessImageLoad<LInputStreamBuffer> job{stream, codec, image};
    const LProcessResult r = Process(process, job);
    // Written whatever the result was; callers that don't need the depth pass nullptr.
    if (bitsPerPixel) *bitsPerPixel = job.bitsPerPixel;
    return r;
}

LProcessResult LImageSave(LProcessInterface& process, std::int32_t codec, const LImageBuffer& image,
                          const LImageSaveOptions& options, LSizedArray<unsigned char>& out) {
    out.Free();
    LOutputStreamByteArray sink(out);
    LProcessImageSave<LOutputStreamByteArray> job{image, codec, options, sink};
    const LProcessResult r = Process(process, job);
    // The sink writes straight into `out`, so a stop between pieces would leave part of a file
    // there. Freeing it means the caller gets a whole file or an empty array.
    if (r != LProcessResultDone) out.Free();
    return r;
}
