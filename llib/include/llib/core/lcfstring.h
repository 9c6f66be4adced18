// The bridge between the library's UTF-8 text and the platform's string object.
//
// On this platform the string object is our own LSysString: an immutable, reference-counted sequence
// of UTF-16 units. Like the system object it stands in for, it is created from well-formed UTF-8 only
// (malformed bytes are refused with a null result), and it hands its text back as UTF-8 into a buffer
// of the caller, failing when the buffer is too small.
#pragma once

#include <cstddef>

#include <llib/core/lstring.h>

struct LSysString;

// Creation. Every Create gives a new reference (count 1) that the caller releases; null on refusal.
// From n bytes of UTF-8 (embedded NUL bytes become U+0000); refused when not well formed.
const LSysString* LSysStringCreateWithBytes(const char* bytes, size_t n);
// From NUL-terminated UTF-8; refused when not well formed.
const LSysString* LSysStringCreateWithCString(const char* text);
// From n UTF-16 units, taken as they are.
const LSysString* LSysStringCreateWithCharacters(const unsigned short* units, size_t n);

const LSysString* LSysStringRetain(const LSysString* s);  // returns s; null is ignored
void LSysStringRelease(const LSysString* s);              // null is ignored

size_t LSysStringGetLength(const LSysString* s);                       // in UTF-16 units
const unsigned short* LSysStringGetCharacters(const LSysString* s);   // 0-terminated
// Writes the UTF-8 form and a terminator into buffer; false (and the empty text when size > 0) when
// it does not fit in size bytes.
bool LSysStringGetUTF8(const LSysString* s, char* buffer, size_t size);

// Owns one reference to a string object (or none) and releases it when replaced or destroyed.
class LCFString {
public:
    LCFString() = default;
    explicit LCFString(const char* text) { SetString(text); }
    LCFString(const LCFString& other) : ref_(LSysStringRetain(other.ref_)) {}
    LCFString(LCFString&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    LCFString& operator=(const LCFString& other);
    LCFString& operator=(LCFString&& other) noexcept;
    ~LCFString() { LSysStringRelease(ref_); }

    // Replaces the held string by one made from UTF-8 text. Malformed UTF-8 gives the string of its
    // well-formed beginning; a null text leaves nothing held.
    void SetString(const char* text);

    // The text as UTF-8; the empty text when nothing is held.
    void GetString(LStringLongTemplate<char>& out) const;
    // The same, cut by utf8strlcpy to size bytes (never inside a character).
    void GetString(char* buffer, size_t size) const;

    const LSysString* Get() const { return ref_; }
    // Takes over a reference the caller owns (the old one is released).
    void Attach(const LSysString* s);
    // Gives the reference to the caller, who then releases it.
    const LSysString* Detach();

private:
    const LSysString* ref_ = nullptr;
};
