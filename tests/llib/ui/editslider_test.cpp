// ctest-labels: gui acceptance
// ctest-links: X11
// Edit sliders on a private X display: the place of a generator's placeholder, the field and the
// bar kept in step over a table of ranges and values, the owner told once per change by a person
// and never by the program's own setting, the field's checks and their tips, decimal sliders.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/controls/leditslider.h>
#include <platform/uicontrols.h>

#include <cstring>

using namespace guitest;

namespace {

constexpr int kIdPlaceholder = 3000;

class EditSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        owner.AddStatic(kIdPlaceholder, "", 20, 40, 300, 25);
        ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
    }
    int Notified(int id) const {
        int n = 0;
        for (auto& c : owner.commands) n += c.first == id;
        return n;
    }
    std::string FieldText(LEditSlider& s) {
        char text[64] = {};
        s.GetText(LEditSlider::kIdFieldText, text, sizeof text);
        return text;
    }
    // The bar moved as a person drags it: its position changes and it reports the change.
    static void Drag(LEditSlider& s, int position) {
        s.TBSetPosition(LEditSlider::kIdTrackBar, position);
        s.SendCommand(LEditSlider::kCmdTrackBar);
    }
    TestDialog owner;
};

TEST_F(EditSliderTest, TakesThePlaceholdersPlaceAndLaysOutFieldAndBar) {
    LEditSlider s(0, 100);
    s.Init(owner, kIdPlaceholder);
    EXPECT_EQ(owner.GetControlHandle(kIdPlaceholder), nullptr) << "the placeholder goes";
    const double f = owner.GetBackingScaleFactor();
    const platform::ui::Rect frame = s.hWnd->Frame();
    EXPECT_EQ(frame.x * f, 20 * f);
    EXPECT_EQ(frame.y * f, 40 * f);
    EXPECT_EQ(frame.w * f, 300 * f);
    int x, y, w, h;
    const int field = LLayoutPx(12 * s.fCharWidthPixels);
    s.GetControlPixels(LEditSlider::kIdField, x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w}), std::vector<int>({5, 0, field}));
    s.GetControlPixels(LEditSlider::kIdTrackBar, x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w}), std::vector<int>({field + 10, 0, static_cast<int>(300 * f) - field - 15}));
    // Help asks the owner.
    const int help = owner.helpCount;
    s.SendCommand(kCmdHelp);
    EXPECT_EQ(owner.helpCount, help + 1);
}

TEST_F(EditSliderTest, FieldAndBarKeepInStepAndTheOwnerHearsOncePerChange) {
    struct Case {
        int min, max;
        int step;                  // of the arrows
        int value, barForValue;    // SetValueNoNotify
        int drag, fieldForDrag;    // the bar dragged to a position
    } cases[] = {
        {20, 20000, 624, 5000, 25, 50, 10010},
        {0, 1000, 31, 500, 50, 33, 330},
        {0, 10, 1, 3, 30, 99, 9},
        {-12, 12, 1, -6, 25, 75, 6},
    };
    for (const Case& c : cases) {
        LEditSlider s(c.min, c.max);
        s.Init(owner, 4000 + c.max);
        EXPECT_EQ(LCocoaInputUpDownImpl::Of(s.GetControlHandle(LEditSlider::kIdField))->step, c.step) << c.max;
        owner.commands.clear();
        s.SetValueNoNotify(c.value);
        EXPECT_EQ(s.GetValue(), c.value);
        EXPECT_EQ(s.TBGetPosition(LEditSlider::kIdTrackBar), c.barForValue) << c.max;
        EXPECT_EQ(Notified(4000 + c.max), 0) << "the program's own setting tells nobody";
        Drag(s, c.drag);
        EXPECT_EQ(FieldText(s), std::to_string(c.fieldForDrag)) << c.max;
        EXPECT_EQ(Notified(4000 + c.max), 1) << c.max;
    }
}

TEST_F(EditSliderTest, TheFieldIsCheckedAndItsTipNamesTheRange) {
    LEditSlider s(-12, 12);
    s.Init(owner, 5000);
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"-5", true}, {"12", true}, {"5-", false}, {"", false}, {"13", false}, {"--5", false}, {"1.5", false}};
    for (const Case& c : cases) {
        s.SetText(LEditSlider::kIdFieldText, c.text);
        EXPECT_EQ(s.IsValueValid(), c.valid) << c.text;
    }
    LEditSlider positive(0, 10);
    positive.Init(owner, 5001);
    positive.SetText(LEditSlider::kIdFieldText, "-1");
    EXPECT_FALSE(positive.IsValueValid()) << "no minus sign in a range from 0";

    // An invalid text in the field (the field reports text set into it as typed): the tip names
    // the range, the bar follows the field's clamped value and the owner hears of it.
    owner.commands.clear();
    s.SetText(LEditSlider::kIdFieldText, "5-");
    ASSERT_TRUE(s.bubbleTip.tooltip);
    EXPECT_TRUE(s.bubbleTip.tooltip->IsShown());
    EXPECT_NE(s.bubbleTip.tooltip->Text().find("Please enter values from -12 to 12."), std::string::npos)
        << s.bubbleTip.tooltip->Text();
    EXPECT_EQ(Notified(5000), 1);
    s.SetText(LEditSlider::kIdFieldText, "6");
    EXPECT_FALSE(s.bubbleTip.tooltip && s.bubbleTip.tooltip->IsShown());
    EXPECT_EQ(s.TBGetPosition(LEditSlider::kIdTrackBar), 75);
}

TEST_F(EditSliderTest, DecimalSlidersShowTheirPlaces) {
    LEditSliderDouble s(0.0, 1.0, 2);
    s.Init(owner, 6000);
    owner.commands.clear();
    Drag(s, 50);
    EXPECT_EQ(FieldText(s), "0.50");
    EXPECT_EQ(Notified(6000), 1);
    s.SetValueDoubleNoNotify(0.25);
    EXPECT_EQ(FieldText(s), "0.25");
    EXPECT_EQ(s.TBGetPosition(LEditSlider::kIdTrackBar), 25);
    EXPECT_EQ(Notified(6000), 1);
    s.SetText(LEditSlider::kIdFieldText, "0.7x");
    ASSERT_TRUE(s.bubbleTip.tooltip);
    EXPECT_NE(s.bubbleTip.tooltip->Text().find("You can only type a number here."), std::string::npos);
}

}  // namespace
