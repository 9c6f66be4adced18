// Pictures of the HTML reader: data: addresses in the page and regular files inside the page's own
// folder, named by a relative path or a file: address (found through the caller's resource
// callback). A local document never makes the reader
// fetch anything from the network.
#include <llib/doc/lhtml.h>

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include <llib/core/lbase64.h>
#include <llib/core/lfile.h>
#include <llib/graphics/limagecodec.h>
#include <platform/canvas.h>

namespace {

// Turns an img token into an image element of the document. ParseImage drives the work: it takes
// bytes from the src or recindex attribute, brings them to PNG or JPEG, works out a size in inches
// and hands the element to the output cursor. What the caller supplies comes through a callback;
// LHTMLResourceCallback is such a callback and finds files with an LHTMLExternalResourceFinder
// built from the page's path. Bytes and codec number travel together, and a codec below 0 means
// that the bytes cannot be used.
struct MimeExtension {
    const char* subtype;
    const char* extension;
};
// First match wins; the rows that repeat a subtype are never reached and are left out.
const MimeExtension kMimeExtensions[] = {
    {"bmp", ".bmp"}, {"cmu-raster", ".ras"}, {"fif", ".fif"}, {"florian", ".flo"}, {"g3fax", ".g3"},
    {"gif", ".gif"}, {"ief", ".ief"}, {"jpeg", ".jpg"}, {"jutvision", ".jut"}, {"naplps", ".nap"},
    {"pict", ".pic"}, {"pjpeg", ".jfif"}, {"png", ".png"}, {"tiff", ".tif"}, {"vasa", ".mcf"},
    {"vnd.dwg", ".dwg"}, {"vnd.fpx", ".fpx"}, {"vnd.net-fpx", ".fpx"}, {"vnd.rn-realflash", ".rf"},
    {"vnd.rn-realpix", ".rp"}, {"vnd.wap.wbmp", ".wbmp"}, {"vnd.xiff", ".xif"}, {"x-cmu-raster", ".ras"},
    {"x-dwg", ".dwg"}, {"x-icon", ".ico"}, {"x-jg", ".art"}, {"x-jps", ".jps"}, {"x-niff", ".nif"},
    {"x-pcx", ".pcx"}, {"x-pict", ".pct"}, {"x-portable-anymap", ".pnm"}, {"x-portable-bitmap", ".pbm"},
    {"x-portable-graymap", ".pgm"}, {"x-portable-greymap", ".pgm"}, {"x-portable-pixmap", ".ppm"},
    {"x-quicktime", ".qif"}, {"x-rgb", ".rgb"}, {"x-tiff", ".tif"}, {"x-windows-bmp", ".bmp"},
    {"x-xbitmap", ".xbm"}, {"x-xbm", ".xbm"}, {"x-xpixmap", ".pm"}, {"x-xwd", ".xwd"},
    {"x-xwindowdump", ".xwd"}, {"xbm", ".xbm"}, {"xpm", ".xpm"},
};

// The image codec of a file extension (with its dot); -1 when none is usable.
int32_t CodecOf(const char* extension)
{
    if (!extension || !*extension)
        return -1;
    // The codec is looked up by path, so a one-letter file name is put before the extension:
    // ".png" becomes "x.png". A number outside 0 to 30 becomes -1, which the callers read as no
    // codec.
    std::string path = std::string("x") + extension;
    int32_t codec = LImageCodecFromPath(path.c_str());
    return codec >= 0 && codec <= 30 ? codec : -1;
}

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 01 2C gives 300. The caller
// must make sure that four bytes are there.
uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Pixel size and resolution (pixels per metre, 0 when not given) from a PNG or JPEG header.
bool PictureGeometry(const unsigned char* b, size_t n, bool png, double& w, double& h, double& xres, double& yres)
{
    xres = yres = 0;
    if (png) {
        static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
        // 33 bytes are the signature (8) and a whole IHDR chunk: length 4, type 4, data 13, check
        // sum 4. With that many present, the fixed reads at 16 and 20 stay inside the buffer.
        if (n < 33 || std::memcmp(b, kSig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0)
            return false;
        w = Be32(b + 16);
        h = Be32(b + 20);
        size_t p = 8;
        // A chunk has 12 bytes besides its data, so this condition keeps n - p - 12 from wrapping
        // below zero. A length that runs past the end stops the walk, and the size already read
        // still stands.
        while (p + 12 <= n) {
            uint32_t len = Be32(b + p);
            if (len > n - p - 12)
                break;
            // pHYs holds two four-byte densities and a unit byte. The unit lies at p + 16, after 8
            // bytes of chunk header and 8 of densities; 1 means per metre, and with another unit
            // the resolution stays 0.
            if (std::memcmp(b + p + 4, "pHYs", 4) == 0 && len >= 9 && b[p + 16] == 1) {
                xres = Be32(b + p + 8);
                yres = Be32(b + p + 12);
            }
            if (std::memcmp(b + p + 4, "IDAT", 4) == 0)
                break;
            p += 12 + size_t(len);
        }
        return w > 0 && h > 0;
    }
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    size_t p = 2;
    while (p + 4 <= n) {
        if (b[p] != 0xFF) {
            ++p;
            continue;
        }
        unsigned char marker = b[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        // These markers stand alone. Reading a length after one of them would take the bytes of
        // the next marker for a number.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, so the next segment begins at p
        // + 2 + len. One that runs past the buffer is refused before its contents are read.
        size_t len = size_t(b[p + 2]) << 8 | b[p + 3];
        if (len < 2 || len > n - p - 2)
            return false;
        const unsigned char* s = b + p + 4;
        // Units 1 is dots per inch and 2 is dots per centimetre; both become dots per metre, so
        // 300 per inch gives about 11811 and 118 per centimetre gives 11800. With units 0 the
        // numbers are only an aspect ratio, and the resolution stays 0.
        if (marker == 0xE0 && len >= 16 && std::memcmp(s, "JFIF", 5) == 0) {
            unsigned units = s[7];
            double dx = double(unsigned(s[8]) << 8 | s[9]), dy = double(unsigned(s[10]) << 8 | s[11]);
            if (units == 1) {
                xres = dx * 39.37007874015748;
                yres = dy * 39.37007874015748;
            } else if (units == 2) {
                xres = dx * 100;
                yres = dy * 100;
            }
        }
        // A frame header holds precision (1 byte), height (2) and width (2). C4, C8 and CC lie in
        // the same range but are no frame headers. The function ends here, so a resolution counts
        // only if its segment came earlier.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && len >= 7) {
            h = double(unsigned(s[1]) << 8 | s[2]);
            w = double(unsigned(s[3]) << 8 | s[4]);
            return w > 0 && h > 0;
        }
        p += 2 + len;
    }
    return false;
}

// A GIF picture (no codec of the table reads it) made PNG through the system's picture loader.
bool GifToPng(LProcessInterface& process, LSizedArray<unsigned char>& bytes)
{
    platform::draw::Image picture;
    if (!platform::draw::LoadGifBytes(bytes.data, size_t(bytes.count), picture))
        return false;
    LImageBuffer image;
    if (!image.Create(picture.Width(), picture.Height(), PF_B8G8R8A8))
        return false;
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* q = image.Row(y);
        for (int x = 0; x < picture.Width(); ++x, q += 4) {
            const uint32_t argb = picture.Pixel(x, y);
            // The pixel is one number with alpha in its top byte, while the row wants blue, green,
            // red, alpha: 0xFF112233 is stored as 33 22 11 FF.
            q[0] = uint8_t(argb), q[1] = uint8_t(argb >> 8), q[2] = uint8_t(argb >> 16), q[3] = uint8_t(argb >> 24);
        }
    }
    LSizedArray<unsigned char> png;
    LImageSaveOptions options;
    if (LImageSave(process, LIMAGECODEC_PNG, image, options, png) != LProcessResultDone || png.count == 0)
        return false;
    // The GIF data is replaced only once the PNG exists. On failure bytes still holds the GIF, and
    // ParseImage sets codec to -1 so that it is not used.
    bytes = std::move(png);
    return true;
}

}  // namespace

const char* LMIMEGetImageFileExtension(const char* mime)
{
    if (!mime || strncasecmp(mime, "image/", 6) != 0)
        return nullptr;
    for (const MimeExtension& m : kMimeExtensions)
        if (!strcasecmp(m.subtype, mime + 6))
            return m.extension;
    return nullptr;
}

// Keeps the folder part of the page's path: "/docs/a/page.html" gives "/docs/a", and "/page.html"
// gives "/". With a null path or one without a separator, folder stays empty, and
// FindExternalResourceFilePath then refuses every reference.
LHTMLExternalResourceFinder::LHTMLExternalResourceFinder(const char* htmlPath)
{
    folder[0] = 0;
    if (!htmlPath)
        return;
    const char* sep = nullptr;
    for (const char* p = htmlPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            sep = p;
    if (!sep)
        return;
    if (sep == htmlPath) {
        std::strcpy(folder, "/");
        return;
    }
    size_t n = std::min<size_t>(size_t(sep - htmlPath), 259);
    std::memcpy(folder, htmlPath, n);
    folder[n] = 0;
}

bool LHTMLExternalResourceFinder::FindExternalResourceFilePath(const char* reference, LFilePath& out) const
{
    if (!reference || !*reference || !folder[0])
        return false;
    // A file: address names an absolute path on this machine ("file:///dir/pic.gif",
    // "file://localhost/dir/pic.gif", "file:/dir/pic.gif"); one naming another host names no local
    // file. The reader's own rule of what a page may open then applies to the path as to any other.
    if (!strncasecmp(reference, "file:", 5)) {
        const char* path = reference + 5;
        if (!std::strncmp(path, "//", 2)) {
            path += 2;
            // Only 9 of the 10 matched characters are skipped, so the slash that begins the
            // absolute path is kept.
            if (!strncasecmp(path, "localhost/", 10))
                path += 9;
            else if (*path != '/')
                return false;
        }
        if (*path != '/')
            return false;
        char decoded[260];
        LFixedLengthStringWriterTemplate<char> w(decoded, sizeof decoded - 1);
        LURIDecodeToWriterDirect(w, path);
        w.Terminate();
        std::snprintf(out, sizeof out, "%s", decoded);
        return LFile::TestFileExists(out);
    }
    char decoded[260];
    LFixedLengthStringWriterTemplate<char> w(decoded, sizeof decoded - 1);
    LURIDecodeToWriterDirect(w, reference);
    w.Terminate();
    // The decoded name is tried first and the name as written second, since a real file name may
    // contain a percent sign: "a%20b.gif" looks for "a b.gif", then for "a%20b.gif".
    LFile::MakeAbsoluteFilePath(out, folder, decoded, nullptr);
    if (LFile::TestFileExists(out))
        return true;
    LFile::MakeAbsoluteFilePath(out, folder, reference, nullptr);
    return LFile::TestFileExists(out);
}

// Answers with a path instead of bytes; the null result sends ParseImage to its file branch. A
// failed search may leave the last path it tried in path, so it is blanked here, and ParseImage
// takes an empty path as nothing found.
const unsigned char* LHTMLResourceCallback(const char* reference, char*, char*, unsigned long& size, LFilePath& path,
                                           const void* context)
{
    size = 0;
    if (context) {
        auto* finder = static_cast<const LHTMLExternalResourceFinder*>(context);
        if (!finder->FindExternalResourceFilePath(reference, path))
            path[0] = 0;
    }
    return nullptr;
}

// Returns 0 when an image element was added and 2 when the token gives no usable picture; a
// failure in FromCallback comes back as its own value. The sources are tried in order, src first
// and recindex only if src brought no bytes.
int LHtmlParser::ParseImage(LProcessInterface& process, LDocCursor& out, const LStringLongTemplate<char>& tokenText,
                            LHtmlResourceCallback callback, const void* context)
{
    const char* token = tokenText.c_str();
    LSizedArray<unsigned char> bytes;
    int32_t codec = -1;
    // The caller's bytes, or a local file it names: 0 with bytes and codec set, or nothing found.
    auto FromCallback = [&](const char* reference) -> LProcessResult {
        char type[260] = {}, format[260] = {};
        LFilePath filePath = {};
        unsigned long size = 0;
        const unsigned char* got = callback(reference, type, format, size, filePath, context);
        if (got) {
            // The callback gives its buffer away. It must come from new[], as it is released with
            // delete[] on each way out of this branch.
            std::unique_ptr<const unsigned char[]> owned(got);
            const bool gif = size && !strcasecmp(type, "image/gif");
            codec = size ? CodecOf(LMIMEGetImageFileExtension(type)) : -1;
            if (codec < 0 && !gif)
                return LProcessResultFailed;
            bytes.SetArrayCapacity(size);
            std::memcpy(bytes.data, got, size);
            if (gif)
                codec = GifToPng(process, bytes) ? LIMAGECODEC_PNG : -1;
        } else if (filePath[0]) {
            // Only a regular file inside the document's folder: the page cannot make the reader
            // open a device, a FIFO or a file elsewhere on the machine.
            if (!LHtmlIsRegularFileInside(filePath, documentFolder))
                return LProcessResultFailed;
            LFilePath ext;
            LFile::_GetFileExtensionFromPath(ext, filePath);
            const bool gif = !strcasecmp(ext, ".gif");
            codec = CodecOf(ext);
            if (codec < 0 && !gif)
                return LProcessResultFailed;
            const LProcessResult read = LDocElementImage::LoadFileData(process, filePath, bytes);
            if (read != LProcessResultDone || !gif)
                return read;
            // A GIF that does not load is skipped as any broken picture is.
            codec = GifToPng(process, bytes) ? LIMAGECODEC_PNG : -1;
        }
        // Also reached when the callback gave neither bytes nor a path. Done with empty bytes lets
        // ParseImage go on to recindex, while a failure would end it.
        return LProcessResultDone;
    };
    const char* src = std::strstr(token, "src");
    if (src) {
        const char* p = src + 3;
        while (*p == ' ')
            ++p;
        if (*p != '=')
            return 2;
        ++p;
        while (*p == ' ')
            ++p;
        if (*p != '"')
            return 2;
        ++p;
        if (std::strncmp(p, "data:", 5) == 0) {
            const char* comma = std::strchr(p + 5, ',');
            if (comma) {
                // The text before the comma, such as "image/png;base64", is split at its
                // semicolons: first the type, then the parameters. Without a semicolon the whole
                // text is the type, base64 stays false and nothing is decoded.
                std::string media(p + 5, std::min<size_t>(size_t(comma - (p + 5)), 259));
                size_t b = media.find_first_not_of(' ');
                media = b == std::string::npos ? std::string() : media.substr(b);
                size_t semi = media.find(';');
                std::string mime = media.substr(0, std::min<size_t>(semi, 259));
                bool base64 = false, charset = false;
                while (semi != std::string::npos) {
                    size_t from = semi + 1;
                    semi = media.find(';', from);
                    std::string param = media.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
                    size_t pb = param.find_first_not_of(' ');
                    param = pb == std::string::npos ? std::string() : param.substr(pb);
                    if (!strcasecmp(param.c_str(), "base64"))
                        base64 = true;
                    else if (!strcasecmp(param.c_str(), "charset"))
                        charset = true;
                }
                int32_t c = CodecOf(LMIMEGetImageFileExtension(mime.c_str()));
                const bool gif = !strcasecmp(mime.c_str(), "image/gif");
                if (base64 && !charset && (c >= 0 || gif)) {
                    LBase64Decode(comma + 1, (unsigned long)std::strlen(comma + 1), bytes);
                    codec = c;
                    if (gif)
                        codec = GifToPng(process, bytes) ? LIMAGECODEC_PNG : -1;
                }
            }
        } else if (callback) {
            LStringLongTemplate<char> ref;
            ParseVarAndValue("src", token, ref);
            LProcessResult r = FromCallback(ref.c_str());
            if (r != LProcessResultDone)
                return r;
        }
    }
    // Second callback: the recindex attribute names the picture.
    if (bytes.count == 0 && callback) {
        LStringLongTemplate<char> ref;
        ParseVarAndValue("recindex", token, ref);
        if (!ref.IsEmpty()) {
            LProcessResult r = FromCallback(ref.c_str());
            if (r != LProcessResultDone)
                return r;
        }
    }
    // A picture from the network is never fetched for a local document: the other sources are all.
    if (codec < 0 || bytes.count == 0)
        return 2;
    // JPEG and PNG are kept as they are; every other picture is made PNG.
    const char* fileType = "png";
    LImageFormat format;
    if (codec == LIMAGECODEC_JPEG) {
        fileType = "jpg";
    } else if (codec != LIMAGECODEC_PNG) {
        LSizedArray<unsigned char> png;
        if (LDocElementImage::ConvertImageToPNG(process, LImageCodecID(codec), bytes.data, (unsigned long)bytes.count,
                                                format, png) != LProcessResultDone || png.count == 0)
            return 2;
        bytes = std::move(png);
    }
    double pw = 0, ph = 0, xres = 0, yres = 0;
    bool png = std::strcmp(fileType, "png") == 0;
    // A percentage becomes a fraction of the picture's own size and leaves inches at 0; a plain
    // number counts in 1/72 inch. "50%" gives fraction 0.5, "144" gives 2 inches, and a missing
    // attribute gives fraction 1 and 0 inches.
    auto dimension = [&](const char* attribute, double& fraction, double& inches) {
        LStringLongTemplate<char> v;
        ParseVarAndValue(attribute, token, v);
        fraction = 1;
        inches = 0;
        if (v.IsEmpty())
            return;
        if (std::strchr(v.c_str(), '%')) {
            fraction = std::strtod(v.c_str(), nullptr) / 100.0;
        } else {
            inches = double(std::strtol(v.c_str(), nullptr, 10)) / 72.0;
        }
    };
    double fw, fh, width, height;
    dimension("width", fw, width);
    dimension("height", fh, height);
    // 0 inches means that this side must come from the picture. Even if only one side lacks a
    // value, the picture's size must then be readable, or no element is made.
    if (std::fabs(width) <= DBL_EPSILON || std::fabs(height) <= DBL_EPSILON) {
        if (format.width > 0 && format.height > 0) {
            pw = format.width;
            ph = format.height;
            xres = format.resolutionX;
            yres = format.resolutionY;
        } else if (!PictureGeometry(bytes.data, size_t(bytes.count), png, pw, ph, xres, yres)) {
            return 2;
        }
        // Pixels are divided by pixels per inch, or by 72 when no resolution is known. 600 pixels
        // at 11811 per metre are about 2 inches, and width="50%" makes that 1 inch.
        if (std::fabs(width) <= DBL_EPSILON)
            width = fw * pw / (xres != 0 ? xres / 39.37007874015748 : 72.0);
        if (std::fabs(height) <= DBL_EPSILON)
            height = fh * ph / (yres != 0 ? yres / 39.37007874015748 : 72.0);
    }
    auto* image = new LDocElementImage;
    image->width = width;
    image->height = height;
    std::snprintf(image->fileType, sizeof image->fileType, "%s", fileType);
    image->bytes = std::move(bytes);
    out.Add(new LDocElement(DOCTAG_IMAGE, image));
    return 0;
}
