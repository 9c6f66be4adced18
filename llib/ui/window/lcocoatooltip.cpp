// Hover texts, bubble tips and trackable tips of a library window.
#include <llib/ui/window/lmacwindow.h>

#include <llib/core/lcharset.h>
#include <platform/uiaccess.h>

#include <cstdio>

using platform::ui::TipWindow;
using platform::ui::View;

// ---- Hover texts

void LMacWindowControls::UpdateTool(LToolTip&, int id, const char* text, const void*, const LKeyToCommandMap* keys,
                                    unsigned long keyCount) {
    if (!Self().IsWindowValid()) return;
    View* control = Self().GetControlHandle(id);
    if (!control) return;
    const char* t = text ? text : "";
    char tip[260];
    // Cuts a long text to the buffer, so the tip shown has at most 259 bytes.
    utf8strlcpy(tip, t, sizeof tip);
    // The first key bound to the command wins. The text "Save" with a key described as "K" becomes
    // "Save (K)", and it is the joined string that is cut to the buffer.
    for (unsigned long i = 0; keys && i < keyCount; ++i)
        if (keys[i].command == id) {
            const std::string key = LKeyGetDescription(keys[i].key);
            std::string both = std::string(t) + " (" + key + ")";
            utf8strlcpy(tip, both.c_str(), sizeof tip);
            break;
        }
    platform::ui::SetTooltip(control, tip);
    // A control that shows only a picture is called by its tip.
    if (control->Text().empty() && *t) platform::ui::SetAccessibleName(control, t);
}

void LMacWindowControls::AddTools(LToolTip& tip, const ToolListItem* items, unsigned long itemCount,
                                  const LKeyToCommandMap* keys, unsigned long keyCount) {
    for (unsigned long i = 0; items && i < itemCount; ++i) UpdateTool(tip, items[i].id, items[i].text, nullptr, keys, keyCount);
}

void LMacWindowControls::RemoveTools(LToolTip&, const ToolListItem* items, unsigned long count) {
    if (!Self().IsWindowValid()) return;
    for (unsigned long i = 0; items && i < count; ++i)
        if (View* control = Self().GetControlHandle(items[i].id)) platform::ui::SetTooltip(control, std::string());
}

// Walks the whole tree below the view. The document view of a scroll view is added separately so
// that the controls inside it are reached too.
void UpdateChildViewTooltips(NSViewHandle view) {
    if (!view) return;
    std::vector<View*> children = view->Subviews();
    if (View* d = view->DocumentView()) children.push_back(d);
    for (View* child : children) {
        const std::string text = platform::ui::Tooltip(child);
        if (!text.empty()) {
            // Set anew, so that the toolkit places it for where the view is now.
            platform::ui::SetTooltip(child, std::string());
            platform::ui::SetTooltip(child, text);
        }
        UpdateChildViewTooltips(child);
    }
}

// ---- Bubble tips

namespace {

// Creates the tip on first use and returns the holder itself. The bubble flag matters only at that
// creation; an existing tip keeps its kind.
std::shared_ptr<TipWindow>& Ensure(std::shared_ptr<TipWindow>& tip, bool bubble) {
    if (!tip) tip = std::make_shared<TipWindow>(bubble);
    return tip;
}

// The new tip has no text, and ShowBubble keeps it hidden until some is set.
LCocoaTooltipImpl& EnsureBubble(std::shared_ptr<LCocoaTooltipImpl>& tip) {
    if (!tip) tip = std::make_shared<LCocoaTooltipImpl>(std::string(), true);
    return *tip;
}

// Global screen pixels to desktop points.
platform::ui::Rect ScreenPixelsToPoints(int x, int y) {
    // The conversion works on rectangles, so the point travels as one without size.
    return LConvertScreenRectPixelsToPoints(platform::ui::Rect{double(x), double(y), 0, 0}, nullptr, LScreens());
}

// Shows the tip at a global screen pixel over the window; a tip of a hidden window stays hidden.
void ShowTipAt(TipWindow* tip, const LMacWindow& window, int x, int y) {
    if (!tip) return;
    tip->SetParent(window.pCocoaWindow);
    if (!window.IsWindowVisible()) {
        tip->Hide();
        return;
    }
    platform::ui::Rect p = ScreenPixelsToPoints(x, y);
    tip->MoveToScreenPoint(p.x, p.y);
    tip->Show();
}

// Shows a bubble placed by `place` over the window; a tip without text or of a hidden window is
// hidden instead.
template <class Place>
void ShowBubble(LCocoaTooltipImpl* tip, const LMacWindow& window, Place place) {
    // The parent is set even if the tip ends up hidden. Placing comes before showing, because Show
    // puts the panel at the frame that the placement left.
    if (!tip) return;
    tip->SetParentWindow(window.pCocoaWindow);
    if (!window.IsWindowVisible() || tip->Text().empty()) {
        tip->Hide();
        return;
    }
    place(*tip);
    tip->Show();
}

}  // namespace

void LMacWindowControls::BubbleTipShow(BubbleTip& tip, int id, const char* text, int, const char*) {
    if (!Self().IsWindowValid()) return;
    // The old tip goes first, so that it is not seen with the new text at the old place, and so
    // that it stays hidden if the control is not found.
    EnsureBubble(tip.tooltip).Hide();
    tip.control = Self().GetControlHandle(id);
    if (!tip.control) return;
    // The text comes before the move: the placement measures it and does nothing when it is empty.
    BubbleTipSetText(tip, text);
    BubbleTipMove(tip);
}

void LMacWindowControls::BubbleTipShow(BubbleTip& tip, NSViewHandle anchor, const char* text, int x, int y, int,
                                       const char* title, bool) {
    if (!Self().IsWindowValid()) return;
    EnsureBubble(tip.tooltip).Hide();
    tip.control = anchor;
    if (!anchor) return;
    char shown[260];
    // A title becomes the first line, and title and text share the 260 bytes, so a long title
    // leaves less room for the text. BubbleTipSetText later reduces the line break to a single LF.
    if (title && *title) {
        std::string both = std::string(title) + "\r\n" + (text ? text : "");
        utf8strlcpy(shown, both.c_str(), sizeof shown);
    } else {
        utf8strlcpy(shown, text ? text : "", sizeof shown);
    }
    BubbleTipSetText(tip, shown);
    BubbleTipMove(tip, x, y);
}

// Works on the window's own bubbleTip, whose control is left as it was, since the position does
// not depend on one.
void LMacWindowControls::BubbleTipShowAbsolute(const char* text, int x, int y, int, const char*, bool) {
    if (!Self().IsWindowValid()) return;
    EnsureBubble(bubbleTip.tooltip).Hide();
    BubbleTipSetText(bubbleTip, text);
    BubbleTipMoveAbsolute(bubbleTip, x, y);
}

void LMacWindowControls::BubbleTipSetText(BubbleTip& tip, const char* text) {
    if (!Self().IsWindowValid()) return;
    EnsureBubble(tip.tooltip).SetParentWindow(Self().pCocoaWindow);
    // The toolkit shows CR LF as one line break.
    std::string t;
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays. At the
    // last character p[1] is the terminating zero, so the look ahead stays within the string.
    for (const char* p = text ? text : ""; *p; ++p)
        if (!(p[0] == '\r' && p[1] == '\n')) t += *p;
    tip.tooltip->SetText(t);
}

void LMacWindowControls::BubbleTipMove(BubbleTip& tip) {
    if (!Self().IsWindowValid() || !tip.tooltip || !tip.control) return;
    // Below the control, else above, left or right of it, wherever it fits on the screen.
    ShowBubble(tip.tooltip.get(), Self(), [&tip](LCocoaTooltipImpl& t) { t.MoveToControl(tip.control); });
}

// The control serves as a sign that the tip is in use. BubbleTipHide clears it, so a late move
// does not bring a hidden tip back.
void LMacWindowControls::BubbleTipMove(BubbleTip& tip, int x, int y) {
    if (!tip.control) return;
    BubbleTipMoveAbsolute(tip, x, y);
}

void LMacWindowControls::BubbleTipMoveAbsolute(BubbleTip& tip, int x, int y) {
    if (!Self().IsWindowValid()) return;
    ShowBubble(tip.tooltip.get(), Self(), [x, y](LCocoaTooltipImpl& t) { t.MoveToScreenPixel(x, y); });
}

// Keeps the tip object for the next use and drops only the control.
void LMacWindowControls::BubbleTipHide(BubbleTip& tip) {
    if (!tip.tooltip) return;
    tip.control = nullptr;
    tip.tooltip->Hide();
}

// ---- Trackable tips

void LMacWindowControls::TrackableTipShow(TrackableTip& tip, NSViewHandle, const char* text, int x, int y, const char*) {
    if (!Self().IsWindowValid()) return;
    Ensure(tip.tooltip, false);
    TrackableTipSetText(tip, text);
    TrackableTipMove(tip, x, y);
}

void LMacWindowControls::TrackableTipShowDialog(TrackableTip& tip, int, const char* text, int x, int y, const char* s) {
    if (!Self().IsWindowValid()) return;
    LPoint p(x, y);
    // The coordinates arrive relative to the window's client area, while TrackableTipShow expects
    // screen pixels.
    Self().ClientToScreen(Self().hWnd, &p);
    TrackableTipShow(tip, nullptr, text, p.x, p.y, s);
}

void LMacWindowControls::TrackableTipSetText(TrackableTip& tip, const char* text) {
    if (!Self().IsWindowValid()) return;
    // Trackable tips are the plain kind, without a bubble. The tip may be created here, as the
    // text can be set before anything is shown.
    Ensure(tip.tooltip, false)->SetParent(Self().pCocoaWindow);
    tip.tooltip->SetText(text ? text : "");
}

// Moving also shows the tip, or hides it when the window is not visible. A tip that was never
// created is left alone by ShowTipAt.
void LMacWindowControls::TrackableTipMove(TrackableTip& tip, int x, int y) {
    if (Self().IsWindowValid()) ShowTipAt(tip.tooltip.get(), Self(), x, y);
}

void LMacWindowControls::TrackableTipHide(TrackableTip& tip) {
    if (tip.tooltip) tip.tooltip->Hide();
}
