/*
 * Answers the program's questions about its system on Linux: version, folders, bundle, hardware
 * and user rights, and opens files and web addresses. Most of the work is a thin layer over
 * platform::services and the C library, with macOS notions such as bundles mapped onto plain
 * folders. Paths are handed back whole or refused, while display names may be cut. The system
 * version and the bundle folder are worked out once and kept; other answers are found afresh on
 * each call. A web address passes through LCreateNSURL for escaping before the platform opens it.
 */
#include <llib/system/lmacsystem.h>

#include <llib/core/lfiletake.h>
#include <llib/data/lplist.h>

#include <platform/services.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Texts shown to people (processor and display controller names) go into 260-byte buffers and may be
// cut there; paths never are.
constexpr size_t kCallerTextSize = 260;

void CopyCut(char* out, const std::string& text, size_t size = kCallerTextSize)
{
    // With a size of 0, size - 1 would wrap round to the largest size_t and lift the limit. The
    // size includes the terminator, so 260 leaves 259 bytes of text.
    if (size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Hands a path back whole in the caller's LFilePath, or refuses it (empty, false) when it is too long.
bool Take(LFilePath& out, const std::string& text) { return LFileTakePath(out, text.c_str(), text.size()); }

// A folder the core writes "cut to size - 1 bytes": read with one byte to spare, so a folder too
// long for an LFilePath shows as one and is refused instead of being handed back cut.
template <typename Get>
bool TakeWhole(LFilePath& out, Get get)
{
    // With a limit of N, an LFilePath holds N - 1 characters, but this buffer has room for N, so a
    // text of length N shows that the folder did not fit. The zero fill makes a getter that writes
    // nothing read as an empty path.
    std::string spare(kLFilePathSize + 1, '\0');
    get(spare.data(), static_cast<unsigned long>(spare.size()));
    return LFileTakePath(out, spare.c_str());
}

// Uses stat, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would give 44, and negative values
// become 0.
unsigned char Byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

std::string BundleFolder()
{
    // The result can be ignored because a refused path is left empty, and an empty string is then
    // what callers see.
    LFilePath path;
    TakeWhole(path, LGetBundleFolder);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// System version

void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch)
{
    // Read once, whichever thread asks first; the others wait for that answer.
    struct Version {
        int major = 0, minor = 0, patch = 0;
    };
    static const Version version = [] {
        Version v;
        // The kernel version is asked only when the system version cannot be read. Both write into
        // the same v, so it is reset if both fail, giving 0.0.0 and no leftovers.
        if (!platform::services::ReadOSVersion(v.major, v.minor, v.patch) &&
            !platform::services::KernelVersion(v.major, v.minor, v.patch))
            v = Version{};
        return v;
    }();
    major = Byte(version.major);
    minor = Byte(version.minor);
    patch = Byte(version.patch);
}

void LGetOSVersion(unsigned char& major, unsigned char& minor)
{
    unsigned char patch;
    LGetOSVersion(major, minor, patch);
}

bool IsOSLaterThanSupported()
{
    unsigned char major, minor;
    LGetOSVersion(major, minor);
    return major > 15;
}

char const* LGetOSLatestSupported() { return "15.1"; }

// ---------------------------------------------------------------------------------------------------
// Folders and the bundle

bool LGetUserFolder(LFilePath& path) { return TakeWhole(path, LGetUserHomeFolder); }

// Walks the data folders in their listed order and takes the first that has an "applications"
// folder, so earlier entries win.
bool LGetApplicationsFolder(LFilePath& path)
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset, and the standard XDG pair is used instead.
    std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    for (;;) {
        size_t colon = list.find(':', start);
        // Cuts out one piece of the list: for "/a:/b" the first round gives "/a", and the second,
        // from start 3 with no colon left, gives "/b". Empty and relative pieces are skipped
        // below.
        std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // A folder whose path is too long to hand back is passed over, as one that is missing.
        if (!folder.empty() && folder[0] == '/' && IsFolder(folder + "/applications") &&
            Take(path, folder + "/applications"))
            return true;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // This last resort is returned without a look at the disk, so a caller that needs the folder
    // to exist must check.
    return Take(path, "/usr/share/applications");
}

// The user's own folder is tried first and must hold a bundle with an Info.plist; in the shared
// folder, any folder of that name is enough.
bool LGetInstalledApplicationExePath(LFilePath& path, char const* name)
{
    path[0] = 0;
    // A slash is refused so that the name stays a single component below the folder searched.
    if (!name || !name[0] || std::strchr(name, '/'))
        return false;
    char folder[kLFilePathSize];
    LFile::GetUserApplicationsFolder(folder);
    std::string user = std::string(folder) + "/" + name;
    struct stat st;
    if (IsFolder(user) && ::stat((user + "/Contents/Info.plist").c_str(), &st) == 0 && Take(path, user))
        return true;
    if (!LGetApplicationsFolder(folder))
        return false;
    std::string local = std::string(folder) + "/" + name;
    // Take fills path before the folder is checked, so path counts only when the result is true.
    return Take(path, local) && IsFolder(local);
}

bool LRemoveFileAttributeQuarantine(char const* path)
{
    if (!path)
        return false;
    // ENODATA means the mark was not there, which is the state wanted, so it counts as success.
    // Other errors, such as a missing file, give false.
    return ::removexattr(path, "user.com.apple.quarantine") == 0 || errno == ENODATA;
}

char const* LCFURL::GetAppBundle()
{
    // Worked out on the first call and kept, so the returned pointer stays valid for later callers
    // and must not be freed.
    static std::string bundle = BundleFolder();
    return bundle.c_str();
}

void LCFURL::CreateFromApplicationBundle() { path = GetAppBundle(); }

void LCFURL::CreateFromApplicationBundleExeFile() { path = platform::services::ExecutablePath().c_str(); }

// Resources lie directly in the bundle folder here, so this gives the same path as
// CreateFromApplicationBundle.
void LCFURL::CreateFromApplicationBundleResourcesFolder() { path = GetAppBundle(); }

void LCFURL::CreateFromApplicationBundlePluginFolder()
{
    std::string bundle = GetAppBundle();
    // An empty bundle path stays empty instead of turning into "/PlugIns" at the root.
    path = bundle.empty() ? "" : (bundle + "/PlugIns").c_str();
}

bool LGetInstalledApplicationResourcesFolder(LFilePath& path) { return TakeWhole(path, LGetBundleFolder); }

bool LGetBundleResourcesFolder(LFilePath& path) { return TakeWhole(path, LGetBundleFolder); }

// Judges the text of the last component without touching the disk: "/x/Foo.app" is true, while
// "/x/Foo.app/tool" and "/x/Foo.app/" are false.
bool LIsDotAppFile(char const* path)
{
    if (!path)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && std::strcmp(dot, ".app") == 0;
}

bool LExpandDotAppToPointToExecutable(LFilePath& out, char const* bundle)
{
    out[0] = 0;
    if (!bundle)
        return false;
    // The first entry the iterator reports in Contents/MacOS is taken as the executable.
    std::string folder = std::string(bundle) + "/Contents/MacOS";
    LFile::FolderIterator it;
    return it.Open(folder.c_str(), "*") && Take(out, folder + "/" + it.GetFileName());
}

bool LCFBundle::CreateFromFullPath(char const* path)
{
    // Cleared first, so a failed call does not leave an earlier bundle behind; GetVersionNumber
    // then fails on the empty folder.
    folder = "";
    if (!path || !IsFolder(path))
        return false;
    folder = path;
    return true;
}

bool LCFBundle::GetVersionNumber(int& major, int& minor) const
{
    major = minor = 0;
    if (!folder.c_str()[0])
        return false;
    LCFDictionary info;
    std::string plist = std::string(folder.c_str()) + "/Contents/Info.plist";
    if (!info.CreateFromFullPath(plist.c_str()) || !info.dictionary)
        return false;
    const LPlistValue* v = info.dictionary->Get("CFBundleVersion");
    if (!v || v->kind != LPLIST_STRING || !v->string.c_str()[0])
        return false;
    const char* text = v->string.c_str();
    // Text that starts with "V" is read from its first blank on: "V2 6.12" gives 6 and 12, since
    // atoi skips the blank. Without a blank nothing is left to read, and both numbers are 0.
    if (text[0] == 'V') {
        const char* blank = std::strchr(text, ' ');
        text = blank ? blank : text + std::strlen(text);
    }
    major = std::atoi(text);
    const char* dot = std::strchr(text, '.');
    // atoi stops at the next dot, so "7.10.3" gives minor 10, and "7" alone gives minor 0.
    minor = dot ? std::atoi(dot + 1) : 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Desktop

void LRevealInFinder(char const* path)
{
    if (!path || !path[0])
        return;
    if (IsFolder(path)) {
        // Select the first plain file inside, so the window opens on the folder's content.
        LFile::FolderIterator it;
        if (it.Open(path, "*")) {
            do {
                char entry[kLFilePathSize];
                it.GetFilePath(entry);
                struct stat st;
                // lstat keeps links from being followed, so they are passed over like subfolders.
                // If revealing one entry fails, the next is tried.
                if (::lstat(entry, &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) &&
                    platform::services::RevealItem(entry))
                    return;
            } while (it.Next());
        }
    }
    // Reached for a plain file, and for a folder in which no entry could be revealed.
    platform::services::RevealItem(path);
}

void LOpenFolder(char const* path) { LRevealInFinder(path); }

void LOpenFolderSelected(char const* path) { LRevealInFinder(path); }

namespace {

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// strchr also matches the terminating zero, so a zero byte would count as kept; both callers stop
// at the end of the text before asking.
bool IsKeptInAddress(unsigned char c) { return IsUnreserved(c) || std::strchr("!*'\"();:@&=+$,/?%#[]", c); }

// A valid address: a scheme ("letter *(letter / digit / + - .)" then ":"), then only characters an
// address may hold, every "%" followed by two hex digits.
bool IsValidAddress(const char* text)
{
    // Empty text fails here. The cast matters because the character tests are undefined for
    // negative char values.
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    size_t i = 1;
    while (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.')
        ++i;
    if (text[i] != ':')
        return false;
    for (; text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // The order keeps the read inside the text: if the first digit is missing because the
            // text ends, the second is never looked at.
            if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            continue;
        }
        if (c == '"' || !IsKeptInAddress(c))
            return false;
    }
    return true;
}

}  // namespace

// A valid address comes back unchanged. Otherwise each byte that is not kept becomes "%" and two
// hex digits, so a space (0x20) turns into "%20". "%" itself is kept, so escapes already present
// are not doubled. Null gives an empty result.
LStringLongTemplate<char> LCreateNSURL(char const* text)
{
    LStringLongTemplate<char> url;
    if (!text)
        return url;
    if (IsValidAddress(text)) {
        url = text;
        return url;
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (IsKeptInAddress(*p)) {
            url.Append(static_cast<char>(*p));
        } else {
            url.Append('%');
            url.Append(kHex[*p >> 4]);
            url.Append(kHex[*p & 15]);
        }
    }
    return url;
}

void LOpenWebPage(char const* text)
{
    if (!text)
        return;
    std::string uri;
    if (const char* file = std::strstr(text, "file://")) {
        (void)file;
        uri = platform::services::FileUri(std::string(text).substr(std::min<size_t>(7, std::strlen(text))));
    } else if (text[0] == '/') {
        uri = platform::services::FileUri(text);
    } else {
        std::string address = text;
        if (!std::strstr(text, "://"))
            address = "https://" + address;  // a bare address is reached securely by default
        // The limit applies before escaping, which can make the final address longer, as one byte
        // may become three.
        if (address.size() > 8193)
            address.resize(8193);
        uri = LCreateNSURL(address.c_str()).c_str();
    }
    if (!uri.empty())
        platform::services::OpenUri(uri);
}

void LPrepareForMenuItem(char* out, char const* label)
{
    // The size passed here means that out must have room for 260 bytes. A null label is treated as
    // empty.
    LStringRemoveAmpersand(out, label ? label : "", 260);
    // Drops the shortcut part that follows a tab, so "Open", a tab and "Ctrl+O" leave "Open".
    if (char* tab = std::strchr(out, '\t'))
        *tab = 0;
}

// ---------------------------------------------------------------------------------------------------
// Permissions, machine and user

bool LTurnOnAssistiveDevices(void*) { return true; }

bool IsAccessibilityAllowed(void*) { return true; }

// The caller's buffer must hold 260 bytes, because CopyCut is given no other size.
void LMachineGetCPUDescription(char* out) { CopyCut(out, platform::services::CpuDescription()); }

void LMachineGetGPUDescriptions(LStringListTemplate<char>& list)
{
    list.Clear();
    for (const auto& name : platform::services::GpuDescriptions()) {
        char cut[kLFilePathSize];
        CopyCut(cut, name);
        list.Add(cut);
    }
}

bool LIsUserRoot()
{
    // Asks for the real user id, not the effective one; the USER variable is consulted only when
    // that id is not 0.
    if (::getuid() == 0)
        return true;
    const char* user = std::getenv("USER");
    return user && std::strcmp(user, "root") == 0;
}

bool LIsUserAdministrator()
{
    if (LIsUserRoot())
        return true;
    long most = ::sysconf(_SC_NGROUPS_MAX);
    if (most <= 0)
        return false;
    // Room for the largest number of groups allowed, plus one because the list may also include
    // the effective group, so getgroups does not fail for lack of space.
    std::vector<gid_t> groups(static_cast<size_t>(most) + 1);
    int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // getgroups gives -1 on failure; the loop then does not run and the answer is false.
    for (int i = 0; i < n; ++i) {
        const group* g = ::getgrgid(groups[static_cast<size_t>(i)]);
        // An id without a group entry gives null and is skipped. The name is compared at once
        // because the next getgrgid call may overwrite the record.
        if (g && g->gr_name &&
            (!std::strcmp(g->gr_name, "admin") || !std::strcmp(g->gr_name, "sudo") || !std::strcmp(g->gr_name, "wheel")))
            return true;
    }
    return false;
}
