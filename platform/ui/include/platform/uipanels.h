// The toolkit's file and colour panels, run modally over a window. Main thread only.
#pragma once

#include <platform/ui.h>

#include <string>
#include <vector>

namespace platform::ui::panels {

// A group of file types in the panel's pop-up: its name and extensions (without dots). A group
// without extensions lets every file through.
struct FileGroup {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileRequest {
    enum Kind { kOpen, kOpenMultiple, kSave, kFolder } kind = kOpen;
    Window* parent = nullptr;  // the panel stays above it; null for none
    std::string title;
    std::string prompt;        // the confirm button's text; "" for the toolkit's own
    std::string folder;        // where the panel starts, when it exists
    std::string name;          // save panel: the name field's text
    bool createFolders = true; // the panel offers to make a folder
    bool foldersSelectable = false;  // several files: folders may be chosen as well
    // Open and save panels: the groups of the pop-up beside `groupLabel`, showing `group` (0-based);
    // no groups lets every file through.
    std::vector<FileGroup> groups;
    std::string groupLabel;
    int group = 0;
};

struct FileResult {
    bool confirmed = false;
    std::vector<std::string> paths;  // the chosen files or folder
    int group = -1;                  // the group shown when the panel closed (-1 without groups)
};

// Runs the panel until the person confirms or cancels it.
FileResult RunFilePanel(const FileRequest& request);

// Runs a colour panel starting at `color`; true and the colour chosen when it was confirmed.
bool RunColorPanel(Window* parent, const std::string& title, draw::Color& color);

// What the panel running now shows, for those who watch it (tests, accessibility); `running` is
// false when no panel runs.
struct PanelState {
    bool running = false;
    std::string title;
    std::string folder;
    std::string name;
    bool createFolders = false;
    std::vector<std::string> groups;
    int group = -1;
    std::vector<std::string> allowed;  // extensions the shown group lets through; empty: every file
};
PanelState CurrentPanel();
// Shows another group of the running panel's pop-up, as a person choosing it would.
void ChooseGroup(int group);

}  // namespace platform::ui::panels
