// ctest-labels: doc acceptance
// Pictures of kinds other than PNG and JPEG arrive as PNG that pngcheck accepts; a JPEG keeps its
// bytes and takes its size in inches from its own resolution. The pictures are made by ImageMagick.
#include "htmltests.h"

#include <llib/core/lbase64.h>

using namespace htmltest;

namespace {

std::string Base64(const std::string& bytes)
{
    LStringLongTemplate<char> s;
    LBase64Encode(bytes.data(), (unsigned long)bytes.size(), s, kLBase64NoLineBreaks);
    return s.c_str();
}

TEST(HtmlPictures, OtherKindsBecomePNGAndJPEGKeepsItsBytes)
{
    ASSERT_TRUE(qtest::HaveProgram("convert"));
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "36x18", "xc:red", dir / "red.bmp"}).status, 0);
    ASSERT_EQ(qtest::Run({"convert", "-size", "144x72", "xc:blue", "-units", "PixelsPerInch", "-density", "144",
                          dir / "blue.jpg"})
                  .status,
              0);
    const std::string bmp = qtest::ReadFile(dir / "red.bmp");
    const std::string jpg = qtest::ReadFile(dir / "blue.jpg");
    Page page(dir, "p.html",
              "<html><body><img src=\"data:image/bmp;base64," + Base64(bmp) + "\"><img src=\"blue.jpg\">"
              "<img src=\"red.bmp\" width=\"200%\"></body></html>\n");
    std::vector<const LDocElementImage*> images;
    for (const LDocElement& e : page.doc.elements)
        if (auto* im = dynamic_cast<const LDocElementImage*>(e.data))
            images.push_back(im);
    ASSERT_EQ(images.size(), 3u);
    // BMP made PNG: 36 x 18 pixels at 72 per inch without a resolution of its own.
    EXPECT_STREQ(images[0]->fileType, "png");
    EXPECT_NEAR(images[0]->width, 0.5, 0.01);
    EXPECT_NEAR(images[0]->height, 0.25, 0.01);
    qtest::WriteFile(dir / "out.png", std::string(reinterpret_cast<const char*>(images[0]->bytes.data),
                                                  images[0]->bytes.count));
    if (qtest::HaveProgram("pngcheck")) {
        qtest::RunResult check = qtest::Run({"pngcheck", dir / "out.png"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    qtest::RunResult size = qtest::Run({"identify", "-format", "%w %h", dir / "out.png"});
    EXPECT_EQ(size.out, "36 18");
    // JPEG kept: 144 x 72 pixels at 144 per inch is 1 x 0.5 inches.
    EXPECT_STREQ(images[1]->fileType, "jpg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(images[1]->bytes.data), images[1]->bytes.count), jpg);
    EXPECT_NEAR(images[1]->width, 1.0, 0.01);
    EXPECT_NEAR(images[1]->height, 0.5, 0.01);
    // A width of 200 percent doubles the picture's own width; the height stays its own.
    EXPECT_NEAR(images[2]->width, 1.0, 0.01);
    EXPECT_NEAR(images[2]->height, 0.25, 0.01);
}

// A GIF in a data: address (a picture with a transparent part) arrives as PNG with the pixels
// ImageMagick reads from the GIF.
TEST(HtmlPictures, GifInADataAddressBecomesPNG)
{
    ASSERT_TRUE(qtest::HaveProgram("convert"));
    qtest::TempDir dir;
    ASSERT_EQ(qtest::Run({"convert", "-size", "12x6", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 5,5", "-fill",
                          "#3060c0", "-draw", "rectangle 6,0 9,5", dir / "g.gif"})
                  .status,
              0);
    Page page(dir, "g.html",
              "<html><body><p>before <img src=\"data:image/gif;base64," + Base64(qtest::ReadFile(dir / "g.gif")) +
                  "\" alt=\"a flag\"> after</p></body></html>\n");
    std::vector<const LDocElementImage*> images;
    for (const LDocElement& e : page.doc.elements)
        if (auto* im = dynamic_cast<const LDocElementImage*>(e.data))
            images.push_back(im);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_STREQ(images[0]->fileType, "png");
    EXPECT_NEAR(images[0]->width, 12.0 / 72, 0.01);
    EXPECT_NEAR(images[0]->height, 6.0 / 72, 0.01);
    qtest::WriteFile(dir / "out.png", std::string(reinterpret_cast<const char*>(images[0]->bytes.data), images[0]->bytes.count));
    const qtest::RunResult ours = qtest::Run({"convert", dir / "out.png", "-depth", "8", "rgba:-"});
    const qtest::RunResult theirs = qtest::Run({"convert", dir / "g.gif", "-depth", "8", "rgba:-"});
    ASSERT_EQ(theirs.out.size(), 12u * 6 * 4);
    EXPECT_TRUE(ours.out == theirs.out) << "the PNG's pixels differ from the GIF's";
}

// A GIF file beside the page, named by a relative path or a file: address, arrives as PNG with the
// pixels ImageMagick reads from the file; a missing or broken GIF and one outside the page's folder
// give no picture, and the page's text reads on.
TEST(HtmlPictures, GifFileBesideThePageBecomesPNG)
{
    ASSERT_TRUE(qtest::HaveProgram("convert"));
    qtest::TempDir dir, elsewhere;
    for (const std::string& gif : {dir / "pic.gif", dir / "two words.GIF", elsewhere / "pic.gif"})
        ASSERT_EQ(qtest::Run({"convert", "-size", "10x7", "xc:none", "-fill", "#20a040", "-draw", "rectangle 0,0 3,6",
                              "-fill", "#f0c010", "-draw", "rectangle 4,2 8,4", gif})
                      .status,
                  0);
    qtest::WriteFile(dir / "broken.gif", "GIF89a\x0a\x00\x07\x00 not a picture");
    const std::string theirs = qtest::Run({"convert", dir / "pic.gif", "-depth", "8", "rgba:-"}).out;
    ASSERT_EQ(theirs.size(), 10u * 7 * 4);
    struct Case {
        std::string src;
        bool picture;
    };
    const Case cases[] = {
        {"pic.gif", true},
        {"two%20words.GIF", true},
        {"file://" + dir / "pic.gif", true},
        {"file://localhost" + dir / "pic.gif", true},
        {"file:" + dir / "pic.gif", true},
        {"gone.gif", false},
        {"broken.gif", false},
        {"file://" + elsewhere / "pic.gif", false},
        {"file://otherhost" + dir / "pic.gif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Page page(dir, "p.html", "<html><body><p>before <img src=\"" + c.src + "\" alt=\"a flag\"> after</p></body></html>\n");
        std::vector<const LDocElementImage*> images;
        for (const LDocElement& e : page.doc.elements)
            if (auto* im = dynamic_cast<const LDocElementImage*>(e.data))
                images.push_back(im);
        EXPECT_NE(page.spoken().find("after"), std::string::npos) << page.spoken();
        if (!c.picture) {
            EXPECT_EQ(images.size(), 0u);
            continue;
        }
        ASSERT_EQ(images.size(), 1u);
        EXPECT_STREQ(images[0]->fileType, "png");
        EXPECT_NEAR(images[0]->width, 10.0 / 72, 0.01);
        EXPECT_NEAR(images[0]->height, 7.0 / 72, 0.01);
        qtest::WriteFile(dir / "out.png",
                         std::string(reinterpret_cast<const char*>(images[0]->bytes.data), images[0]->bytes.count));
        const std::string ours = qtest::Run({"convert", dir / "out.png", "-depth", "8", "rgba:-"}).out;
        EXPECT_TRUE(ours == theirs) << "the PNG's pixels differ from the GIF's";
    }
}

}  // namespace
