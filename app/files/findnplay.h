// The recordings browser's model: which files of a folder are recordings, one row per recording
// (name, duration, format, creation date, size, location), the duration, date and text filter,
// the sort by a column's text, and the file operations on rows (path, rename, move to the Trash,
// the burn list and its index page, the argument vectors of the companion programs). No window is
// needed for any of it; the browser window shows the rows and calls these. Main thread only.
#pragma once

#include <llib/sound/lsoundstream.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// The filter of one listing.
struct LFAPSearchCriteria {
    bool bDateFilter = false;
    int64_t from = 0, to = 0;      // seconds
    int bTextFilter = 0;
    uint16_t findIn = 0;           // column: 0 name .. 5 full path
    char text[260] = {};
    int durationCompare = 0;       // 0 any, 1 at most, 2 at least
    int durationLimit = 0;         // seconds
};

// One row of the list.
struct VFindNPlayRow {
    std::string name, duration, format, date, size, location;
    uint64_t bytes = 0;  // the file's size: recordings over 4 GB keep their size
    long long durationMs = 0;
    time_t created = 0;
    // Column 0-5 as text.
    const std::string& Column(int column) const;
};

class VFindNPlay {
public:
    struct Column {
        const char* title;
        int width;  // characters
    };
    static const std::vector<Column>& GetColumns();
    // ".wav", ".mp3", ".aiff".
    static const std::vector<const char*>& GetSupportedExtensions();
    // The file as a sound source by its extension (any case); an error source for others.
    static LSoundSource OpenSource(const char* path);
    // The row of one file, or false when the filter rejects it.
    static bool MakeRow(const char* folder, const char* fileName, const LFAPSearchCriteria& criteria,
                        VFindNPlayRow& row);
    // Every recording of the folder that the filter keeps, extension by extension; none when the
    // folder does not exist or is not a folder.
    static std::vector<VFindNPlayRow> List(const char* folder, const LFAPSearchCriteria& criteria);
    // Sorts by the text of a column with the logical comparison (digit runs as numbers).
    static void Sort(std::vector<VFindNPlayRow>& rows, int column, bool ascending);
    // "1 Recording was found", "%d Recordings were found".
    static std::string CountText(size_t count);
    // The file of a row (folder, name and format); false and an empty path when it is gone, so an
    // error text is never taken for a path.
    static bool GetAudioFilePath(const char* folder, const VFindNPlayRow& row, std::string& path);
    // The duration filter's boxes limited to 999 hours, 59 minutes, 59 seconds.
    static void LimitDuration(int& hours, int& minutes, int& seconds);
};

// The folder the browser starts in: "DefaultRecordFolder" of section "FindPlay", set to the user
// data folder's "Recording" only while it is empty, so a folder the user chose stays.
std::string VFindNPlayDefaultFolder();
// "CurrentSpeed" of section "FindPlay" as read for a playback, limited to 10-500 % (100 when it
// is not a number).
int VFindNPlayCurrentSpeed();

// Renaming in place: the outcome and, for a refusal, the text for the info bar.
enum class VRenameResult { kDone, kUnchanged, kRefused, kDeclined, kFailed };
// Renames folder/oldName+format to the new name (trimmed); the format stays when the new name
// ends in another extension. `askOverwrite` is asked when the target exists.
VRenameResult VFindNPlayRename(const char* folder, const std::string& oldName, const std::string& format,
                               std::string newName, const std::function<bool()>& askOverwrite,
                               std::string& message);

// Moves every file to the desktop's Trash (gio trash, an argument vector); the files that could not
// be moved, each with its reason. Every file is tried, a failure stops nothing.
std::vector<std::string> VFindNPlayTrash(const std::vector<std::string>& paths);

// The index page of burned recordings: names HTML-escaped, links percent-encoded.
std::string VFindNPlayIndexHtml(const std::vector<std::string>& paths);
// The link form of a file name: letters, digits and "!-._~" kept, every other byte as %XX.
std::string VFindNPlayUrlEncode(const std::string& name);
// Writes "temp.txt" (the paths and the index page, one a line) and "index.html" into a new private
// folder of the temporary folder; the list file's path, or "" on failure.
std::string VFindNPlayWriteBurnList(const std::vector<std::string>& paths);

// The argument vectors the maker's converter and burner receive (each path one argument, never a
// command line): the converter gets "-clear", "-show" and the paths; the burner the disc type and
// the list file.
std::vector<std::string> VFindNPlayConvertArguments(const std::vector<std::string>& paths);
std::vector<std::string> VFindNPlayBurnArguments(const char* type, const std::string& listFile);
// A day as the stored filter keeps it ("2026-03-05", local time), and back (0 for an empty text).
std::string VFindNPlayDateText(time_t moment);
time_t VFindNPlayParseDate(const char* text);
// The save panel's filter for a recording's extension (any case): a description and a pattern,
// each ended by a NUL and the pair by a second NUL; "All Files (*.*)" for any other extension.
std::string VFindNPlaySaveFilter(const char* extension);
// The bytes free for a file written into the folder (its volume; "/" when the folder does not
// exist).
uint64_t VFindNPlayFreeBytes(const char* folder);
// The play device as stored under "Player"/"Device": "[Default Sound Out]" reads as the default.
std::string VFindNPlayStoredDevice();
