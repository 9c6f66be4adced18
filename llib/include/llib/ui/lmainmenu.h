// The application's main menu as far as modal runs are concerned: it is disabled while any modal
// run or modal panel is in progress.
#pragma once

#include <cstdint>

class LMainMenu {
public:
    virtual ~LMainMenu() = default;
    // Enables or disables every item of the menu.
    virtual void EnableItems(bool enable) = 0;

    // The application's main menu, or null.
    static LMainMenu* theMainMenu;
    // Modal runs and modal panels in progress.
    static std::uint64_t uRefCount;

    // A modal run begins: counts it and disables the menu when it is the first.
    static void DisableMenus();
    // A modal run ends: counts it down and enables the menu when it was the last.
    static void EnableMenus();
};
