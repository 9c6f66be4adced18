// File and colour panels over the toolkit's own, with the library's filters and path buffers.
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lpanels.h>

#include <platform/uipanels.h>

#include <strings.h>

#include <cstdio>

#include <cstring>
#include <string>

namespace panels = platform::ui::panels;

namespace {

// A chosen path longer than the system opens is refused with an error, never cut: a cut path names
// another file.
bool RefusedAsTooLong(NSViewHandle view, const std::string& chosen) {
    // The size has to stay below kLFilePathSize to leave room for the closing zero, so a path of
    // exactly that many bytes is refused too.
    if (chosen.size() < kLFilePathSize) return false;
    LAlert alert(view, "The path of the chosen item is longer than the system can open. Please choose one in a folder "
                       "with a shorter path.",
                 "Path Too Long");
    alert.Run();
    return true;
}

// Hands the chosen path back whole (or refuses it, leaving `out` as it was).
bool TakeChosenPath(NSViewHandle view, LFilePath& out, const std::string& chosen) {
    // The length test comes first: for a refused path LFileTakePath is not called at all.
    return !RefusedAsTooLong(view, chosen) && LFileTakePath(out, chosen.c_str(), chosen.size());
}

// Gives the part before the last slash but keeps the root: "/a/b.txt" gives "/a", "/b.txt" gives
// "/", and a bare "b.txt" gives an empty string, which the callers read as no folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}
// "/a/b.txt" gives "b.txt" and a bare name comes back whole. A path that ends in a slash gives an
// empty name, which the save panel replaces with "Untitled".
std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// The extension of a file name without its dot; "" for none (a leading dot starts no extension).
std::string ExtensionOf(const std::string& name) {
    // The last dot counts, so "a.tar.gz" gives "gz". A name ending in a dot gives an empty
    // extension, the same as none.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}
// Lets callers write ".txt" or "txt" alike. Null becomes an empty string; otherwise the result
// points into the argument, which has to outlive it.
const char* WithoutDot(const char* ext) { return ext && *ext == '.' ? ext + 1 : (ext ? ext : ""); }

// The window of the view made ready to carry a panel: shown and enabled.
platform::ui::Window* ParentFor(NSViewHandle view) {
    platform::ui::Window* window = LMacWindow::GetCocoaWindow(view);
    // A missing or closed window, or one whose content view belongs to no LWindow, is handed on
    // untouched, so the result can be null.
    if (!window || window->IsClosed() || !LWindow::GetThisProperty(window->ContentView())) return window;
    if (!window->IsVisible()) window->Show();
    if (!window->IsEnabled()) window->SetEnabled(true);
    return window;
}

// The panel runs with the main menu disabled, as every modal run does.
panels::FileResult RunModalPanel(const panels::FileRequest& request) {
    LMainMenu::DisableMenus();
    panels::FileResult result = panels::RunFilePanel(request);
    LMainMenu::EnableMenus();
    return result;
}

// The filter as the panel's pop-up groups; empty when it has no groups or no extensions.
struct ParsedFilter {
    // One flat list holds the extensions of all groups. In first stands the index where a group's
    // run starts, or -1 for a group that opens with "*.*".
    LStringListTemplate<char> extensions, names;
    std::vector<int> first;
    // Counted from 1, as the callers count; below 1 no group is chosen yet and the default
    // extension may choose one.
    int group = 0;
    double widest = 0;
    std::vector<panels::FileGroup> Groups() const {
        std::vector<panels::FileGroup> groups;
        if (!names.count || !extensions.count || first.empty()) return groups;
        for (size_t g = 0; g < names.count; ++g)
            groups.push_back({names.items[g], LFileTypesOfGroup(extensions, first, int(g) + 1)});
        return groups;
    }
};

void ApplyFilter(panels::FileRequest& request, ParsedFilter& parsed, const char* filter, const char* defaultExtension,
                 int startGroup, const char* label) {
    parsed.group = startGroup;
    LParseFileTypes(parsed.extensions, parsed.first, parsed.names, defaultExtension, parsed.group, parsed.widest, filter);
    request.groups = parsed.Groups();
    request.groupLabel = label;
    // The panel counts from 0: group 2 becomes 1, and with none chosen the first group is
    // preselected.
    request.group = parsed.group > 0 ? parsed.group - 1 : 0;
}

}  // namespace

// Walks pairs of zero-terminated strings, a name and then its patterns, up to an empty name.
// "Images\0*.png;*.jpg\0Text\0*.txt\0" gives the names Images and Text, the extensions png, jpg
// and txt, and the first indices 0 and 2. With the default ".TXT" and group 0 on entry, group
// becomes 2. Results are appended, so the lists should come in empty.
void LParseFileTypes(LStringListTemplate<char>& extensions, std::vector<int>& firstIndices,
                     LStringListTemplate<char>& groupNames, const char* defaultExtension, int& group,
                     double& widestWidth, const char* filter) {
    if (!filter || !*filter) return;
    const char* def = WithoutDot(defaultExtension);
    const platform::draw::Font font = platform::draw::SystemFont();
    int number = 0;
    const char* p = filter;
    while (*p) {
        const char* name = p;
        // The byte after the name's zero is read even when no patterns follow, so the filter has
        // to end with two zeros.
        const char* patterns = name + std::strlen(name) + 1;
        ++number;
        groupNames.Add(name);
        double width = platform::draw::TextWidth(font, name);
        if (width > widestWidth) widestWidth = width;
        bool first = true;
        // Each search goes on from where the last extension ended. An extension runs up to the
        // semicolon, so "*.tar.gz" gives "tar.gz".
        for (const char* s = std::strstr(patterns, "*."); s; s = std::strstr(s, "*.")) {
            s += 2;
            size_t n = std::strcspn(s, ";");
            std::string ext(s, n);
            s += n;
            if (ext != "*") {
                // The first matching group wins, and a group chosen by the caller is kept because
                // it is already 1 or more. Case does not count.
                if (group < 1 && *def && strcasecmp(def, ext.c_str()) == 0) group = number;
                extensions.Add(ext.c_str());
            }
            // Comes after the Add, so the extension just added sits at count minus 1. "*" itself
            // is not listed, and its -1 makes LFileTypesOfGroup return no types.
            if (first) firstIndices.push_back(ext == "*" ? -1 : int(extensions.count) - 1);
            first = false;
        }
        if (!*patterns) break;  // a name without patterns ends the filter
        // Steps over the zero that closes the patterns, to the next name or to the zero that ends
        // the loop.
        p = patterns + std::strlen(patterns) + 1;
    }
}

std::vector<std::string> LFileTypesOfGroup(const LStringListTemplate<char>& extensions,
                                           const std::vector<int>& firstIndices, int group) {
    std::vector<std::string> types;
    // A group that is out of range or marked -1 gives an empty list, so callers need no test of
    // their own.
    if (group < 1 || group > int(firstIndices.size()) || firstIndices[group - 1] < 0) return types;
    size_t end = extensions.count;
    // A run ends where the next one starts. With png, jpg, txt and the first indices 0 and 2,
    // group 1 covers 0 and 1, while group 2, being the last, runs from 2 to the end.
    if (group < int(firstIndices.size()) && firstIndices[group] >= 0) end = size_t(firstIndices[group]);
    for (size_t i = size_t(firstIndices[group - 1]); i < end; ++i) types.emplace_back(extensions.items[i]);
    return types;
}

bool LFilePanels::BrowseFolder(NSViewHandle view, LFilePath& path, const char* title, LBrowseFolderFlags flags,
                               const char* prompt, const char* initialFolder) {
    panels::FileRequest request;
    request.kind = panels::FileRequest::kFolder;
    request.parent = ParentFor(view);
    request.title = title ? title : "";
    request.prompt = prompt && *prompt ? prompt : "Choose";
    request.createFolders = flags.bCanCreateFolders;
    // The start folder is the first that exists of initialFolder and the folder already in path,
    // with the user's documents folder as the last resort.
    if (initialFolder && *initialFolder && LFile::TestFolderExists(initialFolder)) {
        request.folder = initialFolder;
    } else if (*path && LFile::TestFolderExists(path)) {
        request.folder = path;
    } else {
        LFilePath documents = {0};
        LFile::GetUserDocumentsFolder(documents);
        request.folder = documents;
    }
    panels::FileResult result = RunModalPanel(request);
    if (!result.confirmed) return false;
    // Relies on a confirmed result holding at least one path, since front on an empty list is
    // undefined.
    return TakeChosenPath(view, path, result.paths.front());
}

bool LFilePanels::BrowseFolder(NSViewHandle view, LFilePath& path, const char* title, const char* prompt,
                               const char* initialFolder) {
    return BrowseFolder(view, path, title, LBrowseFolderFlags{}, prompt, initialFolder);
}

// group works both ways: it gives the group to start in, counted from 1, and receives the one left
// chosen. It keeps its value on cancel, on a refused path and when the filter gave no groups.
bool LFilePanels::BrowseReadFilePath(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                     const char* filter, const char* defaultExtension, const char* prompt, int* group,
                                     const char*) {
    panels::FileRequest request;
    request.kind = panels::FileRequest::kOpen;
    request.parent = ParentFor(view);
    request.title = title ? title : "";
    request.prompt = prompt ? prompt : "";
    if (folder && *folder && LFile::TestFolderExists(folder)) request.folder = folder;
    ParsedFilter parsed;
    ApplyFilter(request, parsed, filter, defaultExtension, group ? *group : 0, "Enable:");
    panels::FileResult result = RunModalPanel(request);
    if (!result.confirmed) return false;
    if (!TakeChosenPath(view, path, result.paths.front())) return false;
    if (group && !request.groups.empty()) *group = result.group + 1;
    return true;
}

bool LFilePanels::BrowseMultipleRead(NSViewHandle view, LStringListTemplate<char>& paths, const char* title,
                                     const char* folder, const char* filter, const char* defaultExtension,
                                     const char* prompt, int* group, bool foldersSelectable) {
    panels::FileRequest request;
    request.kind = panels::FileRequest::kOpenMultiple;
    request.parent = ParentFor(view);
    request.title = title ? title : "";
    request.prompt = prompt ? prompt : "";
    request.foldersSelectable = foldersSelectable;
    if (folder && *folder && LFile::TestFolderExists(folder)) request.folder = folder;
    ParsedFilter parsed;
    ApplyFilter(request, parsed, filter, defaultExtension, group ? *group : 0, "Enable:");
    panels::FileResult result = RunModalPanel(request);
    if (!result.confirmed) return false;
    // Every path whole, or none of them.
    for (const auto& p : result.paths)
        if (RefusedAsTooLong(view, p)) return false;
    // Cleared only after the length check of all choices, so a cancel or a refusal leaves the
    // caller's list as it was.
    paths.Clear();
    for (const auto& p : result.paths) paths.Add(p.c_str());
    if (group && !request.groups.empty()) *group = result.group + 1;
    return true;
}

bool LFilePanels::BrowseMultipleReadFiles(NSViewHandle view, LStringListTemplate<char>& paths, const char* title,
                                          const char* folder, const char* filter, const char* defaultExtension,
                                          const char* prompt, int* group, const char*) {
    return BrowseMultipleRead(view, paths, title, folder, filter, defaultExtension, prompt, group, false);
}

// Loops until a choice is taken or given up. path supplies the suggested name and receives the
// result; it is not written before the end, so a repeated round starts from the same suggestion.
bool LFilePanels::BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title,
                                              const char* folder, const char* filter, const char* defaultExtension,
                                              int* group) {
    for (;;) {
        panels::FileRequest request;
        request.kind = panels::FileRequest::kSave;
        request.parent = ParentFor(view);
        request.title = title ? title : "";
        std::string start = folder ? folder : "";
        std::string given = path;
        // A folder inside path wins over the folder argument. If the winner does not exist, no
        // folder is passed on and the other one is not tried.
        if (!FolderOf(given).empty()) start = FolderOf(given);
        if (!start.empty() && LFile::TestFolderExists(start.c_str())) request.folder = start;
        ParsedFilter parsed;
        // Starts from group 0 and not from the caller's value, so the default extension picks the
        // format.
        ApplyFilter(request, parsed, filter, defaultExtension, 0, "Format:");
        // The name field: the given name without its extension, then the default extension.
        std::string name = NameOf(given);
        // Cuts the extension and its dot: "report.txt" has 10 characters, and taking off 3 and 1
        // leaves "report". With the default "pdf" the field then shows "report.pdf".
        if (!ExtensionOf(name).empty()) name.resize(name.size() - ExtensionOf(name).size() - 1);
        if (name.empty()) name = "Untitled";
        if (defaultExtension && *defaultExtension)
            name += (defaultExtension[0] == '.' ? "" : ".") + std::string(defaultExtension);
        request.name = name;

        panels::FileResult result = RunModalPanel(request);
        // Written before the test for confirmation, so unlike in the open panels it changes on
        // cancel too.
        if (group) *group = result.group + 1;  // 0 without a pop-up
        if (!result.confirmed) return false;
        const std::string chosen = result.paths.front();
        if (defaultExtension && *defaultExtension) {
            LAlert alert(view, "", "");
            if (LSavePanelExtensionQuestion(NameOf(chosen).c_str(), defaultExtension, parsed.extensions.count, alert)) {
                // The numbers follow the order of the buttons; answer 2 falls through and takes
                // the path as chosen.
                int answer = alert.Run();
                if (answer == 1) continue;  // the panel again, with the same arguments
                if (answer == 3) return false;
            }
        }
        return TakeChosenPath(view, path, chosen);
    }
}

// Whether a name chosen in the save panel needs a question, and the question in `alert`: a name
// without an extension, or (when the filter lists fewer than two extensions) another extension
// than the default one.
bool LSavePanelExtensionQuestion(const char* chosenName, const char* defaultExtension, size_t filterExtensions,
                                 LAlert& alert) {
    const std::string ext = ExtensionOf(chosenName ? chosenName : "");
    const char* def = WithoutDot(defaultExtension);
    if (ext.empty()) {
        std::snprintf(alert.text, sizeof alert.text, "%s",
                      "You provided a file without an extension. Would you like to repeat the selection so you "
                      "could add one?");
        std::snprintf(alert.title, sizeof alert.title, "%s", "Selection Has No File Extension");
        std::snprintf(alert.secondButtonText, sizeof alert.secondButtonText, "%s", "Proceed Without An Extension");
    } else if (filterExtensions < 2 && strcasecmp(ext.c_str(), def) != 0) {
        // The comparison ignores case, so "a.PDF" with the default ".pdf" raises no question.
        // snprintf cuts a very long extension to the size of the field.
        std::snprintf(alert.text, sizeof alert.text,
                      "You provided a file with \"%s\" extension while the default is \"%s\". Would you like to "
                      "repeat the selection?",
                      ext.c_str(), def);
        std::snprintf(alert.title, sizeof alert.title, "%s", "Selection Has Different File Extension");
        std::snprintf(alert.secondButtonText, sizeof alert.secondButtonText, "Use %s", ext.c_str());
    } else {
        // Nothing has been written to the alert here, so the caller must not run it.
        return false;
    }
    // Both questions share these buttons. Their places must not change, as the save panel acts on
    // the answers 1 and 3.
    std::snprintf(alert.firstButtonText, sizeof alert.firstButtonText, "%s", "Repeat Selection");
    std::snprintf(alert.thirdButtonText, sizeof alert.thirdButtonText, "%s", "Cancel");
    return true;
}

bool LFilePanels::BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title,
                                              const char* folder, const char* filter, const char* defaultExtension) {
    return BrowseSaveFilePathOverwrite(view, path, title, folder, filter, defaultExtension, nullptr);
}

bool LFilePanels::BrowseSaveFilePath(NSViewHandle view, LFilePath& path, const char* title, const char* folder,
                                     const char* filter, const char* defaultExtension) {
    // Forwards to the same method as the Overwrite form, so the two behave alike.
    return BrowseSaveFilePathOverwrite(view, path, title, folder, filter, defaultExtension, nullptr);
}

// Starts in the path's own folder if that exists, and otherwise on the desktop: "/gone/a.txt" is
// then offered there as "a.txt".
bool LFilePanels::BrowseSaveFilePathOverwrite(NSViewHandle view, LFilePath& path, const char* title,
                                              const char* defaultExtension) {
    const std::string start = FolderOf(path);
    if (start.empty() || !LFile::TestFolderExists(start.c_str())) {
        LFilePath desktop = {0};
        LFile::GetUserDesktopFolder(desktop);
        // The desktop is where the panel starts: the path's own folder must not win over it. The
        // name is part of the path, so it fits a path buffer.
        LFilePath named = {0};
        LFileTakePath(named, NameOf(path).c_str());
        bool ok = BrowseSaveFilePathOverwrite(view, named, title, desktop, nullptr, defaultExtension, nullptr);
        // Copied back on success only, so after a cancel path still has its old folder and name.
        if (ok) std::memcpy(path, named, sizeof path);
        return ok;
    }
    return BrowseSaveFilePathOverwrite(view, path, title, start.c_str(), nullptr, defaultExtension, nullptr);
}

// Switches the menus off and on itself, because RunModalPanel takes file requests only. The result
// is kept until the menus are back.
bool LRunColorPanel(NSViewHandle view, const char* title, platform::draw::Color& color) {
    LMainMenu::DisableMenus();
    bool ok = platform::ui::panels::RunColorPanel(ParentFor(view), title ? title : "", color);
    LMainMenu::EnableMenus();
    return ok;
}
