// The file dialogs of the class library: choose a folder, open one or several files, save a file,
// and pick a colour. Each runs the toolkit's panel modally above the window of the given view and
// hands a chosen path back whole in an LFilePath; one longer than the system opens is refused with
// an error, never cut. Main thread only.
//
// A filter is a run of zero-terminated texts ended by an empty one: a group name, then that group's
// patterns ("*.wav;*.mp3"; "*.*" stands for every file), then the next group's name, and so on.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>
#include <llib/ui/window/lmacwindow.h>

#include <platform/draw.h>

#include <vector>

struct LBrowseFolderFlags {
    bool bCanCreateFolders = true;
};

// Parses a filter: every group's extensions in order (no "*"), the group names, per group that has
// a pattern the index of its first extension (-1 when that pattern is "*.*"), the widest group
// name in points (system font). While `group` is below 1 it becomes the 1-based group holding the
// default extension (compared without case, a leading "." ignored). A null or empty filter does
// nothing.
void LParseFileTypes(LStringListTemplate<char>& extensions, std::vector<int>& firstIndices,
                     LStringListTemplate<char>& groupNames, const char* defaultExtension, int& group,
                     double& widestWidth, const char* filter);

// The extensions group `group` (1-based) lets through, from the parse above; empty for every file.
std::vector<std::string> LFileTypesOfGroup(const LStringListTemplate<char>& extensions,
                                           const std::vector<int>& firstIndices, int group);

class LFilePanels {
public:
    // Folder panel: true and `path` set to the folder chosen. Starts in `initialFolder` when it
    // exists, else in `path` when that exists, else in the documents folder.
    static bool BrowseFolder(NSViewHandle view, LFilePath& path, const char* title, LBrowseFolderFlags flags,
                             const char* prompt, const char* initialFolder);
    static bool BrowseFolder(NSViewHandle view, LFilePath& path, const char* title, const char* prompt,
                             const char* initialFolder);
    // Open panel for one file, starting in `folder` when it exists: true and `path` set to the
    // chosen file, `group` to the group shown. The last text is not used.
    static bool BrowseReadFilePath(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                   const char* filter, const char* defaultExtension, const char* prompt, int* group,
                                   const char* unused);
    // Open panel for several files: `paths` is filled with every chosen file.
    static bool BrowseMultipleRead(NSViewHandle view, LStringListTemplate<char>& paths, const char* title,
                                   const char* folder, const char* filter, const char* defaultExtension,
                                   const char* prompt, int* group, bool foldersSelectable);
    static bool BrowseMultipleReadFiles(NSViewHandle view, LStringListTemplate<char>& paths, const char* title,
                                        const char* folder, const char* filter, const char* defaultExtension,
                                        const char* prompt, int* group, const char* unused);
    // Save panel, starting in the folder of `path` when it names one, else in `folder`: true and
    // `path` set to the chosen file. The name field shows the path's name (or "Untitled") with the
    // default extension; a chosen name without an extension, or with another one while the filter
    // lists fewer than two, is questioned. `group` is set even when the panel is cancelled.
    static bool BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                            const char* filter, const char* defaultExtension, int* group);
    static bool BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                            const char* filter, const char* defaultExtension);
    static bool BrowseSaveFilePath(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                   const char* filter, const char* defaultExtension);
    // Starts in the path's folder, or on the desktop when it has none or it does not exist.
    static bool BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title,
                                            const char* defaultExtension);
};

class LAlert;
// Whether a name chosen in the save panel is questioned before it is taken, and the question (text,
// title and buttons) in `alert`: a name without an extension, or one with another extension than
// the default while the filter lists fewer than two.
bool LSavePanelExtensionQuestion(const char* chosenName, const char* defaultExtension, size_t filterExtensions,
                                 LAlert& alert);

// A modal colour panel above the view's window: true and `color` set when it was confirmed.
bool LRunColorPanel(NSViewHandle view, const char* title, platform::draw::Color& color);
