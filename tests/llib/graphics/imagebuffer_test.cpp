// ctest-labels: graphics
// Image buffers and their stores: memory made on first access (magenta, or transparent black for
// a placeholder), store reuse judged against the present format, borrowed plane tables, aligned
// rows, fills through the pixel writers and the YUV fills, copies between row lengths, and the
// memory made on first access covering rows longer than the smallest.
#include <llib/core/lprocess.h>
#include <llib/graphics/limagebuffer.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Counts the stop questions; answers true from the given question on (0: never).
class CountingProcess : public LProcessInterfaceVoid {
public:
    explicit CountingProcess(int stopAt = 0) : stopAt_(stopAt) {}
    // The count goes up before the comparison, so the first question is number 1 and a stopAt_ of
    // 0 is never matched.
    bool IsToStop() override { return ++asked == stopAt_; }
    int asked = 0;

private:
    int stopAt_;
};

// The bytes are joined lowest first whatever the machine's own order, so B8G8R8A8 reads as
// 0xAARRGGBB. The cast keeps a high byte of 128 or more from being shifted into the sign bit of an
// int.
std::uint32_t Word(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

TEST(ImageBuffer, FormatOnlyMemoryIsMagentaAndPlaceholderTransparentBlack) {
    LImageBuffer b(LImageFormat(PF_B8G8R8A8, 3, 2), false);
    EXPECT_EQ(b.GetStore(), nullptr);
    EXPECT_FALSE(b.IsValid());
    // Until this call the buffer has a format but no store. GetData makes the memory, which is why
    // IsValid changes from false to true around it.
    const unsigned char* d = b.GetData();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(b.IsValid());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Word(b.Row(y) + 4 * x), 0xFFFF00FFu);

    LImageBuffer rgb(LImageFormat(PF_R8G8B8, 2, 2), false);
    EXPECT_EQ(rgb.Row(1)[3], 255);  // red of the second pixel
    EXPECT_EQ(rgb.Row(1)[4], 0);
    EXPECT_EQ(rgb.Row(1)[5], 255);

    LImageBuffer held;
    // The placeholder marks memory still to be made. The first GetData swaps it for a heap store,
    // and that one starts as zeros instead of magenta.
    held.AllocateNewStore(LImageFormat(PF_B8G8R8A8, 2, 2), new LImageBufferStorePlaceholder, 8);
    ASSERT_NE(held.GetData(), nullptr);
    EXPECT_EQ(held.GetStore()->storeKind, LImageBufferStore::kHeap);
    EXPECT_EQ(Word(held.Row(1) + 4), 0u);
}

TEST(ImageBuffer, StoreReuseIsJudgedAgainstThePresentFormat) {
    LImageBuffer b;
    b.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 100));
    LImageBufferStore* first = b.GetStore();
    ASSERT_NE(first, nullptr);
    b.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 60));  // 60 % of the luma bytes
    EXPECT_EQ(b.GetStore(), first);
    // Reuse compares the new size with the present format and not with the capacity: 40 of 60 rows
    // is enough, though it is only 40 % of what the store holds.
    b.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 40));  // two thirds of the present 100 x 60
    EXPECT_EQ(b.GetStore(), first);
    // The store keeps its first size of 40000 bytes through both reuses.
    EXPECT_EQ(dynamic_cast<LImageBufferStoreHeap*>(first)->capacity, 100u * 100 * 4);
    EXPECT_EQ(b.GetHeightPixels(), 40);

    LImageBuffer c;
    c.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 100));
    // The same final size as above, but reached in one step from 100 rows, so it falls below half
    // and the store is replaced.
    c.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 40));  // below half: a new store of its size
    auto* heap = dynamic_cast<LImageBufferStoreHeap*>(c.GetStore());
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->capacity, 100u * 40 * 4);
    ASSERT_TRUE(c.IsValid());
    // Growing back past what the store holds is never served by it, whatever came in between.
    c.AllocateNewBuffer(LImageFormat(PF_B8G8R8A8, 100, 70));
    ASSERT_TRUE(c.IsValid());
    // Row 69 ends at byte 28000, far past the 16000 bytes of the 40-row store, so this write would
    // overrun it had it been kept.
    std::memset(c.Row(69), 1, 400);
}

TEST(ImageBuffer, BorrowedPlaneTableIsNeverReusedForPackedFormats) {
    static unsigned char y[16], u[4], v[4];
    static unsigned char* table[3] = {y, u, v};
    LImageBuffer b;
    LImageFormat f(PF_YUV420P, 4, 4);
    f.planeMode = 1;
    // With planeMode 1 the store's memory is the table of three plane pointers and not pixels,
    // hence the cast. The numbers are the row lengths of Y, U and V.
    b.AllocateNewStore(f, new LImageBufferStoreShared(reinterpret_cast<unsigned char*>(table)), 4, 2, 2);
    b.SetPlaneMode(1);
    EXPECT_EQ(b.GetData(), y);
    EXPECT_EQ(b.GetFirstScanLineU(), u);
    EXPECT_EQ(b.GetFirstScanLineV(), v);
    // Four luma rows have two chroma rows, so the last one starts one row length of 2 after the
    // first.
    EXPECT_EQ(b.GetLastScanLineU(), u + 2);
    LImageBufferStore* shared = b.GetStore();
    // Reusing the store here would write pixels over the plane pointers, so a new heap store is
    // needed however small the picture is.
    b.AllocateNewBuffer(LImageFormat(PF_B8G8R8, 2, 2));
    EXPECT_NE(b.GetStore(), shared);
    EXPECT_EQ(b.GetFormat().planeMode, 0);
    EXPECT_EQ(b.GetStore()->storeKind, LImageBufferStore::kHeap);
}

TEST(ImageBuffer, AlignedRows) {
    LImageBuffer b;
    // An alignment that is no power of two is rounded up to one. Six pixels take 18 bytes, 20 with
    // the usual rounding to 4, and 32 once aligned to 16.
    b.AllocateNewBufferAlignedRows(LImageFormat(PF_B8G8R8, 6, 3), 12);  // 12 -> 16; 20 -> 32
    EXPECT_EQ(b.GetWidthBytes(), 32u);
    EXPECT_EQ(b.CalculateBufferSize64(), 96u);
    // Each plane is aligned by itself: luma rows of 10 and chroma rows of 5 all become 16.
    b.AllocateNewBufferAlignedRows(LImageFormat(PF_YUV420P, 10, 4), 16);
    EXPECT_EQ(b.GetFormat().widthBytes, 16u);
    EXPECT_EQ(b.GetFormat().widthBytesU, 16u);
    EXPECT_EQ(b.GetFormat().widthBytesV, 16u);
    // A zero alignment is refused, and the buffer also loses the picture it held before.
    b.AllocateNewBufferAlignedRows(LImageFormat(PF_B8G8R8, 6, 3), 0);
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.GetPixelFormat(), PF_INVALID);
    EXPECT_EQ(b.GetStore(), nullptr);
}

TEST(ImageBuffer, ClearThroughTheWritersAndTheZeroFill) {
    CountingProcess process;
    LImageBuffer b(LImageFormat(PF_B8G8R8A8, 3, 3), true);
    // The memory is dirtied first, so that zeros found later can only come from Clear.
    std::memset(b.GetData(), 0x5A, b.CalculateBufferSize64());
    EXPECT_EQ(b.Clear(process, LPixelColour{}), 0);
    EXPECT_EQ(Word(b.Row(2) + 8), 0u);
    EXPECT_EQ(b.Clear(process, LPixelColour{0, 0, 0, 255}), 0);  // opaque black keeps its alpha
    EXPECT_EQ(Word(b.Row(2) + 8), 0xFF000000u);

    LImageBuffer rgb(LImageFormat(PF_B8G8R8, 3, 3), true);
    std::memset(rgb.GetData(), 0x5A, rgb.CalculateBufferSize64());
    EXPECT_EQ(rgb.Clear(process, LPixelColour{0, 0, 0, 255}), 0);  // no alpha: a zero fill
    // The loop runs over the whole buffer, with any padding at the row ends, and not just over the
    // pixels.
    for (std::uint64_t i = 0; i < rgb.CalculateBufferSize64(); ++i) ASSERT_EQ(rgb.GetData()[i], 0) << i;

    LImageBuffer w16(LImageFormat(PF_B5G6R5, 3, 2), true);
    // The colour's fields run blue, green, red, alpha, so 255 in the first one fills the low five
    // bits of the 16-bit pixel.
    EXPECT_EQ(w16.Clear(process, LPixelColour{255, 0, 0, 255}), 0);  // blue
    EXPECT_EQ(w16.Row(1)[4] | w16.Row(1)[5] << 8, 0x001F);

    LImageBuffer oneRow(LImageFormat(PF_B8G8R8A8, 5, 1), true);
    CountingProcess never;
    EXPECT_EQ(oneRow.Clear(never, LPixelColour{1, 2, 3, 4}), 0);
    // A single row is filled without asking the process at all.
    EXPECT_EQ(never.asked, 0);

    LImageBuffer tall(LImageFormat(PF_B8G8R8A8, 1, 1200), true);
    CountingProcess stopper(1);
    // The result is 1 when stopped, 0 when done and 2, as below, when there is no memory. Rows up
    // to 498 are filled before the first question, so a stop takes effect only between blocks of
    // rows.
    EXPECT_EQ(tall.Clear(stopper, LPixelColour{1, 2, 3, 4}), 1);
    EXPECT_EQ(Word(tall.Row(498)), 0x04030201u);  // rows before the stop stay filled

    LImageBuffer none;
    EXPECT_EQ(none.Clear(process, LPixelColour{}), 2);
}

TEST(ImageBuffer, YUVFills) {
    struct Case {
        pixelformat_t code;
        LPixelColour colour;
        int y, u, v;
    } cases[] = {
        {PF_YUV420P, {0, 0, 0, 255}, 16, 128, 128},
        {PF_YUVJ420P, {0, 0, 0, 255}, 0, 128, 128},
        {PF_YUV420P, {255, 255, 255, 255}, 235, 128, 128},
        {PF_YUVJ420P, {255, 255, 255, 255}, 255, 128, 128},
    };
    LProcessInterfaceVoid process;
    for (const Case& c : cases) {
        LImageBuffer b(LImageFormat(c.code, 5, 3), true);
        ASSERT_EQ(b.Clear(process, c.colour), 0);
        // Black is 16 and white 235 in the limited range, 0 and 255 in the full range of the J
        // codes. Byte 14 is the last luma sample of 5 x 3.
        EXPECT_EQ(b.GetData()[14], c.y);
        // Odd sizes round up: five pixels need three chroma samples, so index 2 is the last.
        EXPECT_EQ(b.GetLastScanLineU()[2], c.u);
        EXPECT_EQ(b.GetLastScanLineV()[2], c.v);
    }
    LImageBuffer yuyv(LImageFormat(PF_YUYV422, 4, 2), true);
    ASSERT_EQ(yuyv.Clear(process, LPixelColour{0, 0, 0, 255}), 0);
    // Two pixels share four bytes in the order Y, U, Y, V, so black repeats 16, 128.
    EXPECT_EQ(std::memcmp(yuyv.Row(1), "\x10\x80\x10\x80\x10\x80\x10\x80", 8), 0);

    LImageBuffer nv;
    LImageFormat nf;
    nf.Set(PF_NV12, 4, 3, 4);
    // U and V alternate in one plane, so only the U row length is given and V's is 0.
    nv.AllocateNewBufferInternal(nf, 4, 4, 0);
    ASSERT_TRUE(nv.IsValid());
    EXPECT_EQ(nv.CalculateBufferSize64(), 4u * 4 + 2 * 4);
    ASSERT_EQ(nv.Clear(process, LPixelColour{255, 255, 255, 255}), 0);
    // The height of 3 is stored as four luma rows. Byte 15 ends the added row, which must be
    // filled too.
    EXPECT_EQ(nv.GetData()[15], 235);
    EXPECT_EQ(std::memcmp(nv.GetLastScanLineU(), "\x80\x80\x80\x80", 4), 0);

    // Memory made on first access for a YUV format comes out as the magenta of the fill.
    LImageBuffer lazy(LImageFormat(PF_YUV420P, 2, 2), false);
    ASSERT_NE(lazy.GetData(), nullptr);
    // Red and blue are both 255, with weights scaled by 1024. The constant is 16.5 x 1024: the
    // offset of 16 plus a half for rounding. The result is 109461 >> 10, or 106.
    EXPECT_EQ(lazy.GetData()[0], (263 * 255 + 100 * 255 + 16896) >> 10);
}

TEST(ImageBuffer, CopyBetweenRowLengths) {
    LImageFormat sf(PF_YUV420P, 320, 4);
    sf.SetPlanarSize(320, 160, 160);
    LImageBuffer source(sf, true);
    // The factor 7 makes neighbouring rows differ, so a row copied to the wrong place is noticed.
    for (std::uint64_t i = 0; i < source.CalculateBufferSize64(); ++i) source.GetData()[i] = static_cast<unsigned char>(i * 7);
    LImageFormat df(PF_YUV420P, 320, 4);
    df.SetPlanarSize(384, 192, 192);
    LImageBuffer dest(df, true);
    std::memset(dest.GetData(), 0xEE, dest.CalculateBufferSize64());
    ASSERT_TRUE(LImageBufferCopy(dest, source));
    EXPECT_EQ(std::memcmp(dest.Row(3), source.Row(3), 320), 0);
    EXPECT_EQ(dest.Row(3)[320], 0xEE);  // padding untouched
    EXPECT_EQ(std::memcmp(dest.GetLastScanLineV(), source.GetLastScanLineV(), 160), 0);

    LImageFormat narrow(PF_YUV420P, 320, 4);
    // Rows of 300 bytes cannot hold the 320 visible ones, so the copy is refused and not cut
    // short.
    narrow.SetPlanarSize(300, 160, 160);
    LImageBuffer small(narrow, true);
    EXPECT_FALSE(LImageBufferCopy(small, source));

    LImageBuffer a(LImageFormat(PF_B8G8R8, 2, 2), true), b(LImageFormat(PF_B8G8R8A8, 2, 2), true);
    // The copy does not convert: equal sizes are not enough when the pixel formats differ.
    EXPECT_FALSE(LImageBufferCopy(a, b));
    EXPECT_TRUE(LImageBufferCopy(a, a));
    LImageBuffer empty;
    EXPECT_FALSE(LImageBufferCopy(empty, a));
}

TEST(ImageBuffer, MemoryMadeOnAccessCoversTheBuffersOwnRows) {
    LImageFormat f(PF_B8G8R8A8, 4, 3);
    f.Set(PF_B8G8R8A8, 4, 3, 64);  // rows longer than the smallest (16)
    LImageBuffer b(f, false);
    ASSERT_NE(b.GetData(), nullptr);
    EXPECT_EQ(b.GetWidthBytes(), 64u);
    auto* heap = dynamic_cast<LImageBufferStoreHeap*>(b.GetStore());
    ASSERT_NE(heap, nullptr);
    // Sized for the smallest rows the store would have 48 bytes, and row 2 already starts at 128.
    EXPECT_GE(heap->capacity, 3u * 64);
    EXPECT_EQ(Word(b.Row(2) + 12), 0xFFFF00FFu);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.GetData()) % 64, 0u);
}

TEST(ImageBuffer, CreateCapsTheSideAndEmptiesOnFailure) {
    LImageBuffer b;
    EXPECT_TRUE(b.Create(3, 2, PF_B8G8R8));
    EXPECT_EQ(b.GetWidthBytes(), 12u);
    // Memory from Create starts as zeros, unlike the magenta made on first access.
    EXPECT_EQ(b.Row(1)[8], 0);
    EXPECT_FALSE(b.Create(kLImageMaxSide + 1, 1));
    // A refused size also drops the 3 x 2 picture held until then.
    EXPECT_EQ(b.GetStore(), nullptr);
    EXPECT_FALSE(b.Create(0, 5));
    EXPECT_FALSE(b.Create(4, 4, PF_NV12));  // no default row length
    EXPECT_TRUE(b.Create(kLImageMaxSide, 1));

    // Cut to 32 bits this size would be about 2.1 GB, which might well be granted, so it has to be
    // computed in 64 bits.
    LImageBuffer big(LImageFormat(PF_B8G8R8A8, 40000, 40000), true);  // 6.4 GB: above 4 GB
    EXPECT_FALSE(big.IsValid());
}

}  // namespace
