// Menu operations by command id, item clicks and the current context menu.
#include <llib/ui/menus/lcocoamenu.h>

#include <llib/ui/window/lkey.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/window/lmacwindownotify.h>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::View;

namespace {

// The content view of a menu's window, held so that a window destroyed meanwhile is noticed.
const char kMenuWindowViewKey = 0;

LWindow* pCurrentPopupMenuWindow = nullptr;
View* pCurrentPopupMenuWindowView = nullptr;  // retained
LPaintControl* pCurrentPopupMenuPaintControl = nullptr;

std::string Prepared(const char* title) {
    char out[260];
    LPrepareForMenuItem(out, title);
    return out;
}

std::shared_ptr<void> HoldView(View* view) {
    view->Retain();
    return std::shared_ptr<void>(view, [](void* p) { static_cast<View*>(p)->Release(); });
}

// A window is still the one bound to its content view, and that view is still in a window.
bool StillBound(LWindow* window, View* view) {
    return window && view && LCocoaWindow::GetThisProperty(view) == window;
}

}  // namespace

Menu* LCocoaMenuImpl::createMenu(const char* title, LWindow* window) {
    Menu* menu = Menu::Create(Prepared(title));
    associateWindow(menu, window);
    return menu;
}

MenuItem* LCocoaMenuImpl::createItem(int command, const char* title) {
    MenuItem* item = MenuItem::Create(Prepared(title), command < 0 ? -1 : command);
    if (command >= 0) item->onAction = [](MenuItem& chosen) { handleItemClick(&chosen); };
    item->SetEnabled(true);
    return item;
}

MenuItem* LCocoaMenuImpl::addItem(Menu* menu, int command, const char* title) {
    if (!menu) return nullptr;
    MenuItem* item = createItem(command, title);
    menu->AddItem(item);
    item->Release();
    return item;
}

void LCocoaMenuImpl::addSeparator(Menu* menu) {
    if (!menu) return;
    MenuItem* item = MenuItem::CreateSeparator();
    menu->AddItem(item);
    item->Release();
}

MenuItem* LCocoaMenuImpl::findFirstItem(Menu* menu, int command) {
    if (!menu || command == -1) return nullptr;
    for (int i = 0; i < menu->ItemCount(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        if (!item->IsSeparator() && item->Tag() == command) return item;
        if (MenuItem* inner = findFirstItem(item->Submenu(), command)) return inner;
    }
    return nullptr;
}

void LCocoaMenuImpl::findItems(Menu* menu, int command, std::vector<MenuItem*>& items) {
    if (!menu || command == -1) return;
    for (int i = 0; i < menu->ItemCount(); ++i) {
        MenuItem* item = menu->ItemAt(i);
        if (!item->IsSeparator() && item->Tag() == command) items.push_back(item);
        findItems(item->Submenu(), command, items);
    }
}

void LCocoaMenuImpl::enableItem(Menu* menu, int command, bool enabled) {
    std::vector<MenuItem*> items;
    findItems(menu, command, items);
    for (MenuItem* item : items) item->SetEnabled(enabled);
}

bool LCocoaMenuImpl::isItemEnabled(Menu* menu, int command) {
    MenuItem* item = findFirstItem(menu, command);
    return item && item->IsEnabled();
}

void LCocoaMenuImpl::enableItems(Menu* menu, bool enabled) {
    if (!menu) return;
    for (int i = 0; i < menu->ItemCount(); ++i) menu->ItemAt(i)->SetEnabled(enabled);
}

void LCocoaMenuImpl::checkItem(Menu* menu, int command, bool checked) {
    if (MenuItem* item = findFirstItem(menu, command)) item->SetState(checked ? 1 : 0);
}

int LCocoaMenuImpl::getItemCount(Menu* menu) { return menu ? menu->ItemCount() : 0; }

void LCocoaMenuImpl::clearMenu(Menu* menu) {
    if (menu) menu->RemoveAllItems();
}

void LCocoaMenuImpl::handleItemClick(MenuItem* item) {
    if (!item) return;
    const int command = item->Tag();
    // 1. A painted control that asked for the menu's commands takes them instead of a window.
    if (pCurrentPopupMenuPaintControl) {
        pCurrentPopupMenuPaintControl->PaintControlCommand(command, 0);
        return;
    }
    // 2. The window: the context menu's, else the one the item's menu was made for.
    LWindow* window = currentPopupMenuWindow();
    if (!window) window = associatedWindow(item->ParentMenu());
    if (!window || !window->hWnd || !LViewIsInHierarchy(window->hWnd) || window->bDestroying) return;
    // 3. Typed text is committed before the command.
    LViewLoseEditControlFocus(window->hWnd);
    // 4. A key equivalent pressed in the window goes to the window's key handler first. An item
    // chosen in a context menu was chosen in the menu, whatever event is current then.
    platform::ui::CurrentEvent event = platform::ui::GetCurrentEvent();
    if (!pCurrentPopupMenuWindow && event.type == platform::ui::CurrentEvent::kKeyDown && event.window) {
        LCocoaViewBase* content = LCocoaViewBase::Of(window->hWnd);
        if (LKeyHandler* keys = content ? content->pKeyHandler : nullptr) {
            LKey key = LKeyFromKeyEvent(event.key);
            LKeyHandler::KeyDown = key;
            if (event.key.repeat ? keys->EvKeyRepeat(key) : keys->EvKeyDown(key)) return;
            if (!(key.value & LKey::kCommand) && keys->EvChar(static_cast<char>(key.GetCharUCS2()))) return;
            if (!window->IsWindowValid()) return;
        }
    }
    // 5. The command, as a button of the window would send it.
    window->SendCommand(command);
}

void LCocoaMenuImpl::setCurrentPopupMenuWindow(LWindow* window) {
    View* old = pCurrentPopupMenuWindowView;
    pCurrentPopupMenuWindow = window;
    pCurrentPopupMenuWindowView = window ? window->hWnd : nullptr;
    if (pCurrentPopupMenuWindowView) pCurrentPopupMenuWindowView->Retain();
    if (old) old->Release();
}

LWindow* LCocoaMenuImpl::currentPopupMenuWindow() {
    return StillBound(pCurrentPopupMenuWindow, pCurrentPopupMenuWindowView) ? pCurrentPopupMenuWindow : nullptr;
}

void LCocoaMenuImpl::setCurrentPopupMenuPaintControl(LPaintControl* control) { pCurrentPopupMenuPaintControl = control; }

LPaintControl* LCocoaMenuImpl::currentPopupMenuPaintControl() { return pCurrentPopupMenuPaintControl; }

void LCocoaMenuImpl::associateWindow(Menu* menu, LWindow* window) {
    if (!menu) return;
    menu->SetValue(&kAssociatedParentLWindowKey, reinterpret_cast<std::intptr_t>(window));
    menu->SetObject(&kMenuWindowViewKey, window && window->hWnd ? HoldView(window->hWnd) : nullptr);
}

LWindow* LCocoaMenuImpl::associatedWindow(Menu* menu) {
    if (!menu) return nullptr;
    auto* window = reinterpret_cast<LWindow*>(menu->GetValue(&kAssociatedParentLWindowKey));
    return StillBound(window, static_cast<View*>(menu->GetObject(&kMenuWindowViewKey).get())) ? window : nullptr;
}
