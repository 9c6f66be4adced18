// ctest-labels: gui acceptance
// ctest-links: X11
// Painted controls beyond their own painting, on a private X display: a layer-backed view that
// shows a picture instead (read back from a screenshot), repainting a whole view tree, and the
// painted controls taking their pixel size again when the backing scale changes.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/theme/lpaintbackground.h>

#include <cstdlib>
#include <memory>
#include <ostream>

using namespace guitest;

namespace {

constexpr int kIdLayer = 70;
constexpr int kIdPlain = 71;
constexpr int kIdBoxWithPaint = 72;
constexpr int kIdPaintInBox = 73;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// Counts its paints besides painting red.
class CountingPaint : public SolidPaint {
public:
    void EvPaint(platform::draw::Context& context, const Rect& dirty) override {
        ++paints;
        SolidPaint::EvPaint(context, dirty);
    }
    int paints = 0;
};

class PaintLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        dialog = std::make_unique<TestDialog>(480, 260);
        dialog->onInit = [this](TestDialog& d) {
            LPaintControlFlags layered;
            layered.layerBacked = true;
            layer.SetPaintView(d.AddPaintControl(kIdLayer, 16, 200, 60, 40, layered));
            plain.SetPaintView(d.AddPaintControl(kIdPlain, 100, 200, 60, 40, LPaintControlFlags{}));
            View* box = d.Add(ViewKind::Plain, kIdBoxWithPaint, nullptr);
            box->SetFrame(Rect{200, 200, 60, 40});
            View* inner = LCocoaPaintControlImpl::Create(Rect{0, 0, 60, 40}, kIdPaintInBox, &d);
            box->AddSubview(inner);
            inner->Release();
            nested.SetPaintView(inner);
        };
        ASSERT_TRUE(dialog->RunFloating(nullptr, kCenterScreen, true));
        Settle();
    }
    void TearDown() override { dialog.reset(); }

    // The screen colour at the middle of a control.
    Rgb Middle(const Shot& shot, int id) {
        Rect r = dialog->ScreenRect(id);
        int cr = 0, cg = 0, cb = 0;
        shot.Pixel(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), cr, cg, cb);
        return Rgb{cr, cg, cb};
    }

    std::unique_ptr<TestDialog> dialog;
    CountingPaint layer, plain, nested;
};

// A picture given to a layer-backed view replaces the control's painting at the picture's opacity;
// a view without a layer ignores it, and the same picture given again changes nothing.
TEST_F(PaintLayerTest, LayerImageShowsInsteadOfThePaintingAtItsOpacity) {
    LCocoaPaintControlImpl* layerView = LCocoaPaintControlImpl::Of(dialog->GetControlHandle(kIdLayer));
    LCocoaPaintControlImpl* plainView = LCocoaPaintControlImpl::Of(dialog->GetControlHandle(kIdPlain));
    ASSERT_NE(layerView, nullptr);
    ASSERT_NE(plainView, nullptr);
    EXPECT_FALSE(layerView->wantsUpdateLayer());

    platform::draw::Image blue(4, 4);
    blue.Fill(platform::draw::Color{0, 0, 1, 1});
    layerView->updateLayerWithImage(&blue, 4, 4, 255);
    plainView->updateLayerWithImage(&blue, 4, 4, 255);
    EXPECT_TRUE(layerView->wantsUpdateLayer());
    EXPECT_FALSE(plainView->wantsUpdateLayer());
    EXPECT_FALSE(dialog->GetControlHandle(kIdLayer)->IsOpaque());
    Settle(300);
    Shot full = Screenshot("paint-layer-opaque");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(Middle(full, kIdLayer), (Rgb{0, 0, 255}));
    EXPECT_EQ(Middle(full, kIdPlain), (Rgb{204, 25, 25}));  // still its own red painting

    // The same picture again, changed meanwhile: the kept copy stays.
    blue.Fill(platform::draw::Color{0, 1, 0, 1});
    layerView->updateLayerWithImage(&blue, 4, 4, 255);
    dialog->GetControlHandle(kIdLayer)->QueueDraw();
    Settle(300);
    EXPECT_EQ(Middle(Screenshot("paint-layer-same-picture"), kIdLayer), (Rgb{0, 0, 255}));

    // Another picture at half opacity lies over the window's background.
    Shot before = Screenshot("paint-layer-background");
    Rect r = dialog->ScreenRect(kIdLayer);
    int br = 0, bg = 0, bb = 0;
    before.Pixel(static_cast<int>(r.x + r.w + 4), static_cast<int>(r.y + r.h / 2), br, bg, bb);  // beside it
    platform::draw::Image white(2, 2);
    white.Fill(platform::draw::Color{1, 1, 1, 1});
    layerView->updateLayerWithImage(&white, 2, 2, 128);
    Settle(300);
    const Rgb half = Middle(Screenshot("paint-layer-half"), kIdLayer);
    const double a = 128 / 255.0;
    const Rgb want{static_cast<int>(255 * a + br * (1 - a) + 0.5), static_cast<int>(255 * a + bg * (1 - a) + 0.5),
                   static_cast<int>(255 * a + bb * (1 - a) + 0.5)};
    EXPECT_LE(std::abs(half.r - want.r), 2) << half << " want " << want;
    EXPECT_LE(std::abs(half.g - want.g), 2) << half << " want " << want;
    EXPECT_LE(std::abs(half.b - want.b), 2) << half << " want " << want;
}

// Marking a tree for painting repaints the painted controls inside it.
TEST_F(PaintLayerTest, InvalidatingAHierarchyRepaintsTheViewsBelow) {
    ASSERT_TRUE(PumpUntil([&] { return nested.paints > 0; }));
    Settle(200);
    const int before = nested.paints;
    LMacInvalidateHierarchy(dialog->GetControlHandle(kIdBoxWithPaint));
    ASSERT_TRUE(PumpUntil([&] { return nested.paints > before; })) << "the painted control inside was not repainted";
}

// A new backing scale (by its whole part) has every painted control take its pixel size again; a
// change within the same whole part (1.0 to 1.5) does nothing.
TEST_F(PaintLayerTest, BackingScaleChangeHasPaintedControlsTakeTheirSizeAgain) {
    ASSERT_NE(dialog->pWindowManager, nullptr);
    for (CountingPaint* c : {&layer, &plain, &nested}) {
        c->width = 0;  // as if measured at another scale
        c->sizes = 0;
    }
    dialog->pWindowManager->windowDidChangeBackingProperties(1.5);  // the window is at 1
    for (CountingPaint* c : {&layer, &plain, &nested}) EXPECT_EQ(c->sizes, 0);

    dialog->pWindowManager->windowDidChangeBackingProperties(2.0);
    for (CountingPaint* c : {&layer, &plain, &nested}) {
        EXPECT_EQ(c->sizes, 1);
        EXPECT_EQ(c->width, 60);
        EXPECT_EQ(c->height, 40);
    }
}

// Records the sizes it is asked to draw its size-bound background for.
class SizedBackground : public LPaintBackground {
public:
    std::vector<std::pair<int, int>> drawn;

protected:
    void PaintBackgroundBitmap(int w, int h) override { drawn.emplace_back(w, h); }
};

// A background painter bound to the content view paints the whole window (the empty parts read
// back in its colour) until it is unbound or goes away; the window's own background comes back.
TEST_F(PaintLayerTest, BoundBackgroundPaintsTheWholeContentUntilUnbound) {
    Rect r = dialog->ScreenRect(kIdPlain);
    const int emptyX = static_cast<int>(r.x + r.w + 20), emptyY = static_cast<int>(r.y + r.h / 2);
    auto at = [&](const std::string& name) {
        Shot shot = Screenshot(name);
        int cr = 0, cg = 0, cb = 0;
        shot.Pixel(emptyX, emptyY, cr, cg, cb);
        return Rgb{cr, cg, cb};
    };
    const Rgb own = at("paint-background-none");
    {
        LPaintBackground background;
        background.SetBackgroundSolidColor(LGuiColor::FromRGB8(20, 120, 200));
        background.PaintBackgroundInit(*dialog);
        EXPECT_EQ(LPaintBackground::Of(dialog->hWnd), &background);
        Settle(300);
        EXPECT_EQ(at("paint-background-solid"), (Rgb{20, 120, 200}));
        EXPECT_EQ(Middle(Screenshot("paint-background-controls"), kIdPlain), (Rgb{204, 25, 25})) << "controls on top";
    }
    EXPECT_EQ(LPaintBackground::Of(dialog->hWnd), nullptr) << "the painter unbinds itself when it goes";
    dialog->hWnd->QueueDraw();
    Settle(300);
    EXPECT_EQ(at("paint-background-gone"), own);
}

// The size-bound background is drawn for the content's size in pixels, again only when that size
// changes or an update asks for it.
TEST_F(PaintLayerTest, SizeBoundBackgroundIsDrawnAgainOnlyForANewSizeOrAnUpdate) {
    SizedBackground background;
    background.PaintBackgroundInit(*dialog);
    ASSERT_TRUE(PumpUntil([&] { return !background.drawn.empty(); }));
    int w = 0, h = 0;
    dialog->GetClientSize(w, h);
    EXPECT_EQ(background.drawn.back(), std::make_pair(w, h));
    Settle(200);
    const std::size_t before = background.drawn.size();
    background.UpdateSizeAndPaint();  // same size, nothing pending
    dialog->hWnd->QueueDraw();
    Settle(200);
    EXPECT_EQ(background.drawn.size(), before);

    dialog->SizeDialogPixels(520, 300);
    ASSERT_TRUE(PumpUntil([&] { return background.drawn.back() == std::make_pair(520, 300); }))
        << background.drawn.back().first << "x" << background.drawn.back().second;
    EXPECT_EQ(dialog->hWnd->Frame(), (Rect{0, 0, 520, 300})) << "the content view fills the resized window";

    const std::size_t resized = background.drawn.size();
    background.Update();
    ASSERT_TRUE(PumpUntil([&] { return background.drawn.size() > resized; })) << "an update draws it again";
    EXPECT_FALSE(background.repaintPending);
    background.PaintBackgroundDestroy(*dialog);
    EXPECT_EQ(background.window, nullptr);
}

}  // namespace
