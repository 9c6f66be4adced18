/*
 * Answers questions about the machine from files under /etc, /proc and the PCI device tree, and
 * hands addresses to the desktop to open or show. The parsers take text or paths as arguments, and
 * thin wrappers feed them the real system files. Lookups report failure by false or an empty
 * result rather than by an error text. The desktop calls first offer the request to a hook shared
 * by the process and guarded by a mutex; without a hook they go to GLib, and revealing items falls
 * back from a D-Bus request to opening folders.
 */
#include <platform/services.h>

#include <gio/gio.h>

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform::services {

namespace {

// A file that cannot be opened and an empty one both give an empty string. Reading in blocks until
// the stream ends needs no file size, which /proc files report as 0.
std::string ReadSmallFile(const std::string& path, std::size_t limit = 1 << 20)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::string text;
    char buf[4096];
    while (in && text.size() < limit) {
        in.read(buf, sizeof buf);
        // The last block is usually short: read() then sets the fail state, but gcount() still
        // tells how many bytes arrived, so they are appended before the loop tests the stream.
        text.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    // The loop checks the limit between blocks only, so the text can overshoot by part of a block:
    // a limit of 64 may first gather 4096 bytes.
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

std::string Trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The leading decimal number of a part as atoi reads it (blanks and a sign allowed), kept in int.
int PartNumber(const std::string& part)
{
    std::string cut = part.substr(0, 259);
    errno = 0;
    long v = std::strtol(cut.c_str(), nullptr, 10);
    // strtol stops at the first character that is no digit and gives 0 when there is none, so "04"
    // is 4 and "3-rc1" is 3. A number too large for long comes back as LONG_MAX and also ends up
    // as INT_MAX here.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < 0)
        return 0;
    return static_cast<int>(v);
}

// Missing parts count as 0 and parts after the third are ignored: "22.04" gives 22, 4, 0. The
// outputs are left alone when the result is false.
bool SplitVersion(const std::string& text, int& major, int& minor, int& patch)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // The loop pushes at least one part, even for empty text, so parts[0] exists. Asking for a
    // digit here refuses words such as "rolling", which PartNumber would turn into 0.
    if (parts[0].empty() || !std::isdigit(static_cast<unsigned char>(parts[0][0])))
        return false;
    major = PartNumber(parts[0]);
    minor = parts.size() > 1 ? PartNumber(parts[1]) : 0;
    patch = parts.size() > 2 ? PartNumber(parts[2]) : 0;
    return true;
}

// Guards gHook and is held while the hook runs, so a hook must not call OpenUri, RevealItems or
// SetDesktopHookForTesting itself: the mutex is not recursive.
std::mutex gHookLock;
DesktopHook gHook;

// The return value says whether a hook is set, and `result` carries the hook's own answer. Callers
// need both, since a hook that answers false must still keep the real desktop call from running.
bool CallHook(const char* kind, const std::string& target, bool& result)
{
    std::lock_guard<std::mutex> lock(gHookLock);
    if (!gHook)
        return false;
    result = gHook(kind, target);
    return true;
}

}  // namespace

bool ParseOSReleaseVersion(const std::string& text, int& major, int& minor, int& patch)
{
    std::istringstream in(text);
    std::string line;
    std::string value;
    bool found = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        // 11 is the length of "VERSION_ID=". Anchoring at the start of the line keeps keys that
        // merely contain this text from matching.
        if (line.compare(0, 11, "VERSION_ID=") != 0)
            continue;
        value = line.substr(11);
        found = true;  // the last assignment wins, as for a shell reading the file
    }
    if (!found)
        return false;
    // Values may be quoted with double or single quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return SplitVersion(value, major, minor, patch);
}

bool ReadOSVersion(int& major, int& minor, int& patch)
{
    // The second path is tried when the first is missing or empty, and also when it holds no
    // numeric VERSION_ID, as on a distribution without numbered releases.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text = ReadSmallFile(path, 64 * 1024);
        if (!text.empty() && ParseOSReleaseVersion(text, major, minor, patch))
            return true;
    }
    return false;
}

bool KernelVersion(int& major, int& minor, int& patch)
{
    struct utsname u;
    if (::uname(&u) != 0)
        return false;
    std::string release = u.release;
    // "6.1.0-13-amd64": the numbers stop at the first character that is neither digit nor dot.
    std::size_t end = release.find_first_not_of("0123456789.");
    // The example above is cut to "6.1.0" and gives 6, 1, 0. When no such character exists, `end`
    // is npos and the whole release is used.
    return SplitVersion(release.substr(0, end), major, minor, patch);
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string ParseCpuInfo(const std::string& text)
{
    static const char* const kKeys[] = {"model name", "Hardware", "Processor", "cpu model"};
    // The order of the keys outranks the order of the lines: the whole text is searched for one
    // key before the next is tried. The comparison is exact, so the "processor : 0" lines that
    // number the cores do not match "Processor".
    for (const char* key : kKeys) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            if (Trim(line.substr(0, colon)) != key)
                continue;
            std::string value = Trim(line.substr(colon + 1));
            if (!value.empty())
                return value;
        }
    }
    return std::string();
}

std::string CpuDescription() { return ParseCpuInfo(ReadSmallFile("/proc/cpuinfo")); }

namespace {

unsigned long ReadHexFile(const std::string& path, bool& ok)
{
    std::string text = Trim(ReadSmallFile(path, 64));
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // The whole trimmed text must be one number: "0x030000" passes, with its prefix accepted by
    // base 16, while trailing characters or an empty file fail. errno is cleared beforehand
    // because strtoul sets it on overflow but does not reset it.
    ok = !text.empty() && errno == 0 && end && *end == 0;
    return v;
}

// The names of a vendor and one of its devices in a pci.ids file: vendor lines start with four hex
// digits, device lines with a tab and four hex digits, each followed by two blanks and the name.
bool LookUpPciIds(const std::string& path, unsigned vendor, unsigned device, std::string& vendorName,
                  std::string& deviceName)
{
    std::ifstream in(path);
    if (!in)
        return false;
    char vhex[5], dhex[5];
    std::snprintf(vhex, sizeof vhex, "%04x", vendor & 0xFFFF);
    std::snprintf(dhex, sizeof dhex, "%04x", device & 0xFFFF);
    std::string line;
    bool inVendor = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] != '\t') {
            // A second unindented line after the match starts the next vendor, so the device is
            // not listed and reading on could find the same number under another vendor.
            if (inVendor)
                break;
            if (line.size() > 6 && line.compare(0, 4, vhex) == 0 && line[4] == ' ') {
                inVendor = true;
                vendorName = Trim(line.substr(4));
            } else if (line.compare(0, 2, "C ") == 0) {
                break;  // the device classes follow the vendors
            }
            continue;
        }
        // Lines with two tabs describe subsystems of a device, and the test of line[1] skips them.
        // The size test leaves room for the tab, four digits, two blanks and at least one
        // character of the name.
        if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, dhex) == 0 && line[5] == ' ') {
            deviceName = Trim(line.substr(5));
            return true;
        }
    }
    return inVendor;
}

}  // namespace

std::vector<std::string> GpuDescriptions(const std::string& pciDevices, const std::string& pciIds)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(pciDevices.c_str());
    if (!dir)
        return {};
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting by entry name keeps the list the same from call to
    // call.
    std::sort(names.begin(), names.end());

    std::string ids = pciIds;
    if (ids.empty()) {
        for (const char* p : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"}) {
            if (::access(p, R_OK) == 0) {
                ids = p;
                break;
            }
        }
    }

    std::vector<std::string> out;
    for (const auto& n : names) {
        std::string base = pciDevices + "/" + n;
        bool ok = false;
        unsigned long cls = ReadHexFile(base + "/class", ok);
        // The base class sits in the top byte of the 24-bit class: 0x030200 >> 16 is 0x03 and is
        // kept, 0x020000 gives 0x02 and is skipped.
        if (!ok || ((cls >> 16) & 0xFF) != 0x03)
            continue;
        bool okV = false, okD = false;
        unsigned long vendor = ReadHexFile(base + "/vendor", okV);
        unsigned long device = ReadHexFile(base + "/device", okD);
        if (!okV || !okD)
            continue;
        std::string vendorName, deviceName, text;
        if (!ids.empty() && LookUpPciIds(ids, static_cast<unsigned>(vendor), static_cast<unsigned>(device),
                                         vendorName, deviceName) && !deviceName.empty()) {
            text = vendorName + " " + deviceName;
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "PCI display controller %04lx:%04lx", vendor & 0xFFFF, device & 0xFFFF);
            text = buf;
        }
        out.push_back(text);
    }
    return out;
}

std::string FileUri(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 text: 0xC3
    // becomes "%C3" and a blank "%20". Slashes stay, so the path keeps its structure.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

bool OpenUri(const std::string& uri)
{
    bool hooked = false;
    if (CallHook("open", uri, hooked))
        return hooked;
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error)
        g_error_free(error);
    return ok;
}

namespace {

// One ShowItems request for all the addresses: the file manager shows them in one window.
bool ShowItemsOverDBus(const std::vector<std::string>& uris)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& uri : uris)
        g_variant_builder_add(&items, "s", uri.c_str());
    // g_variant_new takes the contents of the builder and the call takes the floating tuple, so
    // neither is freed here. A missing file manager, an error reply and a 5 second timeout all
    // give a null reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    bool ok = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    if (error)
        g_error_free(error);
    g_object_unref(bus);
    return ok;
}

// The folder that holds an absolute path's item.
std::string HoldingFolder(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool RevealItems(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return false;
    std::string lines;
    for (std::size_t i = 0; i < paths.size(); ++i)
        lines += (i ? "\n" : "") + paths[i];
    bool hooked = false;
    // The hook receives the paths joined by line breaks, before the check for absolute paths
    // below, so it also sees relative ones.
    if (CallHook("reveal", lines, hooked))
        return hooked;
    std::vector<std::string> uris;
    for (const std::string& path : paths) {
        // One path that is not absolute refuses the whole request before anything has been shown.
        if (path.empty() || path[0] != '/')
            return false;
        uris.push_back(FileUri(path));
    }
    if (ShowItemsOverDBus(uris))
        return true;
    // No file manager answers: open the folders that hold the items, each one once.
    std::vector<std::string> folders;
    bool opened = true;
    for (const std::string& path : paths) {
        std::string folder = HoldingFolder(path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            continue;
        folders.push_back(folder);
        GError* error = nullptr;
        // The launch stands left of && so that a failed folder does not stop the later ones from
        // opening; the result is true only if all of them opened.
        opened = g_app_info_launch_default_for_uri(FileUri(folder).c_str(), nullptr, &error) && opened;
        if (error)
            g_error_free(error);
    }
    return opened;
}

bool RevealItem(const std::string& path) { return RevealItems({path}); }

// Waits for a hook that is running on another thread. Passing an empty function brings the real
// desktop calls back.
void SetDesktopHookForTesting(DesktopHook hook)
{
    std::lock_guard<std::mutex> lock(gHookLock);
    gHook = std::move(hook);
}

}  // namespace platform::services
