// Multi-line edit views: plain or rich text in a scroll view, with single-line mode, case folding
// or digits only, a maximum length, a prompt, line arithmetic, the commands of every text event,
// character and paragraph attributes with undo, and the look of the selection.
#include <llib/ui/controls/ltextcontrols.h>

#include <llib/ui/controls/lcocoadatetime.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/draw.h>
#include <platform/runloop.h>
#include <platform/uitext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace text = platform::ui::text;
using Attribute = platform::ui::text::Attribute;

namespace {

// Keeps the state of a single-line or multi-line edit in an object attached to its text view, and
// connects the toolkit's text events with the commands of the window. Create installs the
// handlers: filterEdit judges an edit before it happens, textDidChange reports it afterwards, and
// focus, keys and mouse share a saved selection. Positions count characters, so code that looks
// into the UTF-8 text decodes it first. Attribute setters read the old value, register an undo
// that calls the same setter, and only then write.
const char kEditKey = 0;
// How long mouseDown waits for a second click before it reports a single one.
constexpr unsigned kDoubleClickMs = 400;
// Files read into an edit view are texts a person reads; anything larger is cut.
constexpr std::streamsize kMaxFileBytes = 16 << 20;

// The characters of UTF-8 text as code points (invalid bytes count as one character each).
std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence cut off by the end of the text is taken as single bytes, so the loop below
        // never reads past the string.
        if (i + n > s.size()) n = 1;
        // The mask strips the length bits of the first byte: for C3 A9 n is 2, C3 & 1F gives 3,
        // and (3 << 6) | 29 gives E9.
        char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string ColorText(LGuiColor c) {
    // Exactly room for "#rrggbb" and the terminating zero.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.Red8(), c.Green8(), c.Blue8());
    return buf;
}

LGuiColor ParseColor(const std::string& s) {
    unsigned r = 0, g = 0, b = 0;
    // Text of another form, such as the empty value of an unset attribute, gives the default
    // colour.
    if (s.size() == 7 && std::sscanf(s.c_str(), "#%2x%2x%2x", &r, &g, &b) == 3) return LGuiColor::FromRGB8(r, g, b);
    return LGuiColor{};
}

bool SameColor(LGuiColor a, LGuiColor b) { return a.Red8() == b.Red8() && a.Green8() == b.Green8() && a.Blue8() == b.Blue8(); }

std::string Number(double v) {
    char buf[32];
    // Whole values come out without decimals, so 12.0 is stored as "12" and 10.5 as "10.5".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

LCocoaEditViewImpl* LCocoaEditViewImpl::Of(NSViewHandle view) {
    // The kind is checked first, and a text view not made by Create has no object under this key.
    // The result is borrowed: it lasts only as long as the view keeps the object.
    if (!view || view->Kind() != ViewKind::TextView) return nullptr;
    return static_cast<LCocoaEditViewImpl*>(view->GetObject(&kEditKey).get());
}

NSViewHandle LCocoaEditViewImpl::Create(const Rect& frame, LWindow* window, const LEditFlags& flags) {
    View* v = View::Create(ViewKind::TextView, frame);
    v->SetTag(-1);
    auto self = std::make_shared<LCocoaEditViewImpl>();
    LCocoaEditViewImpl* s = self.get();
    s->view = v;
    s->pWindow = window;
    // From here the view owns the object, while the object and the handlers below hold plain
    // pointers back. A shared pointer captured in a handler would keep the object alive through
    // its own view.
    v->SetObject(&kEditKey, self);
    s->bIsSingleline = flags.bSingleLine;
    // filterEdit refuses an edit that would reach this number, so the longest text it lets through
    // is one unit shorter.
    s->uTextMaximumLength = flags.bSingleLine ? 32767 : 0xFFFFFFFF;
    s->setVerticalScroll(flags.bVerticalScroll && !flags.bSingleLine);
    // A single line scrolls sideways instead of wrapping, whatever the flag says.
    s->setHorizontalScroll(flags.bHorizontalScroll || flags.bSingleLine);
    if (flags.bSingleLine) text::SetAcceptsTab(*v, false);
    s->bRichText = flags.bRichText;
    switch (flags.nAlignment) {
        case 0: text::SetAlignment(*v, text::Align::Left); break;
        case 1: text::SetAlignment(*v, text::Align::Center); break;
        case 2: text::SetAlignment(*v, text::Align::Right); break;
        // Other values leave the alignment as the toolkit has it.
        default: break;
    }
    s->bIsUppercase = flags.bUppercase;
    s->bIsLowercase = flags.bLowercase;
    s->bIsNumber = flags.bNumber;
    s->setReadonly(flags.bReadOnly);
    text::Handlers h;
    h.filter = [s](View&, text::Edit& edit) { return s->filterEdit(edit); };
    h.changed = [s](View&) { s->textDidChange(); };
    h.focus = [s](View&, bool focused) { s->focusChanged(focused); };
    h.selectionChanged = [s](View& view) { LViewSendCommandWithKey(&view, &keyCmdTextSelectionChanged, s->pWindow); };
    h.willChangeSelection = [s](View&, long oldStart, long oldEnd, long& newStart, long& newEnd) {
        s->willChangeSelection(oldStart, oldEnd, newStart, newEnd);
    };
    // A link opens in the browser, as a web address only (https).
    h.linkClicked = [](View&, const std::string& link) { LOpenWebAddress(link.c_str()); };
    h.mouseDown = [s](View&, const platform::ui::MouseEvent& e) { return s->mouseDown(e); };
    h.keyDown = [s](View&, const platform::ui::KeyEvent&) {
        // A key press ends the protection of the saved selection, so that willChangeSelection lets
        // the caret move. Returning false leaves the key to the view.
        s->bValidSavedSelectionRange = false;
        return false;
    };
    text::SetHandlers(*v, std::move(h));
    // Links are found only in rich text.
    text::SetDetectLinks(*v, flags.bRichText && flags.bDetectLinks);
    return v;
}

// ---- Text

std::string LCocoaEditViewImpl::text() const { return text::GetText(*view); }
long LCocoaEditViewImpl::length() const { return text::Length(*view); }

void LCocoaEditViewImpl::setText(const char* t) {
    std::string s = t ? t : "";
    // One line: line feeds become blanks.
    if (bIsSingleline) std::replace(s.begin(), s.end(), '\n', ' ');
    text::SetText(*view, s);
}

void LCocoaEditViewImpl::setTextFromFile(const char* path) {
    if (!path) return;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the present text in place.
    if (!in) return;
    std::string data(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(data.data(), kMaxFileBytes);
    // A file shorter than the buffer ends the read early; gcount then gives the true size and the
    // zero padding is cut off.
    data.resize(static_cast<size_t>(in.gcount()));
    text::SetText(*view, data);
}

void LCocoaEditViewImpl::getText(char* out, unsigned long size) const { LTextCopyOut(text(), out, size); }

void LCocoaEditViewImpl::setInt(int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    setText(buf);
}

int LCocoaEditViewImpl::getInt() const { return LTextToInt(text().c_str()); }

void LCocoaEditViewImpl::setReadonly(bool readOnly) { text::SetEditable(*view, !readOnly); }

void LCocoaEditViewImpl::setVerticalScroll(bool on) {
    // Remembered even without a scroll view, because SetScrollBars takes both directions and the
    // other setter passes this one along.
    vScroll = on;
    if (View* s = view->Superview()) s->SetScrollBars(hScroll, vScroll);
}

void LCocoaEditViewImpl::setHorizontalScroll(bool on) {
    hScroll = on;
    // Wrapping and sideways scrolling exclude each other, so one flag drives both.
    text::SetWrap(*view, !on);
    if (View* s = view->Superview()) s->SetScrollBars(hScroll, vScroll);
}

void LCocoaEditViewImpl::setLeftMargin(double left, double right) { text::SetMargins(*view, left, right); }

int LCocoaEditViewImpl::getNumberOfLinesBasedOnLineBreaks() const {
    const std::string t = text();
    if (t.empty()) return 0;
    const int breaks = static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    // A break at the end does not open another line: "a\nb" counts 2, "a\n" counts 1.
    return breaks + (t.back() == '\n' ? 0 : 1);
}

int LCocoaEditViewImpl::getNumberOfLinesWrappedText() const { return text::DisplayLineCount(*view); }

long LCocoaEditViewImpl::getCharIndexOfLine(int line) const {
    const std::u32string t = Decode(text());
    if (line <= 0) return 0;
    int current = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == U'\n' && ++current == line) return i + 1 < t.size() ? static_cast<long>(i + 1) : 0;
    return 0;
}

// Takes the index of a character, not of a line. In "ab\ncd" index 1 gives 3, with the break
// included, and index 4 gives 2; an index at or past the end gives 0.
long LCocoaEditViewImpl::getLineLength(long index) const {
    const std::u32string t = Decode(text());
    if (index < 0 || static_cast<size_t>(index) >= t.size()) return 0;
    size_t a = static_cast<size_t>(index);
    while (a > 0 && t[a - 1] != U'\n') --a;
    size_t e = static_cast<size_t>(index);
    while (e < t.size() && t[e] != U'\n') ++e;
    if (e < t.size()) ++e;  // the line break belongs to its line
    return static_cast<long>(e - a);
}

int LCocoaEditViewImpl::getLineFromCharIndex(long index) const {
    const std::u32string t = Decode(text());
    if (index < 0 || static_cast<size_t>(index) >= t.size()) return 0;
    return static_cast<int>(std::count(t.begin(), t.begin() + index, U'\n'));
}

void LCocoaEditViewImpl::setEnabled(bool enabled) {
    if (enabled == bEnabled) return;
    bEnabled = enabled;
    // The toolkit greys the text of a view that takes no input.
    view->SetEnabled(enabled);
    if (View* s = view->Superview()) s->SetEnabled(enabled);
    view->QueueDraw();
}

// ---- Events

bool LCocoaEditViewImpl::filterEdit(text::Edit& edit) {
    // False refuses the edit. When it is accepted, edit.text may have been rewritten on the way,
    // and that text is what goes in.
    if (!bEnabled) return false;
    const std::string current = text();
    const std::u32string chars = Decode(current);
    std::uint64_t replaced = 0;
    // The limit counts UTF-16 units, in which a character above FFFF takes two, while start and
    // end count characters.
    for (long i = std::max(0L, edit.start); i < edit.end && static_cast<size_t>(i) < chars.size(); ++i)
        replaced += chars[i] > 0xFFFF ? 2 : 1;
    const std::uint64_t newLength = LUTF16Length(current.c_str()) - replaced + LUTF16Length(edit.text.c_str());
    // With a limit of 32767 and 32760 units present, replacing 2 units by 8 gives 32766 and
    // passes, and by 9 gives 32767 and is refused. Pure deletions pass, so a text that is already
    // too long can still be shortened.
    if (!edit.text.empty() && newLength >= uTextMaximumLength) {
        LViewSendCommandWithKey(view, &keyCmdTextMaximumLength, pWindow);
        return false;
    }
    // One line: Return and Tab do nothing.
    if (bIsSingleline && (edit.text == "\n" || edit.text == "\t" || edit.text == "\r")) return false;
    // If several flags are set, upper case wins over lower case, and both win over digits only.
    if (bIsUppercase) {
        edit.text = text::ChangeCase(edit.text, true);
    } else if (bIsLowercase) {
        edit.text = text::ChangeCase(edit.text, false);
    } else if (bIsNumber) {
        std::string digits;
        for (char c : edit.text)
            if (c >= '0' && c <= '9') digits += c;
        // "12a" goes in as "12", but "abc" is refused outright; let through as an empty text it
        // would delete the selection. A real deletion arrives empty and passes.
        if (digits.empty() && !edit.text.empty()) return false;
        edit.text = digits;
    }
    return true;
}

void LCocoaEditViewImpl::textDidChange() {
    // The command sent below may change the text again; without this guard it would come back in
    // here.
    if (bHandlingTextChange) return;
    // A plain view changed by the program while another control has the focus says nothing.
    if (!view->HasFocus() && !bRichText) return;
    bIsTextChanged = true;
    bHandlingTextChange = true;
    const int command = LViewGetCommandId(view, &keyCmdTextChanged);
    View* scroll = view->Superview();
    // Create gives the text view the tag -1, so without a command of its own the id is taken from
    // the surrounding scroll view.
    LViewSendCommand(view, command >= 0 ? command : scroll ? scroll->Tag() : -1, pWindow);
    bHandlingTextChange = false;
}

void LCocoaEditViewImpl::focusChanged(bool focused) {
    if (!focused) {
        long a = 0, e = 0;
        text::GetSelection(*view, a, e);
        // Stored before the command goes out, so that the selection is kept whatever the handler
        // does to it.
        savedSelectionRange = LTextRange{a, e - a};
        bValidSavedSelectionRange = true;
        LViewSendCommandWithKey(view, &keyCmdTextFocusLost, pWindow);
        return;
    }
    if (bValidSavedSelectionRange) {
        // The last selected character must still exist: a start of 5 and a length of 3 need at
        // least 8 characters. A caret at 0 gives -1, which wraps to the largest unsigned value,
        // and so it is dropped and not restored.
        const unsigned last = static_cast<unsigned>(savedSelectionRange.loc + savedSelectionRange.len - 1);
        // The range stays valid after this, so that willChangeSelection can defend it until a key
        // or mouse press.
        if (last < static_cast<unsigned>(length()))
            text::SetSelection(*view, savedSelectionRange.loc, savedSelectionRange.loc + savedSelectionRange.len);
        else {
            bValidSavedSelectionRange = false;
            savedSelectionRange = LTextRange{};
        }
    }
    LViewSendCommandWithKey(view, &keyCmdTextFocusSet, pWindow);
}

// Turns back a change that would collapse the selection just restored. With 5 to 8 saved and
// selected, a proposed start from 5 to 8 is replaced by the old selection, and 9 goes through. For
// a saved caret, only a proposal to place it exactly there is turned back.
void LCocoaEditViewImpl::willChangeSelection(long oldStart, long oldEnd, long& newStart, long& newEnd) const {
    if (!bValidSavedSelectionRange) return;
    const LTextRange& saved = savedSelectionRange;
    const long oldLen = oldEnd - oldStart;
    bool turnBack = false;
    if (saved.len != 0)
        turnBack = oldStart == saved.loc && oldLen == saved.len && newStart >= oldStart && newStart <= oldStart + oldLen;
    else
        turnBack = newStart == newEnd && newStart == saved.loc;
    if (turnBack) {
        newStart = oldStart;
        newEnd = oldEnd;
    }
}

bool LCocoaEditViewImpl::mouseDown(const platform::ui::MouseEvent& e) {
    // True ends the handling here, so a disabled view does not react to the press.
    if (!bEnabled) return true;
    bValidSavedSelectionRange = false;
    if (e.button == 3) {
        // Without a command of its own, a right click opens the toolkit's menu.
        return LViewSendCommandWithKey(view, &keyCmdCtrlRightClick, pWindow);
    }
    if (e.button != 1) return false;
    if (e.clicks == 2) {
        // Tells a timer still running from the first click to stay silent.
        bIsDoubleClick = true;
        LViewSendCommandWithKey(view, &keyCmdTextDoubleClick, pWindow);
        return false;
    }
    bIsDoubleClick = false;
    // One click counts once the double-click time has passed without a second.
    const unsigned serial = ++clickSerial;
    View* v = view;
    // The timer may fire after the window has gone. The reference keeps the view until then, and
    // the timer looks its object up anew; the release has to be reached on every path.
    v->Retain();
    platform::runloop::AddTimer(kDoubleClickMs, [v, serial] {
        LCocoaEditViewImpl* s = Of(v);
        if (s && v->GetWindow() && s->clickSerial == serial && !s->bIsDoubleClick) {
            // The click gives the view the focus, unless a person has moved on to another control.
            if (!v->HasFocus() && !v->GetWindow()->FocusView()) v->Focus();
            LViewSendCommandWithKey(v, &keyCmdTextClick, s->pWindow);
        }
        v->Release();
    });
    return false;
}

// ---- Character attributes

bool LCocoaEditViewImpl::pastEnd(LTextRange r) const { return r.loc < 0 || r.loc + r.len - 1 >= length(); }

bool LCocoaEditViewImpl::allHave(Attribute a, LTextRange r) const {
    // Asks each character for some value, so a range made of several runs with different values
    // still passes. wholeRunFromStart is stricter and wants a single run.
    for (long p = r.loc; p < r.loc + r.len; ++p)
        if (text::AttributeAt(*view, a, p).empty()) return false;
    return true;
}

bool LCocoaEditViewImpl::wholeRunFromStart(Attribute a, LTextRange r) const {
    return !text::AttributeAt(*view, a, r.loc).empty() && text::AttributeRunEnd(*view, a, r.loc, r.loc + r.len) == r.loc + r.len;
}

std::string LCocoaEditViewImpl::valueFor(Attribute a, LTextRange r) const {
    // An empty range means the attributes that the next typed text will get.
    return r.len == 0 ? text::TypingAttribute(*view, a) : text::AttributeAt(*view, a, r.loc);
}

void LCocoaEditViewImpl::setCharacter(Attribute a, const std::string& value, LTextRange r, std::function<void()> undo) {
    if (r.len == 0) {
        // Changing the typing attributes registers no undo, since no text changes.
        text::SetTypingAttribute(*view, a, value);
        return;
    }
    // Checked before the undo is registered, so that a refused call leaves no empty step behind.
    if (pastEnd(r)) return;
    text::RegisterUndo(*view, std::move(undo));
    text::SetAttribute(*view, a, value, r.loc, r.loc + r.len);
}

void LCocoaEditViewImpl::setBold(bool on, LTextRange r) {
    // The undo is the opposite call on the same range, and that call registers an undo in its
    // turn.
    setCharacter(Attribute::Bold, on ? "1" : "", r, [this, on, r] { setBold(!on, r); });
}
bool LCocoaEditViewImpl::getBoldForRange(LTextRange r) const {
    if (r.len == 0) return text::TypingAttribute(*view, Attribute::Bold) == "1";
    return !pastEnd(r) && allHave(Attribute::Bold, r);
}
void LCocoaEditViewImpl::setItalic(bool on, LTextRange r) {
    setCharacter(Attribute::Italic, on ? "1" : "", r, [this, on, r] { setItalic(!on, r); });
}
bool LCocoaEditViewImpl::getItalicForRange(LTextRange r) const {
    if (r.len == 0) return text::TypingAttribute(*view, Attribute::Italic) == "1";
    return !pastEnd(r) && allHave(Attribute::Italic, r);
}
void LCocoaEditViewImpl::setUnderline(bool on, LTextRange r) {
    setCharacter(Attribute::Underline, on ? "1" : "", r, [this, on, r] { setUnderline(!on, r); });
}
bool LCocoaEditViewImpl::getUnderlineForRange(LTextRange r) const {
    if (r.len == 0) return text::TypingAttribute(*view, Attribute::Underline) == "1";
    // The underline must be one unbroken run with one value, unlike bold and italic, which are
    // checked character by character.
    return !pastEnd(r) && wholeRunFromStart(Attribute::Underline, r);
}
void LCocoaEditViewImpl::setStrikeOut(bool on, LTextRange r) {
    setCharacter(Attribute::StrikeOut, on ? "1" : "", r, [this, on, r] { setStrikeOut(!on, r); });
}
bool LCocoaEditViewImpl::getStrikeOutForRange(LTextRange r) const {
    if (r.len == 0) return text::TypingAttribute(*view, Attribute::StrikeOut) == "1";
    return !pastEnd(r) && wholeRunFromStart(Attribute::StrikeOut, r);
}

void LCocoaEditViewImpl::setFontSize(double points, LTextRange r) {
    // Has to be read before the write, as the undo needs it. In a range it is the size at the
    // first character.
    const double before = getFontSizeForRange(r);
    setCharacter(Attribute::Size, Number(points), r, [this, before, r] { setFontSize(before, r); });
}
double LCocoaEditViewImpl::getFontSizeForRange(LTextRange r) const {
    const std::string v = valueFor(Attribute::Size, r);
    // Without a size of its own, the text has the size of the view's font.
    return v.empty() ? view->GetFont().size : std::strtod(v.c_str(), nullptr);
}

void LCocoaEditViewImpl::setFont(const char* family, LTextRange r) {
    char before[260];
    // The buffer is emptied even when the answer is false, so it can be copied below. The undo
    // acts only if the whole range had one family.
    const bool one = getFontForRange(r, before);
    const std::string old = before;
    setCharacter(Attribute::Family, family ? family : "", r, [this, one, old, r] {
        if (one) setFont(old.c_str(), r);
    });
}
// The buffer must hold 260 characters. False means a range past the end, more than one family or
// no name at all; unset text counts as the view's family.
bool LCocoaEditViewImpl::getFontForRange(LTextRange r, char* family) const {
    if (family) family[0] = 0;
    auto familyAt = [this](const std::string& v) { return v.empty() ? view->GetFont().family : v; };
    std::string name;
    if (r.len == 0) {
        name = familyAt(text::TypingAttribute(*view, Attribute::Family));
    } else {
        if (pastEnd(r)) return false;
        name = familyAt(text::AttributeAt(*view, Attribute::Family, r.loc));
        if (text::AttributeRunEnd(*view, Attribute::Family, r.loc, r.loc + r.len) != r.loc + r.len) return false;
    }
    if (name.empty()) return false;
    LTextCopyOut(name, family, 260);
    return true;
}

void LCocoaEditViewImpl::setFontColor(const LGuiColor* color, LTextRange r) {
    const LGuiColor before = getFontColorForRange(r);
    if (r.len == 0) {
        // Null clears the colour for typing, whereas on a range it writes the default colour.
        text::SetTypingAttribute(*view, Attribute::Foreground, color ? ColorText(*color) : "");
        return;
    }
    if (pastEnd(r)) return;
    text::RegisterUndo(*view, [this, before, r] { setFontColor(&before, r); });
    const LGuiColor now = color ? *color : LGuiColor{};
    text::SetAttribute(*view, Attribute::Foreground, ColorText(now), r.loc, r.loc + r.len);
    // Colour changes are reported like changes of the text, which is why this setter does not go
    // through setCharacter. The comparison uses the colour of the first character only.
    if (!SameColor(before, now)) textDidChange();
}
LGuiColor LCocoaEditViewImpl::getFontColorForRange(LTextRange r) const { return ParseColor(valueFor(Attribute::Foreground, r)); }

void LCocoaEditViewImpl::setBackColor(const LGuiColor* color, LTextRange r) {
    LGuiColor before;
    // Remembers whether there was a background at all, so that undo can remove it again and not
    // paint the default colour.
    const bool had = getBackColorForRange(r, before);
    setCharacter(Attribute::Background, color ? ColorText(*color) : "", r, [this, had, before, r] {
        setBackColor(had ? &before : nullptr, r);
    });
}
bool LCocoaEditViewImpl::getBackColorForRange(LTextRange r, LGuiColor& color) const {
    const std::string v = valueFor(Attribute::Background, r);
    // The caller's colour is left untouched when there is none.
    if (v.empty()) return false;
    color = ParseColor(v);
    return true;
}

// ---- Paragraph attributes

LTextRange LCocoaEditViewImpl::paragraphRange(LTextRange r) const {
    const std::u32string t = Decode(text());
    const long n = static_cast<long>(t.size());
    // Both ends are forced into the text, so a stale range cannot index outside it. In
    // "ab\ncd\nef" a caret at 4 widens to start 3 and length 3, which is "cd" with its break.
    long a = std::clamp(r.loc, 0L, n), e = std::clamp(r.loc + std::max(0L, r.len), a, n);
    while (a > 0 && t[a - 1] != U'\n') --a;
    // The paragraph of the last character: through its line break.
    if (e == a || (e > 0 && t[e - 1] != U'\n'))
        while (e < n && t[e] != U'\n') ++e;
    // Adds the closing break unless the range already ends with one. An empty paragraph consists
    // of its break alone: in "a\n\nb" a caret at 2 gives start 2 and length 1.
    if (e < n && t[e] == U'\n' && (e == a || t[e - 1] != U'\n')) ++e;
    return LTextRange{a, e - a};
}

void LCocoaEditViewImpl::setParagraph(Attribute a, const std::string& value, LTextRange r, std::function<void()> undo) {
    const LTextRange p = paragraphRange(r);
    // Nothing to style, as with a caret after the final break; no undo is registered either.
    if (p.len == 0) return;
    text::RegisterUndo(*view, std::move(undo));
    text::SetAttribute(*view, a, value, p.loc, p.loc + p.len);
}

float LCocoaEditViewImpl::paragraphValue(Attribute a, LTextRange r) const {
    const LTextRange p = paragraphRange(r);
    if (p.len == 0) return 0;
    // The first paragraph speaks for the whole range, and an unset attribute reads as 0.
    return static_cast<float>(std::strtod(text::AttributeAt(*view, a, p.loc).c_str(), nullptr));
}

void LCocoaEditViewImpl::setFirstLineHeadIndent(float points, LTextRange r) {
    const float before = getFirstLineHeadIndent(r);
    // The undo keeps the range as given, so the paragraphs are worked out again from the text as
    // it is at that time.
    setParagraph(Attribute::FirstLineIndent, Number(points), r, [this, before, r] { setFirstLineHeadIndent(before, r); });
}
float LCocoaEditViewImpl::getFirstLineHeadIndent(LTextRange r) const { return paragraphValue(Attribute::FirstLineIndent, r); }
void LCocoaEditViewImpl::setParagraphSpaceBefore(float points, LTextRange r) {
    const float before = getParagraphSpaceBefore(r);
    setParagraph(Attribute::SpaceBefore, Number(points), r, [this, before, r] { setParagraphSpaceBefore(before, r); });
}
float LCocoaEditViewImpl::getParagraphSpaceBefore(LTextRange r) const { return paragraphValue(Attribute::SpaceBefore, r); }
void LCocoaEditViewImpl::setParagraphSpaceAfter(float points, LTextRange r) {
    const float before = getParagraphSpaceAfter(r);
    setParagraph(Attribute::SpaceAfter, Number(points), r, [this, before, r] { setParagraphSpaceAfter(before, r); });
}
float LCocoaEditViewImpl::getParagraphSpaceAfter(LTextRange r) const { return paragraphValue(Attribute::SpaceAfter, r); }

void LCocoaEditViewImpl::setAlignmentX(int alignment, LTextRange r) {
    const int before = getAlignmentX(r);
    // Any other number means left, including the -1 that getAlignmentX gives for a paragraph
    // without style, so undoing there writes left.
    setParagraph(Attribute::Alignment, alignment == 2 ? "right" : alignment == 1 ? "center" : "left", r,
                 [this, before, r] { setAlignmentX(before, r); });
}

int LCocoaEditViewImpl::getAlignmentX(LTextRange r) const {
    const LTextRange p = paragraphRange(r);
    if (p.len == 0) return 0;
    // A paragraph with none of the paragraph attributes has no style at all.
    bool styled = false;
    for (Attribute a : {Attribute::FirstLineIndent, Attribute::SpaceBefore, Attribute::SpaceAfter, Attribute::Alignment})
        styled = styled || !text::AttributeAt(*view, a, p.loc).empty();
    // -1 tells a paragraph without style from one aligned left, which gives 0.
    if (!styled) return -1;
    const std::string v = text::AttributeAt(*view, Attribute::Alignment, p.loc);
    return v == "right" ? 2 : v == "center" ? 1 : 0;
}

// ---- Selection

LTextRange LCocoaEditViewImpl::getSelectionRange() const {
    long a = 0, e = 0;
    text::GetSelection(*view, a, e);
    if (e > a) return LTextRange{a, e - a};
    // Length 0 is returned only for an empty text, so callers that pass this range on otherwise
    // act on real characters.
    if (length() == 0) return LTextRange{a, 0};
    // A caret stands for the character before it (the first one at the start).
    return LTextRange{a == 0 ? 0 : a - 1, 1};
}

bool LCocoaEditViewImpl::isSelectionSameCharProperties() const {
    const LTextRange r = getSelectionRange();
    if (r.len == 0) return true;
    for (Attribute a : {Attribute::Bold, Attribute::Italic, Attribute::Underline, Attribute::StrikeOut, Attribute::Size,
                        Attribute::Family, Attribute::Foreground, Attribute::Background})
        if (text::AttributeRunEnd(*view, a, r.loc, r.loc + r.len) != r.loc + r.len) return false;
    return true;
}

void LCocoaEditViewImpl::showSelection(bool show, bool focus) {
    if (!show) {
        text::SetSelectionColors(*view, nullptr, nullptr);
        return;
    }
    const platform::draw::Color selected{0.21, 0.52, 0.89, 1}, grey{0.83, 0.83, 0.83, 1}, white{1, 1, 1, 1};
    // The focus changes only the background, blue with it and grey without; the selected text is
    // white both ways.
    text::SetSelectionColors(*view, focus ? &selected : &grey, &white);
}

void LDarkThemeEditInit(LWindow& window, NSViewHandle editView) {
    // Only ever switches the dark look on; a window without the dark theme leaves the view as it
    // is.
    if (!editView || !window.IsDarkThemeEnabled()) return;
    LViewEnableDarkTheme(editView, true);
}
