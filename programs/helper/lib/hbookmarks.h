// The bookmark manager of the helper library. Linux has no sandbox and no security-scoped
// bookmarks: a bookmark here is the stored absolute path of a file or folder the user chose, and
// "starting access" checks that the path still exists and belongs to this user. Bookmarks live in
// the settings store: section "SecurityBookmarks", the list of keys under "SECURITY_BOOKMARK_KEYS"
// (one key a line) and each key's path under the key itself.
#pragma once

#include <llib/core/lfile.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* kLBookmarkSection = "SecurityBookmarks";
inline constexpr const char* kLBookmarkKeysName = "SECURITY_BOOKMARK_KEYS";

// True when `path` is absolute, exists, and is owned by this process's user.
bool LBookmarkPathUsable(const char* path);

class LSandboxBookmarkItem {
public:
    std::string path;
    bool accessStarted = false;
    bool flag = true;
    bool bookmarkStored = false;
    bool copied = false;
    std::vector<std::string> keys;
    unsigned count = 0;

    // True when access is (now) started; false when the path no longer exists or is not ours.
    bool StartAccessingSecurityScopedResource();
    bool StopAccessingSecurityScopedResource();
    bool AddKey(const char* key);
    bool RemoveKey(const char* key);
    void CopyFrom(const LSandboxBookmarkItem& other);

private:
    mutable std::recursive_mutex lock_;
};

class LSandboxBookmarkManager {
public:
    static LSandboxBookmarkManager* pInstance;
    static void Create();
    static void Destroy();

    // True when the path needs no bookmark (inside the home folder with no link out of it), when
    // an item for it exists, or when a new item could start access. With `store`, the path is kept
    // under `key` for the next run.
    bool AddFilePath(const char* path, bool flag, bool store, const char* key);
    bool AddFilePathToSettings(const char* path, bool, const char* key);
    bool StartAccessingSecurityScopedResource(const char* path);
    bool StopAccessingSecurityScopedResource(const char* path);
    bool IsAccessStarted(const char* path) const;
    static bool IsAccessAllowedByEntitlement(const char* path, bool = false);

    LSandboxBookmarkItem* InstanceGetBookmark(const char* path);
    LSandboxBookmarkItem* InstanceGetParentBookmark(const char* path);
    void Retain(const char* path);
    void Release(const char* path);

    const std::vector<std::string>& Keys() const { return keys_; }
    size_t FileCount() const { return files_.size(); }
    size_t FolderCount() const { return folders_.size(); }

    bool InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key);
    void InstanceSaveBookmarksToFile(bool files);
    void InstanceAddKey(const char* key);

private:
    LSandboxBookmarkManager();
    ~LSandboxBookmarkManager();
    std::list<LSandboxBookmarkItem>& ListFor(const char* path);
    const std::list<LSandboxBookmarkItem>& ListFor(const char* path) const;
    void StoreKeys();
    void RemoveStoredKey(const std::string& key);
    bool InstanceLoadBookmark(const std::string& key);

    std::list<LSandboxBookmarkItem> files_;
    std::list<LSandboxBookmarkItem> folders_;
    std::vector<std::string> keys_;
};

// The home folder (HOME, else the user database); true when `path` lies in it (at a separator).
bool LFileIsPathInSandbox(const char* path);
// A path that reaches outside the home folder through a link: its real form into `out`, whole
// (false when it is longer than a path).
bool LFileMakeNonSandboxedFilePath(LFilePath& out, const char* path);
