// The controls that <platform/ui.h> leaves out: hover texts, the looks of the button kinds, tip
// windows, and controls hosted in a plain view (tab strips, progress bars, group boxes, separator
// lines, pictures). A hosted control fills its view's frame exactly; the view is placed, tagged,
// hidden and released like any other.
//
// Main thread only, like the rest of the window stand-in.
#pragma once

#include <platform/ui.h>

#include <functional>
#include <string>

namespace platform::ui {

// ---- Hover texts: the toolkit shows them when the pointer rests on the view. Empty removes.
void SetTooltip(View* view, const std::string& text);
std::string Tooltip(const View* view);

// ---- Buttons
enum class ButtonLook {
    Push,        // the standard bordered button
    Flat,        // toolbar-like: no border until the pointer is over it
    Toggle,      // a push button that shows a latched (pressed) state
    Help,        // a round button with a question mark
    Disclosure,  // a triangle that points right when closed and down when open
};
void SetButtonLook(View* button, ButtonLook look);
ButtonLook GetButtonLook(const View* button);
// Push buttons: shown pressed (latched) or not.
void SetButtonLatched(View* button, bool latched);
bool IsButtonLatched(const View* button);
// Check boxes: the mixed state (neither on nor off).
void SetCheckMixed(View* button, bool mixed);
bool IsCheckMixed(const View* button);
// How the title sits: left-aligned, centred, below a picture or left of it; and the picture itself
// (a PNG, JPEG or other file the image loaders read; empty removes it).
enum class ButtonImagePosition { NoImage, ImageOnly, ImageLeft, ImageAbove, ImageRight };
void SetButtonTitleLeft(View* button, bool left);
void SetButtonImage(View* button, const std::string& imageFile, ButtonImagePosition position);
bool ButtonHasImage(const View* button);

// ---- Hosted controls
enum class HostedKind { NoControl, Tabs, Progress, GroupBox, Separator, Image };
View* CreateHosted(HostedKind kind, const Rect& frame);
HostedKind HostedKindOf(const View* view);

// Tab strips: tabs with labels; the area under the strip stays empty (the owner lays views over it).
void TabsInsert(View* tabs, const std::string& label, int index);  // an index past the end appends
void TabsRemove(View* tabs, int index);
int TabsCount(const View* tabs);
int TabsSelected(const View* tabs);  // -1 without tabs
void TabsSelect(View* tabs, int index);
std::string TabsLabel(const View* tabs, int index);
void TabsSetLabel(View* tabs, int index, const std::string& label);
// Where a tab's label is, in the view's points (empty when the tab is not shown).
Rect TabsTabFrame(const View* tabs, int index);
// The height of the strip with its border above the empty area, in points.
double TabsStripHeight(const View* tabs);
// The selection is about to change (the index selected now) and has changed (the new index), by
// the user or by TabsSelect.
void SetTabsHandlers(View* tabs, std::function<void(View&, int)> willSelect, std::function<void(View&, int)> didSelect);
// A tab with a page view of its own: the page becomes a subview of the tab strip's view, laid
// over the area under the strip and kept at its size; it is shown while its tab is selected and
// hidden otherwise (the notebook does the switching, on a click as on TabsSelect). Removing the
// tab takes the page out of the view. A null page gives a tab without one.
void TabsInsertWithPage(View* tabs, const std::string& label, int index, View* page);
View* TabsPage(const View* tabs, int index);  // null without a page
// The area under the strip where pages go, in the view's points (empty before the first layout).
Rect TabsPageArea(const View* tabs);

// Progress bars: a fraction 0..1, or an animation of unknown progress.
void ProgressSetFraction(View* bar, double fraction);
double ProgressFraction(const View* bar);
void ProgressSetIndeterminate(View* bar, bool on);
bool ProgressIsIndeterminate(const View* bar);

// Group boxes: a line frame with an optional bold title at its top left.
void GroupSetTitle(View* box, const std::string& title);
std::string GroupTitle(const View* box);

// Pictures: centred and scaled proportionally into the frame. False when the file cannot be read
// (the picture is then empty). The picture's own size in points (0 × 0 without one).
// The picture of a file, and of its "name@2x" companion beside it when there is one: that one is
// drawn on screens with a backing scale of 2 (at the size in points of the other).
bool ImageSetFile(View* image, const std::string& file);
// Whether the scale-2 picture is the one drawn now.
bool ImageDrawsTwoX(const View* image);
void ImageSize(const View* image, double& w, double& h);

// ---- Single-line inputs (ViewKind::Entry) used as the face of a compound control.
// The text is done with: Return was pressed in the input or the keyboard focus left it.
void SetEntryCommitHandler(View* entry, std::function<void(View&)> handler);
// Up (+1) and Down (-1) in the input; the handler answers whether it took the key.
void SetEntryStepHandler(View* entry, std::function<bool(View&, int)> handler);
// The insertion point, in characters from the start.
int EntryCursorPosition(const View* entry);
void EntrySetCursorPosition(View* entry, int position);

// ---- Tip windows: small undecorated windows above everything, showing a text. A bubble has
// rounded corners and a pale yellow face; a plain tip is a flat box.
class TipWindow {
public:
    explicit TipWindow(bool bubble);
    ~TipWindow();
    TipWindow(const TipWindow&) = delete;
    TipWindow& operator=(const TipWindow&) = delete;

    bool IsBubble() const { return bubble_; }
    // The window the tip stays above (null: none).
    void SetParent(Window* parent);
    void SetText(const std::string& text);
    std::string Text() const;
    // Points the tip at a desktop point (points): its top edge is centred under the point.
    void MoveToScreenPoint(double x, double y);
    // Points the tip at the middle of a view's lower edge.
    void MoveToView(const View* view);
    void Show();
    void Hide();
    bool IsShown() const;
    // Where the tip is, in desktop points; empty while hidden.
    Rect Frame() const;
    std::uintptr_t NativeId() const;

private:
    void Place();
    bool bubble_;
    void* window_ = nullptr;  // the toolkit window
    void* label_ = nullptr;
    double x_ = 0, y_ = 0;
};

}  // namespace platform::ui
