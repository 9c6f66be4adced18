// The window's operations on its text controls by id: creating inputs and edit views, setting and
// reading text and numbers, lengths, selection, clipboard, the commands of text events, filters,
// prompts and measuring. An id first names an edit view (through its scroll view), then any text
// field (inputs, password inputs, labels).
#include <llib/ui/window/lmacwindowtext.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/controls/ltextcontrols.h>
#include <platform/draw.h>
#include <platform/uitext.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace text = platform::ui::text;

namespace {

// Inputs take only x, y and a width from their callers; this fixed height completes the frame.
constexpr double kInputHeight = 21;  // points

// Password inputs pass too, since only the kind is checked. A null view gives false, so callers
// can hand over a failed lookup directly.
bool IsTextField(const View* v) { return v && (v->Kind() == ViewKind::Entry || v->Kind() == ViewKind::Label); }

// The view whose events carry the commands: a scroll view's document view, else the control.
View* EventView(View* v) {
    // An edit view's id is tagged on its scroll view, while typing and clicks happen in the
    // document view inside it. A command set on the scroll view would sit on the wrong view.
    if (v && LCustomCocoaScrollView::Of(v) && v->DocumentView()) return v->DocumentView();
    return v;
}

}  // namespace

namespace {

// Null for an unknown id and for a control that is not in a custom scroll view. Callers use that
// null to fall through to their text field branch, so edit views must be tried first.
LCocoaEditViewImpl* EditOf(const LMacWindow& w, int id) {
    View* v = w.GetControlHandle(id);
    if (!v || !LCustomCocoaScrollView::Of(v)) return nullptr;
    return LCocoaEditViewImpl::Of(v->DocumentView());
}

}  // namespace

// ---- Inputs

NSViewHandle LMacWindowText::AddInputAt(int id, const LInputFlags& flags, const Rect& frame) {
    LMacWindow& self = Self();
    if (!self.hWnd) return nullptr;
    View* v = LCocoaTextInputImpl::Create(frame, static_cast<LWindow*>(&self), flags.bPassword);
    v->SetTag(id);
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(v);
    switch (flags.nAlignment) {
        case 1: text::SetAlignment(*v, text::Align::Center); break;
        case 2: text::SetAlignment(*v, text::Align::Right); break;
        default: break;
    }
    // These go through the input object, not the view, because it owns the formatter and the
    // read-only state.
    if (flags.bNumberOnly) input->setNumberOnly();
    if (flags.bReadOnly) input->setReadOnlyFlag(true);
    self.hWnd->AddSubview(v);
    // The reference from creation is dropped once the window has the view. The returned handle is
    // therefore not an owned one, and the caller must not release it.
    v->Release();
    // The theme call is given the id and not the view, so the input must already be tagged and
    // added to the window here.
    if (LDarkThemeIsEnabledGlobal() && self.bDarkThemeAllowed) LDarkThemeInputInit(static_cast<LWindow&>(self), id);
    return v;
}

// Gives a frame of 500 by 21 points at y = -300. Unlike the overload with a position, it does not
// align the frame to backing pixels.
NSViewHandle LMacWindowText::AddInput(int id, const LInputFlags& flags) {
    return AddInputAt(id, flags, Rect{0, -300, 500, kInputHeight});
}

NSViewHandle LMacWindowText::AddInput(int id, const LInputFlags& flags, int x, int y, int w) {
    // Without a window there is no scale to align to. The empty frame is never used then, as
    // AddInputAt returns null before creating anything.
    const Rect frame = Self().hWnd ? LTextBackingAligned(Rect{double(x), double(y), double(w), kInputHeight},
                                                         Self().GetBackingScaleFactor())
                                   : Rect{};
    return AddInputAt(id, flags, frame);
}

void LMacWindowText::SetMaximumTextLength(int id, std::uint64_t length) {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) {
        e->setMaximumTextLength(static_cast<std::uint32_t>(length));
        return;
    }
    if (LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(Self().GetControlHandle(id))) input->setMaximumTextLength(length);
}

// Like the other Handle functions, this only stores the command on the view. The address of the
// key tells the events apart, so one view can hold a separate command for paste, click, change and
// focus.
void LMacWindowText::HandleEditRightClickMenuPaste(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdTextPaste);
}

void LMacWindowText::HandleEditClick(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdTextClick);
}

void LMacWindowText::HandleEditRightClick(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdCtrlRightClick);
}

// Takes no id: it gives this window's focused view if that is an entry or a text view, and null
// for a focused button or no focus.
NSViewHandle LMacWindowText::GetInputTextView() const {
    platform::ui::Window* w = Self().pCocoaWindow;
    View* f = w ? w->FocusView() : nullptr;
    return f && (f->Kind() == ViewKind::Entry || f->Kind() == ViewKind::TextView) ? f : nullptr;
}

// Asks for the focus without naming this window, and also wants the view to be editable, so a
// focused read-only field gives false.
bool LMacWindowText::IsEditControlFocus() const {
    View* f = LMacWindow::GetFocus();
    return f && (f->Kind() == ViewKind::Entry || f->Kind() == ViewKind::TextView) && text::IsEditable(*f);
}

// ---- Edit views

NSViewHandle LMacWindowText::AddEdit(int id, const LEditFlags& flags, int x, int y, int w, int h) {
    LMacWindow& self = Self();
    if (!self.hWnd) return nullptr;
    const Rect frame = LTextBackingAligned(Rect{double(x), double(y), double(w), double(h)}, self.GetBackingScaleFactor());
    View* scroll = LCustomCocoaScrollView::Create(frame, id);
    scroll->SetTag(id);
    // A single-line edit gets no scroll bars, even when the flags ask for them.
    if (flags.bSingleLine)
        scroll->SetScrollBars(false, false);
    else
        scroll->SetScrollBars(flags.bHorizontalScroll, flags.bVerticalScroll);
    const bool dark = LDarkThemeIsEnabledGlobal() && self.bDarkThemeAllowed;
    if (dark) LViewEnableDarkTheme(scroll, true);
    // The edit starts at 0,0 because its frame is relative to the scroll view, which it fills.
    View* edit = LCocoaEditViewImpl::Create(Rect{0, 0, frame.w, frame.h}, static_cast<LWindow*>(&self), flags);
    LCustomCocoaScrollView::Of(scroll)->setSubView(edit);
    // Both views follow the same ownership order: hand the view to its parent, then drop the
    // creation reference. Releasing first could destroy the view before anything else holds it.
    edit->Release();
    self.hWnd->AddSubview(scroll);
    scroll->Release();
    // The edit is themed last, when it already sits in its scroll view and window; the scroll view
    // was themed before the edit existed.
    if (dark) LDarkThemeEditInit(static_cast<LWindow&>(self), edit);
    return scroll;
}

NSViewHandle LMacWindowText::AddEditUnlimited(int id) {
    LEditFlags flags;
    flags.bAutoResize = true;
    flags.bBorder = true;
    flags.bVerticalScroll = true;
    flags.bDetectLinks = true;
    return AddEdit(id, flags, 0, -300, 500, 30);
}

// Read-only is set after creation by finding the edit again through its id. With no window nothing
// is found, and the null from AddEdit is returned.
NSViewHandle LMacWindowText::AddStatusWindow(int id) {
    NSViewHandle scroll = AddEditUnlimited(id);
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) e->setReadonly(true);
    return scroll;
}

// ---- Text

void LMacWindowText::SetText(int id, const char* t) {
    // Null clears the control in the same way as an empty string.
    if (!t) t = "";
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) {
        e->setText(t);
        return;
    }
    View* v = Self().GetControlHandle(id);
    // Entries are set through the text functions and labels directly on the view. Other kinds,
    // such as buttons, are left unchanged.
    if (v && v->Kind() == ViewKind::Entry)
        text::SetText(*v, t);
    else if (v && v->Kind() == ViewKind::Label)
        v->SetText(t);
}

// Null means that the id names no text control; an empty text still returns out. The buffer is
// emptied first, so it holds a valid string in both cases.
char* LMacWindowText::GetText(int id, char* out, unsigned long size) const {
    if (out && size > 0) out[0] = 0;
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) {
        e->getText(out, size);
        return out;
    }
    View* v = Self().GetControlHandle(id);
    if (!IsTextField(v)) return nullptr;
    LTextCopyOut(v->Text(), out, size);
    return out;
}

// The caller's buffer must have room for 260 bytes, because that size is passed on without being
// known here.
char* LMacWindowText::GetTextAndTrim(int id, char* out) const {
    if (!GetText(id, out, 260)) return nullptr;
    return LStringTrim(out);
}

// An unknown id leaves out empty instead of keeping its earlier content.
void LMacWindowText::GetText(int id, LStringLongTemplate<char>& out) const {
    if (!out.IsEmpty()) out = "";
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) {
        out = e->text().c_str();
        return;
    }
    View* v = Self().GetControlHandle(id);
    if (IsTextField(v)) out = v->Text().c_str();
}

void LMacWindowText::SetInt(int id, int value) {
    // The longest int, -2147483648, needs 11 characters and the terminator, so 32 bytes hold every
    // value.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    SetText(id, buf);
}

// A missing control gives 0, which the caller cannot tell from a control that shows "0".
int LMacWindowText::GetInt(int id) const {
    char buf[260];
    if (!GetText(id, buf)) return 0;
    return LTextToInt(buf);
}

// Counts bytes of the stored string, not characters: "é" in UTF-8 counts 2. Labels give 0 here,
// although GetText reads them.
int LMacWindowText::GetTextLength(int id) const {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) return static_cast<int>(e->text().size());
    View* v = Self().GetControlHandle(id);
    if (!v) return 0;
    switch (v->Kind()) {
        case ViewKind::Entry:
        case ViewKind::PushButton:
        case ViewKind::CheckBox:
        case ViewKind::RadioButton:
            return static_cast<int>(v->Text().size());
        default:
            return 0;
    }
}

// Counts UTF-16 units, so "é" counts 1 and an emoji outside the basic plane counts 2. Password
// inputs give 0, so their length is not told.
int LMacWindowText::GetEditTextLength(int id) const {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) return static_cast<int>(LUTF16Length(e->text().c_str()));
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(Self().GetControlHandle(id));
    if (!input || input->bPassword) return 0;
    return static_cast<int>(LUTF16Length(input->view->Text().c_str()));
}

bool LMacWindowText::IsControlEdit(int id) const {
    if (EditOf(Self(), id)) return true;
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(Self().GetControlHandle(id));
    return input && !input->bPassword;
}

// ---- Selection and clipboard

namespace {

// What a selection call acts on: for a text field, whichever control the window is editing;
// otherwise the edit view.
View* SelectionTarget(const LMacWindow& w, int id) {
    // For a text field the id only picks this branch, and the result is the focused view. With no
    // text focus it is null and the selection calls do nothing.
    if (IsTextField(w.GetControlHandle(id))) return w.GetInputTextView();
    if (LCocoaEditViewImpl* e = EditOf(w, id)) return e->view;
    return nullptr;
}

}  // namespace

// The end is inclusive: a selection from 2 up to 5 gives start 2 and end 4, and an empty one at 3
// gives start 3 and end 2. Without a target both stay 0.
void LMacWindowText::GetTextSelection(int id, unsigned& start, unsigned& end) const {
    start = end = 0;
    View* t = SelectionTarget(Self(), id);
    if (!t) return;
    long a = 0, e = 0;
    text::GetSelection(*t, a, e);
    start = static_cast<unsigned>(a);
    end = static_cast<unsigned>(a + (e - a) - 1);
}

// Selects the single character at the position. In a text of length 5, position 4 selects from 4
// to 5, and position 5 changes nothing.
void LMacWindowText::SetTextSelection(int id, int position) {
    View* t = SelectionTarget(Self(), id);
    // A position outside the text (callers pass -1 after a refused value) selects nothing.
    if (!t || position < 0 || position >= text::Length(*t)) return;
    text::SetSelection(*t, position, position + 1);
}

void LMacWindowText::SetTextSelectionAll(int id) {
    if (View* t = SelectionTarget(Self(), id)) text::SetSelection(*t, 0, text::Length(*t));
}

// Acts on edit views only, wherever the focus is. When the line count is 0 no selection is set, so
// the selection-changed command is sent by hand for its listeners.
void LMacWindowText::SetEditTextSelectionAll(int id) {
    LCocoaEditViewImpl* e = EditOf(Self(), id);
    if (!e) return;
    if (e->getNumberOfLinesBasedOnLineBreaks() >= 1)
        text::SetSelection(*e->view, 0, e->length());
    else
        LViewSendCommandWithKey(e->view, &keyCmdTextSelectionChanged, e->pWindow);
}

// Cut, copy and paste by id reach edit views only; the id of an input is ignored.
void LMacWindowText::EditTextCut(int id) {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) text::Cut(*e->view);
}

void LMacWindowText::EditTextCopy(int id) {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) text::Copy(*e->view);
}

void LMacWindowText::EditTextPaste(int id) {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) text::Paste(*e->view);
}

// ---- Events, filter, prompt, measuring

void LMacWindowText::HandleEditTextChange(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdTextChanged);
}

void LMacWindowText::HandleEditTextFocusSet(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdTextFocusSet);
}

void LMacWindowText::HandleEditTextFocusLost(int id, int command) {
    LViewSetCommandId(EventView(Self().GetControlHandle(id)), command, &keyCmdTextFocusLost);
}

void LMacWindowText::HandleEditControlFilter(int id, bool (*filter)(LWindow&, const char*)) {
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(Self().GetControlHandle(id));
    // A number-only input keeps its number formatter, as installing a filter would replace that
    // check.
    if (!input || input->formatter().kind == LTextFormatter::kNumber) return;
    auto f = std::make_unique<LTextFormatter>();
    f->kind = LTextFormatter::kFilter;
    f->filterFunction = filter;
    f->window = static_cast<LWindow*>(&Self());
    // The input owns the formatter from here on, but the window inside it is a plain pointer that
    // the formatter does not keep alive.
    input->installFormatter(std::move(f));
}

// An input is compared directly, but an edit view by its inner view, because the id gives the
// scroll view, which is not what takes the focus. Other controls, and a window without text focus,
// use the general check.
bool LMacWindowText::IsControlFocus(int id) const {
    View* v = Self().GetControlHandle(id);
    View* focus = GetInputTextView();
    if (LCocoaTextInputImpl::Of(v) && focus) return focus == v;
    if (LCocoaEditViewImpl* e = EditOf(Self(), id))
        if (focus) return focus == e->view;
    return Self()._IsControlFocus(v);
}

// Null removes the prompt by setting an empty one. Password inputs are skipped.
void LMacWindowText::TextPromptSet(int id, const char* t) {
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(Self().GetControlHandle(id));
    if (input && !input->bPassword) text::SetPrompt(*input->view, t ? t : "");
}

void LMacWindowText::EditPromptSet(int id, const char* t) {
    if (LCocoaEditViewImpl* e = EditOf(Self(), id)) {
        text::SetPrompt(*e->view, t ? t : "");
        return;
    }
    TextPromptSet(id, t);
}

// The width is in backing pixels, rounded up so the text fits: 20.3 points at scale 2 are 40.6,
// which gives 41. The tiny subtraction keeps floating-point noise just above 40 from becoming 41.
int LMacWindowText::MeasureTextWidth(int id) const {
    View* v = EventView(Self().GetControlHandle(id));
    if (!v) return 0;
    const std::string t = v->Kind() == ViewKind::TextView ? text::GetText(*v) : v->Text();
    if (t.empty()) return 0;
    const double w = platform::draw::TextWidth(v->GetFont(), t) * Self().GetBackingScaleFactor();
    return static_cast<int>(std::ceil(w - 1e-9));
}
