// Buttons, radio-button groups, group boxes, separator lines and pictures of a library window.
#include <llib/ui/controls/lcocoabutton.h>

#include <llib/core/lcharset.h>
#include <llib/graphics/lguiimage.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <unistd.h>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace ui = platform::ui;

namespace {

// Wraps toolkit views as the window's buttons, toggles, group boxes, lines and pictures. The Add
// functions create a view, hang a helper object on it under the address of one of these keys, and
// hand the view to the window's content. Later calls find the control by its id and get the helper
// back from the view. A click or mouse event runs the other way: from the view's handler to the
// helper, which sends the command ids stored on the view to the window. Only the addresses of the
// keys matter, so each needs its own variable.
const char kButtonKey = 0;
const char kRadioGroupKey = 0;
const char kCurrentRadioGroupKey = 0;

// A control made without a rectangle waits out of sight above the window until the layout moves it.
const Rect kDefaultRect{0, -300, 500, 30};

// A null buffer or a size of zero leaves the output untouched, without even a terminator.
void CopyCut(const std::string& text, char* out, unsigned long size) {
    if (!out || size == 0) return;
    utf8strlcpy(out, text.c_str(), size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The window's side

Rect LBackingAlignedRect(const Rect& r, double scale) {
    // The edges are rounded, not the width and height, so rectangles that share an edge still
    // share it afterwards. At scale 2, x 10.3 and width 5.4 give edges 10.5 and 15.5, so the width
    // becomes 5. The scale must not be zero.
    auto near = [scale](double v) { return std::round(v * scale) / scale; };
    const double x0 = near(r.x), y0 = near(r.y), x1 = near(r.x + r.w), y1 = near(r.y + r.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// An unchecked downcast: this class may only exist as the base part of an LMacWindow.
LMacWindow& LMacWindowControls::Self() { return static_cast<LMacWindow&>(*this); }
const LMacWindow& LMacWindowControls::Self() const { return static_cast<const LMacWindow&>(*this); }

// Gives up the creator's reference after the view has its parent, so callers must not release the
// handle they get back.
NSViewHandle LMacWindowControls::AddControlView(NSViewHandle view, int id) {
    view->SetTag(id);
    if (Self().hWnd) Self().hWnd->AddSubview(view);
    view->Release();
    return view;
}

// Tries the folders tiff, icns and png in that order, and the first readable file wins. The name
// "42.png" becomes "42" and is looked for as tiff/42.tiff, then icns/42.icns, then png/42.png. An
// empty result means no name, a refused name or no such file.
std::string LImageResourcePath(const char* name) {
    if (!name || !*name) return std::string();
    std::string base = name;
    // The length test keeps a name that is just ".png" from being cut down to nothing.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    // A name is one file name: nothing that climbs out of the resources folder.
    if (base.find('/') != std::string::npos || base == "." || base == "..") return std::string();
    const std::string folder = LGuiImage::ResourcesFolder();
    for (const char* type : {"tiff", "icns", "png"}) {
        const std::string path = folder + "/" + type + "/" + base + "." + type;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return std::string();
}

std::string LImageResourcePath(int resourceId) { return LImageResourcePath(std::to_string(resourceId).c_str()); }

// ---------------------------------------------------------------------------------------------
// LCocoaButtonImpl

LCocoaButtonImpl* LCocoaButtonImpl::Attach(NSViewHandle view, LWindow* window) {
    // The view keeps the helper through the shared pointer, while the helper points back with a
    // plain pointer, so the two don't hold each other alive. The returned pointer is borrowed and
    // must not be deleted.
    auto b = std::make_shared<LCocoaButtonImpl>();
    b->view = view;
    b->pWindow = window;
    view->SetObject(&kButtonKey, b);
    // The handlers capture nothing and look the helper up from the view at each event, so they
    // can't carry a stale pointer.
    view->onAction = [](View& v) {
        if (LCocoaButtonImpl* b = Of(&v)) b->handleClick();
    };
    view->onMouseButton = [](View& v, const ui::MouseEvent& e) {
        if (LCocoaButtonImpl* b = Of(&v)) b->mouseButton(e);
    };
    return b.get();
}

// Null for a null view and for a view that never went through Attach. The cast holds because the
// key is private to this file and only Attach stores under it.
LCocoaButtonImpl* LCocoaButtonImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaButtonImpl*>(view->GetObject(&kButtonKey).get()) : nullptr;
}

// The release command follows the id, so a separate release command has to be set after this call.
void LCocoaButtonImpl::setID(int id) {
    view->SetTag(id);
    setCommandUp(id);
}

// This answer decides who sends the release command: mouseButton when a press command exists,
// handleClick when none does. Both ask here, so one click does not send it twice.
bool LCocoaButtonImpl::pressCommandSet() const { return LViewGetCommandId(view, &keyCmdCoolButtonCommandDown) != -1; }

// The value -1 removes the release command, but only on a button that has a press command. With id
// 7 and no press command, passing -1 leaves 7 in place, so set the press command first.
void LCocoaButtonImpl::setCommandUp(int command) {
    // Without a press command the release command stays at the id.
    if (command == -1 && !pressCommandSet()) return;
    LViewSetCommandId(view, command, &keyCmdCoolButtonCommandUp);
}

// Besides storing the press command, this moves the sending of the release command from the click
// to the mouse going up.
void LCocoaButtonImpl::setCommandDown(int command) { LViewSetCommandId(view, command, &keyCmdCoolButtonCommandDown); }

void LCocoaButtonImpl::setText(const char* text) { view->SetText(text ? text : ""); }

void LCocoaButtonImpl::getText(char* out, unsigned long size) const { CopyCut(view->Text(), out, size); }

// buttonType and bezelStyle are the helper's own record, which the isType tests read;
// SetButtonLook is what changes the view. Both have to be kept in step.
void LCocoaButtonImpl::setTypePushButton() {
    buttonType = kTypeMomentaryLight;
    bezelStyle = kBezelRounded;
    ui::SetButtonLook(view, ui::ButtonLook::Push);
    LSetControlClass(view, LControlClass::PushButton);
}

void LCocoaButtonImpl::setTypeCoolButton() {
    buttonType = kTypeMomentaryPushIn;
    bezelStyle = kBezelRegularSquare;
    ui::SetButtonLook(view, ui::ButtonLook::Flat);
    LSetControlClass(view, LControlClass::CoolButton);
}

void LCocoaButtonImpl::setTypeCheckButton() {
    buttonType = kTypePushOnOff;
    bezelStyle = kBezelRegularSquare;
    ui::SetButtonLook(view, ui::ButtonLook::Toggle);
    LSetControlClass(view, LControlClass::PushButton);
}

// Check boxes and radio buttons get their look from the kind of view MakeToggle creates, so only
// the type is recorded.
void LCocoaButtonImpl::setTypeCheckBox() { buttonType = kTypeCheckBox; }
void LCocoaButtonImpl::setTypeRadioButton() { buttonType = kTypeRadio; }

void LCocoaButtonImpl::setTypeHelpButton() {
    buttonType = kTypeMomentaryLight;
    bezelStyle = kBezelHelp;
    ui::SetButtonLook(view, ui::ButtonLook::Help);
}

void LCocoaButtonImpl::setTypeDisclosureTriangle() {
    buttonType = kTypeOnOff;
    bezelStyle = kBezelDisclosure;
    ui::SetButtonLook(view, ui::ButtonLook::Disclosure);
    LSetControlClass(view, LControlClass::RadioButton);  // placed unchanged
}

// Push and help buttons share kTypeMomentaryLight, so the bezel tells them apart, and the id must
// be kCmdHelp as well.
bool LCocoaButtonImpl::isTypeHelpButton() const {
    return buttonType == kTypeMomentaryLight && bezelStyle == kBezelHelp && view->Tag() == kCmdHelp;
}

// Returns 1 for on, 0 for off and -1 for mixed. Views of the PushButton kind report their latch
// and are never mixed; for the others mixed is tested first, because it takes precedence over the
// checked flag.
int LCocoaButtonImpl::state() const {
    if (view->Kind() == ViewKind::PushButton) return ui::IsButtonLatched(view) ? 1 : 0;
    if (ui::IsCheckMixed(view)) return -1;
    return view->IsChecked() ? 1 : 0;
}

// On a PushButton view every nonzero value latches, -1 included.
void LCocoaButtonImpl::setState(int s) {
    if (view->Kind() == ViewKind::PushButton) {
        ui::SetButtonLatched(view, s != 0);
        return;
    }
    // The toolkit reports a change of the state as a click: this one is the program's.
    auto action = std::move(view->onAction);
    // A moved-from std::function may still hold something, so it is emptied explicitly before the
    // state is touched.
    view->onAction = nullptr;
    ui::SetCheckMixed(view, s == -1);
    // For the mixed state the checked flag beneath it is left as it was.
    if (s != -1) view->SetChecked(s == 1);
    view->onAction = std::move(action);
}

void LCocoaButtonImpl::sendCommandDown() {
    if (!view->IsEnabled()) return;
    LViewSendCommandWithKey(view, &keyCmdCoolButtonCommandDown, pWindow);
}

// Can send two commands: the release command, then the id if it is neither the release nor the
// press command. With id 10, release 20 and press 30 the window gets 20 and then 10; with release
// 10 it gets 10 once.
void LCocoaButtonImpl::sendCommandUp() {
    if (!view->IsEnabled()) return;
    View* keep = view;
    // The window's handler may remove this button while the command is running, so the extra
    // reference keeps the view, and with it this helper, until the end.
    keep->Retain();
    // All three ids are read before sending, because the handler of the first command may change
    // them.
    const int up = LViewGetCommandId(view, &keyCmdCoolButtonCommandUp);
    const int downCmd = LViewGetCommandId(view, &keyCmdCoolButtonCommandDown);
    const int id = view->Tag();
    LViewSendCommandWithKey(view, &keyCmdCoolButtonCommandUp, pWindow);
    // A button that the first command took out of its window sends nothing more.
    if (id != up && id != downCmd && keep->GetWindow()) LViewSendCommand(keep, id, pWindow);
    keep->Release();
}

// Has to be called after a change of the latch, since the colour is worked out from state(). Other
// button types keep their text colour.
void LCocoaButtonImpl::updateCheckTypeTextColor() {
    if (!isTypeCheckButton()) return;
    static const platform::draw::Color kBlue{0, 0, 1, 1};
    view->SetTextColor(state() == 1 ? &kBlue : nullptr);
}

// Reacts to button 1 only, on press and on release. The ordinary click arrives separately through
// handleClick.
void LCocoaButtonImpl::mouseButton(const ui::MouseEvent& e) {
    if (e.button != 1) return;
    if (e.down) {
        // Typed text is committed before any command of the click.
        LViewLoseEditControlFocus(view);
        sendCommandDown();
        return;
    }
    // With a press command the release command goes wherever the mouse went up.
    if (pressCommandSet()) sendCommandUp();
}

// The latch is flipped before the command goes out, so a handler that calls GetCheck sees the new
// state. Check boxes and radio buttons are not flipped here.
void LCocoaButtonImpl::handleClick() {
    if (isTypeCheckButton() || isTypeDisclosureTriangle()) {
        if (view->Kind() == ViewKind::PushButton) ui::SetButtonLatched(view, !ui::IsButtonLatched(view));
    }
    if (!pressCommandSet()) sendCommandUp();
    updateCheckTypeTextColor();
}

// ---------------------------------------------------------------------------------------------
// Radio-button groups

NSViewHandle LCocoaRadioButtonGroupImpl::Create(const Rect& frame) {
    // The caller receives the creation reference and releases it once the group has a parent.
    View* v = View::Create(ViewKind::RadioGroup, frame);
    auto g = std::make_shared<LCocoaRadioButtonGroupImpl>();
    g->view = v;
    v->SetObject(&kRadioGroupKey, g);
    return v;
}

LCocoaRadioButtonGroupImpl* LCocoaRadioButtonGroupImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaRadioButtonGroupImpl*>(view->GetObject(&kRadioGroupKey).get()) : nullptr;
}

// Disabling remembers which children were already off, and enabling leaves those off. If A is on
// and B is off, both are off while the group is disabled, and only A comes back.
void LCocoaRadioButtonGroupImpl::setEnabled(bool flag) {
    // Needed for more than speed: a second disabling would find all children off, record them all,
    // and the next enabling would then switch none of them on.
    if (flag == enabled) return;
    enabled = flag;
    if (!flag) {
        arrDisabledChildren.clear();
        for (View* c : view->Subviews()) {
            if (c->IsEnabled())
                c->SetEnabled(false);
            else
                arrDisabledChildren.push_back(c);
        }
    } else {
        // The remembered pointers are only compared, never followed, so a child that has since
        // gone does no harm in the list.
        for (View* c : view->Subviews())
            if (std::find(arrDisabledChildren.begin(), arrDisabledChildren.end(), c) == arrDisabledChildren.end())
                c->SetEnabled(true);
    }
    view->QueueDraw();
}

// ---------------------------------------------------------------------------------------------
// The window's button interface

namespace {

LCocoaButtonImpl* ButtonOf(const LMacWindow& w, int id) { return LCocoaButtonImpl::Of(w.GetControlHandle(id)); }

// Reads the view's tag and text, so both must be set beforehand. The help id overrides whatever
// the flags ask for.
void ButtonInit(LCocoaButtonImpl* b, const LButtonFlags& flags) {
    if (b->view->Tag() == kCmdHelp)
        b->setTypeHelpButton();
    else if (flags.checkButton)
        b->setTypeCheckButton();
    else
        b->setTypeCoolButton();
    // The two paths differ only for a button without text: with imageMode 1 or 2 it skips the
    // title side, otherwise textPosition 0 is applied even to an empty title.
    if (flags.imageMode == 1 || flags.imageMode == 2) {
        if (b->view->Text().empty()) return;  // the picture alone, once one is set
        if (flags.textPosition == 0) ui::SetButtonTitleLeft(b->view, true);
        return;
    }
    if (flags.textPosition == 0) ui::SetButtonTitleLeft(b->view, true);
}

LButtonFlags DefaultFlags() { return LButtonFlags{}; }

}  // namespace

NSViewHandle LMacWindowControls::AddButton(int id) { return AddButton(id, "", DefaultFlags()); }
NSViewHandle LMacWindowControls::AddButton(int id, const char* text) { return AddButton(id, text, DefaultFlags()); }

NSViewHandle LMacWindowControls::AddButton(int id, const char* text, LButtonFlags flags) {
    return MakeButton(id, text, flags, kDefaultRect);
}

// Common end of the AddButton calls, and the order counts. Id and text come first because
// ButtonInit reads them, and the view joins the window before the dark theme step, which is given
// only the window and the id.
NSViewHandle LMacWindowControls::MakeButton(int id, const char* text, const LButtonFlags& flags, const Rect& frame) {
    View* v = View::Create(ViewKind::PushButton, frame);
    LCocoaButtonImpl* b = LCocoaButtonImpl::Attach(v, static_cast<LWindow*>(&Self()));
    b->setID(id);
    b->setText(text);
    AddControlView(v, id);
    ButtonInit(b, flags);
    if (Self().IsDarkThemeEnabled()) LDarkThemeButtonInit(static_cast<LWindow&>(Self()), id);
    return v;
}

NSViewHandle LMacWindowControls::AddButton(int id, const char* text, LButtonFlags flags, int x, int y, int w, int h,
                                           bool) {
    // Room for the bezel around the face, except on a dark window, whose buttons fill their frame.
    const int m = LDarkThemeIsEnabledGlobal() && Self().bDarkThemeAllowed ? 0 : 4;
    // With a margin of 4, a face at x 10, y 20, 80 wide and 21 high gets a frame at x 8, y 20, 84
    // by 25: the sides grow by 2 each, the height in one direction.
    Rect frame{double(x - m / 2), double(y), double(w + m), double(h + m)};
    frame = Self().hWnd ? LBackingAlignedRect(frame, Self().GetBackingScaleFactor()) : Rect{};
    return MakeButton(id, text, flags, frame);
}

NSViewHandle LMacWindowControls::AddPushButton(int id, const char* text, int x, int y, int w, int h) {
    NSViewHandle v = AddButton(id, text, DefaultFlags(), x, y, w, h, false);
    // The button was made as a cool button by ButtonInit, so the type is replaced afterwards.
    LCocoaButtonImpl::Of(v)->setTypePushButton();
    return v;
}

NSViewHandle LMacWindowControls::AddSpecialButton(int id, const char* text) {
    // Width depends on the screen scale and height on the character height. Scale 2 gives 192, and
    // a character height of 17 gives 20.91, which the added half rounds to 21.
    const int w = static_cast<int>(Self().GetBackingScaleFactor() * 96);
    const int h = static_cast<int>(1.23 * Self().fCharHeightPixels + 0.5);
    return AddPushButton(id, text, 0, 0, w, h);
}

void LMacWindowControls::AddOk(int x, int y, int w, const char* text) {
    AddPushButton(kCmdOk, text ? text : "OK", x, y, w, 21);
    _SetButtonStyleOk(kCmdOk);
}

void LMacWindowControls::AddCancel(int x, int y, int w) {
    AddPushButton(kCmdCancel, "Cancel", x, y, w, 21);
    _SetButtonStyleCancel(kCmdCancel);
}

void LMacWindowControls::AddHelp(int x, int y) { AddButton(kCmdHelp, "", DefaultFlags(), x, y, 21, 21, false); }

// These buttons get no position here and keep the default rectangle until the layout places them.
// The style calls turn them from cool buttons into push buttons.
void LMacWindowControls::AddOkCancel(const char* text) {
    AddButton(kCmdOk, text);
    _SetButtonStyleOk(kCmdOk);
    AddButton(kCmdCancel, "Cancel");
    _SetButtonStyleCancel(kCmdCancel);
}

void LMacWindowControls::AddOkCancelHelp(const char* text) {
    AddOkCancel(text);
    AddButton(kCmdHelp);
}

void LMacWindowControls::_SetButtonStyleOk(int id) {
    if (LCocoaButtonImpl* b = ButtonOf(Self(), id)) {
        b->view->SetDefaultButton(true);  // Return presses it
        b->setTypePushButton();
    }
}

void LMacWindowControls::_SetButtonStyleCancel(int id) {
    // Esc presses Cancel through the window's cancel handling.
    if (LCocoaButtonImpl* b = ButtonOf(Self(), id)) b->setTypePushButton();
}

// An empty file together with NoImage leaves the title alone on the button.
NSViewHandle LMacWindowControls::AddCoolButtonTextOnly(int id, const char* text) {
    NSViewHandle v = AddButton(id, text);
    ui::SetButtonImage(v, std::string(), ui::ButtonImagePosition::NoImage);
    return v;
}

// Starts without a picture; SetButtonImage supplies it later and, finding no text, shows it alone.
NSViewHandle LMacWindowControls::AddCoolButtonIconOnly(int id) {
    LButtonFlags f;
    f.imageMode = 1;
    return AddButton(id, "", f);
}

NSViewHandle LMacWindowControls::AddCoolButtonIconText(int id, const char* text) {
    LButtonFlags f;
    f.imageMode = 1;
    f.textPosition = 0;
    return AddButton(id, text, f);
}

namespace {

// The view comes back without a parent and with its creation reference, which the caller must give
// up: check boxes through AddControlView, radio buttons in AddRadioButton.
NSViewHandle MakeToggle(LMacWindow& w, ViewKind kind, int id, const char* text, const Rect& frame) {
    View* v = View::Create(kind, frame);
    LCocoaButtonImpl* b = LCocoaButtonImpl::Attach(v, static_cast<LWindow*>(&w));
    b->setID(id);
    b->setText(text);
    if (kind == ViewKind::CheckBox)
        b->setTypeCheckBox();
    else
        b->setTypeRadioButton();
    return v;
}

}  // namespace

NSViewHandle LMacWindowControls::AddCheckBox(int id, const char* text) {
    NSViewHandle v = AddControlView(MakeToggle(Self(), ViewKind::CheckBox, id, text, kDefaultRect), id);
    // Comes after AddControlView because the theme call gets only the window and the id, not the
    // view.
    if (Self().IsDarkThemeEnabled()) LDarkThemeCheckBoxInit(static_cast<LWindow&>(Self()), id);
    return v;
}

NSViewHandle LMacWindowControls::AddCheckBox(int id, const char* text, int x, int y, int w, int h) {
    NSViewHandle v =
        AddControlView(MakeToggle(Self(), ViewKind::CheckBox, id, text, Rect{double(x), double(y), double(w), double(h)}), id);
    if (Self().IsDarkThemeEnabled()) LDarkThemeCheckBoxInit(static_cast<LWindow&>(Self()), id);
    return v;
}

// The group covers the content from its origin, so buttons inside it can use the content's
// coordinates. Each call starts a new group, and radio buttons added afterwards go into that one.
NSViewHandle LMacWindowControls::AddRadioButtonGroup() {
    View* content = Self().hWnd;
    if (!content) return nullptr;
    Rect bounds = content->Frame();
    View* g = LCocoaRadioButtonGroupImpl::Create(Rect{0, 0, bounds.w, bounds.h});
    // Groups share the tag -1 and are reached through the stored pointer instead of an id.
    g->SetTag(-1);
    content->AddSubview(g);
    g->Release();
    // Keeps the group at the content's size.
    content->SetValue(&kCurrentRadioGroupKey, reinterpret_cast<std::intptr_t>(g));
    return g;
}

NSViewHandle LMacWindowControls::AddRadioButtonGroup(int id, const char* text) {
    AddRadioButtonGroup();
    return AddRadioButton(id, text);
}

NSViewHandle LMacWindowControls::AddRadioButton(int id, const char* text) {
    return AddRadioButton(id, text, static_cast<int>(kDefaultRect.x), static_cast<int>(kDefaultRect.y),
                          static_cast<int>(kDefaultRect.w), static_cast<int>(kDefaultRect.h));
}

// Joins the group created last, or starts one if there is none. Without a content view nothing is
// made and null is returned.
NSViewHandle LMacWindowControls::AddRadioButton(int id, const char* text, int x, int y, int w, int h) {
    View* content = Self().hWnd;
    if (!content) return nullptr;
    View* group = reinterpret_cast<View*>(content->GetValue(&kCurrentRadioGroupKey));
    // The remembered group may have left the window.
    if (!group || group->Superview() != content) group = AddRadioButtonGroup();
    View* v = MakeToggle(Self(), ViewKind::RadioButton, id, text, Rect{double(x), double(y), double(w), double(h)});
    LCocoaButtonImpl::Of(v)->radioButtonGroup = group;
    group->AddSubview(v);
    v->Release();
    if (Self().IsDarkThemeEnabled()) LDarkThemeRadioInit(static_cast<LWindow&>(Self()), id);
    return v;
}

// Sends no command, since setState silences the action. Radio buttons take their own path, which
// leaves the text colour alone.
void LMacWindowControls::SetCheck(int id, bool check) {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    if (!b) return;
    if (b->isTypeRadioButton()) {
        SetRadioCheck(id, check);
        return;
    }
    b->setState(check ? 1 : 0);
    b->updateCheckTypeTextColor();
}

void LMacWindowControls::SetRadioCheck(int id, bool check) {
    if (LCocoaButtonImpl* b = ButtonOf(Self(), id)) b->setState(check ? 1 : 0);
}

// A mixed box counts as not checked, and so does an unknown id; GetCheckTriState tells these
// apart.
bool LMacWindowControls::GetCheck(int id) const {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    return b && b->state() == 1;
}

// The numbers differ from state(): 0 is off, 1 is mixed, 2 is on, and -1 means there is no such
// button.
int LMacWindowControls::GetCheckTriState(int id) const {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    if (!b) return -1;
    const int s = b->state();
    return s == -1 ? 1 : s == 1 ? 2 : 0;
}

void LMacWindowControls::SetButtonText(int id, const char* text) {
    if (LCocoaButtonImpl* b = ButtonOf(Self(), id)) b->setText(text);
}

void LMacWindowControls::SetButtonImage(int id, int resourceId) {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    if (!b) return;
    // The picture's position is chosen from the text at this moment, so set the text before the
    // picture.
    const bool textual = !b->view->Text().empty();
    ui::SetButtonImage(b->view, LImageResourcePath(resourceId),
                       textual ? ui::ButtonImagePosition::ImageLeft : ui::ButtonImagePosition::ImageOnly);
}

// Releases the latch and then sends the release command as a click would. A disabled button is
// unlatched but sends nothing.
void LMacWindowControls::SetButtonUp(int id) {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    if (!b) return;
    b->setState(0);
    b->sendCommandUp();
}

void LMacWindowControls::DisclosureTriangleSetOpen(int id, bool open) {
    if (LCocoaButtonImpl* b = ButtonOf(Self(), id)) b->setState(open ? 1 : 0);
}

bool LMacWindowControls::DisclosureTriangleIsOpen(int id) const {
    LCocoaButtonImpl* b = ButtonOf(Self(), id);
    return b && b->state() != 0;
}

// ---------------------------------------------------------------------------------------------
// Group boxes, separator lines, pictures

NSViewHandle LMacWindowControls::AddGroup(int id, const char* title, int x, int y, int w, int h) {
    View* content = Self().hWnd;
    if (!content) return nullptr;
    Rect frame = LBackingAlignedRect(Rect{double(x), double(y), double(w), double(h)}, Self().GetBackingScaleFactor());
    View* v = ui::CreateHosted(ui::HostedKind::GroupBox, frame);
    ui::GroupSetTitle(v, title ? title : "");
    v->SetTag(id);
    LSetControlClass(v, LControlClass::GroupBox);
    // Behind every control it frames: the box goes below its siblings.
    std::vector<View*> siblings = content->Subviews();
    // The list of siblings was copied before this, so it doesn't contain the box. Taking each one
    // out and adding it again puts it after the box: A, B, box becomes box, A, B, with the
    // siblings' own order kept.
    content->AddSubview(v);
    v->Release();
    for (View* s : siblings) {
        // Removing a view drops its parent's reference, so this one carries it over until it is
        // added again.
        s->Retain();
        s->RemoveFromSuperview();
        content->AddSubview(s);
        s->Release();
    }
    if (Self().IsDarkThemeEnabled()) LDarkThemeGroupInit(static_cast<LWindow&>(Self()), id);
    // Radio buttons added after the box form a group of their own instead of joining an earlier
    // one.
    AddRadioButtonGroup();
    return v;
}

NSViewHandle LMacWindowControls::AddHLine(int id) {
    NSViewHandle v = AddControlView(ui::CreateHosted(ui::HostedKind::Separator, kDefaultRect), id);
    if (Self().IsDarkThemeEnabled()) LDarkThemeHLineInit(static_cast<LWindow&>(Self()), id);
    return v;
}

NSViewHandle LMacWindowControls::AddHLine(int id, int x, int y, int w) {
    // One unit high, with edges on whole pixels: at scale 2, y 10.3 becomes 10.5 and the lower
    // edge 11.5.
    Rect frame = LBackingAlignedRect(Rect{double(x), double(y), double(w), 1}, Self().GetBackingScaleFactor());
    NSViewHandle v = AddControlView(ui::CreateHosted(ui::HostedKind::Separator, frame), id);
    if (Self().IsDarkThemeEnabled()) LDarkThemeHLineInit(static_cast<LWindow&>(Self()), id);
    return v;
}

namespace {

// After a picture is set, a control without an area takes the picture's size.
void SetPicture(NSViewHandle v, const std::string& file) {
    // A file that can't be loaded leaves the frame as it is.
    if (!ui::ImageSetFile(v, file)) return;
    Rect f = v->Frame();
    // One missing side is enough: a 0 by 40 control given a 32 by 16 picture becomes 32 by 16.
    if (f.w > 0 && f.h > 0) return;
    double w = 0, h = 0;
    ui::ImageSize(v, w, h);
    v->SetFrame(Rect{f.x, f.y, w, h});
    v->QueueDraw();
}

}  // namespace

NSViewHandle LMacWindowControls::AddIcon(int id, int resourceId, int x, int y, int w, int h) {
    LMacWindow& self = Self();
    const double f = self.GetBackingScaleFactor();
    // The position and size are given in pixels here, unlike those of AddGroup. At scale 2, x 40
    // and width 64 become 20 and 32.
    NSViewHandle v = AddControlView(ui::CreateHosted(ui::HostedKind::Image, Rect{x / f, y / f, w / f, h / f}), id);
    // Without a positive id the control starts empty and can get its picture from SetPictureImage.
    if (resourceId > 0) SetPicture(v, LImageResourcePath(resourceId));
    return v;
}

void LMacWindowControls::SetPictureImage(int id, int resourceId) {
    NSViewHandle v = Self().GetControlHandle(id);
    if (ui::HostedKindOf(v) == ui::HostedKind::Image) SetPicture(v, LImageResourcePath(resourceId));
}

void LMacWindowControls::SetPictureImage(int id, const char* name) {
    NSViewHandle v = Self().GetControlHandle(id);
    if (name && ui::HostedKindOf(v) == ui::HostedKind::Image) SetPicture(v, LImageResourcePath(name));
}
