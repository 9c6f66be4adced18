// Single-line inputs and password inputs: their formatters (length limit, whole or decimal
// numbers, a caller's filter), the commands they send, their own editor's undo, focus, click and
// paste redirection, and the number texts they read.
#include <llib/ui/controls/ltextcontrols.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace text = platform::ui::text;

namespace {

// Only the address of this constant matters: Create stores the input object on its view under it,
// and Of looks it up again.
const char kInputKey = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the whole text reads as one integer: blanks, an optional sign, digits, blanks.
bool IsWholeInteger(const char* p) {
    while (IsBlank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    // At least one digit is needed, so a lone sign or a text of blanks is not an integer.
    // LNumberPartialStringValid lets a lone minus through itself.
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    while (IsBlank(*p)) ++p;
    // Anything left after the trailing blanks refuses the text: " -12 " passes, "12 3" and "12a"
    // do not.
    return *p == 0;
}

}  // namespace

// Counts UTF-16 units of a UTF-8 text, the unit in which the length limits are given. "aé" is
// three bytes and counts 2; a four-byte character counts 2 by itself. Null counts 0.
std::uint64_t LUTF16Length(const char* text) {
    if (!text) return 0;
    std::uint64_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const int len = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        int k = 1;
        while (k < len && (p[k] & 0xC0) == 0x80) ++k;
        // The continuation scan stops at the terminating zero, so a character cut off at the end
        // is never read past. Only one byte is skipped here, so the bytes after a bad lead byte
        // are looked at afresh.
        if (len == 0 || k < len) {
            // A byte that starts no whole character shows as one replacement character.
            ++n;
            ++p;
            continue;
        }
        n += len == 4 ? 2 : 1;  // above U+FFFF: a surrogate pair
        p += len;
    }
    return n;
}

// Judges a text while it is still being typed. Empty text passes so that the input can be cleared,
// and a lone "-" passes because it may begin a negative number. A text over the limit is refused
// without a message; only a non-number fills error. A limit of 0 means none.
bool LNumberPartialStringValid(const char* text, bool decimal, std::uint64_t maxLength, std::string* error) {
    if (!text || !*text) return true;
    if (maxLength != 0 && LUTF16Length(text) > maxLength) return false;
    if (decimal || std::strcmp(text, "-") == 0) return true;
    if (IsWholeInteger(text)) return true;
    if (error) *error = "You can only type a number here.";
    return false;
}

// Reads the leading integer and ignores what follows it: "12abc" gives 12. Null or a text without
// digits gives 0, and values outside int end at the nearest limit.
int LTextToInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Holding the sum at INT_MAX + 1 keeps long digit strings from overflowing and still
        // leaves room for INT_MIN: "-2147483648" reaches 2147483648 here and is negated exactly,
        // while the positive text is clamped to 2147483647 at the end.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double LTextToDouble(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    // from_chars takes no leading plus, so it is skipped here. In "+-5" it stays, which makes the
    // parse fail and the result 0 instead of -5.
    if (*p == '+' && p[1] != '-') ++p;
    double v = 0;
    const char* end = p + std::strlen(p);
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return *p == '-' ? -HUGE_VAL : HUGE_VAL;
    return r.ec == std::errc() ? v : 0;
}

// Each kind has its own rule. A refused number leaves partial as it was, so partial holds the last
// accepted text.
bool LTextFormatter::IsPartialStringValid(const std::string& t, std::string* error) {
    switch (kind) {
        case kField:
            return maximumTextLength == 0 || LUTF16Length(t.c_str()) <= maximumTextLength;
        case kNumber:
            if (!LNumberPartialStringValid(t.c_str(), decimal, maximumTextLength, error)) return false;
            partial = t;
            hasPartial = true;
            return true;
        case kFilter:
            // A filter without its function or its window refuses every text, and the length limit
            // is not looked at for this kind.
            return filterFunction && window && filterFunction(*window, t.c_str());
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

LCocoaTextInputImpl* LCocoaTextInputImpl::Of(NSViewHandle view) {
    if (!view || view->Kind() != ViewKind::Entry) return nullptr;
    // The cast relies on Create being what stores an object under this key. The pointer is
    // borrowed from the view.
    return static_cast<LCocoaTextInputImpl*>(view->GetObject(&kInputKey).get());
}

NSViewHandle LCocoaTextInputImpl::Create(const Rect& frame, LWindow* window, bool password) {
    View* v = View::Create(ViewKind::Entry, frame);
    auto self = std::make_shared<LCocoaTextInputImpl>();
    LCocoaTextInputImpl* s = self.get();
    s->view = v;
    s->pWindow = window;
    s->bPassword = password;
    s->pFormatter = std::make_unique<LTextFormatter>();
    // The handlers below capture the bare pointer s, so the object stored on the view is what
    // keeps it valid after self goes out of scope.
    v->SetObject(&kInputKey, self);
    text::SetPassword(*v, password);
    text::Handlers h;
    // Builds the text as it would be after the edit and lets the current formatter decide.
    // s->pFormatter is read at each edit, so a formatter installed later takes effect at once.
    h.filter = [s](View& view, text::Edit& edit) {
        const std::string current = view.Text();
        const char* c = current.c_str();
        const long n = static_cast<long>(utf8strlen(c));
        // The edit's range counts characters, not bytes. It is clamped so that start <= end <=
        // length: with "ab", a start of 5 becomes 2 and the edit appends.
        const long a = std::clamp(edit.start, 0L, n), e = std::clamp(edit.end, a, n);
        const size_t ba = LCharsetsUTF8CharIndexToByteIndex(c, a), be = LCharsetsUTF8CharIndexToByteIndex(c, e);
        const std::string proposed = current.substr(0, ba) + edit.text + current.substr(be);
        std::string error;
        if (s->pFormatter->IsPartialStringValid(proposed, &error)) return true;
        if (!error.empty()) {
            // Shown after the key that was refused, at the input.
            view.Retain();
            // The view is retained until the posted task has run, and the task checks the window
            // again because the view may have left it by then. Retain and Release must stay
            // paired.
            platform::runloop::Post([&view, error] {
                if (view.GetWindow())
                    if (LMacWindow* w = LMacWindow::GetControlParent(&view))
                        w->BubbleTipShow(w->bubbleTip, view.Tag(), error.c_str(), 0, nullptr);
                view.Release();
            });
        }
        return false;
    };
    h.changed = [s](View&) { s->textDidChange(); };
    h.focus = [s](View& view, bool focused) {
        if (focused) {
            // Whether a paste becomes a command is settled once, at the first focus. A paste
            // command registered after that does not change it.
            if (!s->bFieldEditorMade) {
                s->bFieldEditorMade = true;
                s->readFromPasteboardDisabled = LViewGetCommandId(&view, &keyCmdTextPaste) >= 0;
            }
            if (!s->bPassword || s->readFromPasteboardDisabled) LViewSendCommandWithKey(&view, &keyCmdTextFocusSet, s->pWindow);
        } else {
            // Leaving an input collapses its selection.
            text::SetSelection(view, 0, 0);
            s->textDidEndEditing();
        }
    };
    // Activation ends editing by the same path as losing the focus, so onEndEditing can run for
    // both.
    h.activate = [s](View&) { s->textDidEndEditing(); };
    h.paste = [s](View& view) {
        if (!s->readFromPasteboardDisabled) return false;
        LViewSendCommandWithKey(&view, &keyCmdTextPaste, s->pWindow);
        return true;
    };
    h.mouseDown = [s](View& view, const platform::ui::MouseEvent& e) {
        if (e.button == 3) {
            // No context menu: a registered command is all a right click does.
            LViewSendCommandWithKey(&view, &keyCmdCtrlRightClick, s->pWindow);
            return true;
        }
        if (e.button == 1 && (!s->bPassword || s->readFromPasteboardDisabled)) {
            // The input takes the focus first, so the focus command goes out before the click
            // command.
            if (!view.HasFocus()) view.Focus();
            LViewSendCommandWithKey(&view, &keyCmdTextClick, s->pWindow);
        }
        return false;
    };
    h.keyDown = [s](View&, const platform::ui::KeyEvent& key) { return s->onKey && s->onKey(key); };
    text::SetHandlers(*v, std::move(h));
    return v;
}

void LCocoaTextInputImpl::textDidChange() {
    if (!bPassword) {
        if (LMacWindow* w = pWindow)
            if (w->bubbleTip.control != view) w->BubbleTipHide();
        textChanged = true;
        const int command = LViewGetCommandId(view, &keyCmdTextChanged);
        // Without a command of its own a plain input sends its tag. The window hears of the change
        // before onChanged runs.
        LViewSendCommand(view, command < 0 ? view->Tag() : command, pWindow);
        if (onChanged) onChanged();
    } else {
        LViewSendCommandWithKey(view, &keyCmdTextChanged, pWindow);
    }
}

void LCocoaTextInputImpl::textDidEndEditing() {
    const int command = LViewGetCommandId(view, &keyCmdTextFocusLost);
    if (bPassword)
        LViewSendCommand(view, command, pWindow);
    else
        LViewSendCommand(view, command < 0 ? view->Tag() : command, pWindow);
    if (onEndEditing) onEndEditing();
}

void LCocoaTextInputImpl::setMaximumTextLength(std::uint64_t length) {
    // A plain input with a caller's filter ignores the limit; a password input stores it whatever
    // the formatter's kind.
    if (pFormatter->kind != LTextFormatter::kFilter || bPassword) pFormatter->maximumTextLength = length;
}

void LCocoaTextInputImpl::setReadOnlyFlag(bool readOnly) {
    bReadOnlyFlag = readOnly;
    // Both setters work out editability from the read-only flag and the enabled state together, so
    // they can be called in either order: enabling a read-only input does not make it editable.
    text::SetEditable(*view, !readOnly && view->IsEnabled());
}

void LCocoaTextInputImpl::setEnabled(bool enabled) {
    view->SetEnabled(enabled);
    text::SetEditable(*view, enabled && !bReadOnlyFlag);
}

void LCocoaTextInputImpl::installFormatter(std::unique_ptr<LTextFormatter> formatter) { pFormatter = std::move(formatter); }

void LCocoaTextInputImpl::setNumberOnly() {
    auto f = std::make_unique<LTextFormatter>();
    f->kind = LTextFormatter::kNumber;
    // The limit has to be read before installFormatter, which destroys the old formatter.
    f->maximumTextLength = pFormatter->maximumTextLength;
    installFormatter(std::move(f));
}

void LCocoaTextInputImpl::setFormatDecimal(bool decimal) {
    auto f = std::make_unique<LTextFormatter>();
    f->kind = LTextFormatter::kNumber;
    f->decimal = decimal;
    installFormatter(std::move(f));
}

double LCocoaTextInputImpl::doubleValue() const { return LTextToDouble(view->Text().c_str()); }
int LCocoaTextInputImpl::intValue() const { return LTextToInt(view->Text().c_str()); }
