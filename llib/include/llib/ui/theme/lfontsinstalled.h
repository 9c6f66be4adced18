// The installed font families, sorted, with a lookup from a member font's own name to its
// family; and the monitors' rectangles in the library's global pixel space (the primary
// screen's top-left corner at the origin, y down, each screen in its own backing pixels).
#pragma once

#include <llib/graphics/lgeometry.h>
#include <platform/draw.h>

#include <string>
#include <vector>

class LWindow;
namespace platform::ui {
class View;
}
struct LScreenInfo;

class LFontsInstalledIterator {
public:
    LFontsInstalledIterator() { CreateList(); }
    // Reads the families again: each name once, sorted byte-wise; the cursor on the first.
    void CreateList();
    // Adds a name (at most 259 bytes) unless it is there already.
    void AddFontToList(const char* name);
    // The family that has a member whose own name is exactly `fontName`; null for none.
    const char* GetFontName(const char* fontName) const;
    // Walks the sorted names: the name under the cursor (null past the end), then the next.
    const char* Current() const { return cursor < names.size() ? names[cursor].c_str() : nullptr; }
    void Next() { ++cursor; }
    std::size_t Count() const { return names.size(); }

private:
    std::vector<std::string> names;
    std::vector<platform::draw::FontFamily> families;
    std::size_t cursor = 0;
};

class LMonitorInfo {
public:
    // Index 0 is the whole desktop (the union of the screens that mirror no other), index n the
    // n-th screen's frame; cleared for a negative index, no screens or an index past the last.
    static void GetMonitorRect(int index, LRectangle& r);
    static void GetMonitorRect(int index, LRectangle& r, const std::vector<LScreenInfo>& screens);
    // The work area of the screen showing the view's window; cleared without screens.
    static void GetMonitorRect(platform::ui::View* view, LRectangle& r);
};
