// The fixed tables of the application's windows: the main window's menu bar, its toolbar tabs and
// Help-menu links, and the key-to-command tables of the main window, the text-to-speech window and
// the recordings browser.
#pragma once

#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/menus/ltabbedtoolbar.h>

#include <vector>

inline constexpr unsigned long kMainMenuCount = 40;
inline constexpr unsigned long kKeyMapMainCount = 11;
inline constexpr unsigned long kKeyMapTTSCount = 6;
inline constexpr unsigned long kKeyCommandCount = 16;

extern const LMenuItem kMainMenu[kMainMenuCount];
extern const LKeyToCommandMap keyMapMain[kKeyMapMainCount];
extern const LKeyToCommandMap keyMapTTS[kKeyMapTTSCount];
extern const LKeyToCommandMap keyCommand[kKeyCommandCount];

// The Help menu's links: title and page, ended by a null row.
extern const LHelpLinksData kMainHelpLinks[2];

// The main window's toolbar: the rows of each tab (the Voice tab's depend on split tests) and the
// tab table that points into them, ended by a zero entry.
class MainDialogToolBar {
public:
    // `splitTest` answers whether a split test of the given tag is on.
    explicit MainDialogToolBar(bool (*splitTest)(const char* tag));
    const LTabbedToolBarTab* Tabs() const { return tabs.data(); }
    // The number of tabs (without the ending entry).
    int TabCount() const { return static_cast<int>(tabs.size()) - 1; }
    const std::vector<LToolBar::ToolBarItem>& Rows(int tab) const { return rows[tab]; }

private:
    std::vector<LToolBar::ToolBarItem> rows[3];
    std::vector<LTabbedToolBarTab> tabs;
};
