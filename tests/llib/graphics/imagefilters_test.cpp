// ctest-labels: graphics acceptance
// Cursor-file hot spots from files of every shape, and the disabled and pressed looks of button
// pictures against a numpy model of their colour matrices (tools/filters_model.py).
#include <llib/graphics/lguiimagefilters.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace {

// A cursor or icon file header with one directory entry: type, count, then the hot spot.
std::string Header(unsigned type, unsigned count, unsigned hotX, unsigned hotY) {
    // Splits a value into two bytes, low byte first, so 300 (0x012c) becomes 2c 01.
    auto le16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; };
    // The hot spot x lands at offset 10 and y at offset 12, after six header bytes and four entry
    // bytes, and the whole string is 22 bytes long. The literal's length of 4 is spelled out
    // because it holds zero bytes, where a plain C string would end.
    return le16(0) + le16(type) + le16(count) + std::string("\x20\x20\x00\x00", 4) + le16(hotX) + le16(hotY) +
           std::string(8, '\0');
}

TEST(CursorFile, HotspotsByFileShape) {
    qtest::TempDir dir;
    // The rejected shapes expect -1 for both coordinates, the value the loop starts them with. The
    // cut case keeps 13 bytes, which is the whole of x (offsets 10 and 11) but only the low byte
    // of y.
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        int x, y;
    } cases[] = {
        {"cursor", Header(2, 1, 5, 7), true, 5, 7},
        {"largest hot spot", Header(2, 3, 65535, 300), true, 65535, 300},
        {"icon, not a cursor", Header(1, 1, 5, 7), false, -1, -1},
        {"no pictures", Header(2, 0, 5, 7), false, -1, -1},
        {"cut before the hot spot y", Header(2, 1, 5, 7).substr(0, 13), false, -1, -1},
        {"empty", "", false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "file.cur";
        qtest::WriteFile(path, c.bytes);
        int x = -1, y = -1;
        EXPECT_EQ(LGetCursorFileHotspot(path.c_str(), x, y), c.ok);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // A path that does not exist and a null path must both be reported as a plain failure.
    int x = -1, y = -1;
    EXPECT_FALSE(LGetCursorFileHotspot((dir / "missing.cur").c_str(), x, y));
    EXPECT_FALSE(LGetCursorFileHotspot(nullptr, x, y));
}

// flock ties a lock to the open file description, so the lock taken here conflicts with a separate
// opening of the same path even inside one process.
TEST(CursorFile, AFileLockedByAWriterIsNotRead) {
    qtest::TempDir dir;
    const std::string path = dir / "busy.cur";
    qtest::WriteFile(path, Header(2, 1, 5, 7));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    int x = -1, y = -1;
    // The call has to come back with false while the lock is held. If it waited for the lock, this
    // thread could never reach the unlock below.
    EXPECT_FALSE(LGetCursorFileHotspot(path.c_str(), x, y));
    flock(fd, LOCK_UN);
    close(fd);
    // The same file reads normally once the lock is gone, which shows that the lock and not the
    // contents caused the refusal.
    EXPECT_TRUE(LGetCursorFileHotspot(path.c_str(), x, y));
    EXPECT_EQ(x, 5);
}

TEST(ButtonLooks, DisabledAndPressedEqualTheNumpyModel) {
    const char* python = "/usr/bin/python3";
    if (qtest::Run({python, "-c", "import numpy"}).status != 0) GTEST_SKIP() << "python3 with numpy is not installed";
    // Pixels of every kind: random colours and opacities, and the corners of the colour cube.
    platform::draw::Image picture(40, 10);
    // The fixed seed gives the same pixels on each run, and one 32-bit draw fills the four
    // channels, opacity included.
    std::mt19937 random(23);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, static_cast<std::uint32_t>(random()));
    // These overwrite the first seven pixels of row 0. Opaque black at (0, 0) and opaque white at
    // (1, 0) are looked up again at the end, so their places matter.
    const std::uint32_t corners[] = {0xff000000, 0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff, 0x00ffffff, 0x80808080};
    for (int i = 0; i < 7; ++i) picture.SetPixel(i, 0, corners[i]);

    // The model gets one pixel a line, row by row, with no coordinates. The comparison loop must
    // walk the picture in this same order.
    std::ostringstream in;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            // Eight digits, the newline and the terminator need 10 of the 16 bytes.
            char word[16];
            std::snprintf(word, sizeof word, "%08x\n", picture.Pixel(x, y));
            in << word;
        }
    const auto run =
        qtest::Run({python, std::string(QUELOR_SOURCE_DIR) + "/tests/llib/graphics/tools/filters_model.py"}, in.str());
    ASSERT_EQ(run.status, 0) << run.err;

    const platform::draw::Image disabled = LBitmapVariationDisabled(picture);
    const platform::draw::Image pressed = LBitmapVariationDown(picture);
    ASSERT_EQ(disabled.Width(), picture.Width());
    ASSERT_EQ(pressed.Height(), picture.Height());
    std::istringstream out(run.out);
    // Compares channel by channel with a tolerance of one step, so 0x80ffffff and 0x7ffeffff count
    // as near although the whole words are far apart.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        // The casts to int come before the subtraction, because an unsigned 0x7f - 0x80 would wrap
        // to a huge value.
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff)) > 1) return false;
        return true;
    };
    int compared = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            std::string d, p;
            // The model answers with two words for a pixel, disabled first and pressed second.
            // Output that ends early stops the test here.
            ASSERT_TRUE(out >> d >> p);
            const auto wantDisabled = static_cast<std::uint32_t>(std::stoul(d, nullptr, 16));
            const auto wantPressed = static_cast<std::uint32_t>(std::stoul(p, nullptr, 16));
            EXPECT_TRUE(near(disabled.Pixel(x, y), wantDisabled))
                << std::hex << picture.Pixel(x, y) << ": " << disabled.Pixel(x, y) << " vs " << wantDisabled;
            EXPECT_TRUE(near(pressed.Pixel(x, y), wantPressed))
                << std::hex << picture.Pixel(x, y) << ": " << pressed.Pixel(x, y) << " vs " << wantPressed;
            ++compared;
        }
    EXPECT_EQ(compared, 400);
    // White disabled is a grey of 255 at half opacity; black stays black.
    EXPECT_EQ(disabled.Pixel(1, 0), 0x80ffffffu);
    // These two looks are checked exactly, without the tolerance of one used above.
    EXPECT_EQ(disabled.Pixel(0, 0), 0x80000000u);
}

}  // namespace
