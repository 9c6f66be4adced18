// Pictures of documents: codec ids by file extension, and loading a picture so that it is kept as
// JPEG or PNG.
#include <llib/doc/ldocx.h>

#include <strings.h>

#include <cstring>

namespace {

struct CodecExtension {
    const char* extension;
    int32_t codec;
};

// Searched in this order; the first entry of a codec gives its file type.
constexpr CodecExtension kCodecs[] = {
    {".bmp", 0},   {".dng", 1},  {".heic", 3}, {".heif", 3}, {".jpg", 4},  {".jpeg", 4}, {".jpe", 4},
    {".jfif", 4},  {".pcx", 6},  {".png", 8},  {".pnm", 9},  {".pbm", 10}, {".pgm", 11}, {".ppm", 12},
    {".psd", 13},  {".ras", 14}, {".raw", 15}, {".cr2", 16}, {".crw", 16}, {".erf", 17}, {".raf", 18},
    {".dcr", 19},  {".kdc", 19}, {".mos", 20}, {".mrw", 21}, {".nef", 22}, {".nrw", 22}, {".orf", 23},
    {".rw2", 24},  {".pef", 25}, {".ptx", 25}, {".srw", 26}, {".arw", 27}, {".srf", 27}, {".sr2", 27},
    {".tga", 28},  {".tif", 29}, {".tiff", 29}, {".wbmp", 30},
};

constexpr int32_t kJPEG = 4, kPNG = 8;

}  // namespace

int32_t LDocImageCodecFromPath(const char* path)
{
    if (!path)
        return -1;
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash : path, '.');
    if (!dot)
        return -1;
    for (const CodecExtension& c : kCodecs)
        if (strcasecmp(dot, c.extension) == 0)
            return c.codec;
    return -1;
}

const char* LDocImageFileType(int32_t codec)
{
    for (const CodecExtension& c : kCodecs)
        if (c.codec == codec)
            return c.extension + 1;
    return "";
}

namespace {

// JPEG and PNG stay as they are; other pictures are left out.
LProcessResult KeepOrConvert(LProcessInterface& process, LSizedArray<unsigned char>& bytes, int32_t& codec)
{
    (void)process;
    if (codec >= 31)
        codec = -1;
    if (codec == kJPEG || codec == kPNG)
        return LProcessResultDone;
    bytes.Free();
    return LProcessResultFailed;
}

}  // namespace

LProcessResult LDocxParser::LoadImageData(LProcessInterface& process, const char* path,
                                          LSizedArray<unsigned char>& bytes, int32_t& codec)
{
    LProcessResult rc = LDocElementImage::LoadFileData(process, path, bytes);
    if (rc != LProcessResultDone)
        return rc;
    if (process.IsToStop()) {
        bytes.Free();
        return LProcessResultStopped;
    }
    codec = LDocImageCodecFromPath(path);
    return KeepOrConvert(process, bytes, codec);
}

LProcessResult LDocxParser::LoadPackageImage(LProcessInterface& process, const char* partName,
                                             LSizedArray<unsigned char>& bytes, int32_t& codec)
{
    if (!package_)
        return LProcessResultFailed;
    LProcessResult rc = package_->Read(process, partName, bytes);
    if (rc != LProcessResultDone)
        return rc;
    if (bytes.count == 0) {
        bytes.Free();
        return LProcessResultFailed;
    }
    codec = LDocImageCodecFromPath(partName);
    return KeepOrConvert(process, bytes, codec);
}
