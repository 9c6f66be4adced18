// The cloud explorer, its upload variant and the upload run of the recordings browser.
#include <llib/net/lclouddlg.h>

#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lprogressdialog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kRetrieving = "Retrieving file information...";

// Rounds to the nearest pixel, 12.5 to 13 and 12.4 to 12. The cast truncates toward zero, so this
// holds for sizes of zero or more.
int Px(double v) { return static_cast<int>(v + 0.5); }

// A path or name that does not fit is refused (left empty, false), never cut: a cut name would
// read or write another file.
bool Copy259(char* out, const char* text)
{
    // snprintf returns the length the whole text needs, not what it wrote: 259 bytes fit with the
    // terminator, 260 are refused. The source must not overlap out, and a null text counts as an
    // empty one that fits.
    if (std::snprintf(out, 260, "%s", text ? text : "") < 260) return true;
    out[0] = 0;
    return false;
}

const LVColDynamicGlobal kFileColumns[] = {
    {"File Name", 50, 0, true},
    {"Size", 20, 1, false},
    {nullptr, 0, 0, false},
};

// The progress of one listing while the start path is opened: status line 0 is the folder's name,
// and the listing's progress fills the listing's share of the whole walk.
class StartPathStep : public LProcessInterfaceNested {
public:
    StartPathStep(LProcessInterface& parent, double from, double to) : LProcessInterfaceNested(parent), a(from), b(to) {}
    // Maps the listing's 0 to 1 onto a to b: with a = 0.25 and b = 0.5, a listing that is half
    // done reports 0.375.
    void SetProgress(double f) override { pParent->SetProgress(a + f * (b - a)); }

private:
    double a, b;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// LCloudExplorer

LCloudExplorer::LCloudExplorer(LCloud& s, const char* c, const char* start) : service(s), caption(c) {
    // A start path that is too long becomes empty, and CmStartPathApply treats an empty path like
    // the root.
    Copy259(startPath, start);
}

LCloudExplorer::~LCloudExplorer() { entries.Clear(); }

bool LCloudExplorer::Open(NSViewHandle parent, const char* name) {
    // A name that does not fit leaves settingsName empty, and DestroyDialog then stores no window
    // size.
    Copy259(settingsName, name);
    return LResizableDialog::Open(parent, settingsName, 100, 25, 85, 25);
}

// InitDialog calls this before it creates the list. The rest of the class works with one current
// row, as SelectedFileGet shows.
void LCloudExplorer::FileListFlagsSet(LListFlags& flags) { flags.singleSelection = true; }

void LCloudExplorer::InitDialog() {
    bDarkThemeAllowed = false;
    if (caption) SetCaption(caption);
    AddTreeView(kIdFolders, LTreeFlags{});
    TVInit(kIdFolders);
    const unsigned int folderImages[] = {364, 0};
    TVSetImages(kIdFolders, folderImages);
    HandleTVSelChange(kIdFolders, kCmFolderSelChange);
    LListFlags flags;
    flags.sortable = true;
    FileListFlagsSet(flags);
    AddList(kIdFiles, flags);
    LVInit(kIdFiles, kFileColumns);
    LVSetColumnName(kIdFiles, 1, "Size");
    const unsigned int fileImages[] = {363, 0};
    LVSetImages(kIdFiles, fileImages);
    HandleLVDoubleClick(kIdFiles, kCmFileDoubleClick);
    HandleLVSelChange(kIdFiles, kCmFileSelChange);
    const ToolListItem tips[] = {{kIdFiles, "Files already on Cloud"}};
    AddTools(tip, tips, 1, nullptr, 0);
    AddHLine(kIdLine, 0, 0, 10);
    AddCancel(0, 0, 100);
    AddOk(0, 0, 100, "Load File");
}

void LCloudExplorer::EvWindowReady() {
    LResizableDialog::EvWindowReady();
    TVClear(kIdFolders);
    TVAddItem(kIdFolders, "/", 0, 0, nullptr, nullptr);
    // Posted rather than called, so the start path is opened after this handler has returned.
    // Until then started is false, and the selection change caused by adding the root lists
    // nothing.
    PostCommand(kCmStartPath);
}

void LCloudExplorer::DestroyDialog() {
    // The choice stays readable after the window has gone.
    const int row = LVGetCurSel(kIdFiles);
    // Read while the list control still exists. Zero stands for no selection, which no entry's
    // serial can be mistaken for because they count from 1.
    closedSerial = row < 0 ? 0 : LVGetItemData(kIdFiles, row);
    // Cleared before the controls go, so a selection change during teardown does not start a
    // listing.
    started = false;
    LResizableDialog::DestroyDialog();
    ResizableHandlerSet(nullptr);
    if (settingsName[0]) WindowSizeSettingsStore(settingsName);
    LVDestroy(kIdFiles);
    TVDestroy(kIdFolders);
}

void LCloudExplorer::Command(int id, int notifyCode) {
    switch (id) {
        case kCmFileDoubleClick: CmFileListDoubleClick(); break;
        case kCmFolderSelChange: CmFolderListSelChange(); break;
        case kCmStartPath:
            started = true;
            CmStartPathApply();
            // Runs after the start path has been applied, so the hook finds the dialog in its
            // opened state.
            if (onReady) onReady(*this);
            break;
        default: break;
    }
    LResizableDialog::Command(id, notifyCode);
}

void LCloudExplorer::LayoutBrowser(int x, int y, int w, int h) {
    const int m = Px(fCharWidthPixels);
    MoveControlPixels(kIdLine, x, y, w, 1);
    y += m;
    h -= m;
    // A very narrow dialog shows the list alone.
    const bool tree = w >= Px(85 * fCharWidthPixels * 0.6);
    if (NSViewHandle v = GetControlHandle(kIdFolders)) v->SetHidden(!tree);
    // The tree gets three eighths of the width left after the gap: w = 648 and m = 8 give a tree
    // of 240, and the list starts 248 further right with 400 pixels.
    const int treeWidth = tree ? (w - m) * 60 / 160 : 0;
    if (tree) MoveControlPixels(kIdFolders, x, y, treeWidth, std::max(h, 1));
    const int listX = tree ? x + treeWidth + m : x;
    MoveControlPixels(kIdFiles, listX, y, std::max(x + w - listX, 1), std::max(h, 1));
}

bool LCloudExplorer::LayoutControls(int width, int height) {
    const int m = Px(fCharWidthPixels), bh = Px(1.6 * fCharHeightPixels), bw = Px(12 * fCharWidthPixels);
    // Three margins are taken off the height: above the browser, between it and the buttons, and
    // below them. With m = 8, bh = 26 and height = 500 the browser ends at 458 and the buttons
    // start at 466.
    LayoutBrowser(m, m, width - 2 * m, height - 3 * m - bh);
    MoveControlPixels(kCmdOk, width - m - bw, height - m - bh, bw, bh);
    MoveControlPixels(kCmdCancel, width - 2 * m - 2 * bw, height - m - bh, bw, bh);
    return true;
}

// Climbs from the item to the root and puts each name in front of what it has: for b inside a it
// builds "b", then "a/b", and the leading slash makes "/a/b". The root's own text is not added, so
// the root or a null item gives "/".
std::string LCloudExplorer::FolderPathOf(NSTreeNode* item) const {
    std::string path;
    NSTreeNode* rootItem = TVGetRoot(kIdFolders);
    for (NSTreeNode* n = item; n && n != rootItem && TVGetParent(kIdFolders, n); n = TVGetParent(kIdFolders, n)) {
        char text[260];
        TVGetText(kIdFolders, n, text);
        path = path.empty() ? std::string(text) : std::string(text) + "/" + path;
    }
    path = "/" + path;
    if (path.size() > 259) path.resize(259);
    return path;
}

// Looks at direct children only and compares case-sensitively; null means there is no such child.
NSTreeNode* LCloudExplorer::FindChild(NSTreeNode* parent, const char* text) const {
    for (NSTreeNode* c = TVGetFirstChild(kIdFolders, parent); c; c = TVGetNextChild(kIdFolders, c)) {
        char t[260];
        TVGetText(kIdFolders, c, t);
        if (std::strcmp(t, text) == 0) return c;
    }
    return nullptr;
}

// Opens the start path one folder at a time. Selecting a node lists it through
// CmFolderListSelChange, which adds its subfolders to the tree, and these are what FindChild
// searches for the next component. The loop therefore depends on each selection having been
// handled before the next lookup.
void LCloudExplorer::CmStartPathApply() {
    NSTreeNode* node = TVGetRoot(kIdFolders);
    if (std::strcmp(startPath, "/") == 0 || !startPath[0]) {
        TVSelectItem(kIdFolders, node);
        if (TVGetFirstChild(kIdFolders, node)) TVExpand(kIdFolders, node);
        return;
    }
    LProcessDialogRunInterface progress(kRetrieving);
    const bool shown = progress.DirectOpen(GetHandle());
    startProgress = &progress;
    opening = true;
    // The number of shares the progress is divided into. "/a/b" has two slashes and gives 3: the
    // root's listing fills 0 to 1/3 and a's fills 1/3 to 2/3. The last folder is listed with
    // opening off and shows a progress of its own.
    startDepth = 1 + static_cast<double>(std::count(startPath, startPath + std::strlen(startPath), '/'));
    startCount = 0;
    TVSelectItem(kIdFolders, node);
    const char* p = startPath;
    if (*p == '/') ++p;
    while (!progress.IsToStop()) {
        const char* end = std::strchr(p, '/');
        const size_t n = std::min<size_t>(end ? size_t(end - p) : std::strlen(p), 259);
        char component[260];
        std::memcpy(component, p, n);
        component[n] = 0;
        // A slash at the very end does not count as another component, so "/a/" stops at a just as
        // "/a" does.
        const bool last = !end || !end[1];
        // Turned off before the last folder is selected, because FillListView adds files only when
        // opening is false. The folders on the way contribute just their subfolders.
        if (last) opening = false;
        NSTreeNode* child = FindChild(node, component);
        if (!child) {
            // A component that is not in the tree ends the walk at the deepest folder found.
            // opening goes off before the selection, so a listing that follows from it shows files
            // too.
            opening = false;
            TVSelectItem(kIdFolders, node);
            break;
        }
        node = child;
        TVSelectItem(kIdFolders, node);
        if (last) break;
        p = end + 1;
    }
    if (TVGetFirstChild(kIdFolders, node)) TVExpand(kIdFolders, node);
    opening = false;
    // progress lives on this function's stack, so the pointer must not outlive the call.
    startProgress = nullptr;
    startDepth = startCount = 0;
    if (shown) progress.DirectClose(GetHandle());
}

void LCloudExplorer::CmFolderListSelChange() {
    // The tree reports selection changes of its own while the first item is added and while a
    // listing rebuilds the selected item's children: only the user's and our own choices list.
    // A change to no selection (the tree clears it before it selects another item) lists nothing.
    NSTreeNode* item = TVGetSel(kIdFolders);
    if (!started || filling || !item) return;
    // FillListView deletes and adds tree items, and the selection changes this causes come back
    // here. The flag turns them away until the list is complete.
    filling = true;
    const std::string path = FolderPathOf(item);
    UpdateList(path.c_str());
    FillListView();
    filling = false;
}

// Replaces entries with the content of path. Pointers obtained from SelectedFileGet before this
// call must not be used after it.
void LCloudExplorer::UpdateList(const char* path) {
    entries.Clear();
    const char* slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
    char display[260];  // shown only: a long name is cut for the screen, at a whole character
    // "/a/b" shows as "b". For the root nothing follows the slash, so the whole path "/" is shown.
    utf8strlcpy(display, slash && slash[1] ? slash + 1 : path, sizeof display);
    if (opening && startProgress) {
        startProgress->SetStatus(display, 0);
        // The step covers one share of the walk: with startDepth 3 and startCount 1 it runs from
        // 1/3 to 2/3.
        StartPathStep step(*startProgress, startCount / startDepth, (startCount + 1) / startDepth);
        service.GetFileList(step, path, entries);
        startCount += 1;
    } else {
        LProcessDialogRunInterface progress(kRetrieving);
        const bool shown = progress.DirectOpen(GetHandle());
        progress.SetStatus(display, 0);
        // A failed or stopped listing shows an empty folder.
        if (service.GetFileList(progress, path, entries) != LProcessResultDone) entries.Clear();
        if (shown) progress.DirectClose(GetHandle());
    }
    // Set even when the listing failed, so the upload dialog's CmOk builds its path from the
    // folder last opened.
    currentFolder = path;
}

// Brings the tree and the file list in line with entries. The children of the selected folder are
// compared with the listing instead of being rebuilt, so a folder that is still there keeps its
// node and what lies beneath it.
void LCloudExplorer::FillListView() {
    LVClear(kIdFiles);
    if (TVGetCount(kIdFolders) == 0) TVAddItem(kIdFolders, "/", 0, 0, nullptr, nullptr);
    NSTreeNode* parent = TVGetSel(kIdFolders);
    if (!parent) parent = TVGetRoot(kIdFolders);
    // Folders the listing no longer confirms leave the tree.
    for (NSTreeNode* c = TVGetFirstChild(kIdFolders, parent); c;) {
        // Fetched before the item may be deleted, since a deleted node cannot lead to its
        // neighbour.
        NSTreeNode* next = TVGetNextChild(kIdFolders, c);
        char text[260];
        TVGetText(kIdFolders, c, text);
        bool keep = false;
        for (LCloudFile* e = entries.head; e && !keep; e = e->next) keep = e->folder && std::strcmp(e->name, text) == 0;
        if (!keep) TVDeleteItem(kIdFolders, c);
        c = next;
    }
    for (LCloudFile* e = entries.head; e; e = e->next) {
        if (e->folder) {
            // A node that stays gets the new serial, because each listing creates its entries anew
            // and the old serial no longer finds one.
            if (NSTreeNode* c = FindChild(parent, e->name)) TVSetUserData(kIdFolders, c, e->serial);
            else TVAddItemSorted(kIdFolders, e->name, 0, e->serial, parent);
        } else if (!opening) {
            // The serial travels with the row, so the entry is found again whatever order the user
            // sorts the list into.
            const int row = LVAddString(kIdFiles, e->name, 0, e->serial, 0);
            char size[64];
            // Whole kilobytes, rounded down: 1023 bytes show as 0 kB and 2048 as 2 kB.
            std::snprintf(size, sizeof size, "%zu kB", static_cast<size_t>(e->size / 1024));
            LVSetColumnString(kIdFiles, row, 1, size);
        }
    }
    LVSelectNone(kIdFiles);
}

// The result still belongs to entries and must not be deleted by the caller. Null means the
// current listing has no such serial.
LCloudFile* LCloudExplorer::EntryOfSerial(unsigned long serial) {
    for (LCloudFile* e = entries.head; e; e = e->next)
        if (static_cast<unsigned long>(e->serial) == serial) return e;
    return nullptr;
}

LCloudFile* LCloudExplorer::SelectedFileGet() {
    // Without a window there is no list to ask, so the serial saved by DestroyDialog answers. This
    // is how a caller reads the choice after Open has returned.
    if (!GetHandle()) return closedSerial ? EntryOfSerial(closedSerial) : nullptr;
    const int row = LVGetCurSel(kIdFiles);
    return row < 0 ? nullptr : EntryOfSerial(LVGetItemData(kIdFiles, row));
}

void LCloudExplorer::CmFileListDoubleClick() {
    LCloudFile* e = SelectedFileGet();
    // Confirms the dialog as if the button had been pressed; posting lets this handler finish
    // first.
    if (e && !e->folder) PostCommand(kCmdOk);
}

// ---------------------------------------------------------------------------------------------
// LCloudExplorerUpload

void LCloudExplorerUpload::InitDialog() {
    // The base goes first because it creates the controls that are changed here, such as the OK
    // button, whose "Load File" becomes "Upload".
    LCloudExplorer::InitDialog();
    if (!caption) SetCaption("Upload File");
    AddInput(kIdName, LInputFlags{}, 0, 0, 100);
    const ToolListItem tips[] = {{kIdName, "Please specify a file name you want to upload."}};
    AddTools(tip, tips, 1, nullptr, 0);
    AddPullDownList(kIdFormat);
    LStaticFlags right;
    right.nAlignment = 2;
    AddStatic(kIdNameLabel, "File name:", right);
    AddStatic(kIdFormatLabel, "Save as type:", right);
    SetButtonText(kCmdOk, "Upload");
    // formats ends with a null pointer and may itself be null, which leaves the format list empty.
    for (const char* const* f = formats; f && *f; ++f) PDLAddString(kIdFormat, *f);
    HandlePDLSelChange(kIdFormat, kCmFormatChange);
    char last[260] = "";
    LUserSettingGetString("Cloud", "FileFormat", "", last);
    const int at = last[0] ? PDLFindString(kIdFormat, last) : -1;
    // An unknown or missing remembered format falls back to the first one.
    PDLSetCurSel(kIdFormat, at < 0 ? 0 : at);
    SetFocus(kIdName);
    SetText(kIdName, name ? name : "");
    HandleEditTextChange(kIdName, kIdName);
}

bool LCloudExplorerUpload::LayoutControls(int width, int height) {
    const int m = Px(fCharWidthPixels), bh = Px(1.6 * fCharHeightPixels), bw = Px(12 * fCharWidthPixels);
    const int rh = Px(1.23 * fCharHeightPixels), gap = Px(1.25 * fCharWidthPixels), lw = Px(16 * fCharWidthPixels);
    const int v = Px(0.5 * fCharHeightPixels);
    const int buttonsY = height - m - bh;
    // The rows are placed from the bottom up and the browser takes the rest. With height 500, m =
    // 8, bh = 26, rh = 20 and v = 8 the buttons start at 466, the format row at 430 and the name
    // row at 402, leaving the browser 386 pixels.
    const int formatY = buttonsY - v - rh - v;
    const int nameY = formatY - v - rh;
    LayoutBrowser(m, m, width - 2 * m, nameY - v - m);
    const int fieldX = gap + lw + gap, fieldW = std::max(width - fieldX - gap, 1);
    MoveControlPixels(kIdNameLabel, gap, nameY, lw, rh);
    MoveControlPixels(kIdName, fieldX, nameY, fieldW, rh);
    MoveControlPixels(kIdFormatLabel, gap, formatY, lw, rh);
    MoveControlPixels(kIdFormat, fieldX, formatY, fieldW, rh);
    MoveControlPixels(kCmdOk, width - m - bw, buttonsY, bw, bh);
    MoveControlPixels(kCmdCancel, width - 2 * m - 2 * bw, buttonsY, bw, bh);
    return true;
}

// Takes the typed name, passes it through PreprocessName and writes the result back into the
// field, so the user sees the name that will be used. Returns false with out empty when the field
// is empty or the name too long, and also when nothing is left after preprocessing.
bool LCloudExplorerUpload::ParseFileName(LFilePath& out) {
    out[0] = 0;
    LStringLongTemplate<char> typed;  // whole: a typed name is refused when too long, never cut
    GetText(kIdName, typed);
    const char* text = typed.c_str();
    if (!text[0] || std::strlen(text) >= kLFilePathSize) return false;
    LFile::PreprocessName(text, out);
    SetText(kIdName, out);
    return out[0] != 0;
}

// Case does not matter: ".WAV" matches a format ".wav". Without formats nothing is valid.
bool LCloudExplorerUpload::FormatIsValid(const char* extension) const {
    for (const char* const* f = formats; f && *f; ++f)
        if (strcasecmp(*f, extension) == 0) return true;
    return false;
}

// Checks in turn the typed length, the name, its extension and the full path. The first failure
// shows an alert, returns the focus to the name field and answers false; output and the remembered
// format change only after all checks have passed.
bool LCloudExplorerUpload::CmOk() {
    auto refuse = [this](const char* headline, const char* text) {
        if (onAlert) {
            onAlert(headline, text);
        } else {
            LAlert alert(GetHandle(), text, headline);
            alert.style = LAlert::kCritical;
            alert.Run();
        }
        SetFocus(kIdName);
        return false;
    };
    const char* tooLong = "The file's path is too long.";
    const char* shorter = "Please enter a shorter name or choose a folder nearer the top.";
    LStringLongTemplate<char> typed;
    GetText(kIdName, typed);
    // Tested here as well because ParseFileName answers a plain false for both empty and too long
    // names, and the user should be told which it was.
    if (std::strlen(typed.c_str()) >= kLFilePathSize) return refuse(tooLong, shorter);
    LFilePath file;
    char format[260] = "";
    PDLGetText(kIdFormat, format);
    bool named = ParseFileName(file);
    if (named) {
        LFilePath extension = "";
        LFile::_GetFileExtensionFromPath(extension, file);
        // The name with the format's extension, refused when it is longer than a name may be.
        if (!extension[0] || !FormatIsValid(extension)) {
            // An extension outside the formats is kept as part of the name: with ".wav" chosen,
            // "take.txt" becomes "take.txt.wav", while "take.WAV" stays as it is.
            const std::string longer = std::string(file) + format;
            named = Copy259(file, longer.c_str());
        }
    }
    if (!named) return refuse("No valid file name provided.", "Please enter a valid name for the file you are saving.");
    LFilePath path;
    LFile::_MakeFilePath(path, currentFolder.c_str(), file, nullptr);
    // Turns every separator into a forward slash, including a backslash that was typed in the
    // name.
    std::replace(path, path + std::strlen(path), '\\', '/');
    // A path too long to hand back is refused where the user can shorten it, never cut.
    // The output is left as it was until the whole path is handed back.
    if (!path[0] || (output && std::strlen(path) > 259)) return refuse(tooLong, shorter);
    // output must have room for 260 bytes; the length was checked above, so this copy does not
    // fail.
    if (output) Copy259(output, path);
    // Remembered only for an accepted name; InitDialog selects this format the next time.
    LUserSettingSetString("Cloud", "FileFormat", format);
    return true;
}

void LCloudExplorerUpload::CmFileTypeChange() {
    LFilePath file;
    if (!ParseFileName(file)) return;
    LFilePath extension = "";
    LFile::_GetFileExtensionFromPath(extension, file);
    // Only an extension from the formats is taken off. Changing to ".mp3" turns "a.wav" into
    // "a.mp3" if ".wav" is a format, but "a.txt" into "a.txt.mp3" if ".txt" is not.
    if (extension[0] && FormatIsValid(extension)) file[std::strlen(file) - std::strlen(extension)] = 0;
    char format[260] = "";
    PDLGetText(kIdFormat, format);
    char longer[600];
    // A join cut at 599 bytes is still longer than 259, so Copy259 refuses it and no shortened
    // name gets through.
    std::snprintf(longer, sizeof longer, "%s%s", file, format);
    if (!Copy259(file, longer)) return;  // the name stays as typed
    SetText(kIdName, file);
}

// Puts the clicked file's name into the field, so an existing file can be chosen as the target. A
// folder or an empty selection leaves the typed name alone.
void LCloudExplorerUpload::CmFileListClick() {
    LCloudFile* e = SelectedFileGet();
    if (!e || e->folder) return;
    LFilePath base;
    LFile::_GetFileNameFromPath(base, e->path[0] ? e->path : e->name);
    SetText(kIdName, base);
}

void LCloudExplorerUpload::CmFileListDoubleClick() {
    // The name is filled in first, because the base then posts OK and CmOk reads the field.
    CmFileListClick();
    LCloudExplorer::CmFileListDoubleClick();
}

void LCloudExplorerUpload::EnableControls() {
    char text[260] = "";
    // The first byte is all that matters here, so a long name cut by this buffer still enables the
    // button.
    GetText(kIdName, text, sizeof text);
    EnableControl(kCmdOk, text[0] != 0);
}

void LCloudExplorerUpload::Command(int id, int notifyCode) {
    if (id == kCmFileSelChange) CmFileListClick();
    else if (id == kCmFormatChange) CmFileTypeChange();
    LCloudExplorer::Command(id, notifyCode);
}

// ---------------------------------------------------------------------------------------------
// The upload run

const char* LCloudServiceDisplayName(const LCloud& service) {
    // Any service type other than Google Drive is shown as Dropbox, so a further type needs its
    // own case here.
    return service.GetServiceType() == LCloudServiceGoogleDrive ? "Google Drive" : "Dropbox";
}

LCloudUploadRunHooks* gLCloudUploadRunHooks = nullptr;

// Authorizes once, then asks for a target and uploads for each local path in turn. A failed upload
// shows an alert and the run goes on, while a cancelled dialog or a stopped upload ends it. The
// result is "Upload completed" once at least one file went through, even if a later one failed,
// and otherwise empty.
std::string LCloudUploadRun(NSViewHandle parent, LCloud& service, const std::vector<std::string>& paths,
                            const LCloudUploadRunHooks& given) {
    // The global hooks step in only when the caller set neither hook; a caller with just an alert
    // keeps its own set, without a dialogReady.
    const LCloudUploadRunHooks& hooks =
        !given.dialogReady && !given.alert && gLCloudUploadRunHooks ? *gLCloudUploadRunHooks : given;
    const char* display = LCloudServiceDisplayName(service);
    auto alert = [&](const char* headline, const char* text) {
        if (hooks.alert) return hooks.alert(headline, text);
        LAlert a(parent, text, headline);
        a.style = LAlert::kCritical;
        a.Run();
    };
    char text[400];
    {
        std::snprintf(text, sizeof text, "Authorizing with %s", display);
        LProcessDialogRunInterface progress(text);
        const bool shown = progress.DirectOpen(parent);
        std::snprintf(text, sizeof text, "Connecting to %s", display);
        progress.SetStatus(text, 0);
        LCloudAuthResult status;
        LProcessResult result;
        {
            // Check and authorization each get half of the progress, so the bar does not start
            // over when the second call is needed.
            LProcessInterfaceSubProcess first(progress, 0, 0.5);
            result = service.TestAuthorizationStatus(first, status, LCloudAuthScopeAppFiles);
        }
        // The last of the two calls decides: a check that failed without refusing the token ends
        // the run as well.
        if (status.status == 2) {
            LProcessInterfaceSubProcess second(progress, 0.5, 0.5);
            result = service.AuthorizeApplication(second, LCloudAuthScopeAppFiles);
        }
        if (result == LProcessResultDone) progress.SetStatus("Connected successfully", 0);
        if (shown) progress.DirectClose(parent);
        if (result != LProcessResultDone) return {};
    }
    std::string info;
    for (const std::string& local : paths) {
        LFilePath base, extension;
        LFile::_GetFileFromPath(base, local.c_str());
        LFile::_GetFileExtensionFromPath(extension, local.c_str());
        // The local file's own extension is the single format offered, so the remote name ends
        // with it. If the file has none, the format is empty and adds nothing to the name. The
        // array must outlive the dialog, which keeps only the pointer.
        const char* formats[] = {extension, nullptr};
        char remote[260] = "";
        char caption[300];
        std::snprintf(caption, sizeof caption, "%s: Save File As", display);
        LCloudExplorerUpload dialog(service, caption, "/");
        dialog.formats = formats;
        dialog.output = remote;
        dialog.name = base;
        // The hook receives the upload dialog captured by reference, because the parameter d has
        // the base type. The call happens while dialog is still alive inside Open.
        if (hooks.dialogReady) dialog.onReady = [&](LCloudExplorer& d) { hooks.dialogReady(dialog); (void)d; };
        // An empty remote means no path was handed back. The remaining files are skipped, but the
        // message of an earlier upload is still returned.
        if (!dialog.Open(parent, "CloudExplorer") || !remote[0]) return info;
        std::snprintf(text, sizeof text, "Uploading to %s", display);
        LProcessDialogRunInterface progress(text);
        const bool shown = progress.DirectOpen(parent);
        const LProcessResult result = service.UploadFile(progress, remote, local.c_str(), nullptr, true, nullptr);
        if (shown) progress.DirectClose(parent);
        // Stopping was the user's own choice, so it ends the run without an alert.
        if (result == LProcessResultStopped) return info;
        if (result == LProcessResultDone) {
            info = "Upload completed";
        } else {
            std::snprintf(text, sizeof text, "Upload to %s did not complete successfully.", display);
            alert("Upload Failed", text);
        }
    }
    return info;
}
