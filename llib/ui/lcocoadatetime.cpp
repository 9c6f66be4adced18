// Date and time pickers and hyperlinks of a library window.
#include <llib/ui/lcocoadatetime.h>

#include <llib/ui/lcocoaview.h>
#include <llib/ui/ldarktheme.h>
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

// Provides date and time pickers built on a text entry, and clickable links that open checked web
// addresses or send a command. A picker keeps its value in seconds and shows it as local time;
// typed text is parsed on commit, a step changes the element under the cursor, and both report
// through changed. A link's address is cleaned when it is set and checked again when it is opened.
// The implementation objects are attached to their views, and the window's methods find them again
// by control id.
const char kDateTimeKey = 0;
// SetObject and GetObject receive the addresses of these two constants, so the zero values carry
// no meaning.
const char kHyperLinkKey = 0;

bool LocalTm(std::int64_t seconds, std::tm& tm) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &tm) != nullptr;
}

std::int64_t FromLocalTm(std::tm tm) {
    // A negative value lets mktime work out whether daylight saving time applies. It also carries
    // fields that are out of range, so minute 60 becomes the next hour; the caller's copy stays as
    // it was.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, because it indexes the table directly.
int DaysIn(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads 1..maxDigits decimal digits.
bool Digits(const char*& p, int maxDigits, int& out) {
    int n = 0, v = 0;
    while (n < maxDigits && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    out = v;
    // A further digit makes the number too long: with a limit of 4, "12345" fails instead of being
    // read as 1234. The pointer has moved even on failure, so callers give up at once.
    return n > 0 && !std::isdigit(static_cast<unsigned char>(*p));
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

bool ParseDate(const char*& p, int& y, int& m, int& d) {
    if (!Digits(p, 4, y)) return false;
    const char sep = *p;
    if (sep != '-' && sep != '/' && sep != '.') return false;
    ++p;
    // Both separators must be the same, so "2024-05/17" is refused.
    if (!Digits(p, 2, m) || *p != sep) return false;
    ++p;
    if (!Digits(p, 2, d)) return false;
    // The month is tested before DaysIn is called, which keeps its table index in range.
    // 2024-02-29 passes, while 2023-02-29 fails.
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysIn(y, m);
}

bool ParseTime(const char*& p, int& h, int& mi, int& s) {
    s = 0;
    if (!Digits(p, 2, h) || *p != ':') return false;
    ++p;
    const char* start = p;
    // Hours may have one digit, but minutes and seconds need two: "9:05" is accepted and "9:5" is
    // not. Seconds that are left out count as zero.
    if (!Digits(p, 2, mi) || p - start != 2) return false;
    if (*p == ':') {
        ++p;
        start = p;
        if (!Digits(p, 2, s) || p - start != 2) return false;
    }
    return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

}  // namespace

std::string LDateTimePickerFormat(std::int64_t seconds, unsigned elements) {
    std::tm tm{};
    if (!LocalTm(seconds, tm)) return std::string();
    char date[32] = {}, time[32] = {};
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    const bool hasDate = elements & kLDatePickerDate, hasTime = elements & kLDatePickerTime;
    if (hasDate && hasTime) return std::string(date) + " " + time;
    // With neither element asked for, the date is returned. An empty string means that the seconds
    // could not be converted to local time.
    return hasTime ? time : date;
}

// The base supplies what the text does not hold: in a time-only picker "08:30" keeps the base's
// day and sets the seconds to zero. The result is written only on success, so a failed parse
// leaves the caller's variable alone.
bool LDateTimePickerParse(const char* text, unsigned elements, std::int64_t base, std::int64_t& out) {
    if (!text || std::strlen(text) > 64) return false;
    std::tm tm{};
    if (!LocalTm(base, tm)) return false;
    const bool hasDate = elements & kLDatePickerDate, hasTime = elements & kLDatePickerTime;
    if (!hasDate && !hasTime) return false;
    const char* p = text;
    SkipBlanks(p);
    if (hasDate) {
        int y, m, d;
        if (!ParseDate(p, y, m, d)) return false;
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        if (hasTime) {
            // At least one blank must part date and time; a "T" between them is refused.
            if (*p != ' ' && *p != '\t') return false;
            SkipBlanks(p);
        }
    }
    if (hasTime) {
        int h, mi, s;
        if (!ParseTime(p, h, mi, s)) return false;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
    }
    SkipBlanks(p);
    if (*p) return false;
    const std::int64_t v = FromLocalTm(tm);
    if (v == -1) {
        // mktime's error answer is also one second before 1970: tell them apart.
        std::tm check{};
        if (!LocalTm(-1, check) || check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon ||
            check.tm_mday != tm.tm_mday)
            return false;
    }
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Picker

NSViewHandle LCocoaDateTimeImpl::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::Entry, frame);
    auto d = std::make_shared<LCocoaDateTimeImpl>();
    d->view = v;
    d->pWindow = window;
    v->SetObject(&kDateTimeKey, d);
    // The handlers capture a plain pointer because the view they are set on holds the shared
    // object.
    LCocoaDateTimeImpl* self = d.get();
    ui::SetEntryCommitHandler(v, [self](View&) { self->commit(); });
    ui::SetEntryStepHandler(v, [self](View&, int delta) { return self->step(delta); });
    v->onMouseButton = [self](View& view, const ui::MouseEvent& e) {
        if (e.down && view.IsEnabled()) LViewLoseEditControlFocus(&view);
    };
    d->setDateTime(static_cast<std::int64_t>(std::time(nullptr)));
    return v;
}

LCocoaDateTimeImpl* LCocoaDateTimeImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaDateTimeImpl*>(view->GetObject(&kDateTimeKey).get()) : nullptr;
}

void LCocoaDateTimeImpl::setElements(unsigned e) {
    elements = e;
    // Setting the same value again rewrites the text with the new elements; the value itself does
    // not change and no command is sent.
    setDateTime(value);
}

void LCocoaDateTimeImpl::setDateTime(std::int64_t seconds) {
    // The flag holds back the change command while the text is being replaced by code and not by
    // the user.
    bDisableChangedCmd = true;
    value = seconds;
    view->SetText(LDateTimePickerFormat(seconds, elements));
    bDisableChangedCmd = false;
}

void LCocoaDateTimeImpl::changed(std::int64_t newValue) {
    // Compared before setDateTime overwrites the old value.
    const bool differs = newValue != value;
    // The cursor is put back after the text is replaced, because step reads it to choose an
    // element. Repeated steps thus keep changing the same one.
    const int cursor = ui::EntryCursorPosition(view);
    setDateTime(newValue);
    ui::EntrySetCursorPosition(view, cursor);
    // One edit, one command: only a value that really changed is reported, and only here.
    if (differs && !bDisableChangedCmd && pWindow) LViewSendCommandWithKey(view, &keyCmdDTPChanged, pWindow);
}

void LCocoaDateTimeImpl::commit() {
    std::int64_t parsed = 0;
    const std::string text = view->Text();
    // Text that still matches the value is not parsed again. A local time that occurs twice when
    // clocks go back could otherwise turn into the other moment without an edit. Text that cannot
    // be parsed is replaced by the current value.
    if (text == LDateTimePickerFormat(value, elements)) return;
    if (LDateTimePickerParse(text.c_str(), elements, value, parsed))
        changed(parsed);
    else
        setDateTime(value);
}

bool LCocoaDateTimeImpl::step(int delta) {
    if (!view->IsEnabled()) return false;
    // Typed text is taken over first, so the step starts from what the user sees. This can send a
    // command of its own before the step sends one.
    commit();
    std::tm tm{};
    if (!LocalTm(value, tm)) return false;
    // Which element the insertion point is in: count the separators before it.
    const std::string text = view->Text();
    const int cursor = std::min<int>(ui::EntryCursorPosition(view), static_cast<int>(text.size()));
    int element = 0;
    for (int i = 0; i < cursor; ++i)
        if (text[i] == '-' || text[i] == ':' || text[i] == ' ') ++element;
    // In "2024-05-17 08:30:00" a cursor at 12 has three separators before it, which selects the
    // hour. In the time-only text "08:30:00" a cursor at 4 has one, and adding 3 gives 4, the
    // minute.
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
        // The month is normalized on day 1, since the stepped month may be -1 or 12, which DaysIn
        // cannot index. January 31, 2024 plus one month gives February with 29 days, so the day
        // becomes 29; mktime alone would have run on to March 2.
        std::tm first = tm;
        first.tm_mday = 1;
        first.tm_isdst = -1;
        std::mktime(&first);
        tm.tm_mday = std::min(tm.tm_mday, DaysIn(first.tm_year + 1900, first.tm_mon + 1));
        tm.tm_year = first.tm_year;
        tm.tm_mon = first.tm_mon;
    }
    // Other overflows are left to mktime: minute 59 plus 1 carries into the hour, and day 0
    // becomes the last day of the previous month.
    changed(FromLocalTm(tm));
    return true;
}

// ---- The window's picker interface

namespace {

LCocoaDateTimeImpl* PickerOf(const LMacWindow& w, int id) {
    View* v = w.GetControlHandle(id);
    // A picker may sit inside a scroll view; the object is attached to the inner view, so the
    // search goes on there.
    if (v && v->Kind() == ViewKind::Scroll && v->DocumentView()) v = v->DocumentView();
    return LCocoaDateTimeImpl::Of(v);
}

unsigned ElementsOf(LDateTimeFlags flags) {
    unsigned e = kLDatePickerDate;
    if (flags.bits & 8) e |= kLDatePickerTime;
    // The date is dropped only when bit 8 stands without 2 and 4. Bits of 8 give the time alone,
    // 12 gives both, and 0 gives the date.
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

LDateTime LMacWindowControls::DTPGetDateTime(int id) const {
    LCocoaDateTimeImpl* d = PickerOf(Self(), id);
    // An id without a picker yields 0, which is also the valid time of the start of 1970.
    return LDateTime{d ? d->dateTime() : 0};
}

LDateTime LMacWindowControls::DTPGetDateTime(int id, LDayTime dayTime) const {
    LCocoaDateTimeImpl* d = PickerOf(Self(), id);
    if (!d) return LDateTime{0};
    std::tm tm{};
    if (!LocalTm(d->dateTime(), tm)) return LDateTime{0};
    // The picker's own time is discarded and the given one is counted from local midnight. On a
    // day without a clock change, 86399 seconds give 23:59:59.
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return LDateTime{FromLocalTm(tm) + dayTime.seconds};
}

void LMacWindowControls::HandleDTPChange(int id, int cmd) {
    // The command is stored under the same key that changed uses to send it.
    if (LCocoaDateTimeImpl* d = PickerOf(Self(), id)) LViewSetCommandId(d->view, cmd, &keyCmdDTPChanged);
}

// ---------------------------------------------------------------------------------------------
// Web addresses

namespace {

// "name:" before the first "/", "?" or "#", unless what follows the colon is a port number.
bool HasOtherScheme(const std::string& a) {
    // This is looked for in the whole text, so an address without a scheme is also refused when
    // its query contains "://".
    if (a.find("://") != std::string::npos) return true;
    const std::size_t colon = a.find(':');
    if (colon == std::string::npos || colon > a.find_first_of("/?#")) return false;
    std::size_t i = colon + 1;
    while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) ++i;
    // "name:8080/x" has digits up to the slash and counts as a port; "mailto:x" has none and
    // counts as a scheme.
    const bool port = i > colon + 1 && (i == a.size() || a[i] == '/' || a[i] == '?' || a[i] == '#');
    return !port;
}

}  // namespace

// Returns the address in its https form, or an empty string when it is refused. An http scheme or
// a missing one also becomes https.
std::string LHyperLinkSafeURL(const char* address) {
    if (!address) return std::string();
    std::string a = address;
    // Blanks around are a slip of the typist; blanks or control characters inside are not an address.
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
    std::size_t lead = 0;
    while (lead < a.size() && (a[lead] == ' ' || a[lead] == '\t')) ++lead;
    a.erase(0, lead);
    if (a.empty() || a.size() > 2048) return std::string();
    std::string lower;
    // Eight characters cover the longest prefix compared. Only this copy is lowered, so the path
    // keeps its letter case.
    for (char c : a.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string rest;
    if (lower.rfind("https://", 0) == 0)
        rest = a.substr(8);
    else if (lower.rfind("http://", 0) == 0)
        rest = a.substr(7);
    else if (HasOtherScheme(a))
        return std::string();  // file:, javascript:, ftp://, ...
    else
        rest = a;
    // The host: letters, digits, hyphens and dots, labels not empty; then an optional port.
    std::size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
    std::string host = authority, port;
    if (std::size_t colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // The limit of five digits also keeps std::stoi below from overflowing.
        if (port.empty() || port.size() > 5) return std::string();
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
        if (std::stoi(port) == 0 || std::stoi(port) > 65535) return std::string();
    }
    // A host needs a dot inside it, so a single-word name such as "localhost" is refused.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos || host.find('.') == std::string::npos)
        return std::string();
    // An "@" fails here or in the port check, so an address cannot carry a user name before the
    // host.
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return std::string();
    // The rest: printable characters that may stand in an address; a percent starts two hex digits.
    static const char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=%";
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        if (std::isalnum(c)) continue;
        // std::strchr also finds the string's closing zero, so a zero character needs its own
        // test.
        if (!std::strchr(kAllowed, c) || c == 0) return std::string();
        // The length is tested before the two digits are read: a tail ending in "%4" is refused
        // without reading past its end.
        if (c == '%' && (i + 2 >= tail.size() || !std::isxdigit(static_cast<unsigned char>(tail[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(tail[i + 2]))))
            return std::string();
    }
    return "https://" + authority + tail;
}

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
    l->urlColor = l->stateColor();
    v->onPaint = [self](View&, platform::draw::Context& c, const Rect&) { self->paint(c); };
    v->onMouseButton = [self](View& view, const ui::MouseEvent& e) {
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

Color LCocoaHyperLinkImpl::stateColor() const {
    // The dark colours need both the global theme and the window's own permission.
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
    // Tells a refused address from one that was not given. Both leave the url empty, but click
    // sends the command only in the second case.
    urlRefused = given && url.empty();
}

void LCocoaHyperLinkImpl::setColor(const Color& color) {
    urlColor = color;
    view->QueueDraw();
}

void LCocoaHyperLinkImpl::setUnderLine(bool underline) { bUnderLine = underline; }

void LCocoaHyperLinkImpl::setEnabled(bool enabled) {
    // Returning early also keeps a colour set through setColor. A real change of state replaces it
    // with the standard colour for that state.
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
    // Text that does not fit starts at the left edge whatever the alignment. In a width of 100,
    // text 60 wide starts at 20 when centred and at 40 when right-aligned.
    if (tw < f.w) x = alignment == 1 ? (f.w - tw) * 0.5 : alignment == 2 ? f.w - tw : 0;
    c.DrawText(x, 0, font, text, urlColor);
    // The line is kept within the frame, both below and to the right, even when the text is larger
    // than the view.
    if (bUnderLine) c.FillRect(x, std::min(f.h - 1, th - 1), std::min(tw, f.w - x), 1, urlColor);
}

void LCocoaHyperLinkImpl::click() {
    if (!bEnabled) return;
    if (!url.empty()) {
        LOpenWebAddress(url.c_str());
        return;
    }
    // A link without an address acts as a button and sends its tag as the command. One whose
    // address was refused does nothing.
    if (urlRefused || !pWindow) return;
    LViewSendCommand(view, view->Tag(), pWindow);
}

// ---- The window's hyperlink interface

namespace {

LCocoaHyperLinkImpl* LinkOf(const LMacWindow& w, int id) { return LCocoaHyperLinkImpl::Of(w.GetControlHandle(id)); }

// The result is in pixels, rounded to the nearest: a character height of 16 gives 19.68 and so 20.
int LinkHeight(const LMacWindow& w) { return static_cast<int>(1.23 * w.fCharHeightPixels + 0.5); }

}  // namespace

NSViewHandle LMacWindowControls::AddHyperLink(int id, const char* text) {
    const double f = Self().GetBackingScaleFactor();
    NSViewHandle v = LCocoaHyperLinkImpl::Create(Rect{0, -300, 8, LinkHeight(Self()) / f}, text, static_cast<LWindow*>(&Self()));
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddHyperLink(int id, const char* text, const char* url, int x, int y, int w, int h) {
    const double f = Self().GetBackingScaleFactor();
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
    // Style 1 centres the text and 2 aligns it right; other values fall back to the left.
    l->setAlignment(style == 2 ? 2 : style == 1 ? 1 : 0);
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddHyperLinkWithStyle(int id, const char* text, const char* url, int style, int x, int y,
                                                       int w) {
    return AddHyperLinkWithStyle(id, text, url, style, x, y, w, LinkHeight(Self()));
}

void LMacWindowControls::HLInit(int id, const char* url) {
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setURL(url);
}

void LMacWindowControls::HLSetText(int id, const char* text) {
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setText(text);
}

void LMacWindowControls::HLSetTextColor(int id, unsigned char r, unsigned char g, unsigned char b) {
    // Scales the bytes from 0 to 255 into 0 to 1. The colour lasts until the link is enabled or
    // disabled.
    if (LCocoaHyperLinkImpl* l = LinkOf(Self(), id)) l->setColor(Color{r / 255.0, g / 255.0, b / 255.0, 1});
}
