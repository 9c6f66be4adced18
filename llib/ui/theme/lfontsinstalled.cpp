// The installed font families and the monitors' rectangles.
#include <llib/ui/theme/lfontsinstalled.h>

#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>

// Starts from empty, so it can be called again to pick up changes. The families are kept beside
// the names because GetFontName searches them.
void LFontsInstalledIterator::CreateList() {
    names.clear();
    families = platform::draw::InstalledFontFamilies();
    for (const platform::draw::FontFamily& f : families) AddFontToList(f.name.c_str());
    std::sort(names.begin(), names.end());
    cursor = 0;
}

void LFontsInstalledIterator::AddFontToList(const char* name) {
    std::string n(name ? name : "");
    // Cut before the search for duplicates, so two names that differ only after byte 259 become
    // one entry.
    if (n.size() > 259) n.resize(259);
    // Goes to the front of the list; the order comes only from the sort at the end of CreateList.
    if (std::find(names.begin(), names.end(), n) == names.end()) names.insert(names.begin(), n);
}

// Finds the family that has the given name among its members, by exact match, and the first such
// family wins. The pointer points into families, so the next CreateList makes it invalid.
const char* LFontsInstalledIterator::GetFontName(const char* fontName) const {
    if (!fontName || !*fontName) return nullptr;
    for (const platform::draw::FontFamily& f : families)
        if (std::find(f.members.begin(), f.members.end(), fontName) != f.members.end()) return f.name.c_str();
    return nullptr;
}

namespace {

LRectangle ToRectangle(const platform::ui::Rect& p) {
    LRectangle r;
    // Position and size are truncated separately: x 10.6 and w 20.6 give 10 to 30, although the
    // sum is 31.2.
    r.left = static_cast<std::int32_t>(p.x);
    r.top = static_cast<std::int32_t>(p.y);
    r.right = r.left + static_cast<std::int32_t>(p.w);
    r.bottom = r.top + static_cast<std::int32_t>(p.h);
    return r;
}

}  // namespace

void LMonitorInfo::GetMonitorRect(int index, LRectangle& r) { GetMonitorRect(index, r, LScreens()); }

void LMonitorInfo::GetMonitorRect(int index, LRectangle& r, const std::vector<LScreenInfo>& screens) {
    r = LRectangle{};
    // Index 0 stands for the whole desktop and 1 upwards for single screens. An index out of range
    // leaves the empty rectangle set above.
    if (index < 0 || screens.empty() || index > static_cast<int>(screens.size())) return;
    if (index >= 1 || screens.size() == 1) {
        // Index 2 reads screens[1]. With only one screen, index 0 also lands here and reads
        // screens[0], as there is nothing to join.
        const int s = std::max(index - 1, 0);
        r = ToRectangle(LConvertScreenRectPointsToPixels(screens[s].frame, s, screens));
        return;
    }
    r = ToRectangle(LConvertScreenRectPointsToPixels(screens[0].frame, 0, screens));
    for (std::size_t i = 1; i < screens.size(); ++i) {
        // A screen showing what another shows (the same frame) does not widen the desktop.
        bool mirror = false;
        for (std::size_t j = 0; j < i && !mirror; ++j) mirror = screens[j].frame == screens[i].frame;
        if (mirror) continue;
        const LRectangle o = ToRectangle(LConvertScreenRectPointsToPixels(screens[i].frame, static_cast<int>(i), screens));
        r.left = std::min(r.left, o.left);
        r.top = std::min(r.top, o.top);
        r.right = std::max(r.right, o.right);
        r.bottom = std::max(r.bottom, o.bottom);
    }
}

void LMonitorInfo::GetMonitorRect(platform::ui::View* view, LRectangle& r) {
    r = LRectangle{};
    const std::vector<LScreenInfo> screens = LScreens();
    if (screens.empty()) return;
    platform::ui::Window* w = view ? view->GetWindow() : nullptr;
    const int s = w ? w->ScreenIndex() : -1;
    if (s < 0 || s >= static_cast<int>(screens.size())) return;
    // Uses the visible part of the screen, where the overloads with an index use its full frame.
    r = ToRectangle(LConvertScreenRectPointsToPixels(screens[static_cast<std::size_t>(s)].visible, s, screens));
}
