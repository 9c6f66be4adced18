// Pictures of documents: conversion to PNG and to an image buffer, and loading a picture so that it
// is kept as JPEG or PNG.
#include <llib/doc/ldocx.h>

#include <strings.h>

#include <cstring>

// Turns picture bytes into PNG or a decoded image buffer, and loads a document's pictures from a
// file or a package part. Both loaders fetch the bytes first, take the codec from the path or part
// name, not from the content, and end in KeepOrConvert. That lets JPEG and PNG through and sends
// the rest through the two ConvertImageToPNG overloads, the array one wrapping the stream one.
LProcessResult LDocElementImage::ConvertImageToPNG(LProcessInterface& process, LImageCodecID codec,
                                                  const unsigned char* bytes, unsigned long length,
                                                  LImageFormat& format, LOutputStreamByteArray& out)
{
    // PNG input is refused, not copied, so a caller has to test the codec first, as KeepOrConvert
    // does.
    if (codec == LIMAGECODEC_PNG || !bytes || !length)
        return LProcessResultFailed;
    LImageBuffer image;
    {
        // Decoding fills the first half of the progress and encoding the second; the scope ends
        // this sub-process before the next one starts on the same parent.
        LProcessInterfaceSubProcess decoding(process, 0, 0.5);
        LProcessResult rc = LImageLoad(decoding, codec, bytes, length, image);
        if (rc != LProcessResultDone)
            return rc;
    }
    format = image.GetFormat();
    LProcessInterfaceSubProcess encoding(process, 0.5, 0.5);
    LImageSaveOptions options;
    LProcessImageSave<LOutputStreamByteArray> save {image, LIMAGECODEC_PNG, options, out};
    return Process(encoding, save);
}

LProcessResult LDocElementImage::ConvertImageToPNG(LProcessInterface& process, LImageCodecID codec,
                                                  const unsigned char* bytes, unsigned long length,
                                                  LImageFormat& format, LSizedArray<unsigned char>& out)
{
    // Emptied before the work and again on failure, so the caller is never left with half a PNG.
    out.Free();
    LOutputStreamByteArray sink(out);
    LProcessResult rc = ConvertImageToPNG(process, codec, bytes, length, format, sink);
    if (rc != LProcessResultDone)
        out.Free();
    return rc;
}

LProcessResult LDocElementImage::ConvertImageToImageBuffer(LProcessInterface& process, LImageBuffer& image) const
{
    LImageCodecID codec;
    if (strcasecmp(fileType, "jpg") == 0)
        codec = LIMAGECODEC_JPEG;
    else if (strcasecmp(fileType, "png") == 0)
        codec = LIMAGECODEC_PNG;
    else if (strcasecmp(fileType, "bmp") == 0)
        codec = LIMAGECODEC_BMP;
    else
        return LProcessResultFailed;
    return LImageLoad(process, codec, bytes.data, bytes.count, image);
}

namespace {

// JPEG and PNG stay as they are; any other picture becomes PNG.
LProcessResult KeepOrConvert(LProcessInterface& process, LSizedArray<unsigned char>& bytes, int32_t& codec)
{
    // Numbers from 31 up fold into -1, so the single test for a negative codec below turns them
    // away before the cast.
    if (codec >= 31)
        codec = -1;
    if (codec == LIMAGECODEC_JPEG || codec == LIMAGECODEC_PNG)
        return LProcessResultDone;
    LImageFormat format;
    LSizedArray<unsigned char> png;
    if (codec < 0 || LDocElementImage::ConvertImageToPNG(process, static_cast<LImageCodecID>(codec), bytes.data,
                                                         bytes.count, format, png) != LProcessResultDone) {
        // A stop during conversion also ends here and is reported as a plain failure.
        bytes.Free();
        return LProcessResultFailed;
    }
    // Bytes and codec change together; otherwise PNG data would carry the old codec.
    bytes = std::move(png);
    codec = LIMAGECODEC_PNG;
    return LProcessResultDone;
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
    codec = LImageCodecFromPath(path);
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
    // An empty part counts as a failure even though the read succeeded; LoadFileData already
    // refuses empty files for the other loader.
    if (bytes.count == 0) {
        bytes.Free();
        return LProcessResultFailed;
    }
    codec = LImageCodecFromPath(partName);
    return KeepOrConvert(process, bytes, codec);
}
