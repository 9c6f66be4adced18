// Application-wide hot keys: entries by handler and id over the platform's key grabs.
#include <llib/ui/window/lkey.h>

#include <platform/keys.h>

// Grabs keys through the platform for the whole application and brings their presses and releases
// back to a handler. RegisterHotKey turns a key into a key code and modifier bits, takes the grab
// and records it in the list. The platform's callback carries just the id, so _HotKeyEvent looks
// the entry up again before it calls the handler. UnregisterHotKey and the destructor give a grab
// back before its entry goes, and a failed registration leaves its reason in lastError.
LHotKeyEventHandlerAppLevel* LHotKeyEventHandlerAppLevel::pInstance = nullptr;

namespace {

// The platform modifier bits of a key's value (its bits moved down by eight).
unsigned PlatformModifiers(LKey key) {
    unsigned m = 0;
    if (key.value & LKey::kCommand) m |= platform::keys::kCommand;
    if (key.value & LKey::kShift) m |= platform::keys::kShift;
    if (key.value & LKey::kOption) m |= platform::keys::kOption;
    if (key.value & LKey::kControl) m |= platform::keys::kControl;
    return m;
}

// The key code to grab: the value's own, else the key that types the character.
int GrabCode(LKey key) {
    // A zero code falls through to the character. The answer for "no key" is -1 and callers test
    // for code < 0, because 0 is a real code, that of the A key.
    if (key.GetKeyCode()) return static_cast<int>(key.GetKeyCode());
    if (!key.GetChar() || !LKey::GetUCKeyboardLayout()) return -1;
    return platform::keys::CodeOfChar(key.GetChar());
}

}  // namespace

LHotKeyEventHandlerAppLevel::LHotKeyEventHandlerAppLevel() {
    // The first object created becomes the shared instance; later ones leave it alone, and the
    // destructor clears the pointer only when it is its own.
    if (!pInstance) pInstance = this;
}

LHotKeyEventHandlerAppLevel::~LHotKeyEventHandlerAppLevel() {
    for (LHotKeyData* d = list.head; d; d = d->next) platform::keys::UnregisterHotKey(d->platformRef);
    list.Clear();
    if (pInstance == this) pInstance = nullptr;
}

bool LHotKeyEventHandlerAppLevel::RegisterHotKey(LHotKeyHandler* handler, unsigned id, LKey key) {
    if (!key.value) return true;
    // Registering the same handler and id again replaces the earlier grab, which stays released if
    // the new one fails below.
    UnregisterHotKey(handler, id);
    const int code = GrabCode(key);
    if (code < 0) {
        lastError = platform::keys::Available() ? "the key is not on this keyboard" : "there is no display";
        return false;
    }
    const int ref = platform::keys::RegisterHotKey(static_cast<unsigned>(code), PlatformModifiers(key),
                                                   [this, id](bool down) { _HotKeyEvent(id, down); });
    if (!ref) {
        lastError = platform::keys::LastHotKeyError();
        return false;
    }
    LHotKeyData* d = new LHotKeyData;
    d->handler = handler;
    d->id = id;
    d->serial = nextSerial++;
    d->platformRef = ref;
    d->key = key;
    list.AddHead(d);
    lastError.clear();
    return true;
}

void LHotKeyEventHandlerAppLevel::UnregisterHotKey(LHotKeyHandler* handler, unsigned id) {
    LHotKeyData* d = FindHotKey(handler, id);
    if (!d) return;
    platform::keys::UnregisterHotKey(d->platformRef);
    list.Delete(d);
}

LHotKeyData* LHotKeyEventHandlerAppLevel::FindHotKey(LHotKeyHandler* handler, unsigned id) const {
    for (LHotKeyData* d = list.head; d; d = d->next)
        if (d->handler == handler && d->id == id) return d;
    return nullptr;
}

LHotKeyData* LHotKeyEventHandlerAppLevel::FindHotKey(unsigned id) const {
    for (LHotKeyData* d = list.head; d; d = d->next)
        if (d->id == id) return d;
    return nullptr;
}

void LHotKeyEventHandlerAppLevel::_HotKeyEvent(unsigned id, bool down) {
    LHotKeyData* d = FindHotKey(id);
    if (!d || !d->handler) return;
    if (down)
        d->handler->EvHotKey(id);
    else
        d->handler->EvHotKeyReleased(id);
}

bool LHotKeyEventHandlerAppLevel::IsKeyAvailable(LKey key, std::string* why) {
    const int code = GrabCode(key);
    if (code < 0) {
        if (why) *why = "the key is not on this keyboard";
        return false;
    }
    // The test is a real grab without a callback, undone right after it succeeds.
    const int ref = platform::keys::RegisterHotKey(static_cast<unsigned>(code), PlatformModifiers(key), nullptr);
    if (!ref) {
        if (why) *why = platform::keys::LastHotKeyError();
        return false;
    }
    platform::keys::UnregisterHotKey(ref);
    return true;
}
