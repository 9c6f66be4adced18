/*
 * Keeps two lists of paths, one for regular files and one for the rest, along with the settings
 * that bring them back in the next run. Creating the manager reads the key list, then each key's
 * path, drops keys whose path is unusable and starts access on the others. Adding a path first
 * asks whether it lies in the home folder with no link leading out; if not, an item is made, its
 * access started, and its path and key optionally stored. Items lock their own fields, but the
 * lists and key vector have no lock, so manager calls must not overlap.
 */
#include "hbookmarks.h"

#include "hcrashdata.h"

#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/data/lsettings.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

LSandboxBookmarkManager* LSandboxBookmarkManager::pInstance = nullptr;

namespace {

bool SamePath(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// stat follows links, so a link to a regular file counts as a file; a missing path gives false.
bool IsRegularFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string HomeFolder()
{
    // HOME counts only when it is absolute; an empty or relative value falls through to the user
    // database.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    LFilePath folder;
    LGetUserFolderNonSandboxed(folder);
    return folder;
}

// `path` begins with `folder` (ignoring case) at a separator or its end.
bool IsInside(const char* path, const std::string& folder)
{
    // Trailing slashes of the folder are ignored, and the match must end at a separator or at the
    // end of the path: "/home/u" holds "/home/u/a" but not "/home/user", where path[7] is 's'. An
    // empty folder holds nothing.
    size_t n = folder.size();
    while (n > 1 && folder[n - 1] == '/')
        --n;
    return n > 0 && strncasecmp(path, folder.c_str(), n) == 0 && (path[n] == 0 || path[n] == '/');
}

}  // namespace

bool LBookmarkPathUsable(const char* path)
{
    struct stat st;
    // stat follows links, so the owner compared with the effective user is that of the link's
    // target.
    return path && path[0] == '/' && stat(path, &st) == 0 && st.st_uid == geteuid();
}

bool LFileIsPathInSandbox(const char* path) { return path && IsInside(path, HomeFolder()); }

bool LFileMakeNonSandboxedFilePath(LFilePath& out, const char* path)
{
    // `out` starts empty. False covers both a path that stays inside the home folder and one that
    // cannot be resolved.
    out[0] = 0;
    std::string home = HomeFolder();
    char real[PATH_MAX];
    struct stat st;
    // An existing path is resolved whole by realpath. One that does not exist yet cannot be, so it
    // takes the search for a link further down.
    if (stat(path, &st) == 0) {
        if (!realpath(path, real) || LFileIsPathInSandbox(real))
            return false;
        return LFileTakePath(out, real);
    }
    if (!IsInside(path, home))
        return false;
    // Not there yet: the first component below the home folder that is a link decides.
    std::string rest = path + home.size();
    size_t start = rest.find_first_not_of('/');
    while (start != std::string::npos) {
        size_t end = rest.find('/', start);
        std::string component = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string joined = home + "/" + component;
        if (lstat(joined.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (!realpath(joined.c_str(), real) || LFileIsPathInSandbox(real))
                return false;
            // What followed the link is put back behind its target: with home /home/u and docs
            // linked to /mnt/d, the missing /home/u/docs/new.txt becomes /mnt/d/new.txt.
            std::string result = std::string(real) + (end == std::string::npos ? "" : rest.substr(end));
            return LFileTakePath(out, result.c_str(), result.size());
        }
        start = end == std::string::npos ? end : rest.find_first_not_of('/', end);
    }
    return false;
}

// ---- items

bool LSandboxBookmarkItem::StartAccessingSecurityScopedResource()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A started item answers true without looking at the disk again; the path is tested on the
    // first start and after a stop.
    if (accessStarted)
        return true;
    if (!LBookmarkPathUsable(path.c_str()))
        return false;
    accessStarted = true;
    return true;
}

bool LSandboxBookmarkItem::StopAccessingSecurityScopedResource()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    accessStarted = false;
    return true;
}

bool LSandboxBookmarkItem::AddKey(const char* key)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& k : keys)
        if (k == key)
            return false;
    keys.push_back(key);
    // A new key also counts as a holder of the item, in the same count that Retain raises and
    // Release lowers.
    ++count;
    return true;
}

bool LSandboxBookmarkItem::RemoveKey(const char* key)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (*it == key) {
            keys.erase(it);
            // An item loaded from the settings has a key that was never counted, so the count can
            // be 0 here and, being unsigned, would wrap.
            if (count > 0)
                --count;
            return true;
        }
    return false;
}

// The mutex makes the class uncopyable, so the fields are copied by hand and a new field has to be
// added here too. `copied` marks the target and is not taken from the source.
void LSandboxBookmarkItem::CopyFrom(const LSandboxBookmarkItem& other)
{
    // Both locks are taken together with deadlock avoidance, so two items copying from each other
    // at the same time cannot block one another.
    std::scoped_lock hold(lock_, other.lock_);
    copied = true;
    path = other.path;
    accessStarted = other.accessStarted;
    flag = other.flag;
    bookmarkStored = other.bookmarkStored;
    keys = other.keys;
    count = other.count;
}

// ---- manager

void LSandboxBookmarkManager::Create()
{
    if (!pInstance)
        pInstance = new LSandboxBookmarkManager();
}

// The destructor writes the key list once more. Item pointers handed out earlier end here, and a
// later Create reads the settings afresh.
void LSandboxBookmarkManager::Destroy()
{
    delete pInstance;
    pInstance = nullptr;
}

LSandboxBookmarkManager::LSandboxBookmarkManager()
{
    LStringLongTemplate<char> stored;
    _LSettingGetString(kLSettingCurrentUser, kLBookmarkSection, kLBookmarkKeysName, "", stored);
    // Splits the list at newlines and skips empty lines: "a\n\nb" gives the keys a and b.
    for (const char* p = stored.c_str(); *p;) {
        const char* end = std::strchr(p, '\n');
        std::string key(p, end ? size_t(end - p) : std::strlen(p));
        if (!key.empty())
            keys_.push_back(key);
        p = end ? end + 1 : p + std::strlen(p);
    }
    bool changed = false;
    // Walks a copy, because loading can erase the key from keys_ and would invalidate the
    // iteration.
    for (const std::string& key : std::vector<std::string>(keys_))
        changed |= InstanceLoadBookmark(key);
    if (changed) {
        InstanceSaveBookmarksToFile(true);
        InstanceSaveBookmarksToFile(false);
    }
}

LSandboxBookmarkManager::~LSandboxBookmarkManager()
{
    StoreKeys();
    files_.clear();
    folders_.clear();
}

// The choice follows the disk at the time of the call: whatever is not a regular file now, a
// missing path included, selects folders_.
std::list<LSandboxBookmarkItem>& LSandboxBookmarkManager::ListFor(const char* path)
{
    return IsRegularFile(path) ? files_ : folders_;
}

const std::list<LSandboxBookmarkItem>& LSandboxBookmarkManager::ListFor(const char* path) const
{
    return IsRegularFile(path) ? files_ : folders_;
}

void LSandboxBookmarkManager::StoreKeys()
{
    std::string joined;
    for (const auto& k : keys_)
        joined += (joined.empty() ? "" : "\n") + k;
    _LSettingSetString(kLSettingCurrentUser, kLBookmarkSection, kLBookmarkKeysName, joined.c_str());
}

// `key` must not refer to an element of keys_: it is read again after the erase to delete the
// setting. The constructor meets this by passing keys from its copy.
void LSandboxBookmarkManager::RemoveStoredKey(const std::string& key)
{
    for (auto it = keys_.begin(); it != keys_.end(); ++it)
        if (*it == key) {
            keys_.erase(it);
            break;
        }
    _LSettingDeleteItem(kLSettingCurrentUser, kLBookmarkSection, key.c_str());
    StoreKeys();
}

// True when the load changed what is stored.
bool LSandboxBookmarkManager::InstanceLoadBookmark(const std::string& key)
{
    LStringLongTemplate<char> stored;  // whole: a path cut short names another file
    _LSettingGetString(kLSettingCurrentUser, kLBookmarkSection, key.c_str(), "", stored);
    const char* path = stored.c_str();
    if (!path[0]) {
        RemoveStoredKey(key);
        return false;
    }
    // A stored path that has vanished or changed owner loses its key, and true makes the
    // constructor write the remaining items again.
    if (!LBookmarkPathUsable(path)) {
        RemoveStoredKey(key);
        return true;
    }
    auto& list = ListFor(path);
    // Built in place, since the mutex lets an item be neither copied nor moved.
    LSandboxBookmarkItem& item = list.emplace_front();
    item.path = path;
    item.keys.push_back(key);
    if (!item.StartAccessingSecurityScopedResource()) {
        list.pop_front();  // dropped; the key stays for a later run
        return false;
    }
    item.bookmarkStored = true;
    return false;
}

// Both tests are needed: the path may read as being inside the home folder and still lead out of
// it through a link, in which case it needs a bookmark.
bool LSandboxBookmarkManager::IsAccessAllowedByEntitlement(const char* path, bool)
{
    if (!LFileIsPathInSandbox(path))
        return false;
    LFilePath outside;
    return !LFileMakeNonSandboxedFilePath(outside, path);
}

bool LSandboxBookmarkManager::AddFilePath(const char* path, bool flag, bool store, const char* key)
{
    // A null path or one that needs no bookmark succeeds without an item being recorded.
    if (!path || IsAccessAllowedByEntitlement(path))
        return true;
    struct stat st;
    bool folder = !IsRegularFile(path) && stat(path, &st) == 0;
    std::list<LSandboxBookmarkItem>& list = folder ? folders_ : files_;
    // A path already listed keeps its item as it is: `flag`, `store` and `key` have no effect
    // then. AddFilePathToSettings is the way to give such an item a key.
    for (auto& item : list)
        if (SamePath(item.path, path))
            return true;
    LSandboxBookmarkItem& added = list.emplace_front();
    added.path = path;
    if (!added.StartAccessingSecurityScopedResource()) {
        list.pop_front();
        return false;
    }
    added.flag = flag;
    // The path is written before its key is listed, so a failed write adds no key without a path.
    // The result is still true then: the item serves this run but is not kept for the next.
    if (store && key && key[0] && InstanceSaveBookmarkToFile(added, key)) {
        InstanceAddKey(key);
        added.AddKey(key);
    }
    return true;
}

bool LSandboxBookmarkManager::AddFilePathToSettings(const char* path, bool, const char* key)
{
    if (!path || IsAccessAllowedByEntitlement(path))
        return false;
    // Works on an item that is already listed; it creates none.
    LSandboxBookmarkItem* item = InstanceGetBookmark(path);
    if (!item || !key || !key[0] || !InstanceSaveBookmarkToFile(*item, key))
        return false;
    item->AddKey(key);
    InstanceAddKey(key);
    return true;
}

// Tests the path again, since it may have gone since the item was made, and sets `bookmarkStored`
// only after the write succeeded. Listing the key is left to the caller.
bool LSandboxBookmarkManager::InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key)
{
    // A key is one line of the key list and one settings name.
    if (!key || !key[0] || std::strpbrk(key, "\r\n/") || !LBookmarkPathUsable(item.path.c_str()))
        return false;
    if (!_LSettingSetString(kLSettingCurrentUser, kLBookmarkSection, key, item.path.c_str()))
        return false;
    item.bookmarkStored = true;
    return true;
}

void LSandboxBookmarkManager::InstanceSaveBookmarksToFile(bool files)
{
    for (auto& item : files ? files_ : folders_)
        if (item.bookmarkStored)
            for (const auto& key : std::vector<std::string>(item.keys))
                InstanceSaveBookmarkToFile(item, key.c_str());
}

void LSandboxBookmarkManager::InstanceAddKey(const char* key)
{
    for (const auto& k : keys_)
        if (k == key)
            return;
    keys_.push_back(key);
    StoreKeys();
}

// Unlike the item's own method, this gives false when access was already started, so true means
// that this call started it.
bool LSandboxBookmarkManager::StartAccessingSecurityScopedResource(const char* path)
{
    for (auto& item : ListFor(path))
        if (SamePath(item.path, path) && !item.accessStarted)
            return item.StartAccessingSecurityScopedResource();
    return false;
}

// The item stays listed after a stop and can be started again; only Release removes it.
bool LSandboxBookmarkManager::StopAccessingSecurityScopedResource(const char* path)
{
    for (auto& item : ListFor(path))
        if (SamePath(item.path, path) && item.accessStarted)
            return item.StopAccessingSecurityScopedResource();
    return false;
}

bool LSandboxBookmarkManager::IsAccessStarted(const char* path) const
{
    bool file = IsRegularFile(path);
    if (file)
        for (const auto& item : files_)
            if (item.accessStarted && SamePath(item.path, path))
                return true;
    // A started folder also covers what lies in it: with /mnt/d started, /mnt/d/a.txt is
    // accessible without an item of its own.
    for (const auto& item : folders_) {
        if (!item.accessStarted)
            continue;
        if (!file && SamePath(item.path, path))
            return true;
        if (IsInside(path, item.path))
            return true;
    }
    return false;
}

// The list keeps addresses stable, so the pointer outlives additions and the removal of other
// items, until Release erases this one or the manager is destroyed.
LSandboxBookmarkItem* LSandboxBookmarkManager::InstanceGetBookmark(const char* path)
{
    for (auto& item : ListFor(path))
        if (SamePath(item.path, path))
            return &item;
    return nullptr;
}

LSandboxBookmarkItem* LSandboxBookmarkManager::InstanceGetParentBookmark(const char* path)
{
    // The first match wins, not the deepest folder. New items go to the front, so of /mnt and
    // /mnt/d the one added later is found.
    for (auto& item : folders_)
        if (IsInside(path, item.path))
            return &item;
    return nullptr;
}

void LSandboxBookmarkManager::Retain(const char* path)
{
    if (LSandboxBookmarkItem* item = InstanceGetBookmark(path))
        ++item->count;
}

void LSandboxBookmarkManager::Release(const char* path)
{
    auto& list = ListFor(path);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (SamePath(it->path, path)) {
            // A new item with one stored key has a count of 1: Retain makes it 2, the first
            // Release 1 again, and the second erases it. An item with a count of 0 goes at the
            // first Release. The stored key is untouched, so the next run loads the path again.
            if (it->count <= 1) {
                it->StopAccessingSecurityScopedResource();
                list.erase(it);
            } else {
                --it->count;
            }
            return;
        }
}
