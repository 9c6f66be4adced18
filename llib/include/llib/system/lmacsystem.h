// Small system services: the system's version, the program's bundle and folders, opening addresses
// and showing files on the desktop, the machine's processor and display controllers, and the user's
// rights.
//
// The bundle is the program's resources folder (LGetBundleFolder); the system's version is the
// os-release VERSION_ID; addresses open with the desktop's default application and files show in
// the file manager.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

// --- system version
// The system's version, read once and cached (later calls return the cache).
void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch);
void LGetOSVersion(unsigned char& major, unsigned char& minor);
// True when the major version is above 15.
bool IsOSLaterThanSupported();
// "15.1".
char const* LGetOSLatestSupported();

// --- folders (whole in an LFilePath; a path too long for it is refused: empty and false, never cut)
// The home folder; false when it is unknown or too long.
bool LGetUserFolder(LFilePath& path);
// The folder holding installed programs' desktop entries: $XDG_DATA_DIRS' first "applications"
// folder (one too long to hand back is passed over), else "/usr/share/applications".
bool LGetApplicationsFolder(LFilePath& path);
// The bundle of that file name in the user's applications folder when it is a bundle (it holds
// "Contents/Info.plist"), else in the system's; false when neither exists.
bool LGetInstalledApplicationExePath(LFilePath& path, char const* name);
// Removes the quarantine mark ("user.com.apple.quarantine" attribute) from the file; true when it
// is gone.
bool LRemoveFileAttributeQuarantine(char const* path);

// The bundle's paths, each a folder path or the running program's path.
class LCFURL {
public:
    LStringLongTemplate<char> path;  // empty when unknown

    bool IsEmpty() const { return path.c_str()[0] == 0; }
    // The bundle folder (the resources folder's parent holds the program only in the build tree;
    // the bundle is the resources folder itself).
    static char const* GetAppBundle();
    void CreateFromApplicationBundle();
    void CreateFromApplicationBundleExeFile();
    void CreateFromApplicationBundleResourcesFolder();
    void CreateFromApplicationBundlePluginFolder();
};

// The resources folder's path; false (empty) when it is unknown or too long for an LFilePath.
bool LGetInstalledApplicationResourcesFolder(LFilePath& path);
bool LGetBundleResourcesFolder(LFilePath& path);
// True when the path's extension is exactly ".app".
bool LIsDotAppFile(char const* path);
// The first entry of bundle + "/Contents/MacOS" as a full path; false (empty) when there is none
// or its path is too long for an LFilePath.
bool LExpandDotAppToPointToExecutable(LFilePath& out, char const* bundle);

// A bundle folder: "Contents/Info.plist" inside it.
class LCFBundle {
public:
    LStringLongTemplate<char> folder;

    bool CreateFromFullPath(char const* path);
    // The numbers of "CFBundleVersion" ("V" and text up to the first blank skipped): major before
    // the first ".", minor after it (0 when none). False when the version is missing or empty.
    bool GetVersionNumber(int& major, int& minor) const;
};

// --- desktop
// Shows the item in the file manager; for a folder, its first file (not a folder or link) is
// selected when it has one.
void LRevealInFinder(char const* path);
void LOpenFolder(char const* path);
void LOpenFolderSelected(char const* path);
// Opens an address or a file with its default application: "file://..." and texts beginning with
// "/" are files; a text without "://" gets "https://" in front, while an address that names its
// scheme ("http://...") is opened as given.
void LOpenWebPage(char const* text);
// The text as an address: unchanged when it is a valid address, else percent-escaped as UTF-8
// (leaving "!*'\"();:@&=+$,/?%#[]" and unreserved characters). Empty for null.
LStringLongTemplate<char> LCreateNSURL(char const* text);
// A menu title: accelerator marks removed, then cut at the first tab (260-byte buffer).
void LPrepareForMenuItem(char* out, char const* label);

// --- permissions, machine and user
// Global key grabs need no permission on this system: always true.
bool LTurnOnAssistiveDevices(void* view);
bool IsAccessibilityAllowed(void* view);
// The processor's name (at most 259 bytes); empty when unknown.
void LMachineGetCPUDescription(char* out);
// The list is cleared, then one name per display controller (at most 259 bytes each).
void LMachineGetGPUDescriptions(LStringListTemplate<char>& list);
// True when the real user id is 0 or USER is "root".
bool LIsUserRoot();
// True for root, or when one of the process's groups is an administrators' group ("admin",
// "sudo" or "wheel").
bool LIsUserAdministrator();
