// ctest-labels: graphics acceptance
// Every writer's file read by a third outside reader, python3's PIL (the system python3, whose
// module Debian ships): BMP (24- and 32-bit), PCX, PPM, PGM, TGA, PSD and Sun raster written
// through the save dispatcher come back with the same pixels; and PIL's own BMP, PCX, PPM, TGA and
// PNG files load through the load dispatcher with the pixels PIL wrote.
#include <llib/core/lprocess.h>
#include <llib/graphics/limagecodec.h>

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Prints a file's pixels as red, green, blue bytes (hex), as PIL reads them.
constexpr const char* kRead = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
sys.stdout.write(im.convert('RGB').tobytes().hex())
)";

// Writes the pattern below in the format of the file's extension.
constexpr const char* kWrite = R"(
import sys
from PIL import Image
w, h = 13, 7
im = Image.new('RGB', (w, h))
im.putdata([((x * 19) % 256, (y * 37) % 256, (x * y * 5) % 256) for y in range(h) for x in range(w)])
im.save(sys.argv[1])
)";

std::string Hex(const LImageBuffer& img) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int y = 0; y < img.GetHeightPixels(); ++y)
        for (int x = 0; x < img.GetWidthPixels(); ++x) {
            const std::uint32_t c = LImageBufferPixelBGRA(img, x, y);
            for (int shift : {16, 8, 0}) {
                s.push_back(digits[c >> (shift + 4) & 15]);
                s.push_back(digits[c >> shift & 15]);
            }
        }
    return s;
}

bool HavePil() { return qtest::Run({kPython, "-c", "import PIL"}).status == 0; }

TEST(ImagesWithPil, OurFilesReadByPil) {
    if (!HavePil()) GTEST_SKIP() << "no PIL";
    qtest::TempDir dir;
    LImageBuffer img(LImageFormat(PF_B8G8R8, 11, 6), true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) img.SetPixel(x, y, x * 23, y * 41, (x + y) * 9);
    LImageBuffer grey(LImageFormat(PF_B8G8R8, 11, 6), true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) grey.SetPixel(x, y, x * 20 + y, x * 20 + y, x * 20 + y);
    struct Case {
        const char* name;
        std::int32_t codec;
        int bmpDepth, pnmForm;
        const LImageBuffer* picture;
    } cases[] = {
        {"a.bmp", LIMAGECODEC_BMP, 1, 5, &img}, {"b.bmp", LIMAGECODEC_BMP, 2, 5, &img},
        {"c.pcx", LIMAGECODEC_PCX, 1, 5, &img}, {"d.ppm", LIMAGECODEC_PPM, 1, 5, &img},
        {"e.pgm", LIMAGECODEC_PGM, 1, 4, &grey}, {"f.ppm", LIMAGECODEC_PPM, 1, 2, &img},
        {"g.tga", LIMAGECODEC_TGA, 1, 5, &img}, {"h.psd", LIMAGECODEC_PSD, 1, 5, &img},
        {"i.ras", LIMAGECODEC_RAS, 1, 5, &img}, {"j.png", LIMAGECODEC_PNG, 1, 5, &img},
        {"k.tif", LIMAGECODEC_TIFF, 1, 5, &img},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LImageSaveOptions options;
        options.bmp.depthChoice = c.bmpDepth;
        options.pnm.subFormat = c.pnmForm;
        LSizedArray<unsigned char> out;
        LProcessInterfaceVoid never;
        ASSERT_EQ(LImageSave(never, c.codec, *c.picture, options, out), 0);
        qtest::WriteFile(dir / c.name, std::string(reinterpret_cast<const char*>(out.data), out.count));
        const auto read = qtest::Run({kPython, "-c", kRead, dir / c.name});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, Hex(*c.picture));
    }
}

TEST(ImagesWithPil, PilFilesLoad) {
    if (!HavePil()) GTEST_SKIP() << "no PIL";
    qtest::TempDir dir;
    for (const char* name : {"a.bmp", "b.pcx", "c.ppm", "d.tga", "e.png", "f.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(qtest::Run({kPython, "-c", kWrite, dir / name}).status, 0);
        const std::string file = qtest::ReadFile(dir / name);
        LImageBuffer img;
        LProcessInterfaceVoid never;
        ASSERT_EQ(LImageLoad(never, LImageCodecFromPath(name), reinterpret_cast<const unsigned char*>(file.data()),
                             file.size(), img),
                  0);
        EXPECT_EQ(Hex(img), qtest::Run({kPython, "-c", kRead, dir / name}).out);
    }
}

// Pillow's one-bit TGA (a grey picture of one bit a pixel) loads with the pixels Pillow reads.
TEST(ImagesWithPil, PilBilevelTgaLoads) {
    if (!HavePil()) GTEST_SKIP() << "no PIL";
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({kPython, "-c",
                          "import sys\nfrom PIL import Image\nim = Image.new('1', (13, 7))\n"
                          "im.putdata([((x * y + x) % 3 == 0) * 255 for y in range(7) for x in range(13)])\n"
                          "im.save(sys.argv[1])\n",
                          dir / "b.tga"})
                  .status,
              0);
    const std::string file = qtest::ReadFile(dir / "b.tga");
    LImageBuffer img;
    LProcessInterfaceVoid never;
    ASSERT_EQ(LImageLoad(never, LIMAGECODEC_TGA, reinterpret_cast<const unsigned char*>(file.data()), file.size(), img), 0);
    EXPECT_EQ(Hex(img), qtest::Run({kPython, "-c", kRead, dir / "b.tga"}).out);
}

// Pillow's 32-bit floating-point grey TIFF (values 0 to 255, no greatest value named) loads with
// the grey Pillow itself shows for it.
TEST(ImagesWithPil, PilFloatTiffLoads) {
    if (!HavePil()) GTEST_SKIP() << "no PIL";
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({kPython, "-c",
                          "import sys\nfrom PIL import Image\nim = Image.new('L', (13, 7))\n"
                          "im.putdata([(x * 19 + y * 3) % 256 for y in range(7) for x in range(13)])\n"
                          "im.convert('F').save(sys.argv[1])\n",
                          dir / "f.tif"})
                  .status,
              0);
    const std::string file = qtest::ReadFile(dir / "f.tif");
    LImageBuffer img;
    LProcessInterfaceVoid never;
    ASSERT_EQ(LImageLoad(never, LIMAGECODEC_TIFF, reinterpret_cast<const unsigned char*>(file.data()), file.size(), img), 0);
    EXPECT_EQ(Hex(img), qtest::Run({kPython, "-c", kRead, dir / "f.tif"}).out);
}

}  // namespace
