// The text-control cases, run at a backing scale of 1 and of 2 (texttest.h): one table of cases
// for labels, inputs and their editors, up-down inputs, edit views, their attributes, and the
// window's text operations. The including file names the fixture (TEXT_FIXTURE), so that each
// scale's tests have names of their own.
#pragma once

#include "texttest.h"

namespace guitest {
namespace {

bool IsColour(const Shot& s, int x, int y, int r0, int g0, int b0) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - r0) <= 2 && std::abs(g - g0) <= 2 && std::abs(b - b0) <= 2;
}

// ---- Labels

TEST_F(TEXT_FIXTURE, LabelsSitAtTheirRectanglesAndShowTheirBackground) {
    struct Case {
        int id;
        Rect frame;     // points
        LGuiBrush brush;
        bool filled;    // the background shows
    };
    const std::vector<Case> cases = {
        {kIdStaticPoints, Rect{16, 200, 120, 20}, LGuiBrush::Solid(LGuiColor::FromRGB8(0, 0, 255), 255), true},
        {kIdStaticPixels, Rect{150, 200, 120, 20}, LGuiBrush::Solid(LGuiColor::FromRGB8(0, 200, 0), 1), true},
        {kIdStaticBare, Rect{0, -300, 8, double(static_cast<int>(d.fCharHeightPixels * 1.23f + 0.5f))},
         LGuiBrush::Solid(LGuiColor::FromRGB8(255, 0, 0), 0), false},
    };
    for (const Case& c : cases) {
        View* v = d.GetStaticImpl(c.id);
        ASSERT_NE(v, nullptr) << c.id;
        EXPECT_EQ(v->Frame(), c.frame) << c.id;
        d.SetStaticTextBackgroundColor(c.id, c.brush);
    }
    EXPECT_EQ(d.GetStaticImpl(kIdIn1), nullptr) << "an input is no label";
    EXPECT_EQ(d.GetControlHandle(kIdStaticPoints)->GetTextAlignment(), View::TextAlign::Right);
    // The lower right corner of each placed label shows its background (the text sits top left).
    auto corner = [&](int id) {
        const Rect r = d.ScreenRect(id);
        return std::make_pair(static_cast<int>(r.x + r.w - 3), static_cast<int>(r.y + r.h - 3));
    };
    Shot shot = ScreenshotWhen("text_labels", [&](const Shot& s) {
        auto [x1, y1] = corner(kIdStaticPoints);
        auto [x2, y2] = corner(kIdStaticPixels);
        return IsColour(s, x1, y1, 0, 0, 255) && IsColour(s, x2, y2, 0, 200, 0);
    });
    ASSERT_TRUE(shot.ok());
    auto [x1, y1] = corner(kIdStaticPoints);
    auto [x2, y2] = corner(kIdStaticPixels);
    EXPECT_TRUE(IsColour(shot, x1, y1, 0, 0, 255)) << "opaque blue behind the first label";
    EXPECT_TRUE(IsColour(shot, x2, y2, 0, 200, 0)) << "any alpha above 0 paints the colour fully";
    // Alpha 0 turns the background off again.
    d.SetStaticTextBackgroundColor(kIdStaticPoints, LGuiBrush::Solid(LGuiColor::FromRGB8(0, 0, 255), 0));
    Shot off = ScreenshotWhen("text_labels_off", [&](const Shot& s) { return !IsColour(s, x1, y1, 0, 0, 255); });
    EXPECT_FALSE(IsColour(off, x1, y1, 0, 0, 255));
}

TEST_F(TEXT_FIXTURE, LabelTextIsCutOnCharacterBoundaries) {
    // 258 ASCII bytes, then "é" (2 bytes): 260 bytes do not fit a 260-byte buffer with its NUL.
    const std::string text = std::string(258, 'a') + "\xC3\xA9" + "z";
    d.SetStaticText(kIdStaticPoints, text.c_str());
    char out[260];
    std::memset(out, 'x', sizeof out);
    d.GetStaticText(kIdStaticPoints, out);
    EXPECT_EQ(std::string(out), std::string(258, 'a')) << "the cut falls before the character, not inside it";
    struct Case {
        int id;
        const char* expectBuffer;  // GetStaticText into 260 bytes
        bool longChanges;          // GetStaticText into a growable string
    };
    d.SetStaticText(kIdStaticPixels, "Pixels \xE2\x82\xAC");
    const std::vector<Case> cases = {
        {kIdStaticPixels, "Pixels \xE2\x82\xAC", true},
        {kIdButton, "Go", false},
        {kIdIn1, "", false},
        {999, "", false},
    };
    for (const Case& c : cases) {
        std::strcpy(out, "old");
        d.GetStaticText(c.id, out);
        EXPECT_STREQ(out, c.expectBuffer) << c.id;
        LStringLongTemplate<char> s("kept");
        d.GetStaticText(c.id, s);
        EXPECT_EQ(std::string(s.c_str()) == "kept", !c.longChanges) << c.id;
    }
    // The window's labels are for labels only: an input keeps its text.
    d.SetText(kIdIn1, "input");
    d.SetStaticText(kIdIn1, "label");
    EXPECT_EQ(Text(kIdIn1), "input");
    // GetText reads a label (labels are text fields); its length counts only for inputs.
    EXPECT_EQ(Text(kIdStaticPixels), "Pixels \xE2\x82\xAC");
    EXPECT_EQ(d.GetTextLength(kIdStaticPixels), 0);
}

// ---- Inputs

TEST_F(TEXT_FIXTURE, TypingIntoInputsFollowsTheirKind) {
    struct Case {
        int id;
        std::uint64_t maxLength;
        std::string typed, expect;
        int changeCommands;  // text-changed commands with the input's id
        std::string tip;
    };
    const std::vector<Case> cases = {
        {kIdNum, 0, "-x5", "-5", 2, "You can only type a number here."},
        {kIdIn1, 0, "Robot", "Robot", 5, ""},
        {kIdNum, 3, "12345", "123", 3, ""},
        {kIdIn2, 4, "abcdef", "abcd", 4, ""},
        {kIdPass, 0, "pw", "pw", 0, ""},
        {kIdRead, 0, "x", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        d.SetText(c.id, "");
        d.SetMaximumTextLength(c.id, c.maxLength);
        ASSERT_TRUE(ClickInto(c.id));
        d.commands.clear();
        Type(c.typed);
        EXPECT_EQ(TextSoon(c.id, c.expect), c.expect);
        // What the X server had reaches the program: the last key is in once the text is.
        PumpUntil([&] { return CountOf(c.id) >= c.changeCommands; });
        EXPECT_EQ(CountOf(c.id), c.changeCommands);
        if (!c.tip.empty()) {
            EXPECT_EQ(Soon([&] { return TipText(); }, c.tip), c.tip);
            EXPECT_EQ(d.bubbleTip.control, d.GetControlHandle(c.id));
        }
    }
    // Setting the text from the program reports like typing; a password input reports nothing.
    d.commands.clear();
    d.SetText(kIdIn1, "set");
    d.SetPasswordText(kIdPass, "secret");
    EXPECT_EQ(Commands(), std::vector<int>{kIdIn1});
    EXPECT_EQ(Text(kIdPass), "secret");
    EXPECT_FALSE(d.IsControlEdit(kIdPass));
    EXPECT_TRUE(d.IsControlEdit(kIdIn1));
}

TEST_F(TEXT_FIXTURE, LeavingAndRightClickingAnInputSendTheirCommands) {
    d.HandleEditTextFocusSet(kIdIn1, 501);
    ASSERT_TRUE(ClickInto(kIdIn1));
    EXPECT_EQ(Soon([&] { return CountOf(501); }, 1), 1) << "focus set";
    d.commands.clear();
    // Tab moves the focus on and puts no tab in the text; leaving sends the input's own id.
    Type("ab");
    PressKey("Tab");
    ASSERT_TRUE(PumpUntil([&] { return !Control(kIdIn1)->HasFocus(); }));
    EXPECT_EQ(Text(kIdIn1), "ab");
    EXPECT_EQ(d.commands.back(), std::make_pair(int(kIdIn1), 0)) << "end of editing";
    // Leaving collapsed the selection.
    long a = 1, e = 1;
    text::GetSelection(*Control(kIdIn1), a, e);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(e, 0);
    // A registered focus-lost command replaces the id.
    d.HandleEditTextFocusLost(kIdIn2, 502);
    ASSERT_TRUE(ClickInto(kIdIn2));
    ASSERT_TRUE(ClickInto(kIdIn1));
    EXPECT_EQ(Soon([&] { return CountOf(502); }, 1), 1);
    // A right click without a command shows no menu and sends nothing; with one, the command.
    d.commands.clear();
    const Rect r = d.ScreenRect(kIdIn2);
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(int(r.x + 10)), std::to_string(int(r.y + r.h / 2)), "click", "3"});
    d.HandleEditRightClick(kIdIn2, 503);
    qtest::Run({"xdotool", "click", "3"});
    EXPECT_EQ(Soon([&] { return CountOf(503); }, 1), 1);
    EXPECT_EQ(Commands(), std::vector<int>{503});
}

TEST_F(TEXT_FIXTURE, EachInputUndoesOnlyItsOwnTyping) {
    ASSERT_TRUE(ClickInto(kIdIn1));
    Type("abc");
    ASSERT_EQ(TextSoon(kIdIn1, "abc"), "abc");
    ASSERT_TRUE(ClickInto(kIdIn2));
    Type("xyz");
    ASSERT_EQ(TextSoon(kIdIn2, "xyz"), "xyz");
    ASSERT_TRUE(ClickInto(kIdIn1, 0.9));
    PressKey("ctrl+z");
    EXPECT_EQ(TextSoon(kIdIn1, ""), "") << "typing in a row is one step";
    EXPECT_EQ(Text(kIdIn2), "xyz") << "the other input's history is its own";
    PressKey("ctrl+shift+z");
    EXPECT_EQ(TextSoon(kIdIn1, "abc"), "abc") << "redo";
    // The history stays with the input when the focus leaves and comes back.
    ASSERT_TRUE(ClickInto(kIdIn2, 0.9));
    PressKey("ctrl+z");
    EXPECT_EQ(TextSoon(kIdIn2, ""), "");
    EXPECT_EQ(Text(kIdIn1), "abc");
}

TEST_F(TEXT_FIXTURE, CopyAndPasteGoThroughTheXClipboard) {
    d.SetText(kIdIn1, "hello \xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(ClickInto(kIdIn1));
    PressKey("ctrl+a");
    PressKey("ctrl+c");
    EXPECT_EQ(ClipboardGet("hello \xC3\xA9t\xC3\xA9"), "hello \xC3\xA9t\xC3\xA9");
    // Another program's text comes in; a maximum length counts characters, not bytes.
    d.SetMaximumTextLength(kIdIn2, 4);
    ClipboardSet("\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC");
    ASSERT_TRUE(ClickInto(kIdIn2));
    PressKey("ctrl+v");
    EXPECT_EQ(TextSoon(kIdIn2, "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC"), "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC");
    Type("x");
    PumpUntil([] { return false; }, 300);  // a refused key changes nothing: give it its time to arrive
    EXPECT_EQ(Text(kIdIn2), "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC");
    EXPECT_EQ(d.GetEditTextLength(kIdIn2), 4);
    EXPECT_EQ(d.GetTextLength(kIdIn2), 8);
    // Cut takes the text out and hands it on.
    PressKey("ctrl+a");
    PressKey("ctrl+x");
    EXPECT_EQ(TextSoon(kIdIn2, ""), "");
    EXPECT_EQ(ClipboardGet("\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC"), "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC");
}

TEST_F(TEXT_FIXTURE, RedirectedPasteSendsItsCommandAndPastesNothing) {
    d.HandleEditRightClickMenuPaste(kIdIn1, 600);
    ClipboardSet("never");
    ASSERT_TRUE(ClickInto(kIdIn1));
    d.commands.clear();
    PressKey("ctrl+v");
    EXPECT_EQ(Soon([&] { return CountOf(600); }, 1), 1);
    EXPECT_EQ(Text(kIdIn1), "");
    // Set after the input's first edit, a paste command no longer redirects.
    d.HandleEditRightClickMenuPaste(kIdIn2, 601);
    ASSERT_TRUE(ClickInto(kIdIn2));
    ClickInto(kIdIn1);
    EXPECT_TRUE(d.IsEditControlFocus());
    EXPECT_TRUE(d.IsControlFocus(kIdIn1));
    EXPECT_FALSE(d.IsControlFocus(kIdIn2));
    EXPECT_EQ(d.GetInputTextView(), d.GetControlHandle(kIdIn1));
}

// ---- Up-down inputs

TEST_F(TEXT_FIXTURE, UpDownInputsKeepToTheirRange) {
    const int inner = kIdUD + 1;
    d.UDInit(kIdUD, 10, 99, 1);
    // The inner input is found by its own id and the box sits at its rectangle.
    View* box = d.GetControlHandle(kIdUD);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Frame().x, 130);
    EXPECT_EQ(box->Frame().w, 100);
    ASSERT_NE(d.GetControlHandle(inner), nullptr);
    // Moved by the window, the field inside grows with the box (the arrows keep their width).
    {
        const double fieldW = d.GetControlHandle(inner)->Frame().w;
        const double f = d.GetBackingScaleFactor();
        d.MoveControlPixels(kIdUD, int(130 * f), int(260 * f), int(160 * f), int(box->Frame().h * f));
        EXPECT_EQ(box->Frame().w, 160);
        EXPECT_NEAR(d.GetControlHandle(inner)->Frame().w, fieldW + 60, 1.0);
        d.MoveControlPixels(kIdUD, int(130 * f), int(260 * f), int(100 * f), int(box->Frame().h * f));
        EXPECT_NEAR(d.GetControlHandle(inner)->Frame().w, fieldW, 1.0);
    }
    struct Case {
        std::string typed;
        std::string shownAfterLeaving;
        int get, unclamped;
        std::string tip;
    };
    const std::vector<Case> cases = {
        {"5", "5", 10, 5, "Please input a number between 10 and 99"},
        {"99", "99", 99, 99, ""},
        {"a7", "7", 10, 7, "Please input a number between 10 and 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        d.SetText(inner, "");
        ASSERT_TRUE(ClickInto(inner));
        Type(c.typed);
        PumpUntil([&] { return Text(inner) == c.shownAfterLeaving; });
        d.commands.clear();
        PressKey("Tab");
        ASSERT_TRUE(PumpUntil([&] { return !Control(inner)->HasFocus(); }));
        EXPECT_EQ(Text(inner), c.shownAfterLeaving);
        EXPECT_EQ(d.UDGetInt(kIdUD), c.get);
        EXPECT_EQ(d.UDGetIntUnclamped(kIdUD), c.unclamped);
        if (c.tip.empty()) {
            // Leaving delivers id + 1, and setting the value id + 1 again.
            EXPECT_GE(CountOf(inner), 2);
        } else {
            EXPECT_EQ(Soon([&] { return TipText(); }, c.tip), c.tip);
        }
    }
    // The up arrow: id + 1 first, then the text-changed command (the box's id by default).
    d.UDSetInt(kIdUD, 50);
    d.commands.clear();
    const Rect r = d.ScreenRect(kIdUD);
    Click(static_cast<int>(r.x + r.w - 5 * kTextScale), static_cast<int>(r.y + 3 * kTextScale));
    ASSERT_EQ(TextSoon(inner, "51"), "51");
    // (the input that had the focus reports leaving it: that is its own command)
    std::vector<int> mine;
    for (int c : Commands())
        if (c == inner || c == kIdUD) mine.push_back(c);
    EXPECT_EQ(mine, (std::vector<int>{inner, kIdUD}));
    // Up at the maximum shows maximum + step: leaving then tells the range.
    d.UDSetInt(kIdUD, 99);
    ASSERT_TRUE(ClickInto(inner));
    PressKey("Up");
    EXPECT_EQ(TextSoon(inner, "100"), "100");
    // Registered commands replace the defaults.
    d.HandleUDTextFocusLost(kIdUD, 700);
    d.HandleUDChange(kIdUD, 701);
    PressKey("Down");
    EXPECT_EQ(TextSoon(inner, "99"), "99");
    d.commands.clear();
    PressKey("Tab");
    EXPECT_EQ(Soon([&] { return CountOf(700); }, 1), 1);
    EXPECT_EQ(d.UDGetInt(kIdUD), 99);
    // Other ids: nothing, and 0.
    d.UDSetInt(kIdIn1, 5);
    EXPECT_EQ(d.UDGetInt(kIdIn1), 0);
}

TEST_F(TEXT_FIXTURE, DecimalInputsBindAfterInit) {
    LDecimalInputControl early;
    early.SetMinValue(5);  // not bound yet: not even stored
    EXPECT_EQ(early.minimum, 0.002);
    EXPECT_EQ(early.GetValue(d), 0.002);
    LDecimalInputControl dec;
    dec.Init(d, kIdUD);
    dec.SetMinValue(0.5);
    dec.SetMaxValue(10);
    dec.HandleChange(d, 800);
    d.commands.clear();
    dec.SetValue(d, 2.25);
    EXPECT_EQ(Text(kIdUD + 1), "2.250");
    EXPECT_EQ(dec.GetValue(d), 2.25);
    EXPECT_EQ(d.commands.back().first, 800);
    dec.SetDecimalFormat(d, 0);
    dec.SetValue(d, 1.5);
    EXPECT_EQ(Text(kIdUD + 1), "1.500") << "0 places means three";
    dec.SetNoDecimalPlaces(d);
    dec.SetValue(d, 3);
    EXPECT_EQ(Text(kIdUD + 1), "3");
    dec.SetValue(d, 50);
    EXPECT_EQ(dec.GetValue(d), 10) << "read back within the bounds";
}

// ---- Edit views

TEST_F(TEXT_FIXTURE, EditViewsTypeThroughTheirFlags) {
    struct Case {
        int id;
        std::string typed, expect;
    };
    const std::vector<Case> cases = {
        {kIdUpper, "abC", "ABC"},
        {kIdLower, "AbC", "abc"},
        {kIdDigits, "a1b2", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(ClickInto(c.id));
        d.commands.clear();
        Type(c.typed);
        EXPECT_EQ(TextSoon(c.id, c.expect), c.expect);
        EXPECT_GE(CountOf(c.id), 1) << "typing reports the control id";
    }
    // Single-line: Return does nothing, a line feed set by the program becomes a blank, and the
    // 32,767th character is refused with the maximum-length command.
    d.HandleEditTextChange(kIdSingle, 901);
    d.SetText(kIdSingle, "a\nb");
    EXPECT_EQ(Text(kIdSingle), "a b");
    ASSERT_TRUE(ClickInto(kIdSingle));
    PressKey("Return");
    Type("c");
    EXPECT_EQ(TextSoon(kIdSingle, "a bc"), "a bc");
    // A single-line view holds fewer than 32,767 UTF-16 units; a smaller maximum works the same way.
    EXPECT_EQ(Edit(kIdSingle)->uTextMaximumLength, 32767u);
    EXPECT_EQ(Edit(kIdEdit)->uTextMaximumLength, 0xFFFFFFFFu);
    d.SetMaximumTextLength(kIdSingle, 6);
    d.SetText(kIdSingle, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x");
    d.commands.clear();
    LViewSetCommandId(Control(kIdSingle), 903, &keyCmdTextMaximumLength);
    Type("y");
    EXPECT_EQ(Soon([&] { return CountOf(903); }, 1), 1);
    EXPECT_EQ(Text(kIdSingle), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x");
    EXPECT_EQ(d.GetEditTextLength(kIdSingle), 5);
    EXPECT_EQ(d.GetTextLength(kIdSingle), 9);
}

TEST_F(TEXT_FIXTURE, EditViewReportsFollowFocusAndKind) {
    // A plain view without the focus changes silently; a rich-text view reports.
    d.commands.clear();
    d.SetText(kIdEdit, "plain");
    d.SetText(kIdRich, "rich");
    EXPECT_EQ(Commands(), std::vector<int>{kIdRich});
    // Clicks: a single click after the double-click time, a double click at once and alone.
    LViewSetCommandId(Control(kIdEdit), 910, &keyCmdTextClick);
    LViewSetCommandId(Control(kIdEdit), 911, &keyCmdTextDoubleClick);
    LViewSetCommandId(Control(kIdEdit), 912, &keyCmdTextSelectionChanged);
    ASSERT_TRUE(ClickInto(kIdEdit));
    EXPECT_EQ(Soon([&] { return CountOf(910); }, 1), 1);
    d.commands.clear();
    const Rect r = d.ScreenRect(kIdEdit);
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(int(r.x + 20)), std::to_string(int(r.y + 10)), "click",
                "--repeat", "2", "--delay", "60", "1"});
    EXPECT_EQ(Soon([&] { return CountOf(911); }, 1), 1);
    PumpUntil([] { return false; }, 600);  // past the double-click time, when a lone click would come
    EXPECT_EQ(CountOf(910), 0);
    EXPECT_GE(CountOf(912), 1) << "the double click selected a word";
    // Typing in the focused plain view reports the id; an empty view selects nothing but says so.
    d.commands.clear();
    Type("s");
    EXPECT_EQ(Soon([&] { return CountOf(kIdEdit); }, 1), 1);
    d.SetText(kIdEdit, "");
    d.commands.clear();
    d.SetEditTextSelectionAll(kIdEdit);
    EXPECT_EQ(CountOf(912), 1);
    // Disabled: typing is refused and the text greys.
    d.SetText(kIdEdit, "keep");
    Edit(kIdEdit)->setEnabled(false);
    Type("z");
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Text(kIdEdit), "keep");
    Edit(kIdEdit)->setEnabled(true);
}

TEST_F(TEXT_FIXTURE, EditViewLinesAndRememberedSelection) {
    LCocoaEditViewImpl* e = Edit(kIdEdit);
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* text;
        int lines;
        long startOfLine1, lengthAt0;
        int lineOfLast;
    };
    const std::vector<Case> cases = {
        {"", 0, 0, 0, 0},
        {"a", 1, 0, 1, 0},
        {"a\n", 1, 0, 2, 0},
        {"a\nb", 2, 2, 2, 1},
        {"ab\ncd\nef", 3, 3, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        e->setText(c.text);
        EXPECT_EQ(e->getNumberOfLinesBasedOnLineBreaks(), c.lines);
        EXPECT_EQ(e->getCharIndexOfLine(1), c.startOfLine1);
        EXPECT_EQ(e->getLineLength(0), c.lengthAt0);
        EXPECT_EQ(e->getLineFromCharIndex(std::max(0L, e->length() - 1)), c.lineOfLast);
    }
    e->setText("abcd");
    EXPECT_EQ(e->getNumberOfLinesWrappedText(), 1);
    // The middle two characters stay selected across a focus change that no click makes.
    ASSERT_TRUE(ClickInto(kIdEdit));
    text::SetSelection(*e->view, 1, 3);
    ASSERT_TRUE(ClickInto(kIdIn1));
    e->view->Focus();  // the program gives it the focus back
    ASSERT_TRUE(PumpUntil([&] { return e->view->HasFocus(); }));
    EXPECT_EQ(e->getSelectionRange(), (LTextRange{1, 2}));
    unsigned start = 0, end = 0;
    d.GetTextSelection(kIdEdit, start, end);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 2u);
    // Until a click, a caret the program puts inside the remembered range is turned back; a move
    // outside it stands.
    long a = 0, b = 0;
    text::SetSelection(*e->view, 2, 2);
    text::GetSelection(*e->view, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(1L, 3L)) << "the caret inside the remembered range was turned back";
    text::SetSelection(*e->view, 0, 4);
    text::GetSelection(*e->view, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0L, 4L));
    ASSERT_TRUE(ClickInto(kIdEdit, 0.9));
    EXPECT_TRUE(PumpUntil([&] { return !e->bValidSavedSelectionRange; })) << "a click forgets the remembered range";
    text::SetSelection(*e->view, 2, 2);
    text::GetSelection(*e->view, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(2L, 2L));
    // A caret at 5: end is start - 1.
    e->setText("0123456789");
    text::SetSelection(*e->view, 5, 5);
    d.GetTextSelection(kIdEdit, start, end);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 4u);
    d.SetTextSelection(kIdEdit, -1);  // outside the text: nothing happens
    d.SetTextSelection(kIdEdit, 2);
    EXPECT_EQ(e->getSelectionRange(), (LTextRange{2, 1}));
}

// While the view waits to restore a remembered selection, a move that would lose it is turned back.
TEST_F(TEXT_FIXTURE, EditViewTurnsBackMovesThatWouldLoseTheRememberedSelection) {
    LCocoaEditViewImpl* e = Edit(kIdEdit);
    ASSERT_NE(e, nullptr);
    const struct {
        const char* what;
        bool valid;
        LTextRange saved;
        long oldStart, oldEnd, newStart, newEnd;
        long wantStart, wantEnd;
    } cases[] = {
        {"nothing remembered", false, {1, 2}, 1, 3, 2, 2, 2, 2},
        {"a caret inside the remembered range", true, {1, 2}, 1, 3, 2, 2, 1, 3},
        {"a caret at its start", true, {1, 2}, 1, 3, 1, 1, 1, 3},
        {"a caret at its end", true, {1, 2}, 1, 3, 3, 3, 1, 3},
        {"a caret past it", true, {1, 2}, 1, 3, 4, 4, 4, 4},
        {"the old range is another", true, {1, 2}, 0, 3, 2, 2, 2, 2},
        {"a remembered caret: an empty range at it", true, {2, 0}, 0, 4, 2, 2, 0, 4},
        {"a remembered caret: a range from it", true, {2, 0}, 0, 4, 2, 3, 2, 3},
        {"a remembered caret: a caret elsewhere", true, {2, 0}, 0, 4, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        e->bValidSavedSelectionRange = c.valid;
        e->savedSelectionRange = c.saved;
        long s = c.newStart, x = c.newEnd;
        e->willChangeSelection(c.oldStart, c.oldEnd, s, x);
        EXPECT_EQ(std::make_pair(s, x), std::make_pair(c.wantStart, c.wantEnd)) << c.what;
    }
    e->bValidSavedSelectionRange = false;
}

// Rich-text views that detect links mark web addresses as links after every change; a click on one
// opens it as an https address through the desktop; plain views find none.
TEST_F(TEXT_FIXTURE, RichEditViewsDetectLinksAndOpenThemOnAClick) {
    LCocoaEditViewImpl* rich = Edit(kIdRich);
    LCocoaEditViewImpl* plain = Edit(kIdEdit);
    ASSERT_TRUE(rich && plain);
    EXPECT_TRUE(text::DetectsLinks(*rich->view));
    EXPECT_FALSE(text::DetectsLinks(*plain->view));
    const struct {
        const char* text;
        std::vector<std::string> links;
    } cases[] = {
        {"no address here", {}},
        {"See https://example.org/a?b=1, then www.example.com.", {"https://example.org/a?b=1", "www.example.com"}},
        {"(http://example.net/x) and <https://example.org>", {"http://example.net/x", "https://example.org"}},
        {"https:// alone, and xhttps://not.a.link", {}},
        {"Größe: https://example.org/ü!", {"https://example.org/ü"}},
    };
    for (const auto& c : cases) {
        rich->setText(c.text);
        plain->setText(c.text);
        // Character offsets to bytes of the UTF-8 text.
        auto byteAt = [&](long chars) {
            std::size_t i = 0;
            for (const std::string t = c.text; chars > 0 && i < t.size(); --chars) {
                const unsigned char b = static_cast<unsigned char>(t[i]);
                i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
            }
            return i;
        };
        std::vector<std::string> found;
        for (auto [start, end] : text::LinkRanges(*rich->view))
            found.push_back(std::string(c.text).substr(byteAt(start), byteAt(end) - byteAt(start)));
        EXPECT_EQ(found, c.links) << c.text;
        EXPECT_TRUE(text::LinkRanges(*plain->view).empty()) << c.text;
    }
    // An address typed by a person becomes a link once it is complete.
    rich->setText("");
    ASSERT_TRUE(ClickInto(kIdRich));
    Type("go https://example.com/typed now");
    ASSERT_TRUE(PumpUntil([&] { return rich->text() == "go https://example.com/typed now"; }));
    EXPECT_EQ(text::LinkRanges(*rich->view), (std::vector<std::pair<long, long>>{{3, 28}}));

    // A click on the link opens it through the desktop, and only as https.
    std::vector<std::string> opened;
    platform::services::SetDesktopHookForTesting([&](const std::string& kind, const std::string& target) {
        opened.push_back(kind + " " + target);
        return true;
    });
    rich->setText("http://example.org/page is the page");
    const Rect r = d.ScreenRect(kIdRich);
    Xdo({"mousemove", std::to_string(int(r.x + 40 * kTextScale)), std::to_string(int(r.y + 9 * kTextScale)), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return !opened.empty(); }));
    platform::services::SetDesktopHookForTesting(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"open https://example.org/page"}));
}

TEST_F(TEXT_FIXTURE, EditViewCutCopyPasteUseTheXClipboard) {
    d.SetText(kIdEdit, "copy me");
    ASSERT_TRUE(ClickInto(kIdEdit));
    d.SetEditTextSelectionAll(kIdEdit);
    d.EditTextCopy(kIdEdit);
    EXPECT_EQ(ClipboardGet("copy me"), "copy me");
    d.EditTextCut(kIdEdit);
    EXPECT_EQ(Text(kIdEdit), "");
    EXPECT_EQ(ClipboardGet("copy me"), "copy me");
    ClipboardSet("from\noutside");
    d.EditTextPaste(kIdEdit);
    EXPECT_EQ(TextSoon(kIdEdit, "from\noutside"), "from\noutside");
    // Undo takes the paste back.
    PressKey("ctrl+z");
    EXPECT_EQ(TextSoon(kIdEdit, ""), "");
}

// ---- Attributes of a rich-text edit view

TEST_F(TEXT_FIXTURE, CharacterAttributesApplyReadAndUndo) {
    LCocoaEditViewImpl* e = Edit(kIdRich);
    ASSERT_NE(e, nullptr);
    e->setText("abcdefgh");
    const LTextRange whole{0, 8}, firstHalf{0, 4}, past{6, 5};
    struct Case {
        const char* name;
        std::function<void(bool, LTextRange)> set;
        std::function<bool(LTextRange)> get;
    };
    const std::vector<Case> cases = {
        {"bold", [&](bool on, LTextRange r) { e->setBold(on, r); }, [&](LTextRange r) { return e->getBoldForRange(r); }},
        {"italic", [&](bool on, LTextRange r) { e->setItalic(on, r); }, [&](LTextRange r) { return e->getItalicForRange(r); }},
        {"underline", [&](bool on, LTextRange r) { e->setUnderline(on, r); },
         [&](LTextRange r) { return e->getUnderlineForRange(r); }},
        {"strike", [&](bool on, LTextRange r) { e->setStrikeOut(on, r); },
         [&](LTextRange r) { return e->getStrikeOutForRange(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true, firstHalf);
        EXPECT_FALSE(c.get(whole)) << "half is not all";
        EXPECT_TRUE(c.get(firstHalf));
        c.set(true, whole);
        EXPECT_TRUE(c.get(whole));
        ASSERT_TRUE(text::Undo(*e->view));
        EXPECT_FALSE(c.get(LTextRange{0, 1})) << "undo turns the whole range off, not back to the mixture";
        c.set(true, past);
        EXPECT_FALSE(c.get(LTextRange{6, 2})) << "a range past the end is ignored";
        // An empty range is what is typed next: the text is untouched and nothing is undone.
        const bool couldUndo = text::CanUndo(*e->view);
        c.set(true, LTextRange{3, 0});
        EXPECT_TRUE(c.get(LTextRange{3, 0}));
        EXPECT_EQ(text::CanUndo(*e->view), couldUndo);
        c.set(false, LTextRange{3, 0});
    }
    // Size and family: per run, and undo gives the earlier value back.
    const double size = e->getFontSizeForRange(whole);
    e->setFontSize(20, LTextRange{0, 2});
    EXPECT_EQ(e->getFontSizeForRange(LTextRange{0, 2}), 20);
    text::Undo(*e->view);
    EXPECT_EQ(e->getFontSizeForRange(LTextRange{0, 2}), size);
    char family[260];
    e->setFont("DejaVu Serif", LTextRange{0, 4});
    e->setFont("DejaVu Sans Mono", LTextRange{4, 4});
    EXPECT_FALSE(e->getFontForRange(whole, family));
    EXPECT_STREQ(family, "");
    EXPECT_TRUE(e->getFontForRange(LTextRange{0, 4}, family));
    EXPECT_STREQ(family, "DejaVu Serif");
    // Colours: the same colour again reports no change.
    const LGuiColor red = LGuiColor::FromRGB8(200, 0, 0);
    d.commands.clear();
    e->setFontColor(&red, whole);
    EXPECT_EQ(CountOf(kIdRich), 1);
    e->setFontColor(&red, whole);
    EXPECT_EQ(CountOf(kIdRich), 1);
    EXPECT_EQ(e->getFontColorForRange(LTextRange{2, 1}).Red8(), 200u);
    LGuiColor back;
    EXPECT_FALSE(e->getBackColorForRange(whole, back));
    e->setBackColor(&red, LTextRange{1, 1});
    EXPECT_TRUE(e->getBackColorForRange(LTextRange{1, 1}, back));
}

TEST_F(TEXT_FIXTURE, ParagraphAttributesAndTheSelectionRange) {
    LCocoaEditViewImpl* e = Edit(kIdRich);
    e->setText("first\nsecond\nthird");
    EXPECT_EQ(e->getAlignmentX(LTextRange{0, 1}), -1) << "no paragraph style yet";
    e->setAlignmentX(2, LTextRange{7, 1});
    EXPECT_EQ(e->getAlignmentX(LTextRange{6, 0}), 2) << "the whole second paragraph";
    EXPECT_EQ(e->getAlignmentX(LTextRange{0, 1}), -1);
    e->setFirstLineHeadIndent(12, LTextRange{0, 8});
    EXPECT_EQ(e->getFirstLineHeadIndent(LTextRange{9, 1}), 12) << "both paragraphs touched";
    EXPECT_EQ(e->getFirstLineHeadIndent(LTextRange{14, 1}), 0);
    e->setParagraphSpaceBefore(4, LTextRange{14, 2});
    e->setParagraphSpaceAfter(6, LTextRange{14, 2});
    EXPECT_EQ(e->getParagraphSpaceBefore(LTextRange{13, 0}), 4);
    EXPECT_EQ(e->getParagraphSpaceAfter(LTextRange{13, 0}), 6);
    text::Undo(*e->view);
    EXPECT_EQ(e->getParagraphSpaceAfter(LTextRange{13, 0}), 0);
    // The selection: a caret stands for the character before it, the first one at the start.
    struct Case {
        long a, e;
        LTextRange expect;
    };
    for (const Case& c : std::vector<Case>{{0, 0, {0, 1}}, {3, 3, {2, 1}}, {2, 5, {2, 3}}}) {
        text::SetSelection(*e->view, c.a, c.e);
        EXPECT_EQ(e->getSelectionRange(), c.expect) << c.a << "-" << c.e;
    }
    e->setText("ab");
    e->setBold(true, LTextRange{0, 1});
    text::SetSelection(*e->view, 0, 2);
    EXPECT_FALSE(e->isSelectionSameCharProperties());
    text::SetSelection(*e->view, 0, 1);
    EXPECT_TRUE(e->isSelectionSameCharProperties());
    e->setText("");
    text::SetSelection(*e->view, 0, 0);
    EXPECT_EQ(e->getSelectionRange(), (LTextRange{0, 0}));
}

TEST_F(TEXT_FIXTURE, TheSelectionLookShowsOnScreen) {
    LCocoaEditViewImpl* e = Edit(kIdEdit);
    e->setText("MMMMMMMMMM");
    ASSERT_TRUE(ClickInto(kIdEdit));
    text::SetSelection(*e->view, 0, 10);
    const Rect r = d.ScreenRect(kIdEdit);
    const int x = static_cast<int>(r.x + 8 * kTextScale), y = static_cast<int>(r.y + 8 * kTextScale);
    auto selectedBlue = [&](const Shot& s) {
        int cr, cg, cb;
        s.Pixel(x, y, cr, cg, cb);
        return cb > 150 && cr < 120;
    };
    e->showSelection(true, true);
    EXPECT_TRUE(selectedBlue(ScreenshotWhen("text_selection_on", selectedBlue)));
    e->showSelection(false, false);
    Shot off = ScreenshotWhen("text_selection_off", [&](const Shot& s) { return !selectedBlue(s); });
    EXPECT_FALSE(selectedBlue(off)) << "a hidden selection shows the text's own background";
}

// ---- The window's text operations

TEST_F(TEXT_FIXTURE, WindowTextOperationsReadAndWriteByKind) {
    struct Case {
        int id;
        std::string set;
        std::string trimmed;  // GetTextAndTrim
        int asInt;            // GetInt
    };
    const std::vector<Case> cases = {
        {kIdIn1, "  a  ", " a", 0},
        {kIdIn2, "12ab", "12ab", 12},
        {kIdEdit, "-42 apples", "-42 apples", -42},
        {kIdNum, "abc", "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        d.SetText(c.id, c.set.c_str());
        char out[260];
        ASSERT_NE(d.GetTextAndTrim(c.id, out), nullptr);
        EXPECT_EQ(std::string(out), c.trimmed);
        EXPECT_EQ(d.GetInt(c.id), c.asInt);
    }
    // Fixed buffers: cut before a character that does not fit.
    d.SetText(kIdIn1, "a\xE2\x82\xAC" "b");
    char small[4];
    d.GetText(kIdIn1, small, sizeof small);
    EXPECT_STREQ(small, "a");
    char buf[260] = "x";
    EXPECT_EQ(d.GetText(999, buf), nullptr);
    EXPECT_STREQ(buf, "");
    d.SetInt(kIdEdit, -7);
    EXPECT_EQ(Text(kIdEdit), "-7");
    // A filter decides every text typed; on a number input it is not installed.
    d.HandleEditControlFilter(kIdIn2, [](LWindow&, const char* t) { return std::strchr(t, 'q') == nullptr; });
    d.HandleEditControlFilter(kIdNum, [](LWindow&, const char*) { return false; });
    EXPECT_EQ(LCocoaTextInputImpl::Of(d.GetControlHandle(kIdNum))->formatter().kind, LTextFormatter::kNumber);
    d.SetText(kIdIn2, "");
    ASSERT_TRUE(ClickInto(kIdIn2));
    Type("aqb");
    EXPECT_EQ(TextSoon(kIdIn2, "ab"), "ab");
    // Prompts: inputs and edit views.
    d.TextPromptSet(kIdIn1, "Name");
    d.EditPromptSet(kIdEdit, "Notes");
    d.TextPromptSet(kIdPass, "never");
    EXPECT_EQ(text::Prompt(*Control(kIdIn1)), "Name");
    EXPECT_EQ(text::Prompt(*Control(kIdEdit)), "Notes");
    EXPECT_EQ(text::Prompt(*Control(kIdPass)), "");
    // Measuring: the control's own text in its own font, in pixels.
    d.SetText(kIdIn1, "WWWW");
    const int w = d.MeasureTextWidth(kIdIn1);
    EXPECT_EQ(w, static_cast<int>(std::ceil(platform::draw::TextWidth(Control(kIdIn1)->GetFont(), "WWWW") * kTextScale - 1e-9)));
    EXPECT_EQ(d.MeasureTextWidth(999), 0);
}

}  // namespace
}  // namespace guitest
