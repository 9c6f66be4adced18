// Preference files: where a preferences domain lives, and whole-file replacement under a lock.
//
// A domain "com.example.app" is the file "$XDG_CONFIG_HOME/com.example.app.plist" (the folder
// defaults to "$HOME/.config" and is created 0700 when missing). Files are never written in place:
// the new text goes to a temporary file made by mkstemp next to the target (mode 0600 under the
// process's umask), is flushed with fsync and renamed over the target, so a reader sees either the
// old or the new file and a failed write leaves the old one untouched. The same replacement serves
// every small file of user data (job files, device storage): they are all 0600 less the umask, in
// folders made 0700.
//
// A writer killed between mkstemp and rename leaves its temporary file behind; the next write of
// the same file removes such leftovers once they are a minute old.
//
// Read-modify-write cycles are serialised by an exclusive flock on a companion lock file
// "<file>.lock" (the data file itself cannot carry the lock: every write replaces its inode).
// The lock works between processes and between threads of one process alike.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The folder of the preference files; empty when neither XDG_CONFIG_HOME nor HOME is usable.
// Created (0700 under the umask) when missing.
std::string PrefsFolder();

// True when the domain name can name a file of the preferences folder: not empty, at most 200
// bytes, no "/" and no NUL, not starting with ".".
bool PrefsIsValidDomain(const char* domain);

// The domain's file path; empty for a name PrefsIsValidDomain refuses or without a folder.
std::string PrefsDomainPath(const char* domain);

enum class PrefsStatus { ok, missing, failed };

// Reads a whole file. A missing file gives `missing` with empty text.
PrefsStatus PrefsReadFile(const std::string& path, std::string& text);

// Replaces the file's content by the text: temporary file next to it, fsync, rename, fsync of the
// folder. The result is 0600 less the umask, whatever mode the old file had. Stale temporary files
// of earlier writes of the same file go first. The caller holds whatever lock it needs. False (and
// the old file untouched) on failure.
bool PrefsReplaceFile(const std::string& path, const std::string& text);

// Leftovers of killed writers are at least this old; a younger temporary file may still be written.
constexpr long kStaleTemporarySeconds = 60;

// Removes the stale temporary files of one mkstemp template ("<folder>/<name>XXXXXX"): regular
// files of the folder named like the template with its last six characters from mkstemp's
// alphabet, last modified at least kStaleTemporarySeconds ago. Links and folders are left alone
// and nothing is followed.
void RemoveStaleTemporaries(const std::string& tempTemplate);

enum class PrefsUpdate { written, unchanged, failed };

// One locked cycle: takes the exclusive lock (waiting up to timeoutMs), reads the file (a missing
// file reads as the empty text with exists false), lets edit change the text, and when edit
// returns true replaces the file with the new text; then unlocks. `failed` when the lock could not
// be had, the file could not be read, or the write failed; the old file is then untouched.
PrefsUpdate PrefsUpdateFile(const std::string& path,
                            const std::function<bool(std::string& text, bool exists)>& edit,
                            unsigned timeoutMs = 10000);

}  // namespace platform
