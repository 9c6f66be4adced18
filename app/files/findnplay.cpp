/*
 * Finds the recordings in a folder and carries out the work on them: listing, sorting, renaming,
 * moving to the trash and preparing a disc. List gathers file names by extension, and MakeRow
 * turns each into display texts or rejects it by the search criteria. The other functions take
 * rows or paths and share no list in memory, so a caller has to list again to see changes on disk.
 * Rename and trash problems come back as text for the caller to show. External programs get
 * argument vectors, so paths need no shell quoting.
 */
#include "findnplay.h"

#include <llib/core/lhtmltext.h>
#include <llib/audiofile/laiffile.h>
#include <llib/audiofile/lmp3source.h>
#include <llib/core/ldatetime.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/controls/lnaturalorder.h>
#include <platform/spawn.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr const char* kFindPlay = "FindPlay";

std::string Upper(std::string s)
{
    // The cast is needed because toupper is undefined for negative values, which the bytes of
    // non-ASCII names can be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const size_t n = strlen(suffix);
    // The length test comes first; without it a name shorter than the suffix would make the
    // pointer start before the string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Adds a slash only where one is missing: "/a" and "/a/" with "b" both give "/a/b", and an empty
// folder gives the bare name.
std::string Join(const char* folder, const std::string& name)
{
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out += '/';
    return out + name;
}

// The birth time where the file system keeps one, else the last change.
time_t CreationTime(const char* path)
{
    struct statx sx{};
    if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_CTIME, &sx) != 0) return 0;
    // The mask tells which fields the file system really filled in; asking for the birth time does
    // not guarantee it.
    if (sx.stx_mask & STATX_BTIME) return static_cast<time_t>(sx.stx_btime.tv_sec);
    return static_cast<time_t>(sx.stx_ctime.tv_sec);
}

// Runs a program with an argument vector through the one starter. Waited for: its exit status (its
// output and errors collected into `output` when given), -1 when it did not start or did not exit
// normally. Not waited for: 0 once it runs, and it is collected in the background when it ends.
int RunProgram(const std::vector<std::string>& argv, bool wait, std::string* output)
{
    int pipeFd[2] = {-1, -1};
    platform::spawn::Options options;
    // O_CLOEXEC keeps the pipe's own descriptors from leaking into started programs. If no pipe
    // can be made, the program still runs, but its output is not collected.
    if (output && wait && pipe2(pipeFd, O_CLOEXEC) == 0) {
        options.out = platform::spawn::Stream::Descriptor(pipeFd[1]);
        options.err = platform::spawn::Stream::Descriptor(pipeFd[1]);
    }
    const platform::spawn::Child child = platform::spawn::Spawn(argv, options);
    // The parent's copy of the write end has to be closed before reading, or the loop below would
    // never see the end of the output and would hang.
    if (pipeFd[1] >= 0) close(pipeFd[1]);
    if (!child) {
        if (pipeFd[0] >= 0) close(pipeFd[0]);
        return -1;
    }
    if (!wait) {
        platform::spawn::ReapInBackground(child.pid);
        return 0;
    }
    if (pipeFd[0] >= 0) {
        char buffer[512];
        ssize_t n;
        // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
        // A read interrupted by a signal is repeated.
        while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) output->append(buffer, size_t(n));
        close(pipeFd[0]);
    }
    return platform::spawn::Wait(child.pid);
}

}  // namespace

// The numbers follow the order of GetColumns; 5 and any other number give the location.
const std::string& VFindNPlayRow::Column(int column) const
{
    switch (column) {
    case 0: return name;
    case 1: return duration;
    case 2: return format;
    case 3: return date;
    case 4: return size;
    default: return location;
    }
}

const std::vector<VFindNPlay::Column>& VFindNPlay::GetColumns()
{
    static const std::vector<Column> columns{{"Name", 15},         {"Duration", 10}, {"Format", 8},
                                             {"Date Created", 21}, {"Size(MB)", 12}, {"Recording Location", 30}};
    return columns;
}

// List scans for these endings, and OpenSource has a branch for each. A new format has to be added
// in both places, or its rows appear without a duration.
const std::vector<const char*>& VFindNPlay::GetSupportedExtensions()
{
    static const std::vector<const char*> extensions{".wav", ".mp3", ".aiff"};
    return extensions;
}

LSoundSource VFindNPlay::OpenSource(const char* path)
{
    // A null path becomes an empty string, which matches no ending and so never reaches the file
    // readers.
    const std::string p = path ? path : "";
    if (EndsWithNoCase(p, ".wav")) return LWaveFile::OpenSource(path);
    if (EndsWithNoCase(p, ".mp3")) return LMP3File::OpenSource(path, false);
    if (EndsWithNoCase(p, ".aiff")) return LAifFile::OpenSource(path);
    return LSoundSource(static_cast<unsigned char>(1));
}

// Returns false as soon as one criterion fails, so a rejected row is only partly filled and must
// not be used.
bool VFindNPlay::MakeRow(const char* folder, const char* fileName, const LFAPSearchCriteria& criteria,
                         VFindNPlayRow& row)
{
    const std::string path = Join(folder, fileName);
    const std::string file = fileName;
    // Splits at the last dot: "take.2.wav" gives the name "take.2" and the format ".wav". The two
    // parts joined are the file name again, which GetAudioFilePath and VFindNPlayRename rely on.
    const size_t dot = file.rfind('.');
    row = VFindNPlayRow();
    row.name = dot == std::string::npos ? file : file.substr(0, dot);
    row.format = dot == std::string::npos ? "" : file.substr(dot);
    {
        LSoundSource source = OpenSource(path.c_str());
        if (source.IsOK()) {
            // A rate of zero or less cannot be used for the conversion, so 44100 is taken instead.
            const int rate = source->GetSampleRate() > 0 ? source->GetSampleRate() : 44100;
            row.durationMs = LSoundConvertSamplesToMS64(source->GetEndSample(), rate);
        }
    }
    // Parts of a second are dropped before comparing: 61999 ms counts as 61 s and passes an upper
    // limit of 61. Compare mode 1 means at most the limit and 2 at least; other values do not
    // filter.
    const long long s = row.durationMs / 1000;
    if (criteria.durationCompare == 1 && s > criteria.durationLimit) return false;
    if (criteria.durationCompare == 2 && s < criteria.durationLimit) return false;
    char text[128];
    // 3725 seconds is shown as "1:02:05".
    snprintf(text, sizeof text, "%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    row.duration = text;

    row.created = CreationTime(path.c_str());
    char date[64] = {}, time[64] = {};
    LDateTime::GetDateTime(row.created, date, time);
    snprintf(text, sizeof text, "%s %s", date, time);
    row.date = text;
    // Both ends of the range are included.
    if (criteria.bDateFilter && (row.created < criteria.from || row.created > criteria.to)) return false;

    struct stat st{};
    row.bytes = stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    // Size in units of 1024 x 1024 bytes: 1572864 bytes is shown as "1.500".
    snprintf(text, sizeof text, "%.3f", double(row.bytes) / 1048576.0);
    row.size = text;
    row.location = path;

    if (criteria.bTextFilter && criteria.text[0]) {
        // The text search comes last because it can look in any column, so all of them have to be
        // filled by now. Both sides are put in upper case to ignore case, and a findIn above 5
        // searches the location.
        const std::string haystack = Upper(row.Column(std::min<int>(criteria.findIn, 5)));
        if (haystack.find(Upper(criteria.text)) == std::string::npos) return false;
    }
    return true;
}

// A null or missing folder, or a path that is not a folder, gives an empty list and no error.
std::vector<VFindNPlayRow> VFindNPlay::List(const char* folder, const LFAPSearchCriteria& criteria)
{
    std::vector<VFindNPlayRow> rows;
    struct stat st{};
    if (!folder || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return rows;
    // One pass for each extension groups the result: the .wav files sorted by name, then .mp3,
    // then .aiff.
    for (const char* extension : GetSupportedExtensions()) {
        DIR* dir = opendir(folder);
        if (!dir) break;
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The "<=" also drops a file called just ".wav", which would have an empty name.
            if (name.size() <= strlen(extension) || !EndsWithNoCase(name, extension)) continue;
            struct stat fs{};
            // Keeps out folders with names such as "old.wav". stat follows links, so a link to a
            // regular file is listed.
            if (stat(Join(folder, name).c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) continue;
            names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            VFindNPlayRow row;
            if (MakeRow(folder, name.c_str(), criteria, row)) rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Compares the display texts, not the numbers behind them. Being stable, it keeps rows with equal
// texts in their earlier order, so sorting by one column and then another combines both.
void VFindNPlay::Sort(std::vector<VFindNPlayRow>& rows, int column, bool ascending)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const VFindNPlayRow& a, const VFindNPlayRow& b) {
        const int c = LStringCompareLogical(a.Column(column).c_str(), b.Column(column).c_str());
        // Descending tests c > 0 instead of negating the ascending result; equal rows have to
        // compare false in both directions, or the sort's behaviour is undefined.
        return ascending ? c < 0 : c > 0;
    });
}

std::string VFindNPlay::CountText(size_t count)
{
    char text[64];
    snprintf(text, sizeof text, count == 1 ? "%zu Recording was found" : "%zu Recordings were found", count);
    return text;
}

// Rebuilds the path from the row and checks that the file is still there, as it may have gone
// since the listing. On false the path is empty.
bool VFindNPlay::GetAudioFilePath(const char* folder, const VFindNPlayRow& row, std::string& path)
{
    path = Join(folder, row.name + row.format);
    if (access(path.c_str(), F_OK) == 0) return true;
    path.clear();
    return false;
}

// Limits each field by itself with no carry: 75 minutes becomes 59, not an hour and 15.
void VFindNPlay::LimitDuration(int& hours, int& minutes, int& seconds)
{
    hours = std::clamp(hours, 0, 999);
    minutes = std::clamp(minutes, 0, 59);
    seconds = std::clamp(seconds, 0, 59);
}

std::string VFindNPlayDefaultFolder()
{
    LStringLongTemplate<char> value;  // read whole: a folder cut short is another folder
    LUserSettingGetString(kFindPlay, "DefaultRecordFolder", "", value);
    if (value.c_str()[0]) return value.c_str();
    char data[kLFilePathSize] = {};
    LFile::GetUserDataFolderApp(data);
    const std::string folder = Join(data, "Recording");
    // The default is stored on first use, so later calls return this same folder. It is not
    // created here, and List gives no rows until it exists.
    LUserSettingSetString(kFindPlay, "DefaultRecordFolder", folder.c_str());
    return folder;
}

int VFindNPlayCurrentSpeed()
{
    char value[64] = {};
    LUserSettingGetString(kFindPlay, "CurrentSpeed", "100", value);
    char* end = nullptr;
    const long speed = strtol(value, &end, 10);
    // Text without a leading number gives 100. Otherwise the number is limited to 10 to 500: "5"
    // gives 10, "900" gives 500 and "150%" gives 150.
    if (end == value) return 100;
    return int(std::clamp(speed, 10L, 500L));
}

// Renames within the folder and keeps the recording's extension. The message is filled only for
// kRefused and kFailed; the other results leave it empty.
VRenameResult VFindNPlayRename(const char* folder, const std::string& oldName, const std::string& format,
                               std::string newName, const std::function<bool()>& askOverwrite, std::string& message)
{
    message.clear();
    if (newName.size() > 99) newName.resize(99);
    while (!newName.empty() && std::isspace(static_cast<unsigned char>(newName.back()))) newName.pop_back();
    if (!newName.empty() && newName[0] == ' ') newName.erase(0, 1);
    if (oldName.empty()) return VRenameResult::kUnchanged;
    if (newName.empty()) {
        message = "You must type a file name.";
        return VRenameResult::kRefused;
    }
    char reason[512] = {};
    // A slash is refused separately because it would turn the name into a path to another folder.
    if (!LFile::IsFileValid(newName.c_str(), reason) || newName.find('/') != std::string::npos) {
        message = reason[0] ? reason : "The file name is not valid.";
        return VRenameResult::kRefused;
    }
    const std::string oldPath = Join(folder, oldName + format);
    std::string newPath = Join(folder, newName + format);
    // Case is ignored here, so a change of letter case alone counts as unchanged.
    if (strcasecmp(oldPath.c_str(), newPath.c_str()) == 0) return VRenameResult::kUnchanged;
    // A typed name ending in another extension keeps the recording's own.
    const size_t dot = newName.rfind('.');
    const std::string typedExtension = dot == std::string::npos ? "" : newName.substr(dot);
    newPath = Join(folder, newName);
    // With format ".wav", "song" becomes "song.wav", "song.WAV" stays as typed and "song.mp3"
    // becomes "song.mp3.wav".
    if (strcasecmp(typedExtension.c_str(), format.c_str()) != 0) newPath += format;
    // Needed a second time: if "song.wav" is typed for the recording "song", the first test
    // compared "song.wav.wav" and missed the match.
    if (strcasecmp(oldPath.c_str(), newPath.c_str()) == 0) return VRenameResult::kUnchanged;
    // rename replaces an existing file without asking, so the question has to come first. With no
    // askOverwrite function an existing file is not replaced.
    if (access(newPath.c_str(), F_OK) == 0 && !(askOverwrite && askOverwrite())) return VRenameResult::kDeclined;
    if (rename(oldPath.c_str(), newPath.c_str()) == 0) return VRenameResult::kDone;
    // rename cannot move a file between file systems and reports EXDEV. The file is then copied,
    // and the original is removed only after the copy succeeded.
    if (errno == EXDEV && LFile::CopyFile(oldPath.c_str(), newPath.c_str()) && unlink(oldPath.c_str()) == 0)
        return VRenameResult::kDone;
    message = "Unable to rename file. Check if the file name is not already in use.";
    return VRenameResult::kFailed;
}

std::vector<std::string> VFindNPlayTrash(const std::vector<std::string>& paths)
{
    std::vector<std::string> failures;
    for (const std::string& path : paths) {
        std::string output;
        // One process for each path, so that a failure and its output belong to one file. The "--"
        // ends the options, so a path beginning with a dash is not read as one.
        const int status = RunProgram({"gio", "trash", "--", path}, true, &output);
        // A file that is still there counts as a failure even when the program reports success.
        if (status != 0 || access(path.c_str(), F_OK) == 0) {
            while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
            failures.push_back("Unable to delete: " + path + (output.empty() ? "" : " (" + output + ")"));
        }
    }
    return failures;
}

std::string VFindNPlayUrlEncode(const std::string& name) { return LURLEncodeName(name); }

std::string VFindNPlayIndexHtml(const std::vector<std::string>& paths)
{
    std::string page =
        "<html style=\"color:#202020; font-weight:normal; font-size: 12; font-family:Arial;\"><head><meta "
        "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><title>Quelor Voice Changer</title></head>"
        "<body><table width=100%><tr bgcolor=#e0e0e0><td width=100% style=\"border-bottom: #e34147 1px solid;\">"
        "<b>&nbsp;Quelor Voice Changer</b></td></tr></table><p><center><table border=0 cellspacing=0><tr "
        "bgcolor=#426792><td width=5>&nbsp;</td><td width=250><font color=#ffffff><b>Recording</b></font></td><td "
        "width=80><font color=#ffffff>Duration</font></td></tr>";
    int n = 0;
    for (const std::string& path : paths) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as
        // the file name.
        const std::string file = path.substr(path.rfind('/') + 1);
        const size_t dot = file.rfind('.');
        const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
        long long ms = 0;
        {
            LSoundSource source = VFindNPlay::OpenSource(path.c_str());
            if (source.IsOK())
                ms = LSoundConvertSamplesToMS64(source->GetEndSample(),
                                                source->GetSampleRate() > 0 ? source->GetSampleRate() : 44100);
        }
        char duration[64];
        // 3725250 ms is written as "01:02:05.250".
        snprintf(duration, sizeof duration, "%.2lld:%.2lld:%.2lld.%.3lld", ms / 3600000, ms / 60000 % 60,
                 ms / 1000 % 60, ms % 1000);
        std::string link = VFindNPlayUrlEncode(file);
        if (link.size() > 258) link.resize(258);
        // Rows alternate between two colours, starting with white. The link is the encoded file
        // name without a folder, while the visible name is escaped for HTML.
        page += std::string("<tr bgcolor=#") + (n == 0 || n % 2 == 0 ? "ffffff" : "eef2fe") + "><td></td><td><a href=\"" +
                link + "\">" + LHTMLEscape(name) + "</a></td><td>" + duration + "</td></tr>";
        ++n;
    }
    page +=
        "</table></center><table width=100% border=0 cellspacing=0><tr bgcolor=#123759 height=40><td><font "
        "color=#ffffff><b>&nbsp;Quelor Voice Changer v 10.00</b></font></td><td align=right><font "
        "color=#ffffff>Recorded with Quelor Voice Changer<br>https://www.tolviksoftware.com/</font>&nbsp;</td></tr>"
        "</table></body></html>";
    return page;
}

// Makes a new temporary folder with the index page and the list of files to burn, and returns the
// list's path, or an empty string on failure. The folder is not removed here, since the list names
// the page inside it.
std::string VFindNPlayWriteBurnList(const std::vector<std::string>& paths)
{
    char temp[kLFilePathSize] = {};
    if (!LFile::GetTempFolder(temp)) return "";
    std::string folder = Join(temp, "burnXXXXXX");
    // mkdtemp replaces the six X characters in place, so the string then holds the real folder
    // name at the same length.
    if (!mkdtemp(folder.data())) return "";
    const std::string index = Join(folder.c_str(), "index.html");
    const std::string list = Join(folder.c_str(), "temp.txt");
    std::vector<std::string> existing;
    // Files that have gone are left out once, before both outputs are written, so that the page
    // and the list name the same recordings.
    for (const std::string& p : paths)
        if (access(p.c_str(), F_OK) == 0) existing.push_back(p);
    {
        std::ofstream out(index, std::ios::binary | std::ios::trunc);
        out << VFindNPlayIndexHtml(existing);
        if (!out) return "";
    }
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    for (const std::string& p : existing) out << p << "\r\n";
    out << index << "\r\n";
    return out ? list : "";
}

std::vector<std::string> VFindNPlayConvertArguments(const std::vector<std::string>& paths)
{
    std::vector<std::string> args{"-clear", "-show"};
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// The type must not be null, as it is made into a string; listFile is the path from
// VFindNPlayWriteBurnList.
std::vector<std::string> VFindNPlayBurnArguments(const char* type, const std::string& listFile)
{
    return {"-clear", "-show", "-type", type, "-label", "RECORDINGBACKUP", "-list", listFile, "-burn", "-exit"};
}

// Builds a description and a pattern, each ended by a zero, with one more zero to close the list.
// The string holds zeros inside, so it has to be passed on with its full size; reading it as a C
// string stops after the description.
std::string VFindNPlaySaveFilter(const char* extension)
{
    static const struct {
        const char* extensions;  // blank-separated, upper case
        const char* description;
        const char* pattern;
    } kFilters[] = {
        {".WAV", "Wave (*.wav)", "*.wav"},
        {".MP3", "MPEG Layer-3 (*.mp3)", "*.mp3"},
        {".WMA", "Windows Media Audio (*.wma)", "*.wma"},
        {".OGG", "Ogg Vorbis (*.ogg)", "*.ogg"},
        {".AIF .AIFF .AIFC", "Apple AIFF(*.aif, *.aiff, *.aifc)", "*.aif;*.aiff;*.aifc"},
        {".AU", "Sun AU (*.au)", "*.au"},
        {".FLAC", "FLAC (*.flac)", "*.flac"},
        {".AAC", "AAC (*.aac)", "*.aac"},
        {".M4A", "MPEG-4 Audio (*.m4a)", "*.m4a"},
        {".GSM", "GSM (*.gsm)", "*.gsm"},
        {".VOX", "Dialogic Vox (*.vox)", "*.vox"},
        {".RAW", "Raw Audio (*.raw)", "*.raw"},
        {".RSS", "RSS Podcast Audio (*.rss)", "*.rss"},
        {".M3U", "M3U Playlist File (*.m3u)", "*.m3u"},
        {".PLS", "PLS Playlist File (*.pls)", "*.pls"},
        {".WPL", "WPL Playlist File (*.wpl)", "*.wpl"},
        {".AMR", "AMR Narrowband Audio (*.amr)", "*.amr"},
        {".MPC", "Musepack Audio (*.mpc)", "*.mpc"},
        {".APE", "Monkey's Audio Codec (*.ape)", "*.ape"},
        {".SPX", "Speex (*.spx)", "*.spx"},
    };
    const std::string wanted = Upper(extension ? extension : "");
    const char* description = "All Files (*.*)";
    const char* pattern = "*.*";
    for (const auto& f : kFilters) {
        // Blanks around both sides make this a whole-word match: ".AIF" is found in ".AIF .AIFF
        // .AIFC", but ".AI" is not. The dot is required, so "wav" falls back to all files.
        const std::string list = std::string(" ") + f.extensions + " ";
        if (!wanted.empty() && list.find(" " + wanted + " ") != std::string::npos) {
            description = f.description;
            pattern = f.pattern;
            break;
        }
    }
    std::string filter = description;
    // Added as a character, because the literal "\0" would be taken as an empty string and add
    // nothing.
    filter += '\0';
    filter += pattern;
    filter += '\0';
    filter += '\0';
    return filter;
}

// Asks about the root file system when the folder is missing. A result of 0 can mean a full disk
// or a failed query.
uint64_t VFindNPlayFreeBytes(const char* folder)
{
    struct stat st{};
    const char* where = folder && stat(folder, &st) == 0 && S_ISDIR(st.st_mode) ? folder : "/";
    struct statfs fs{};
    if (statfs(where, &fs) != 0) return 0;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root. Both
    // factors are widened first so that the product is formed in 64 bits.
    return uint64_t(fs.f_bsize) * uint64_t(fs.f_bavail);
}

std::string VFindNPlayStoredDevice()
{
    char device[512] = {};
    LUserSettingGetString("Player", "Device", "", device);
    // The stored marker for the default device is replaced by a readable name; other values are
    // returned as stored, and an empty one when nothing is set.
    if (strcmp(device, "[Default Sound Out]") == 0) return "Default Playback Device";
    return device;
}

std::string VFindNPlayDateText(time_t moment)
{
    char text[260] = {};
    LDateTime::GetDateYYYYHMMHDD(moment, text);
    return text;
}

time_t VFindNPlayParseDate(const char* text)
{
    // Starts at 0, which is returned if the parser leaves it untouched.
    time_t moment = 0;
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(moment, text);
    return moment;
}
