// Tab controls and progress bars of a library window.
#include <llib/ui/controls/lcocoatabview.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cmath>

using platform::ui::Rect;
using platform::ui::View;
namespace ui = platform::ui;

namespace {

// Wraps the toolkit's hosted tab and progress views in calls that take a control id. A tab control
// has an LCocoaTabViewImpl attached to its view, and the window's TAB calls find it through
// TabsOf, doing nothing or returning a default when the id has none. The toolkit's selection
// handlers lead to willSelect and didSelect, which send the stored commands, and didSelect also
// updates the mark on each page. Progress bars have no such object, so ProgressOf checks the
// view's kind before a PB call touches it.
const char kTabViewKey = 0;

}  // namespace

NSViewHandle LCocoaTabViewImpl::Create(const Rect& frame, int id, LWindow* window) {
    View* v = ui::CreateHosted(ui::HostedKind::Tabs, frame);
    auto t = std::make_shared<LCocoaTabViewImpl>();
    t->view = v;
    t->pWindow = window;
    v->SetTag(id);
    v->SetObject(&kTabViewKey, t);
    LSetControlClass(v, LControlClass::TabView);
    LCocoaTabViewImpl* self = t.get();
    // The index passed by the toolkit is ignored; didSelect asks for the current tab itself.
    ui::SetTabsHandlers(
        v, [self](View&, int) { self->willSelect(); }, [self](View&, int) { self->didSelect(); });
    return v;
}

LCocoaTabViewImpl* LCocoaTabViewImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaTabViewImpl*>(view->GetObject(&kTabViewKey).get()) : nullptr;
}

void LCocoaTabViewImpl::willSelect() {
    // A negative id means no command, which insertTab uses to silence both handlers for a moment.
    if (iSelectingCmd >= 0 && pWindow) LViewSendCommand(view, iSelectingCmd, pWindow);
}

void LCocoaTabViewImpl::didSelect() {
    // The marks are brought up to date before the command goes out, so code run by that command
    // already sees the new page as selected.
    markSelectedPage();
    if (iSelectedCmd >= 0 && pWindow) LViewSendCommand(view, iSelectedCmd, pWindow);
    if (view) view->QueueDraw();
}

// Each page carries whether its tab is the selected one, which the window's visibility test of
// embedded windows reads on their way up.
void LCocoaTabViewImpl::markSelectedPage() {
    const int current = getCurrentTab();
    for (int i = 0, n = count(); i < n; ++i)
        if (NSViewHandle page = getTabPage(i)) page->SetValue(&kTabViewItemKey, i == current ? 1 : 0);
}

void LCocoaTabViewImpl::insertTab(const char* label, NSViewHandle page, int index) {
    const int selecting = iSelectingCmd, selected = iSelectedCmd;
    // Only the first tab is inserted silently. With both ids at -1, willSelect and didSelect send
    // nothing, though didSelect still marks the pages.
    if (count() == 0) iSelectingCmd = iSelectedCmd = -1;
    ui::TabsInsertWithPage(view, label ? label : "", index, page);
    iSelectingCmd = selecting;
    iSelectedCmd = selected;
    // Inserting into a control that already has tabs need not change the selection, so the new
    // page gets its mark here and does not wait for didSelect.
    markSelectedPage();
}

NSViewHandle LCocoaTabViewImpl::getTabPage(int index) const { return ui::TabsPage(view, index); }

void LCocoaTabViewImpl::insertTab(const char* label, int index) {
    // Inserting selects a tab of an empty control: the program's doing, no command.
    const int selecting = iSelectingCmd, selected = iSelectedCmd;
    // The ids are put back straight after the insert, so later selections send their commands
    // again.
    if (count() == 0) iSelectingCmd = iSelectedCmd = -1;
    ui::TabsInsert(view, label ? label : "", index);
    iSelectingCmd = selecting;
    iSelectedCmd = selected;
}

void LCocoaTabViewImpl::removeTab(int index) { ui::TabsRemove(view, index); }
int LCocoaTabViewImpl::count() const { return ui::TabsCount(view); }
// An empty control reports -1, while TABGetCurSel answers 0 when there is no tab control at all.
int LCocoaTabViewImpl::getCurrentTab() const { return count() > 0 ? ui::TabsSelected(view) : -1; }
std::string LCocoaTabViewImpl::getTabLabel(int index) const { return ui::TabsLabel(view, index); }
void LCocoaTabViewImpl::setTabLabel(int index, const char* label) { ui::TabsSetLabel(view, index, label ? label : ""); }

void LCocoaTabViewImpl::selectTab(int index) {
    const int n = count();
    if (n == 0) return;
    // An index out of range picks the nearest tab: of three tabs, 7 selects 2 and -1 selects 0.
    // The empty case must return earlier, because clamp needs its upper bound to be no less than
    // the lower one.
    ui::TabsSelect(view, std::clamp(index, 0, n - 1));
}

int LCocoaTabViewImpl::getTabHeight() const { return static_cast<int>(ui::TabsStripHeight(view)); }

// ---- The window's tab interface

namespace {

// Gives null both for an unknown id and for a control of another kind, so callers must test the
// result.
LCocoaTabViewImpl* TabsOf(const LMacWindow& w, int id) { return LCocoaTabViewImpl::Of(w.GetControlHandle(id)); }

}  // namespace

NSViewHandle LMacWindowControls::AddTabControl(int id) { return AddTabControl(id, 0, -300, 500, 30, LTabControlFlags{}); }

NSViewHandle LMacWindowControls::AddTabControl(int id, int x, int y, int w, int h, LTabControlFlags) {
    Rect frame = LBackingAlignedRect(Rect{double(x), double(y), double(w), double(h)}, Self().GetBackingScaleFactor());
    NSViewHandle v = LCocoaTabViewImpl::Create(frame, id, static_cast<LWindow*>(&Self()));
    if (Self().IsDarkThemeEnabled()) LViewEnableDarkTheme(v, true);
    return AddControlView(v, id);
}

void LMacWindowControls::TABInit(int id, const char* const* labels) {
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    if (!t || !labels) return;
    // The list ends at a null pointer, not at an empty label. Indexes start at 0 even when the
    // control already has tabs.
    for (int i = 0; labels[i]; ++i) t->insertTab(labels[i], i);
}

void LMacWindowControls::TABInsertTab(int id, const char* label, int index) {
    if (LCocoaTabViewImpl* t = TabsOf(Self(), id)) t->insertTab(label, index);
}

void LMacWindowControls::TABRemoveTab(int id, int index) {
    if (LCocoaTabViewImpl* t = TabsOf(Self(), id)) t->removeTab(index);
}

void LMacWindowControls::TABClear(int id) {
    // Removes the first tab until none is left and reads the count anew each time, so shifting
    // indexes do not matter.
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    while (t && t->count() > 0) t->removeTab(0);
}

int LMacWindowControls::TABGetCount(int id) const {
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    return t ? t->count() : 0;
}

int LMacWindowControls::TABGetCurSel(int id) const {
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    return t ? t->getCurrentTab() : 0;
}

void LMacWindowControls::TABSetCurSel(int id, int index) {
    if (LCocoaTabViewImpl* t = TabsOf(Self(), id)) t->selectTab(index);
}

void LMacWindowControls::TABGetText(int id, int index, char* buffer, unsigned long size) const {
    // With a size of 0 there is no room even for the terminator.
    if (!buffer || size == 0) return;
    // Emptied before the lookup, so the caller gets a valid string even when the id has no tab
    // control.
    buffer[0] = 0;
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    if (!t) return;
    // Cut to the caller's buffer, never inside a character.
    utf8strlcpy(buffer, t->getTabLabel(index).c_str(), size);
}

int LMacWindowControls::TABGetTabHeight(int id, int) const {
    LCocoaTabViewImpl* t = TabsOf(Self(), id);
    if (!t) return 0;
    // Scaled by the window's backing factor and then cut to an integer: a height of 25 at factor
    // 1.5 gives 37.
    return static_cast<int>(t->getTabHeight() * Self().GetBackingScaleFactor());
}

void LMacWindowControls::HandleTABSelChange(int id, int cmd) {
    // Sets only the command sent after a selection; the one sent before it, iSelectingCmd, is left
    // as it was.
    if (LCocoaTabViewImpl* t = TabsOf(Self(), id)) t->iSelectedCmd = cmd;
}

// ---- Progress bars

namespace {

// Without the kind check, a PB call with the id of another control would reach a view that is not
// a progress bar.
View* ProgressOf(const LMacWindow& w, int id) {
    View* v = w.GetControlHandle(id);
    return ui::HostedKindOf(v) == ui::HostedKind::Progress ? v : nullptr;
}

}  // namespace

NSViewHandle LMacWindowControls::AddProgressBar(int id) {
    NSViewHandle v = ui::CreateHosted(ui::HostedKind::Progress, Rect{0, -300, 500, 30});
    v->onMouseButton = [](View& view, const ui::MouseEvent& e) {
        if (e.down) LViewLoseEditControlFocus(&view);
    };
    return AddControlView(v, id);
}

NSViewHandle LMacWindowControls::AddProgressBar(int id, int x, int y, int w) {
    NSViewHandle v = AddProgressBar(id);
    // Replaces the initial frame given by the shorter overload; the height is fixed at 16 before
    // alignment.
    v->SetFrame(LBackingAlignedRect(Rect{double(x), double(y), double(w), 16}, Self().GetBackingScaleFactor()));
    return v;
}

void LMacWindowControls::PBSetProgress(int id, double fraction) {
    if (View* v = ProgressOf(Self(), id)) ui::ProgressSetFraction(v, fraction);
}

void LMacWindowControls::PBSetProgressIndeterminateOn(int id) {
    if (View* v = ProgressOf(Self(), id)) ui::ProgressSetIndeterminate(v, true);
}

void LMacWindowControls::PBSetProgressIndeterminateOff(int id) {
    if (View* v = ProgressOf(Self(), id)) ui::ProgressSetIndeterminate(v, false);
}
