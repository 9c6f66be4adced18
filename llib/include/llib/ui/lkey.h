// Keys with their modifiers, and the handler objects that windows and painted controls give keys to.
#pragma once

#include <cstdint>

namespace platform::ui {
struct KeyEvent;
}

// A key in 64 bits: bits 0-15 the character of a character key, bit 16 Command, bit 17 Shift,
// bit 19 Option, bit 20 Control, bits 24-31 the virtual key code of a special key, bit 32 caps lock,
// bits 40-47 a further modifier byte.
struct LKey {
    std::uint64_t value = 0;

    static constexpr std::uint64_t kCommand = 1ull << 16;
    static constexpr std::uint64_t kShift = 1ull << 17;
    static constexpr std::uint64_t kOption = 1ull << 19;
    static constexpr std::uint64_t kControl = 1ull << 20;
    static constexpr std::uint64_t kCapsLock = 1ull << 32;
    static constexpr std::uint64_t kModifierMask = kCommand | kShift | kOption | kControl;

    // Virtual key codes of the special keys.
    static constexpr unsigned kCodeReturn = 36, kCodeTab = 48, kCodeSpace = 49, kCodeEscape = 53, kCodeLeft = 123,
                              kCodeRight = 124, kCodeDown = 125, kCodeUp = 126;

    LKey() = default;
    explicit LKey(std::uint64_t v) : value(v) {}
    unsigned short GetCharUCS2() const { return static_cast<unsigned short>(value & 0xFFFF); }
    unsigned GetKeyCode() const { return static_cast<unsigned>((value >> 24) & 0xFF); }
    bool operator==(const LKey& o) const { return value == o.value; }
};

// The key of a window-system key event: the character (upper-cased) or, for a special key, its
// virtual key code in bits 24-31, with the modifier bits and caps lock.
LKey LKeyFromKeyEvent(const platform::ui::KeyEvent& event);

// Receives keys; each operation answers whether it took the key.
class LKeyHandler {
public:
    virtual bool EvChar(char c) { return false; }
    virtual bool EvKeyDown(LKey key) { return false; }
    virtual bool EvKeyRepeat(LKey key) { return false; }
    virtual bool EvKeyUp(LKey key) { return false; }

    // A modifier key went down or up; `modifiers` are the platform's modifier bits held now. The
    // first modifier (command, shift, option, control) whose state differs from the current key's
    // reaches EvKeyDown or EvKeyUp as that modifier's flag alone, and the current key takes the new
    // modifiers. False when no modifier changed.
    bool EvKeyFlagsChanged(unsigned int modifiers);

    // The library-wide current key: the last key that went down.
    static LKey KeyDown;

protected:
    ~LKeyHandler() = default;
};

// The Esc key as the window controller reports it to a key handler.
inline constexpr std::uint64_t kLKeyEscape = 0x35000000ull;
