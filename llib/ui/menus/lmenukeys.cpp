// Menu shortcuts: the keys of a window's key table shown beside its menu items.
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/menus/lmenu.h>

#include <cwctype>

namespace {

// X key names of the keys that type no character.
struct CodeKeyName {
    unsigned code;
    const char* name;
};
constexpr CodeKeyName kKeyNames[] = {
    {0x24, "Return"}, {0x30, "Tab"},     {0x31, "space"},     {0x33, "BackSpace"}, {0x35, "Escape"},
    {0x4C, "KP_Enter"}, {0x6E, "Menu"},  {0x72, "Insert"},    {0x73, "Home"},      {0x74, "Page_Up"},
    {0x75, "Delete"}, {0x77, "End"},     {0x79, "Page_Down"}, {0x7B, "Left"},      {0x7C, "Right"},
    {0x7D, "Down"},   {0x7E, "Up"},      {0x7A, "F1"},        {0x78, "F2"},        {0x63, "F3"},
    {0x76, "F4"},     {0x60, "F5"},      {0x61, "F6"},        {0x62, "F7"},        {0x64, "F8"},
    {0x65, "F9"},     {0x6D, "F10"},     {0x67, "F11"},       {0x6F, "F12"},       {0x69, "F13"},
    {0x6B, "F14"},    {0x71, "F15"},     {0x6A, "F16"},       {0x40, "F17"},       {0x4F, "F18"},
    {0x50, "F19"},    {0x5A, "F20"},
};

}  // namespace

// Both outputs are reset first. On false the equivalent is empty, but the modifiers may already
// hold flags, as for a key code that the table lacks, so callers must go by the return value.
bool LMenuKeyEquivalent(LKey key, std::string& equivalent, unsigned int& modifiers) {
    equivalent.clear();
    modifiers = 0;
    if (!key.value || key.IsModifierOnly()) return false;
    // Command becomes the platform's Control and Control becomes Super, so the two stay distinct:
    // Command with Shift gives kModControl | kModShift.
    if (key.value & LKey::kCommand) modifiers |= platform::ui::kModControl;
    if (key.value & LKey::kShift) modifiers |= platform::ui::kModShift;
    if (key.value & LKey::kOption) modifiers |= platform::ui::kModAlt;
    if (key.value & LKey::kControl) modifiers |= platform::ui::kModSuper;
    if (const unsigned code = key.GetKeyCode()) {
        for (const CodeKeyName& n : kKeyNames)
            if (n.code == code) {
                equivalent = n.name;
                return true;
            }
        // A key code outside the table ends here and does not fall through to the character lookup
        // below.
        return false;
    }
    // The character the key types with its Shift and Caps Lock, as the layout has it.
    const unsigned short c = key.GetCharUCS2();
    if (!c) return false;
    // A letter is given in lower case and its Shift stays in the modifiers: Shift and A give "a"
    // with kModShift.
    if (std::iswalpha(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        char lower[8];
        key.GetCharUTF8Lower(lower);
        equivalent = lower;
        return true;
    }
    equivalent = LKeyCharUTF8(c);
    // The character already reflects the Shift, so the flag goes. If the layout types "?" for
    // Shift and "/", the equivalent is "?" without kModShift.
    if (key.IsShiftableNonAlphaChar()) modifiers &= ~platform::ui::kModShift;
    return true;
}

void LCocoaMenu::AppendMenuItemWithShortcut(int command, const char* text, LKey key) {
    if (!key.value) {
        LCocoaMenuImpl::addItem(menu, command, text);
        return;
    }
    // The item is added before the key is examined, so a key without an equivalent still leaves a
    // working item with no shortcut.
    platform::ui::MenuItem* item = LCocoaMenuImpl::addItem(menu, command, text);
    std::string equivalent;
    unsigned int mods = 0;
    if (item && LMenuKeyEquivalent(key, equivalent, mods)) item->SetKeyEquivalent(equivalent, mods);
}

void LCocoaMenu::SetMenuItemShortcut(int command, LKey key) {
    if (!menu) return;
    std::string equivalent;
    unsigned int mods = 0;
    // A zero key or one without an equivalent replaces the item's former shortcut with an empty
    // one.
    if (!LMenuKeyEquivalent(key, equivalent, mods)) equivalent.clear();
    // The loop has no early exit, so items sharing the command all get the shortcut.
    for (int i = 0; i < menu->ItemCount(); ++i)
        if (platform::ui::MenuItem* item = menu->ItemAt(i); item && item->Tag() == command)
            item->SetKeyEquivalent(equivalent, mods);
}
