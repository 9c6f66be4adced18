/*
 * Reads and writes settings files made of [section] headers and key=value lines, through a
 * process-wide table that keeps parsed files in memory. The path functions take the table's lock
 * and find the file's entry, which rereads the disk before it answers when the time stamp or size
 * has changed. Setting a value rewrites the whole file at once, while removing a section waits for
 * a later save. LDatFileFlush without a path saves pending changes and drops idle files. LDatFile
 * passes its path to these functions and turns numbers, times, levels and numbered lists into the
 * text they store.
 */
#include "hdatfile.h"

#include "hfiles.h"
#include "hsoundtext.h"

#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>
#include <llib/core/lparse.h>
#include <llib/core/lstring.h>

#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <string>

namespace {

// With the terminator this makes 260 bytes, the size that output buffers for values must have.
constexpr size_t kNameMax = 259;
// The test against this is strictly greater, so a file counts as idle from 600000 ms, ten minutes,
// after its last use.
constexpr uint32_t kIdleMs = 599999;
constexpr unsigned int kLoadLockMs = 2000;

// At most 259 bytes, never ending inside a character; line breaks become spaces.
std::string Clean(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > kNameMax) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to the
        // byte that starts it, and that character is dropped whole.
        size_t n = kNameMax;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        s.resize(n);
    }
    // A line break inside a name or value would split the entry into two lines when the file is
    // read again.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

bool SameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

struct Item {
    std::string key, value;
};

// One section with its entries in file order, which Save keeps. Keys are compared without regard
// to ASCII case, and the spelling stored first stays when a value is replaced.
struct Section {
    std::string name;
    std::list<Item> items;

    Item* Find(const char* key)
    {
        for (Item& i : items)
            if (SameName(i.key, key)) return &i;
        return nullptr;
    }
    void SetValue(const char* key, const char* value)
    {
        // The key is cleaned before the search so that a long key is compared in the same
        // shortened form in which it is stored.
        std::string k = Clean(key);
        // A null value removes the key, while an empty text keeps it with an empty value.
        if (!value) {
            items.remove_if([&](const Item& i) { return SameName(i.key, k.c_str()); });
            return;
        }
        if (Item* i = Find(k.c_str()))
            i->value = Clean(value);
        else
            items.push_back({k, Clean(value)});
    }
};

uint32_t WallClockMs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The value wraps after about 49.7 days, so times may only be compared by unsigned difference,
    // as LDatFileFlush does.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// Read and replaced under the table's lock.
uint32_t (*gClock)() = WallClockMs;

// One file as held in memory, with the time stamp and size of the disk copy it was last matched
// with. Its methods take no lock themselves: callers hold the table's lock.
struct NativeFile {
    std::string path;
    bool changed = false;
    uint32_t lastUse = 0;
    bool loaded = false;
    // Together with size this tells whether the disk copy has changed. Both mean something only
    // once loaded is true.
    long long mtimeNs = 0;
    uint32_t size = 0;
    std::list<Section> sections;

    Section* Find(const char* name)
    {
        for (Section& s : sections)
            if (SameName(s.name, name)) return &s;
        return nullptr;
    }

    void Touch() { lastUse = gClock(); }

    void ReloadIfChanged()
    {
        struct stat st;
        // A file that does not exist leaves the sections as they are, so a new file can be built
        // up in memory and then saved.
        if (stat(path.c_str(), &st) != 0) return;
        long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        if (loaded && mtime == mtimeNs && static_cast<uint32_t>(st.st_size) == size) return;
        LReadFile file(path.c_str(), kLoadLockMs);
        // When the file cannot be opened, the old stamp stays: this call answers from memory and
        // the next one tries again.
        if (!file.IsOpen()) return;
        Load(file);
        loaded = true;
        // The stamp was taken before reading, so a write that came in between differs from it and
        // causes another load.
        mtimeNs = mtime;
        size = static_cast<uint32_t>(st.st_size);
    }

    void Load(LReadFileRef& file)
    {
        // The longest entry that Save writes is 259 + 1 + 259 = 519 bytes, which fits with its
        // terminator.
        char line[552];
        Section* current = nullptr;
        while (file.ReadLine(line, sizeof line)) {
            if (line[0] == '[') {
                char* end = std::strchr(line + 1, ']');
                if (end) *end = 0;
                std::string name = Clean(line + 1);
                // A header that repeats a known name continues that section, and a repeated key
                // takes the last value.
                current = Find(name.c_str());
                if (!current) {
                    sections.push_back({name, {}});
                    current = &sections.back();
                }
                continue;
            }
            // The first "=" divides the line, so a value may contain more of them but a key may
            // not. Lines without one, or before the first header, are skipped.
            char* eq = std::strchr(line, '=');
            if (!current || !eq) continue;
            *eq = 0;
            current->SetValue(line, eq + 1);
        }
        // Clears the flag for the whole entry, which is why SetValue sets it again after its
        // reload.
        changed = false;
    }

    bool Save()
    {
        std::string text;
        for (const Section& s : sections) {
            text += "[" + s.name + "]\n";
            for (const Item& i : s.items)
                text += i.key + "=" + i.value + "\n";
            text += "\n";
        }
        // On failure the changed flag stays set, so a later flush tries again.
        if (!HWriteFileAtomic(path.c_str(), text.data(), text.size())) return false;
        changed = false;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            // Our own write needs no reload.
            loaded = true;
            mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            size = static_cast<uint32_t>(st.st_size);
        }
        return true;
    }

    bool GetValue(const char* section, const char* key, const char* defaultValue, char* out)
    {
        Touch();
        ReloadIfChanged();
        Section* s = section && key ? Find(section) : nullptr;
        Item* i = s ? s->Find(key) : nullptr;
        // The default is cleaned like a stored value, which bounds the copy below to 260 bytes
        // whichever is used.
        std::string v = i ? i->value : Clean(defaultValue);
        std::memcpy(out, v.c_str(), v.size() + 1);
        // Tells whether the key exists, even when its value is empty or equal to the default.
        return i != nullptr;
    }

    bool SetValue(const char* section, const char* key, const char* value)
    {
        if (!section) return false;
        changed = true;
        Touch();
        ReloadIfChanged();
        // The reload may have cleared the flag.
        changed = true;
        Section* s = Find(section);
        if (s) {
            // A null key removes the whole section. Nothing is written here; the entry stays
            // marked as changed until the next save.
            if (!key) {
                sections.remove_if([&](const Section& x) { return &x == s; });
                return true;
            }
            s->SetValue(key, value);
            return Save();
        }
        // Removing a section that does not exist succeeds.
        if (!key) return true;
        sections.push_back({Clean(section), {}});
        sections.back().SetValue(key, value);
        return Save();
    }
};

struct System {
    std::recursive_mutex lock;
    std::list<NativeFile> files;  // newest first

    // Finds the entry without regard to ASCII case in the path, or adds one that is filled on its
    // first use. The list keeps the reference valid while other files are added or dropped; it
    // ends when its own entry is erased, so it must not outlive the lock.
    NativeFile& Get(const char* path)
    {
        for (NativeFile& f : files)
            if (strcasecmp(f.path.c_str(), path) == 0) return f;
        files.emplace_front();
        files.front().path = path;
        files.front().Touch();
        return files.front();
    }
};

System& Table()
{
    // Built on first use, so it is ready even for calls made while other static objects are being
    // constructed.
    static System system;
    return system;
}

}  // namespace

bool LDatFileGetValue(const char* path, const char* section, const char* key, const char* defaultValue, char* out)
{
    if (!out) return false;
    if (!path || !*path) {
        std::string v = Clean(defaultValue);
        std::memcpy(out, v.c_str(), v.size() + 1);
        return false;
    }
    System& t = Table();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    return t.Get(path).GetValue(section, key, defaultValue, out);
}

bool LDatFileSetValue(const char* path, const char* section, const char* key, const char* value)
{
    if (!path || !*path) return false;
    System& t = Table();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    return t.Get(path).SetValue(section, key, value);
}

// Saves one file if it has pending changes. A path that is not in the table has nothing to save
// and gives true; a null path gives false.
bool LDatFileFlush(const char* path)
{
    if (!path) return false;
    System& t = Table();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    for (NativeFile& f : t.files)
        if (strcasecmp(f.path.c_str(), path) == 0) return !f.changed || f.Save();
    return true;
}

void LDatFileFlush()
{
    System& t = Table();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    uint32_t now = gClock();
    for (auto it = t.files.begin(); it != t.files.end();) {
        // The unsigned difference holds across a wrap of the clock: last use 4294967000 and now
        // 700 give 996 ms.
        if (static_cast<uint32_t>(now - it->lastUse) > kIdleMs) {
            // A file whose changes cannot be saved stays, so they are not lost.
            if (!it->changed || it->Save()) {
                it = t.files.erase(it);
                continue;
            }
        } else if (it->changed) {
            // A file in recent use is saved but kept. Saving does not count as use, so it does not
            // put off the moment the file is dropped.
            it->Save();
        }
        ++it;
    }
}

void LDatFileSetClock(uint32_t (*clock)())
{
    std::lock_guard<std::recursive_mutex> hold(Table().lock);
    // Null brings back the system clock.
    gClock = clock ? clock : WallClockMs;
}

unsigned long LDatFileOpenCount()
{
    System& t = Table();
    std::lock_guard<std::recursive_mutex> hold(t.lock);
    return static_cast<unsigned long>(t.files.size());
}

// ---- LDatFile

LDatFile::LDatFile(const char* file)
{
    // A null file gives an empty path, with which reads return the default and writes return
    // false.
    utf8strlcpy(path, file ? file : "", sizeof path);
}

bool LDatFile::SetString(const char* section, const char* key, const char* value)
{
    return LDatFileSetValue(path, section, key, value);
}

bool LDatFile::GetString(const char* section, const char* key, const char* defaultValue, char* out) const
{
    return LDatFileGetValue(path, section, key, defaultValue, out);
}

namespace {

// The stored text, or null when it is missing or empty.
const char* Stored(const LDatFile& file, const char* section, const char* key, char* buffer)
{
    file.GetString(section, key, "", buffer);
    return buffer[0] ? buffer : nullptr;
}

}  // namespace

bool LDatFile::SetInt64(const char* section, const char* key, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return SetString(section, key, text);
}

long long LDatFile::GetInt64(const char* section, const char* key, long long defaultValue) const
{
    char buffer[260];
    const char* text = Stored(*this, section, key, buffer);
    return text ? ttoi64template(text) : defaultValue;
}

bool LDatFile::SetLong(const char* section, const char* key, long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return SetString(section, key, text);
}

long LDatFile::GetLong(const char* section, const char* key, long defaultValue) const
{
    char buffer[260];
    const char* text = Stored(*this, section, key, buffer);
    // Text that does not start with a number gives 0, not the default; the default is for a
    // missing or empty value.
    return text ? std::strtol(text, nullptr, 10) : defaultValue;
}

bool LDatFile::GetBool(const char* section, const char* key, bool defaultValue) const
{
    char buffer[260];
    GetString(section, key, defaultValue ? "true" : "", buffer);
    // Only the first byte decides, and case counts: "true" is true, "True" and "1" are false. A
    // key stored with an empty value is false even when the default is true.
    return buffer[0] == 't';
}

bool LDatFile::SetDayTime(const char* section, const char* key, int seconds)
{
    char text[48];
    // For example, 27000 is written as "07:30:00".
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return SetString(section, key, text);
}

int LDatFile::GetDayTime(const char* section, const char* key, int defaultValue) const
{
    char buffer[260];
    const char* text = Stored(*this, section, key, buffer);
    if (!text) return defaultValue;
    // Fields read as far as they go ("7:30" is 7:30:00); a time past what an int holds (a
    // damaged file) gives the default rather than a wrapped number.
    long long field[3] = {0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* end;
        // strtoll leaves errno alone on success, so an old ERANGE would be taken for an overflow
        // of this field.
        errno = 0;
        long long v = std::strtoll(p, &end, 10);
        if (end == p)
            break;
        if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
            return defaultValue;
        field[i] = v;
        if (*end != ':')
            break;
        p = end + 1;
    }
    // "7:30" gives 7 * 3600 + 30 * 60 = 27000. Each field fits an int, so the sum cannot overflow
    // a long long. Text without a leading number gives 0.
    long long total = field[0] * 3600 + field[1] * 60 + field[2];
    return total > INT_MAX || total < INT_MIN ? defaultValue : int(total);
}

bool LDatFile::SetDB(const char* section, const char* key, LdB<signed char> level)
{
    char text[16];
    // The lowest value of a signed char is written as "--dB" instead of a number; -6 becomes
    // "-6dB".
    if (level.GetValue() == -128)
        std::snprintf(text, sizeof text, "--dB");
    else
        std::snprintf(text, sizeof text, "%ddB", level.GetValue());
    return SetString(section, key, text);
}

LdB<signed char> LDatFile::GetDB(const char* section, const char* key, LdB<signed char> defaultValue) const
{
    char buffer[260];
    const char* text = Stored(*this, section, key, buffer);
    return text ? LdBFromText(text) : defaultValue;
}

bool LDatFile::SetSoundTime(const char* section, const char* key, LSoundTime time)
{
    char text[260];
    time._GetText(text);
    return SetString(section, key, text);
}

LSoundTime LDatFile::GetSoundTime(const char* section, const char* key, LSoundTime defaultValue) const
{
    char buffer[260];
    const char* text = Stored(*this, section, key, buffer);
    return text ? LSoundTimeFromText(text) : defaultValue;
}

// The count of a list lies beside its items: prefix "item" gives the key "itemcount".
static std::string CountKey(const char* prefix)
{
    return std::string(prefix ? prefix : "") + "count";
}

long LDatFile::GetListCount(const char* section, const char* prefix) const
{
    return GetLong(section, CountKey(prefix).c_str(), 0);
}

bool LDatFile::SetListCount(const char* section, const char* prefix, long count)
{
    return SetLong(section, CountKey(prefix).c_str(), count);
}

// Reserves a place at the end of the list and returns its number, counting from 0: with a count of
// 3 it stores 4 and returns 3. The caller writes the item's own keys.
long LDatFile::AddList(const char* section, const char* prefix)
{
    long count = GetListCount(section, prefix);
    SetListCount(section, prefix, count + 1);
    return count;
}

// Moves one value of a list item, so an item with several suffixes needs a call for each. The
// list's count is not changed. A missing source stores an empty text under the new key.
bool LDatFile::MoveListItem(const char* section, const char* prefix, const char* suffix, long from, long to)
{
    char oldKey[300], newKey[300], value[260];
    std::snprintf(oldKey, sizeof oldKey, "%s%ld%s", prefix ? prefix : "", from, suffix ? suffix : "");
    std::snprintf(newKey, sizeof newKey, "%s%ld%s", prefix ? prefix : "", to, suffix ? suffix : "");
    GetString(section, oldKey, "", value);
    bool ok = SetString(section, newKey, value);
    // The old key is removed last, so from and to must differ, or the value would go with it. The
    // result is true only when both writes succeeded.
    return SetString(section, oldKey, nullptr) && ok;
}
