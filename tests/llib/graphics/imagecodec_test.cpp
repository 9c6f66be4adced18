// ctest-labels: graphics acceptance
// The image load and save dispatchers: ids without a codec, the load and save messages, the stop
// test, the chunked progress write; PNG, JPEG and TIFF through the system codecs checked from
// outside (ImageMagick reads our files pixel for pixel and writes the files we read, pngcheck
// accepts our PNG, exiftool reads the resolution we wrote, identify the JPEG quality), and the
// side cap refusing a picture before its memory is asked for.
#include <llib/graphics/limagecodec.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Records what a load or save reports, so a test can compare it after the call. A test sets stop
// before the call. Nothing here clears the fields, so a test that checks for an empty error starts
// with a fresh Recorder.
class Recorder : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return stop; }
    // Only the last text is kept. An empty error after a call is how the tests tell a silent
    // refusal from a reported failure.
    void SetError(const char* text) override { error = text; }
    void SetStatus(const char* text, int line) override {
        if (line == 0) status = text;
    }
    // Every call is kept in order, because the chunked write test checks both the number of steps
    // and their values.
    void SetProgress(double f) override { progress.push_back(f); }
    bool stop = false;
    std::string error, status;
    std::vector<double> progress;
};

// The length is passed along, so zero bytes inside the encoded file do not end the string.
std::string Bytes(const LSizedArray<unsigned char>& a) { return std::string(reinterpret_cast<const char*>(a.data), a.count); }

// A picture whose every pixel differs: blue x, green y, red x + y, alpha from a pattern.
LImageBuffer Pattern(int w, int h, bool alpha) {
    LImageBuffer img;
    img.Create(w, h, alpha ? PF_B8G8R8A8 : PF_B8G8R8);
    // SetPixel takes red, green, blue, alpha. The multiplication binds before the &, so each value
    // wraps at 256. The factors 11 and 13 are odd, so blue never repeats within 256 columns nor
    // green within 256 rows, and a shifted row or swapped channel shows. In a 37 x 23 picture
    // pixel (11, 21) has alpha 407 + 105 = 512, which wraps to 0, yet its colour is red 224, green
    // 17, blue 121. An exact comparison therefore also needs the colour of a transparent pixel
    // kept.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, (x + y) * 7 & 255, y * 13 & 255, x * 11 & 255, alpha ? (x * 37 + y * 5) & 255 : 255);
    return img;
}

// The picture as packed blue, green, red, alpha bytes.
std::string Bgra(const LImageBuffer& img) {
    // Rows follow each other without padding, so the result is 4 * width * height bytes, the same
    // layout as ImageMagick's raw bgra output. That lets the tests compare the two strings
    // directly.
    std::string s;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            // Blue sits in the lowest byte of the word and alpha in the highest. Shifting instead
            // of copying memory gives the same byte order on any host: 0xFF008080 becomes 80 80 00
            // FF.
            const std::uint32_t c = LImageBufferPixelBGRA(img, x, y);
            s.push_back(static_cast<char>(c)), s.push_back(static_cast<char>(c >> 8));
            s.push_back(static_cast<char>(c >> 16)), s.push_back(static_cast<char>(c >> 24));
        }
    return s;
}

// Passes the whole file from memory, which lives only until the load returns. The tests expect 0
// for a loaded picture, 1 for a stop and 2 for a failure. A caller that does not need the bits per
// pixel leaves bpp null.
LProcessResult LoadFile(const std::string& path, std::int32_t codec, LImageBuffer& img, Recorder& r, std::int32_t* bpp = nullptr) {
    // The file is read as a string, and its own size is handed on, so zero bytes in the picture
    // data do no harm.
    const std::string data = qtest::ReadFile(path);
    return LImageLoad(r, codec, reinterpret_cast<const unsigned char*>(data.data()), data.size(), img, bpp);
}

TEST(ImageDispatcher, IdsWithoutCodecsAndMessages) {
    const unsigned char bytes[] = {'B', 'M', 1, 2, 3};
    // Ids without a codec fail with 2 but leave the error empty. The error text belongs to a codec
    // that was chosen and then failed, as the cut BMP below shows.
    for (int id : {2, 5, 7, 31, -1}) {
        Recorder r;
        LImageBuffer img;
        // Starts at a value no load here would give, so the 0 checked below proves that the call
        // writes bpp even when it refuses the id.
        std::int32_t bpp = 99;
        EXPECT_EQ(LImageLoad(r, id, bytes, sizeof bytes, img, &bpp), 2) << id;
        EXPECT_EQ(r.error, "") << id;
        EXPECT_EQ(bpp, 0);
    }
    // The status shows that the BMP codec was reached before it failed, so here 2 comes with the
    // load message.
    Recorder cut;
    LImageBuffer img;
    EXPECT_EQ(LImageLoad(cut, LIMAGECODEC_BMP, bytes, sizeof bytes, img), 2);  // file header cut short
    EXPECT_EQ(cut.error, "The image could not be loaded.");
    EXPECT_EQ(cut.status, "Decoding BMP image");

    // Empty input with a valid id also returns 2, but without a message.
    Recorder none;
    EXPECT_EQ(LImageLoad(none, LIMAGECODEC_BMP, nullptr, 0, img), 2);
    EXPECT_EQ(none.error, "");
    Recorder stopped;
    // The same five bytes that fail with 2 above now give 1, so the stop request is answered
    // before the broken data can count as an error. A stop leaves no error text.
    stopped.stop = true;
    EXPECT_EQ(LImageLoad(stopped, LIMAGECODEC_BMP, bytes, sizeof bytes, img), 1);
    EXPECT_EQ(stopped.error, "");

    LImageBuffer picture = Pattern(4, 3, false);
    LSizedArray<unsigned char> out;
    // Saving has its own set of ids: 20 is accepted for loading in the camera RAW test below,
    // where bad data gives a message, but here it is refused silently like an id without a codec.
    for (int id : {1, 20, 2, 31}) {
        Recorder r;
        EXPECT_EQ(LImageSave(r, id, picture, LImageSaveOptions(), out), 2) << id;
        EXPECT_EQ(r.error, "") << id;
    }
    Recorder formatOnly;
    // The false flag gives the picture a format and size but no pixel memory. Saving it must
    // return 2 instead of reading pixels that do not exist.
    LImageBuffer noMemory(LImageFormat(PF_B8G8R8, 4, 4), false);
    EXPECT_EQ(LImageSave(formatOnly, LIMAGECODEC_PNG, noMemory, LImageSaveOptions(), out), 2);
    EXPECT_EQ(formatOnly.error, "");
    Recorder tiny;
    LImageBuffer oneByOne = Pattern(1, 1, false);
    EXPECT_EQ(LImageSave(tiny, LIMAGECODEC_HEIF, noMemory, LImageSaveOptions(), out), 2);
    EXPECT_EQ(tiny.error, "");
}

TEST(ImageDispatcher, ProgressWriteInChunks) {
    // 20000 bytes go out as 8192 + 8192 + 3616. Progress follows each piece as the share written
    // so far, 0.4096, 0.8192 and 1.0, so the short last piece still ends at exactly 1.
    std::vector<unsigned char> data(20000, 7);
    LSizedArray<unsigned char> array;
    LOutputStreamByteArray sink(array);
    Recorder r;
    ASSERT_EQ(sink.Write(r, data.data(), data.size()), 0);
    // An assertion, because the lines below index three entries and would read past the end if the
    // write had used fewer pieces.
    ASSERT_EQ(r.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(r.progress[0], 8192.0 / 20000);
    EXPECT_DOUBLE_EQ(r.progress[1], 16384.0 / 20000);
    EXPECT_DOUBLE_EQ(r.progress[2], 1.0);
    EXPECT_EQ(array.count, 20000u);
    // With the stop flag set beforehand the write returns 1, the same code a stopped load gives.
    Recorder stopping;
    stopping.stop = true;
    EXPECT_EQ(sink.Write(stopping, data.data(), data.size()), 1);
}

TEST(ImageDispatcher, ExtensionTable) {
    // The dot in the directory name must not be taken for the start of the extension, and upper
    // case letters must match too.
    EXPECT_EQ(LImageCodecFromPath("/a.b/Picture.JPEG"), LIMAGECODEC_JPEG);
    EXPECT_EQ(LImageCodecFromPath("x.tif"), LIMAGECODEC_TIFF);
    EXPECT_EQ(LImageCodecFromPath("x.sr2"), 27);
    // A path without an extension gives -1, which LImageLoad refuses quietly, as the dispatcher
    // test above checks.
    EXPECT_EQ(LImageCodecFromPath("noextension"), -1);
    EXPECT_STREQ(LImageCodecExtension(LIMAGECODEC_JPEG), "jpg");
    EXPECT_STREQ(LImageCodecExtension(LIMAGECODEC_PNG), "png");
    // An id without an extension gives an empty string and not a null pointer, so the result can
    // be compared as text.
    EXPECT_STREQ(LImageCodecExtension(2), "");
}

TEST(SystemCodecs, PngWrittenIsReadByOutsideTools) {
    qtest::TempDir dir;
    LImageBuffer img = Pattern(37, 23, true);
    // The resolution is part of the format, so it is changed in a copy and set back on the
    // picture. Its unit is pixels per metre: 72 DPI is 72 / 0.0254 = 2834.6, rounded to 2835.
    LImageFormat f = img.GetFormat();
    f.resolutionX = f.resolutionY = 2835;
    img.SetFormat(f);
    Recorder r;
    LSizedArray<unsigned char> out;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_PNG, img, LImageSaveOptions(), out), 0);
    EXPECT_EQ(r.status, "Encoding PNG image");
    qtest::WriteFile(dir / "o.png", Bytes(out));
    const auto check = qtest::Run({"pngcheck", dir / "o.png"});
    EXPECT_EQ(check.status, 0) << check.out;
    // The depth option fixes 8 bits per channel, so the output has 37 * 23 * 4 = 3404 bytes, as
    // Bgra gives. The comparison is exact and covers alpha, since PNG loses nothing.
    const auto raw = qtest::Run({"convert", dir / "o.png", "-depth", "8", "bgra:-"});
    EXPECT_TRUE(raw.out == Bgra(img)) << "ImageMagick reads other pixels";
    // The -s3 option prints bare values, one to a line in the order asked for, so the whole output
    // can be compared.
    const auto res = qtest::Run({"exiftool", "-s3", "-PixelsPerUnitX", "-PixelUnits", dir / "o.png"});
    EXPECT_EQ(res.out, "2835\nmeters\n");

    // Read back by us: the same pixels and resolution, 32 bits per pixel.
    LImageBuffer back;
    std::int32_t bpp = 0;
    ASSERT_EQ(LoadFile(dir / "o.png", LIMAGECODEC_PNG, back, r, &bpp), 0);
    // This counts the bits of the file and not of the buffer: a file with alpha gives 32, while
    // the opaque PNG in the next test gives 24 although its buffer holds four channels as well.
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(back.GetFormat().resolutionX, 2835);
    EXPECT_TRUE(Bgra(back) == Bgra(img));
}

TEST(SystemCodecs, FilesImageMagickWritesLoadUnderAnySystemId) {
    qtest::TempDir dir;
    LImageBuffer img = Pattern(19, 11, false);
    const std::string rawIn = dir / "in.raw";
    qtest::WriteFile(rawIn, Bgra(img));
    // The tolerance is the largest difference allowed in one byte: 0 for lossless files, more for
    // JPEG and most for CMYK, which is also converted between colour spaces. The resolution is in
    // pixels per metre, so 300 DPI gives 11811 and 96 DPI gives 3780, and 0 means the file states
    // none. The bits are those of the file, so four CMYK channels of 8 make 32.
    struct Case {
        const char* file;
        std::vector<std::string> options;
        std::int32_t codec;
        int tolerance, resolution, bits;
    } cases[] = {
        // ImageMagick stores 72 DPI as 2834 pixels per metre (the fraction dropped)
        {"a.png", {"-density", "72", "-units", "PixelsPerInch"}, LIMAGECODEC_PNG, 0, 2834, 24},
        {"b.png", {}, LIMAGECODEC_JPEG, 0, 0, 24},  // the hint is not consulted
        {"c.tif", {"-density", "300", "-units", "PixelsPerInch"}, LIMAGECODEC_TIFF, 0, 11811, 24},
        {"d.jpg", {"-quality", "100", "-density", "96", "-units", "PixelsPerInch"}, LIMAGECODEC_JPEG, 6, 3780, 24},
        {"e.jpg", {"-colorspace", "CMYK", "-quality", "100"}, LIMAGECODEC_JPEG, 40, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Raw pixels carry no header, so size and depth must come before the input name. Alpha is
        // switched off to make the written files opaque, like the pattern.
        std::vector<std::string> argv = {"convert", "-size", "19x11", "-depth", "8", "bgra:" + rawIn, "-alpha", "off"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(dir / c.file);
        ASSERT_EQ(qtest::Run(argv).status, 0);
        LImageBuffer back;
        Recorder r;
        std::int32_t bpp = 0;
        ASSERT_EQ(LoadFile(dir / c.file, c.codec, back, r, &bpp), 0);
        EXPECT_EQ(bpp, c.bits);
        // Whatever the file stores, even 24-bit RGB or CMYK, the picture arrives as 32-bit BGRA.
        EXPECT_EQ(back.GetPixelFormat(), PF_B8G8R8A8);
        EXPECT_EQ(back.GetFormat().resolutionX, c.resolution);
        const std::string got = Bgra(back), want = Bgra(img);
        // Must hold before the loop, which uses one index for both strings.
        ASSERT_EQ(got.size(), want.size());
        // The bytes are compared as unsigned. Where char is signed, 0x7F and 0x80 would otherwise
        // seem 255 apart instead of 1.
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i])));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(SystemCodecs, JpegQualityAndResolutionTiffRoundTrip) {
    qtest::TempDir dir;
    LImageBuffer img = Pattern(40, 30, true);
    LImageFormat f = img.GetFormat();
    // 3780 pixels per metre is 96.012 DPI. The JPEG is expected to state a whole 96 per inch,
    // while the TIFF below keeps the fraction.
    f.resolutionX = f.resolutionY = 3780;
    img.SetFormat(f);
    LImageSaveOptions options;
    options.jpegQuality = 80;
    Recorder r;
    LSizedArray<unsigned char> out;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_JPEG, img, options, out), 0);
    qtest::WriteFile(dir / "q.jpg", Bytes(out));
    // identify derives the quality from the file itself, so 80 shows that the option reached the
    // encoder. The picture has an alpha channel, which JPEG cannot hold, and the save must succeed
    // all the same.
    EXPECT_EQ(qtest::Run({"identify", "-format", "%Q", dir / "q.jpg"}).out, "80");
    EXPECT_EQ(qtest::Run({"exiftool", "-s3", "-XResolution", "-ResolutionUnit", dir / "q.jpg"}).out, "96\ninches\n");

    // The array still holds the JPEG. The test relies on a save replacing earlier content and not
    // appending to it.
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_TIFF, img, options, out), 0);
    qtest::WriteFile(dir / "t.tif", Bytes(out));
    const auto raw = qtest::Run({"convert", dir / "t.tif", "-depth", "8", "bgra:-"});
    EXPECT_TRUE(raw.out == Bgra(img)) << "ImageMagick reads other TIFF pixels";
    // The first six characters leave out the line end and whatever digits follow the third
    // decimal.
    EXPECT_EQ(qtest::Run({"exiftool", "-s3", "-XResolution", dir / "t.tif"}).out.substr(0, 6), "96.012");
    LImageBuffer back;
    ASSERT_EQ(LoadFile(dir / "t.tif", LIMAGECODEC_TIFF, back, r), 0);
    EXPECT_TRUE(Bgra(back) == Bgra(img));

    // Formats other than 8-bit RGB are converted first.
    LImageBuffer w16(LImageFormat(PF_B5G6R5, 2, 1), true);
    LProcessInterfaceVoid never;
    // LPixelColour lists blue, green, red, alpha, so this is opaque red. Full red is exact in five
    // bits and must come back as 255.
    w16.Clear(never, LPixelColour{0, 0, 255, 255});
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_PNG, w16, options, out), 0);
    qtest::WriteFile(dir / "w.png", Bytes(out));
    // The expected string needs its length of 6, because a zero byte would otherwise end it after
    // the first 0xFF.
    EXPECT_EQ(qtest::Run({"convert", dir / "w.png", "-depth", "8", "rgb:-"}).out, std::string("\xff\0\0\xff\0\0", 6));
}

TEST(SystemCodecs, BrokenAndOversizedFilesAreRefused) {
    qtest::TempDir dir;
    // Small files whose headers are then made to claim a side of 16385 pixels (ImageMagick's own
    // policy refuses to write such pictures).
    for (const char* name : {"wide.png", "tall.jpg", "wide.tif"})
        ASSERT_EQ(qtest::Run({"convert", "-size", "4x2", "xc:red", dir / name}).status, 0);
    // The PNG width is at byte 16, and the checksum over bytes 12 to 28 is renewed, or the file
    // would be refused for that instead of its size. In the JPEG the script steps from marker to
    // marker, each segment being 2 bytes longer than its length field says, and sets the height 5
    // bytes into the frame header. In the TIFF it looks for the width, tag 256, and writes it in
    // the file's own byte order, a 16-bit value going into the first half of the field.
    const char* patch = R"(
import struct, sys, zlib
d = sys.argv[1]
p = bytearray(open(d + '/wide.png', 'rb').read())
p[16:20] = struct.pack('>I', 16385)
p[29:33] = struct.pack('>I', zlib.crc32(bytes(p[12:29])))
open(d + '/wide.png', 'wb').write(p)
j = bytearray(open(d + '/tall.jpg', 'rb').read())
i = 2
while j[i + 1] not in (0xC0, 0xC1, 0xC2):
    i += 2 + struct.unpack('>H', j[i + 2:i + 4])[0]
j[i + 5:i + 7] = struct.pack('>H', 16385)
open(d + '/tall.jpg', 'wb').write(j)
t = bytearray(open(d + '/wide.tif', 'rb').read())
little = t[:2] == b'II'
e = '<' if little else '>'
ifd = struct.unpack(e + 'I', t[4:8])[0]
for k in range(struct.unpack(e + 'H', t[ifd:ifd + 2])[0]):
    o = ifd + 2 + 12 * k
    tag, typ = struct.unpack(e + 'HH', t[o:o + 4])
    if tag == 256:
        t[o + 8:o + 12] = struct.pack(e + ('H' if typ == 3 else 'I'), 16385) + (b'\0\0' if typ == 3 else b'')
open(d + '/wide.tif', 'wb').write(t)
)";
    // The files are changed in place. Unless this step succeeds they are still good 4 x 2
    // pictures, and the refusals below would test nothing.
    ASSERT_EQ(qtest::Run({"python3", "-c", patch, dir.path()}).status, 0);
    for (const char* name : {"wide.png", "tall.jpg", "wide.tif"}) {
        LImageBuffer img;
        Recorder r;
        // The PNG id is passed for all three files, since the codec is found from the content and
        // not from the id.
        EXPECT_EQ(LoadFile(dir / name, LIMAGECODEC_PNG, img, r), 2) << name;
        EXPECT_EQ(r.error, "The image could not be loaded.");
        // The picture must still be without memory, which shows that the refusal came before the
        // pixels were allocated.
        EXPECT_FALSE(img.IsValid());
    }
    ASSERT_EQ(qtest::Run({"convert", "-size", "64x64", "gradient:", dir / "g.png"}).status, 0);
    std::string png = qtest::ReadFile(dir / "g.png");
    // Half of the file keeps the PNG header intact and cuts the picture data short, so the load
    // has to fail while decoding and may not return a partly filled picture as a success.
    png.resize(png.size() / 2);
    LImageBuffer img;
    Recorder r;
    EXPECT_EQ(LImageLoad(r, LIMAGECODEC_PNG, reinterpret_cast<const unsigned char*>(png.data()), png.size(), img), 2);
    const std::string junk = "II*\0garbage";
    EXPECT_EQ(LImageLoad(r, LIMAGECODEC_TIFF, reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), img), 2);
}

TEST(SystemCodecs, HeifBothWays) {
    qtest::TempDir dir;
    LImageBuffer img = Pattern(32, 16, false);
    LImageSaveOptions options;
    Recorder r;
    LSizedArray<unsigned char> best, mode1, clipped, worst, below;
    options.heif.quality = 100;
    // Quality 100 in mode 0 is the reference the later saves are compared with.
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_HEIF, img, options, best), 0);
    EXPECT_EQ(r.status, "Encoding HEIF");
    options.heif.mode = 1;
    // Quality 3 is chosen to be far from 100: mode1 can only match best byte for byte if mode 1
    // ignores this field.
    options.heif.quality = 3;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_HEIF, img, options, mode1), 0);  // mode 1: quality 100
    // The options object is shared by all the saves, so the mode has to go back to 0, or the
    // qualities that follow would be ignored as well.
    options.heif.mode = 0;
    options.heif.quality = 250;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_HEIF, img, options, clipped), 0);
    options.heif.quality = 0;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_HEIF, img, options, worst), 0);
    options.heif.quality = -5;
    ASSERT_EQ(LImageSave(r, LIMAGECODEC_HEIF, img, options, below), 0);
    // Equal settings give equal bytes, so comparing whole files shows the limits: 250 acts as 100
    // and -5 acts as 0. The size check after them makes sure that the two ends really differ.
    EXPECT_EQ(Bytes(mode1), Bytes(best));
    EXPECT_EQ(Bytes(clipped), Bytes(best));
    EXPECT_EQ(Bytes(below), Bytes(worst));
    EXPECT_LT(worst.count, best.count);

    qtest::WriteFile(dir / "o.heic", Bytes(best));
    EXPECT_EQ(qtest::Run({"identify", "-format", "%m %wx%h", dir / "o.heic"}).out, "HEIC 32x16");
    // A smooth picture, so the chroma filters of the two decoders cannot part far.
    ASSERT_EQ(qtest::Run({"convert", "-size", "32x16", "gradient:orange-teal", dir / "in.png"}).status, 0);
    ASSERT_EQ(qtest::Run({"convert", dir / "in.png", "-quality", "90", dir / "im.heic"}).status, 0);
    LImageBuffer back;
    std::int32_t bpp = 0;
    ASSERT_EQ(LoadFile(dir / "im.heic", LIMAGECODEC_HEIF, back, r, &bpp), 0);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(back.GetWidthPixels(), 32);
    // ImageMagick's reading of the same file within a few steps of ours (their YCbCr to RGB rounds
    // apart).
    const std::string theirs = qtest::Run({"convert", dir / "im.heic", "-depth", "8", "bgra:-"}).out;
    // Sizes must agree before the loop below indexes both strings. An empty output from a failed
    // convert stops here too.
    ASSERT_EQ(theirs.size(), Bgra(back).size());
    int worstStep = 0;
    const std::string ours = Bgra(back);
    for (std::size_t i = 0; i < ours.size(); ++i)
        worstStep = std::max(worstStep, std::abs(static_cast<unsigned char>(ours[i]) - static_cast<unsigned char>(theirs[i])));
    EXPECT_LE(worstStep, 6);
}

// Stops as soon as it is asked to wait.
class StopWhileWaiting : public Recorder {
public:
    // Returning 1 reports a stop from the wait itself. IsToStop still answers false, so a load
    // with this recorder can only be stopped where it waits for a signal.
    int ProcessWaitSignal(LSignalObjectRef, unsigned int) override { return 1; }
};

TEST(SystemCodecs, CameraRawIdsOnTheMainThreadUseAWorker) {
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "6x4", "xc:teal", dir / "t.tif"}).status, 0);
    LImageBuffer img;
    Recorder r;
    // The status below shows that the RAW path was taken, although the content is a plain TIFF.
    ASSERT_EQ(LoadFile(dir / "t.tif", 16, img, r), 0);  // a TIFF-based file under a RAW id
    EXPECT_EQ(r.status, "Decoding RAW image");
    EXPECT_EQ(img.GetWidthPixels(), 6);
    // Teal is red 0, green 128, blue 128. Pixel (5, 3) is the last one of the 6 x 4 picture, so
    // the rows were read to the end.
    EXPECT_EQ(LImageBufferPixelBGRA(img, 5, 3), 0xFF008080u);

    Recorder junk;
    const std::string bytes = "this is no camera file at all";
    // Unlike an id without a codec, a RAW id has a decoder that can fail, so this load does leave
    // the error message.
    EXPECT_EQ(LImageLoad(junk, 20, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), img), 2);
    EXPECT_EQ(junk.error, "The image could not be loaded.");

    StopWhileWaiting stopper;
    // The same file loads under id 16 above, so the result 1 comes from the wait being broken off.
    // The load must not report that as an error.
    EXPECT_EQ(LoadFile(dir / "t.tif", 22, img, stopper), 1);
    EXPECT_EQ(stopper.status, "Waiting for the process to stop");
    EXPECT_EQ(stopper.error, "");
}

}  // namespace

namespace {

// TIFF pictures with transparency in the layouts ImageMagick writes (strips, tiles, planes, 16 bits
// per sample, colours stored multiplied by alpha, CMYK) load with the colours and alpha
// ImageMagick itself reads from them (Pillow reads the same from the RGB ones), not multiplied by
// alpha on the way. A 32-bit floating-point grey picture loads as ImageMagick reads it.
TEST(ImageDispatcher, TiffTransparencyAsStoredInEveryLayout) {
    if (!qtest::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    qtest::TempDir dir;
    // A grey ramp; faint blue (alpha 13 of 255) at the lower left, half-transparent orange at the
    // upper right, one pixel wholly transparent. Made by Pillow, whose values are exact.
    const auto made = qtest::Run({"/usr/bin/python3", "-c",
                                  "import sys\nfrom PIL import Image\nim = Image.new('RGBA', (40, 40))\n"
                                  "for y in range(40):\n    for x in range(40):\n"
                                  "        v = 50 + (x + y) * 2\n        im.putpixel((x, y), (v, v, v, 255))\n"
                                  "        if x <= 20 and y >= 30: im.putpixel((x, y), (18, 12, 255, 13))\n"
                                  "        if x >= 20 and y <= 20: im.putpixel((x, y), (200, 100, 50, 128))\n"
                                  "im.putpixel((39, 39), (0, 0, 0, 0))\nim.save(sys.argv[1])\n",
                                  dir / "src.png"});
    // Without Pillow there is no source picture, so the test is skipped and not failed.
    if (made.status != 0) GTEST_SKIP() << "no PIL: " << made.err;
    // The name is also the output file, and its first letter decides whether the exact check at
    // the end of the loop applies. Renaming a case can therefore switch that check on or off.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int tolerance;  // CMYK: the conversion to RGB rounds once more
    } cases[] = {
        {"strips.tif", {}, 0},
        {"tiles.tif", {"-define", "tiff:tile-geometry=16x16"}, 0},
        {"planes.tif", {"-interlace", "plane"}, 0},
        {"tiles-planes.tif", {"-define", "tiff:tile-geometry=16x16", "-interlace", "plane"}, 0},
        {"deep.tif", {"-depth", "16"}, 0},
        {"deep-tiles.tif", {"-depth", "16", "-define", "tiff:tile-geometry=16x16"}, 0},
        {"associated.tif", {"-define", "tiff:alpha=associated"}, 1},
        {"cmyk.tif", {"-colorspace", "CMYK"}, 1},
        {"float.tif", {"-colorspace", "gray", "-alpha", "off", "-depth", "32", "-define", "quantum:format=floating-point"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"convert", dir / "src.png"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(dir / c.name);
        ASSERT_EQ(qtest::Run(argv).status, 0);
        // ImageMagick reads back the file it wrote, not the source, so any loss in writing is the
        // same on both sides. The conversion to sRGB and 8 bits brings the CMYK, grey and 16-bit
        // cases to our layout.
        const auto theirs = qtest::Run({"convert", dir / c.name, "-colorspace", "sRGB", "-depth", "8", "bgra:-"});
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        Recorder r;
        LImageBuffer img;
        ASSERT_EQ(LoadFile(dir / c.name, LIMAGECODEC_TIFF, img, r), 0) << r.error;
        const std::string ours = Bgra(img);
        ASSERT_EQ(ours.size(), theirs.out.size());
        int worst = 0;
        // Remembers the byte with the largest difference for the message. A row has 40 * 4 = 160
        // bytes, so byte 5293 is row 33, column 3, channel 1, which is green.
        size_t at = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(int(static_cast<unsigned char>(ours[i])) - int(static_cast<unsigned char>(theirs.out[i])));
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, c.tolerance) << "pixel (" << at / 4 % 40 << "," << at / 160 << ") byte " << at % 4;
        // The faint blue pixel the picture was made with, exactly.
        const std::uint32_t faint = LImageBufferPixelBGRA(img, 3, 33);
        // Leaves out the associated, CMYK and float cases: the first two are only compared within
        // 1, and the last is grey without alpha.
        if (c.options.empty() || c.name[0] == 't' || c.name[0] == 'p' || c.name[0] == 'd') {
            EXPECT_EQ(faint, 0x0D120CFFu) << std::hex << faint;
        }
    }
}

}  // namespace
