// The dark look of controls: the per-kind set-up after creation and the switch of a whole tree.
#include <llib/ui/ldarktheme.h>

#include <llib/ui/lcocoaview.h>
#include <llib/ui/lcontrolclass.h>
#include <llib/ui/lmacwindow.h>

using platform::ui::View;

namespace {

void EnableIfInForce(LWindow& window, int id) {
    if (!window.IsDarkThemeEnabled()) return;
    if (View* v = window.GetControlHandle(id)) LViewEnableDarkTheme(v, true);
}

void ApplyTree(View* v, bool dark) {
    if (!LCocoaWindowContentView::Of(v)) LViewEnableDarkTheme(v, dark);
    for (View* s : std::vector<View*>(v->Subviews())) ApplyTree(s, dark);
    if (View* d = v->DocumentView()) ApplyTree(d, dark);
}

}  // namespace

void LDarkThemeButtonInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeCheckBoxInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeRadioInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeGroupInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeHLineInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeTrackBarInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemePullDownListInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeComboBoxInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeUpDownInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeInputInit(LWindow& window, int id) { EnableIfInForce(window, id); }

void LDarkThemeInitChildControls(View* view, bool dark) {
    if (!view) return;
    for (View* s : std::vector<View*>(view->Subviews())) ApplyTree(s, dark);
    if (View* d = view->DocumentView()) ApplyTree(d, dark);
}
