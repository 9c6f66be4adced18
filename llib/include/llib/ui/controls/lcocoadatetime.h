// The date and time picker (an input showing the date, the time or both, stepped with the arrow
// keys) and the hyperlink (a link-coloured, underlined label that opens its address or sends its id).
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <cstdint>
#include <ctime>
#include <string>

// Elements of a picker.
enum : unsigned { kLDatePickerDate = 0xE0, kLDatePickerTime = 0x0E };

// The picker's text for a time (seconds since 1970) in local time: "YYYY-MM-DD", "HH:MM:SS", or
// both separated by a blank.
std::string LDateTimePickerFormat(std::int64_t seconds, unsigned elements);
// Reads what a person typed for the elements: the date as year-month-day ("2021-03-05", also with
// "/" or "."), the time as "14:20" or "14:20:05"; blanks around are allowed. Elements not shown keep
// those of `base`. False for anything else (an impossible day or time, other characters, text
// longer than 64 bytes).
bool LDateTimePickerParse(const char* text, unsigned elements, std::int64_t base, std::int64_t& out);
// Local time of seconds since 1970, and back (the daylight-saving state found by the system).
bool LLocalTime(std::int64_t seconds, std::tm& tm);
std::int64_t LFromLocalTime(std::tm tm);
// Days of a month (1..12) of a year of the Gregorian calendar.
int LDaysInMonth(int year, int month);

class LCocoaDateTimeImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, LWindow* window);
    static LCocoaDateTimeImpl* Of(NSViewHandle view);

    void setID(int id) { view->SetTag(id); }
    void setElements(unsigned elements);
    // Sets the value without the change command.
    void setDateTime(std::int64_t seconds);
    std::int64_t dateTime() const { return value; }
    // The text typed is done with: a valid new value is taken and the change command goes out once;
    // anything else shows the value again.
    void commit();
    // The arrow keys step the element under the insertion point by one.
    bool step(int delta);

    LWindow* pWindow = nullptr;
    bool bDisableChangedCmd = false;
    unsigned elements = kLDatePickerDate | kLDatePickerTime;
    std::int64_t value = 0;
    NSViewHandle view = nullptr;

private:
    void changed(std::int64_t newValue);
};

// What a link opens: only https, and only an address that is a well-formed web address. An address
// without a scheme gets "https://"; "http://" becomes "https://". Empty when refused.
std::string LHyperLinkSafeURL(const char* address);
// Opens a web address through the desktop's opener when LHyperLinkSafeURL lets it; false otherwise.
bool LOpenWebAddress(const char* address);

class LCocoaHyperLinkImpl {
public:
    static NSViewHandle Create(const platform::ui::Rect& frame, const char* text, LWindow* window);
    static LCocoaHyperLinkImpl* Of(NSViewHandle view);

    void setText(const char* text);
    void setURL(const char* address);
    void setColor(const platform::draw::Color& color);
    void setUnderLine(bool underline);
    void setEnabled(bool enabled);
    bool isEnabled() const { return bEnabled; }
    void setAlignment(int style) { alignment = style; }
    // The link colour for the state and look now.
    platform::draw::Color stateColor() const;

    LWindow* pWindow = nullptr;
    platform::draw::Color urlColor{0, 0, 238 / 255.0, 1};
    bool bUnderLine = true;
    bool bEnabled = true;
    std::string text;
    std::string url;         // the address to open; empty: the link sends its id
    bool urlRefused = false;  // an address was given and refused: a click does nothing
    int alignment = 0;        // 0 left, 1 centre, 2 right
    NSViewHandle view = nullptr;

private:
    void paint(platform::draw::Context& c);
    void click();
};
