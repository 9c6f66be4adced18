// Date and time pickers and hyperlinks of a library window.
#include <llib/ui/controls/lcocoadatetime.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <platform/draw.h>
#include <platform/services.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace ui = platform::ui;

namespace {

// Builds date and time pickers on text entries and hyperlinks on painted views. Each view carries
// a helper object under one of these keys, and the window's functions find it again by control id.
// In a picker, typed text and steps both end in one function that stores the value, rewrites the
// text and reports a real change to the window. A link opens its address when clicked or, if it
// was given none, sends its id as a command.
const char kDateTimeKey = 0;
const char kHyperLinkKey = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Picker

NSViewHandle LCocoaDateTimeImpl::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::Entry, frame);
    auto d = std::make_shared<LCocoaDateTimeImpl>();
    d->view = v;
    d->pWindow = window;
    v->SetObject(&kDateTimeKey, d);
    // The handlers use a plain pointer because the view they belong to also holds the object.
    LCocoaDateTimeImpl* self = d.get();
    ui::SetEntryCommitHandler(v, [self](View&) { self->commit(); });
    ui::SetEntryStepHandler(v, [self](View&, int delta) { return self->step(delta); });
    v->onMouseButton = [](View& view, const ui::MouseEvent& e) {
        if (e.down && view.IsEnabled()) LViewLoseEditControlFocus(&view);
    };
    d->setDateTime(static_cast<std::int64_t>(std::time(nullptr)));
    return v;
}

// Null when the view is null or isn't a picker, which the window's functions use to ignore wrong
// ids.
LCocoaDateTimeImpl* LCocoaDateTimeImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaDateTimeImpl*>(view->GetObject(&kDateTimeKey).get()) : nullptr;
}

// Only the display changes: the value keeps its time of day even while just the date is shown.
void LCocoaDateTimeImpl::setElements(unsigned e) {
    elements = e;
    setDateTime(value);
}

// The program's way to set the value. The flag is up while the text is replaced, so if that
// triggers a commit, changed() sends no command.
void LCocoaDateTimeImpl::setDateTime(std::int64_t seconds) {
    bDisableChangedCmd = true;
    value = seconds;
    view->SetText(LDateTimePickerFormat(seconds, elements));
    bDisableChangedCmd = false;
}

void LCocoaDateTimeImpl::changed(std::int64_t newValue) {
    // Compared before setDateTime overwrites the old value.
    const bool differs = newValue != value;
    // Replacing the text can move the insertion point. Putting it back lets repeated steps stay on
    // the same element.
    const int cursor = ui::EntryCursorPosition(view);
    setDateTime(newValue);
    ui::EntrySetCursorPosition(view, cursor);
    // One edit, one command: only a value that really changed is reported, and only here.
    if (differs && !bDisableChangedCmd && pWindow) LViewSendCommandWithKey(view, &keyCmdDTPChanged, pWindow);
}

// Text that still matches the value is no edit. Text that can't be parsed is replaced by the last
// good value, and text that parses to the same value is only rewritten in the standard form,
// without a command.
void LCocoaDateTimeImpl::commit() {
    std::int64_t parsed = 0;
    const std::string text = view->Text();
    if (text == LDateTimePickerFormat(value, elements)) return;
    if (LDateTimePickerParse(text.c_str(), elements, value, parsed))
        changed(parsed);
    else
        setDateTime(value);
}

// Adds delta to the element at the insertion point. False means that nothing was stepped, either
// because the picker is disabled or because the value has no local time.
bool LCocoaDateTimeImpl::step(int delta) {
    if (!view->IsEnabled()) return false;
    // Typed text is taken over first, so the step starts from what the user sees.
    commit();
    std::tm tm{};
    if (!LLocalTime(value, tm)) return false;
    // Which element the insertion point is in: count the separators before it.
    const std::string text = view->Text();
    // Limited to the text's length so that the loop below stays inside the string.
    const int cursor = std::min<int>(ui::EntryCursorPosition(view), static_cast<int>(text.size()));
    int element = 0;
    for (int i = 0; i < cursor; ++i)
        if (text[i] == '-' || text[i] == ':' || text[i] == ' ') ++element;
    // In a time such as 10:30:00 with the cursor at 4, one colon lies before it, so the count is 1
    // and becomes 4, the minutes. In 2024-03-15 with the cursor at 6, the count stays 1, the
    // month.
    if (!(elements & kLDatePickerDate)) element += 3;  // the time's elements only
    switch (element) {
        case 0: tm.tm_year += delta; break;
        case 1: tm.tm_mon += delta; break;
        case 2: tm.tm_mday += delta; break;
        case 3: tm.tm_hour += delta; break;
        case 4: tm.tm_min += delta; break;
        default: tm.tm_sec += delta; break;
    }
    // A day that the new month does not have becomes its last.
    if (element <= 1) {
        std::tm first = tm;
        // With day 1, mktime can carry a month of 12 into January of the next year without the day
        // spilling into another month.
        first.tm_mday = 1;
        first.tm_isdst = -1;
        std::mktime(&first);
        // One month on from 31 January 2024 gives 29 February. Left at 31, the day would run over
        // into March.
        tm.tm_mday = std::min(tm.tm_mday, LDaysInMonth(first.tm_year + 1900, first.tm_mon + 1));
        tm.tm_year = first.tm_year;
        tm.tm_mon = first.tm_mon;
    }
    changed(LFromLocalTime(tm));
    return true;
}

// ---- The window's picker interface

namespace {

// A picker may sit inside a scroll view, in which case the id leads to the scroll view and the
// picker is its document.
LCocoaDateTimeImpl* PickerOf(const LMacWindow& w, int id) {
    View* v = w.GetControlHandle(id);
    if (v && v->Kind() == ViewKind::Scroll && v->DocumentView()) v = v->DocumentView();
    return LCocoaDateTimeImpl::Of(v);
}

// Bit 8 adds the time, and the date stays only if bit 2 or 4 is set too. So 0 gives the date, 8
// the time alone, and 10 both.
unsigned ElementsOf(LDateTimeFlags flags) {
    unsigned e = kLDatePickerDate;
    if (flags.bits & 8) e |= kLDatePickerTime;
    if ((flags.bits & (2 | 4 | 8)) == 8) e &= ~kLDatePickerDate;
    return e;
}

}  // namespace

NSViewHandle LMacWindowControls::AddDateTime(int id, LDateTimeFlags flags) {
    return _AddDateTime(id, flags, Rect{0, -300, 500, 24});
}

NSViewHandle LMacWindowControls::_AddDateTime(int id, LDateTimeFlags flags, const Rect& rect) {
    NSViewHandle v = LCocoaDateTimeImpl::Create(rect, static_cast<LWindow*>(&Self()));
    LCocoaDateTimeImpl* d = LCocoaDateTimeImpl::Of(v);
    d->setID(id);
    // Set after creation, which has already filled in the current time, so the text is formatted
    // again with the right elements.
    d->setElements(ElementsOf(flags));
    if (Self().IsDarkThemeEnabled()) v->SetDarkLook(true);
    return AddControlView(v, id);
}

void LMacWindowControls::DTPInitDateOnly(int id) {
    if (LCocoaDateTimeImpl* d = PickerOf(Self(), id)) d->setElements(kLDatePickerDate);
}

void LMacWindowControls::DTPSetDateTime(int id, LDateTime value) {
    if (LCocoaDateTimeImpl* d = PickerOf(Self(), id)) d->setDateTime(value.seconds);
}

// An unknown id gives 0, which can't be told from a picker set to 0.
LDateTime LMacWindowControls::DTPGetDateTime(int id) const {
    LCocoaDateTimeImpl* d = PickerOf(Self(), id);
    return LDateTime{d ? d->dateTime() : 0};
}

// Takes the day from the picker and the time from dayTime: local midnight plus its seconds. A
// picker at 10:30 with 3600 seconds gives 01:00 on the same day.
LDateTime LMacWindowControls::DTPGetDateTime(int id, LDayTime dayTime) const {
    LCocoaDateTimeImpl* d = PickerOf(Self(), id);
    if (!d) return LDateTime{0};
    std::tm tm{};
    if (!LLocalTime(d->dateTime(), tm)) return LDateTime{0};
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return LDateTime{LFromLocalTime(tm) + dayTime.seconds};
}

// Stores the command that changed() sends; calling it again replaces the earlier one.
void LMacWindowControls::HandleDTPChange(int id, int cmd) {
    if (LCocoaDateTimeImpl* d = PickerOf(Self(), id)) LViewSetCommandId(d->view, cmd, &keyCmdDTPChanged);
}

// False if LHyperLinkSafeURL gives back nothing, in which case nothing is opened, or if opening
// fails.
bool LOpenWebAddress(const char* address) {
    const std::string url = LHyperLinkSafeURL(address);
    return !url.empty() && platform::services::OpenUri(url);
}

// ---------------------------------------------------------------------------------------------
// Hyperlink

NSViewHandle LCocoaHyperLinkImpl::Create(const Rect& frame, const char* text, LWindow* window) {
    View* v = View::Create(ViewKind::Paint, frame);
    auto l = std::make_shared<LCocoaHyperLinkImpl>();
    l->view = v;
    l->pWindow = window;
    l->text = text ? text : "";
    v->SetObject(&kHyperLinkKey, l);
    LCocoaHyperLinkImpl* self = l.get();
    // Needs the window pointer set above, since the colour depends on whether that window allows
    // the dark theme.
    l->urlColor = l->stateColor();
    v->onPaint = [self](View&, platform::draw::Context& c, const Rect&) { self->paint(c); };
    v->onMouseButton = [self](View& view, const ui::MouseEvent& e) {
        // The link reacts when the button goes down, not when it is released.
        if (e.button != 1 || !e.down) return;
        LViewLoseEditControlFocus(&view);
        self->click();
    };
    v->SetCursor(ui::Cursor::PointingHand);
    return v;
}

LCocoaHyperLinkImpl* LCocoaHyperLinkImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaHyperLinkImpl*>(view->GetObject(&kHyperLinkKey).get()) : nullptr;
}

// Dark colours need both the global theme and the window's permission. A link without a window
// uses the light ones.
Color LCocoaHyperLinkImpl::stateColor() const {
    const bool dark = LDarkThemeIsEnabledGlobal() && pWindow && pWindow->bDarkThemeAllowed;
    if (bEnabled) return dark ? Color{141 / 255.0, 178 / 255.0, 229 / 255.0, 1} : Color{0, 0, 238 / 255.0, 1};
    return dark ? Color{160 / 255.0, 160 / 255.0, 160 / 255.0, 1} : Color{0.55, 0.55, 0.55, 1};
}

void LCocoaHyperLinkImpl::setText(const char* t) {
    text = t ? t : "";
    view->QueueDraw();
}

void LCocoaHyperLinkImpl::setURL(const char* address) {
    const bool given = address && *address;
    url = given ? LHyperLinkSafeURL(address) : std::string();
    // Keeps "no address" apart from "address turned down": click() sends the command in the first
    // case and does nothing in the second.
    urlRefused = given && url.empty();
}

void LCocoaHyperLinkImpl::setColor(const Color& color) {
    urlColor = color;
    view->QueueDraw();
}

void LCocoaHyperLinkImpl::setUnderLine(bool underline) { bUnderLine = underline; }

void LCocoaHyperLinkImpl::setEnabled(bool enabled) {
    // Returning early also protects a colour set with setColor, which a real change of state
    // replaces with the standard one.
    if (enabled == bEnabled) return;
    bEnabled = enabled;
    view->SetCursor(enabled ? ui::Cursor::PointingHand : ui::Cursor::Default);
    setColor(stateColor());
}

void LCocoaHyperLinkImpl::paint(platform::draw::Context& c) {
    if (text.empty()) return;
    const platform::draw::Font font = platform::draw::SystemFont();
    const Rect f = view->Frame();
    const double tw = platform::draw::TextWidth(font, text), th = platform::draw::TextLineHeight(font, text);
    double x = 0;
    // In a view 100 wide, text 60 wide starts at 20 when centred and at 40 when right-aligned.
    // Text that doesn't fit starts at 0, so its beginning stays visible.
    if (tw < f.w) x = alignment == 1 ? (f.w - tw) * 0.5 : alignment == 2 ? f.w - tw : 0;
    c.DrawText(x, 0, font, text, urlColor);
    // The line is kept inside the view: with text 18 high in a view of 16 it is drawn at 15, and
    // it ends at the view's right edge at the latest.
    if (bUnderLine) c.FillRect(x, std::min(f.h - 1, th - 1), std::min(tw, f.w - x), 1, urlColor);
}

// An address takes precedence over the command, so a link that has one never sends its id.
void LCocoaHyperLinkImpl::click() {
    if (!bEnabled) return;
    if (!url.empty()) {
        LOpenWebAddress(url.c_str());
        return;
    }
    if (urlRefused || !pWindow) return;
    LViewSendCommand(view, view->Tag(), pWindow);
}

// ---- The window's hyperlink interface

namespace {

LCocoaHyperLinkImpl* LinkOf(const LMacWindow& w, int id) { return LCocoaHyperLinkImpl::Of(w.GetControlHandle(id)); }

int LinkHeight(const LMacWindow& w) { return static_cast<int>(1.23 * w.fCharHeightPixels + 0.5); }

}  // namespace

NSViewHandle LMacWindowControls::AddHyperLink(int id, const char* text) {
    const double f = Self().GetBackingScaleFactor();
    // Placed above the visible area with a provisional width, to wait for the layout.
    NSViewHandle v = LCocoaHyperLinkImpl::Create(Rect{0, -300, 8, LinkHeight(Self()) / f}, text, static_cast<LWindow*>(&Self()));
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddHyperLink(int id, const char* text, const char* url, int x, int y, int w, int h) {
    const double f = Self().GetBackingScaleFactor();
    // Takes pixels and divides by the scale, whereas AddHyperLinkWithStyle takes view units and
    // only aligns them.
    NSViewHandle v = LCocoaHyperLinkImpl::Create(Rect{x / f, y / f, w / f, h / f}, text, static_cast<LWindow*>(&Self()));
    LCocoaHyperLinkImpl::Of(v)->setURL(url);
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddHyperLinkWithStyle(int id, const char* text, const char* url, int style, int x, int y,
                                                       int w, int h) {
    Rect r = LBackingAlignedRect(Rect{double(x), double(y), double(w), double(h)}, Self().GetBackingScaleFactor());
    NSViewHandle v = LCocoaHyperLinkImpl::Create(r, text, static_cast<LWindow*>(&Self()));
    LCocoaHyperLinkImpl* l = LCocoaHyperLinkImpl::Of(v);
    l->setURL(url);
    // Style 1 centres and 2 aligns right; other values fall back to the left.
    l->setAlignment(style == 2 ? 2 : style == 1 ? 1 : 0);
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddHyperLinkWithStyle(int id, const char* text, const char* url, int style, int x, int y,
                                                       int w) {
    return AddHyperLinkWithStyle(id, text, url, style, x, y, w, LinkHeight(Self()));
}

// A null or empty address removes the old one, and the link then sends its id when clicked.
void LMacWindowControls::HLInit(int id, const char* url) {
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setURL(url);
}

void LMacWindowControls::HLSetText(int id, const char* text) {
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setText(text);
}

void LMacWindowControls::HLSetTextColor(int id, unsigned char r, unsigned char g, unsigned char b) {
    // Bytes from 0 to 255 become 0 to 1, fully opaque. The colour lasts until the link is next
    // enabled or disabled.
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setColor(Color{r / 255.0, g / 255.0, b / 255.0, 1});
}
