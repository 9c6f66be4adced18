// The helper library's folders, volumes and application look-ups: the user's standard folders,
// questions about the volume that holds a path, file dates and locks, the Trash, recent documents,
// showing files in the file manager, installed applications, the machine and the system.
//
// On Linux: standard folders are the XDG user directories; a volume is the mount that holds a
// path in /proc/self/mountinfo, its device's removable flag and bus come from sysfs; the Trash is
// the desktop's per-user trash ($XDG_DATA_HOME/Trash); recent documents are the desktop's list
// ($XDG_DATA_HOME/recently-used.xbel); applications are bundles in the Applications folders,
// installed desktop entries or programs in PATH. Paths are 260-byte buffers unless stated.
#pragma once

#include <llib/core/lstring.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Mounts and volumes

// One line of a mountinfo table, with its "\NNN" escapes decoded.
struct LMountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
    bool readOnly = false;  // "ro" in the mount's own or its file system's options
};

// The entries of a mountinfo text in table order; malformed lines are passed over. At most 65536
// lines are taken.
std::vector<LMountEntry> LParseMountInfo(const char* text, size_t size);
// The mount that holds an absolute, resolved path: the longest mount point that is the path or one
// of its folders; among mounts on the same point the last one (mounted on top). Null when none.
const LMountEntry* LFindMountOfPath(const std::vector<LMountEntry>& mounts, const char* path);
// The mount of an existing path (links resolved) from the running system's table.
bool LGetMountOfPath(const char* path, LMountEntry& out);
// True for file system types that reach their data over a network (nfs, cifs, sshfs, ...).
bool LIsNetworkFileSystemType(const char* type);
// A block device's facts from its sysfs folder (/sys/dev/block/M:m): removable flag, and whether it
// hangs on an external bus (USB, FireWire). A device-mapper or RAID device counts as removable or
// external when one of the devices below it does. False when the folder cannot be read.
bool LBlockDeviceFacts(unsigned major, unsigned minor, bool& removable, bool& external);
// Tests point the sysfs and mountinfo look-ups at a tree of their own ("" restores the system's).
void LVolumeSetSystemRootForTesting(const char* sysfsRoot, const char* mountInfoPath);

// One fact of the volume that holds the path, by its key name: "NSURLVolumeIsLocalKey" (not over a
// network), "NSURLVolumeIsRemovableKey", "NSURLVolumeIsInternalKey" (not on an external bus),
// "NSURLVolumeIsReadOnlyKey". A file system with no device behind it (in memory, virtual) is local,
// internal and not removable; a network volume tells neither removable nor internal. True when the
// value was read (then 0 or 1 in `value`).
bool LGetNSURLResourceValue(const char* path, const char* key, long long* value);

// ---------------------------------------------------------------------------------------------------
// Recent documents

// The result of LFileMacExtra::GetUserRecentFiles and its extension filters (not owned).
class LFileGetUserRecentFilesData {
public:
    explicit LFileGetUserRecentFilesData(const char* const* filters = nullptr) : filters_(filters) {}
    void SetExtFilters(const char* const* filters) { filters_ = filters; }
    const char* const* GetExtFilters() const { return filters_; }

    LStringListTemplate<char> result;

private:
    const char* const* filters_;
};

// The absolute path of a "file:" address ("file:///a%20b" or "file://localhost/..."): every "%XX"
// decoded; false, `out` empty, for another scheme or host, a cut or invalid escape, an escaped
// zero byte, or a path longer than 259 bytes.
bool LFileURIToPath(const char* uri, char* out);
// The paths of the file addresses of a recent-documents list (XBEL "bookmark" elements with an
// "href"), in the list's order. The text is parsed by the library's bounded XML reader.
std::vector<std::string> LParseRecentFilesList(const char* text);

// ---------------------------------------------------------------------------------------------------
// Desktop entries

struct LDesktopEntry {
    std::string type;
    std::string name;
    std::string exec;
    std::vector<std::string> categories;
    bool hidden = false;  // Hidden=true or NoDisplay=true
};
// The "[Desktop Entry]" group of a desktop file's text (at most 1 MiB is looked at). False when the
// text has no such group.
bool LParseDesktopEntry(const char* text, size_t size, LDesktopEntry& out);
// The arguments of an Exec value: blanks separate them, double quotes group and a backslash inside
// quotes escapes the next character; field codes ("%f", "%U", ...) are left out and "%%" gives "%".
// False for an unclosed quote, a bad field code or an empty result.
bool LDesktopExecArguments(const std::string& exec, std::vector<std::string>& out);
// The application folders in the order they are searched: $XDG_DATA_HOME/applications, then the
// "applications" folder of each $XDG_DATA_DIRS entry.
std::vector<std::string> LDesktopApplicationFolders();

// ---------------------------------------------------------------------------------------------------
// Folders, volumes, files

struct LFileMacExtra {
    // The user database's home folder joined with "Downloads", "Movies", "Music", "Pictures"
    // (not created).
    static void GetUserDownloadFolderNonSandboxed(char* out);
    static void GetUserVideoFolderNonSandboxed(char* out);
    static void GetUserMusicFolderNonSandboxed(char* out);
    static void GetUserPicturesFolderNonSandboxed(char* out);
    // The XDG videos, pictures and desktop folders; when the user's directories name none, the
    // home folder's "Videos", "Pictures", "Desktop", created when missing.
    static void GetUserVideoFolder(char* out);
    static void GetUserPicturesFolder(char* out);
    static void GetUserDesktopFolder(char* out);
    // The user's per-user data folder ($XDG_DATA_HOME), where programs keep what a library folder
    // holds elsewhere.
    static void GetUserLibraryFolder(char* out);
    // The program's resources folder and its running executable.
    static void GetProgramFolderApp(char* out);
    static void GetProgramExecutablePath(char* out);
    // Where the desktop mounts removable drives for this user (/run/media/<user> or
    // /media/<user> when present, else "/media"), and where it mounts network shares
    // ($XDG_RUNTIME_DIR/gvfs).
    static void GetMountedDrivesFolder(char* out);
    static void GetNetworkSharesFolder(char* out);

    // The volume is not local; false also when that cannot be told.
    static bool IsNetworkPath(const char* path);
    static bool IsOnLocalDrive(const char* path) { return !IsNetworkPath(path); }
    // The volume is removable, or else not internal.
    static bool IsOnRemovableMedia(const char* path);
    // The volume is not internal.
    static bool IsOnExternalDrive(const char* path);
    // The devices behind the mounted file systems that are written to: distinct sources below
    // /dev that are not network file systems and not mounted read-only. 0 when the table cannot be
    // read.
    static int GetNumberOfWritableDrives();

    // The time the file came into its folder: its birth time, or its modification time where the
    // file system keeps no birth time. True when the file could be looked at.
    static bool GetFileAddedTime(long& time, const char* path);
    static long GetFileAddedTime(const char* path);
    // True when the file carries the immutable attribute (chattr +i).
    static bool TestFileLocked(const char* path);
    // True when the user's Trash holds nothing but ".DS_Store" (any case), or cannot be opened.
    static bool IsRecycleBinEmpty();
    // The existing files (not folders) of the user's recent-documents list, in the list's order;
    // with extension filters, only files whose extension is in them (ignoring case).
    static void GetUserRecentFiles(LFileGetUserRecentFilesData& data);
    // A file reference here is the path itself.
    static bool GetOSRefForPath(const char* path, char* ref);
    // Copies the reference; true when it is empty, needs no bookmark, already has access started,
    // or access to it can be started (the path exists and is this user's). Otherwise `path` is
    // empty and the result false.
    static bool GetPathFromOSRef(const char* ref, char* path);
};

// ---------------------------------------------------------------------------------------------------
// File manager and applications

// Shows the named items of the folder that exist as files, selected, in the file manager; when none
// exists, the folder itself. Names holding a "/" are passed over. True when items were shown, false
// when the folder was shown instead.
bool LOpenFolderAndSelectItems(const char* folder, const char** names, unsigned long count);
// Starts the installed address book: the first desktop entry (folders in search order, names in
// byte order) of an application in the "ContactManagement" category, run from its Exec value. False
// when none is installed or it cannot be started.
bool LOpenAddressBook();
// True when the program's resources folder is known and is a folder.
bool LIsApplicationBundled();
// True when the application is a bundle in an Applications folder, an installed desktop entry
// ("<name>" or "<name>.desktop" in the application folders) or a program in PATH.
bool LIsApplicationInstalled(const char* name);
// The executable inside the application's bundle; empty unless it was found as a ".app" bundle.
void LGetApplicationPath(const char* name, char* out);
// The resources folder joined with "resources".
void LGetInstalledApplicationLXAResourcesFolder(char* out);

// Processes on this system carry no creator signature: the search finds none, clears `psn` and
// returns false.
struct ProcessSerialNumber {
    unsigned long highLongOfPSN = 0;
    unsigned long lowLongOfPSN = 0;
};
bool LGetPSNFromSignature(unsigned int signature, unsigned int type, ProcessSerialNumber* psn);

// ---------------------------------------------------------------------------------------------------
// Machine and system

// "Linux".
void LGetOSFamily(char* out);
// True when the machine's processor runs 64-bit programs (uname's machine name).
bool LIsOS64Bit();
// The machine's model from the firmware tables (DMI product name, else the device tree's model),
// 260 bytes: 0 on success, -1 with `out` empty.
int LMachineGetDeviceModel(char* out);
// The machine's maker from the firmware tables (DMI system vendor); empty when unknown.
void LMachineGetDeviceManufacturer(char* out);
