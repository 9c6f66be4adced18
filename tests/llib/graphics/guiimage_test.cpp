// ctest-labels: graphics acceptance
// Pictures read through the system's picture loaders: PNG, JPEG and TIFF files (the last two made
// by ImageMagick's convert), the resources folder's order of file types, pictures for a backing
// scale of 2, resizing, drawing at an alpha, and files refused for their size or their bytes.
#include <llib/graphics/lguiimage.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"

namespace {

using platform::draw::Surface;

// A picture file of one colour.
void WritePng(const std::string& path, int w, int h, double r, double g, double b) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on and fails later at its load.
    Surface s(w, h);
    platform::draw::Context(s.Cairo()).FillRect(0, 0, w, h, {r, g, b, 1});
    ASSERT_TRUE(s.WritePng(path));
}

// ImageMagick's convert turns a PNG into the format the destination's prefix names.
bool Convert(const std::string& from, const std::string& to) { return qtest::Run({"convert", from, to}).status == 0; }

class GuiImage : public testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
    void SetUp() override {
        if (!qtest::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // The folder is set on the class and not on an image, so without this it would outlast the
    // test and reach the next one.
    void TearDown() override { LGuiImage::SetResourcesFolder(""); }
    std::string Folder(const char* type) {
        const std::string path = dir / type;
        mkdir(path.c_str(), 0755);
        return path;
    }
    qtest::TempDir dir;
};

// No picture reads as 0, the same as a fully transparent pixel, so a comparison with 0 cannot tell
// the two apart.
std::uint32_t PixelOf(const LGuiImage& image, int x, int y, double scale = 1) {
    const auto pixels = image.PixelsFor(scale);
    return pixels ? pixels->Pixel(x, y) : 0;
}

void ExpectNear(std::uint32_t got, std::uint32_t want, int tolerance) {
    // Each of the four bytes is compared by itself. On the whole word a difference of one in a
    // high byte would swamp the tolerance.
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(static_cast<int>(got >> shift & 0xff), static_cast<int>(want >> shift & 0xff), tolerance)
            << std::hex << got << " vs " << want;
}

TEST_F(GuiImage, PngJpegAndTiffFiles) {
    const std::string png = dir / "picture.png";
    WritePng(png, 6, 4, 1, 0.5, 0);
    const struct {
        const char* name;
        int tolerance;  // JPEG is lossy
    } cases[] = {{"picture.png", 0}, {"picture.jpg", 6}, {"picture.tiff", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // The PNG is the source of the other two, so it must come first and is not converted onto
        // itself.
        if (path != png) { ASSERT_TRUE(Convert(png, path)); }
        LGuiImage image;
        ASSERT_TRUE(image.LoadFromFile(path.c_str()));
        int w = 0, h = 0;
        EXPECT_TRUE(image.GetSize(w, h));
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
        // Green at 0.5 is stored as 128, or 0x80, which makes the opaque orange 0xffff8000.
        ExpectNear(PixelOf(image, 3, 2), 0xffff8000, c.tolerance);
    }
}

TEST_F(GuiImage, ResourcesFolderOrder) {
    // All three files share the name 12 and differ in colour, so the pixel read back tells which
    // one was taken.
    const std::string png = Folder("png") + "/12.png", tiff = Folder("tiff") + "/12.tiff", cur = Folder("cur") + "/12.cur";
    WritePng(png, 4, 4, 1, 0, 0);
    WritePng(dir / "green.png", 4, 4, 0, 1, 0);
    ASSERT_TRUE(Convert(dir / "green.png", tiff));
    WritePng(dir / "blue.png", 4, 4, 0, 0, 1);
    // The ico: prefix sets the format written, whatever the file's extension.
    ASSERT_TRUE(Convert(dir / "blue.png", "ico:" + cur));
    LGuiImage::SetResourcesFolder(dir.path());

    LGuiImage image;
    // The cursor file is already there at this point, yet this class takes the TIFF. Only the
    // LGuiJPG below prefers the cursor.
    ASSERT_TRUE(image.LoadFromResource("12"));
    EXPECT_EQ(PixelOf(image, 1, 1), 0xff00ff00u) << "tiff before png";
    LGuiJPG jpg;
    ASSERT_TRUE(jpg.LoadFromResource("12"));
    EXPECT_EQ(PixelOf(jpg, 1, 1), 0xff0000ffu) << "a cursor picture before both";
    ASSERT_EQ(std::remove(cur.c_str()), 0);
    ASSERT_TRUE(jpg.LoadFromResource("12"));
    EXPECT_EQ(PixelOf(jpg, 1, 1), 0xff00ff00u);
    // A missing name keeps the picture.
    EXPECT_FALSE(jpg.LoadFromResource("13"));
    EXPECT_EQ(PixelOf(jpg, 1, 1), 0xff00ff00u);
    // No resize below one pixel, though the picture loaded.
    LGuiJPG small;
    EXPECT_FALSE(small.LoadFromResource(12, 0, 16));
    EXPECT_TRUE(small.HasImage());
    // The 4 x 4 picture is stretched to exactly 8 x 2 without keeping its proportions, so (7, 1)
    // below is its last pixel.
    EXPECT_TRUE(small.LoadFromResource(12, 8, 2));
    int w = 0, h = 0;
    small.GetSize(w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(PixelOf(small, 7, 1), 0xff00ff00u);
}

TEST_F(GuiImage, IconsAtBackingScaleTwo) {
    WritePng(Folder("png") + "/7.png", 16, 16, 1, 0, 0);
    // This relies on the png folder made by the line above. The larger picture is blue and the
    // plain one red, to show which was drawn.
    WritePng(dir / "png/7@2x.png", 32, 32, 0, 0, 1);
    LGuiImage::SetResourcesFolder(dir.path());
    LGuiIcon icon;
    ASSERT_TRUE(icon.LoadFromResource(7));
    int w = 0, h = 0;
    EXPECT_TRUE(icon.GetSize(w, h));
    // The size is in points, so the 32-pixel picture does not change it.
    EXPECT_EQ(w, 16);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Surface s(40, 40);
        LPaintContext ctx(s.Cairo());
        ctx.backingScale = scale;
        LPaintSurface::DrawImage(ctx, icon, 2, 2);
        // The position is not scaled, only the extent. At scale 2 the icon covers pixels 2 to 33,
        // so 33 is the last one drawn and 34 must be empty; at scale 1 these are 17 and 18.
        const int covered = 16 * scale;
        // The 16-point icon covers 16 or 32 pixels, from the picture drawn for that scale.
        EXPECT_EQ(s.Pixel(2, 2), scale == 2 ? 0xff0000ffu : 0xffff0000u);
        EXPECT_EQ(s.Pixel(1 + covered, 1 + covered), scale == 2 ? 0xff0000ffu : 0xffff0000u);
        EXPECT_EQ(s.Pixel(2 + covered, 2 + covered), 0u);
    }
    LGuiIcon none;
    EXPECT_FALSE(none.GetSize(w, h));
    EXPECT_FALSE(none.LoadFromResource(8));
}

TEST_F(GuiImage, DrawnAtAnAlphaThatIsPutBack) {
    const std::string png = dir / "p.png";
    WritePng(png, 2, 2, 0, 0, 1);
    LGuiImage image;
    ASSERT_TRUE(image.LoadFromFile(png.c_str()));
    Surface s(20, 20);
    LPaintContext ctx(s.Cairo());
    LPaintSurface::DrawImage(ctx, image, 0.9f, 0.9f, 10.7f, 10.7f, 0.5f);
    // The alpha passed to the call holds for that one drawing, and the context has its own value
    // back afterwards.
    EXPECT_FLOAT_EQ(ctx.alpha, 1.0f);
    // Half of 255 is about 128. The blue read below is still 255, so Pixel returns colours not
    // multiplied by alpha.
    EXPECT_NEAR(static_cast<int>(s.Pixel(5, 5) >> 24), 128, 2);
    EXPECT_EQ(s.Pixel(0, 0) & 0xff, 255u) << "the rectangle is truncated to (0, 0, 10, 10)";
    EXPECT_EQ(s.Pixel(10, 10), 0u);
}

TEST_F(GuiImage, FilesRefusedForTheirSizeOrBytes) {
    const std::string wide = dir / "wide.png";
    // One pixel past the limit. The file itself is written without trouble, so it is the load that
    // has to refuse it.
    WritePng(wide, platform::draw::kMaxImageSide + 1, 1, 0, 0, 0);
    const std::string junk = dir / "junk.png";
    // The first eight bytes are a correct PNG signature, so a look at the signature alone would
    // accept this file.
    qtest::WriteFile(junk, std::string("\x89PNG\r\n\x1a\n garbage that is no picture", 36));
    const std::string cut = dir / "cut.png";
    WritePng(dir / "whole.png", 64, 64, 1, 1, 1);
    const std::string whole = qtest::ReadFile(dir / "whole.png");
    // Half the file keeps a valid header with the right size, so the failure shows up only while
    // the pixels are decoded.
    qtest::WriteFile(cut, whole.substr(0, whole.size() / 2));
    for (const std::string& path : {wide, junk, cut, dir / "missing.png"}) {
        SCOPED_TRACE(path);
        LGuiImage image;
        // A known pixel is put in first. Had the failed load emptied the image, PixelOf would give
        // 0 instead.
        image.Assign(std::make_shared<platform::draw::Image>(1, 1, 0xff123456), nullptr);
        EXPECT_FALSE(image.LoadFromFile(path.c_str()));
        EXPECT_EQ(PixelOf(image, 0, 0), 0xff123456u) << "the picture is kept";
    }
}

TEST(ImagePainter, ThePictureReachesItsTargetWhenThePainterGoes) {
    LGuiImage target;
    {
        // The inner block sets the painter's lifetime, since its destructor is what hands the
        // picture over.
        LImagePainter painter(target);
        EXPECT_EQ(painter.Context(), nullptr);
        // Refused sizes do not spoil the painter: the valid call after them still succeeds.
        EXPECT_FALSE(painter.CreateContext(0, 10));
        EXPECT_FALSE(painter.CreateContext(platform::draw::kMaxImageSide + 1, 1));
        ASSERT_TRUE(painter.CreateContext(20, 10));
        LPaintContext& ctx = *painter.Context();
        EXPECT_FALSE(ctx.antiAlias);
        int w = 0, h = 0;
        ctx.GetClientAreaDimensions(w, h);
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, 10);
        LPaintSurface::FillRect(ctx, LGuiSolidBrush(LGuiColorAlpha::FromRGBA8(255, 0, 0)), 0, 0, 5, 5);
        // Without anti-aliasing a slanted line leaves no pixel half covered.
        LPaintSurface::DrawLine(ctx, 6, 0, 19, 9);
        EXPECT_FALSE(target.HasImage()) << "nothing reaches the target before the painter goes";
    }
    int w = 0, h = 0;
    ASSERT_TRUE(target.GetSize(w, h));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(PixelOf(target, 0, 0), 0xffff0000u);
    EXPECT_EQ(PixelOf(target, 5, 5), 0u);
    // Columns from 6 on lie clear of the filled square, so only the line is counted. It spans 14
    // columns, and the bound of 10 leaves room for how its ends are drawn.
    int partial = 0, drawn = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 6; x < 20; ++x) {
            const std::uint32_t a = PixelOf(target, x, y) >> 24;
            partial += a != 0 && a != 255;
            drawn += a == 255;
        }
    EXPECT_EQ(partial, 0);
    EXPECT_GE(drawn, 10);
    // A painter that never made its picture leaves the target alone.
    { LImagePainter unused(target); }
    EXPECT_TRUE(target.HasImage());
}

}  // namespace
