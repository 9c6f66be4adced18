// The window's dB edits and edit sliders, addressed by control id.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/controls/ldbedit.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <algorithm>

namespace {

constexpr int kDBEditHeight = 25;  // points

// The edit object lives on the view as an integer under kLDBEditKey. A null result covers both a
// missing control and a view whose stored value is zero, so the setters need just one test and
// skip ids that have no edit.
LDBEdit* BoundDBEdit(NSViewHandle view) {
    return view ? reinterpret_cast<LDBEdit*>(view->GetValue(&kLDBEditKey)) : nullptr;
}

}  // namespace

NSViewHandle LMacWindow::AddDBEdit(int id) { return AddPaintControl(id); }

NSViewHandle LMacWindow::AddDBEdit(int id, int x, int y, int width, bool) {
    return AddPaintControl(id, x, y, width, kDBEditHeight, LPaintControlFlags{});
}

NSViewHandle LMacWindow::AddDBDisplay(int id) { return AddPaintControl(id); }

NSViewHandle LMacWindow::AddEditSlider(int id, int x, int y, int width) {
    return AddPaintControl(id, x, y, width, kDBEditHeight, LPaintControlFlags{});
}

void LMacWindow::DBEditInit(int id) { LDBEdit::DBEditInit(*static_cast<LWindow*>(this), id); }

void LMacWindow::HandleDBEditChange(int id, int command) {
    if (NSViewHandle view = ControlGetRealControlHandle(id)) view->SetValue(&kLDBEditDraggingCommandKey, command);
}

void LMacWindow::SetDBEditRange(int id, LdB<signed char> min, LdB<signed char> max) {
    if (LDBEdit* edit = BoundDBEdit(ControlGetRealControlHandle(id))) edit->SetRange(min, max);
}

void LMacWindow::SetDBEdit(int id, LdB<signed char> level) {
    if (LDBEdit* edit = BoundDBEdit(ControlGetRealControlHandle(id))) edit->SetLevel(level);
}

// Reads the level from the view's stored value, not from the edit object, which is looked up just
// to tell whether one is bound. Without one the result is 0, the same as a real level of 0.
LdB<signed char> LMacWindow::GetDBEdit(int id) const {
    NSViewHandle view = ControlGetRealControlHandle(id);
    if (!BoundDBEdit(view)) return LdB<signed char>(0);
    const std::intptr_t v = view->GetValue(&kLDBEditValueKey);
    // The clamp comes before the narrowing, which would otherwise wrap: a stored 200 gives 127
    // instead of -56, and -128 gives -127.
    return LdB<signed char>(static_cast<signed char>(std::clamp<std::intptr_t>(v, -127, 127)));
}
