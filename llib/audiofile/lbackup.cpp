// Backing up recordings (see the header).
#include <llib/audiofile/lbackup.h>
#include <llib/core/lhtmltext.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lgsm.h>
#include <llib/audiofile/lmp3encode.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

// Indexed by the "Compression" setting, so the order must match the format numbers that Encode and
// Process test for.
const char* const kBackupFormatNames[6] = {
    "Copy Original File",
    "MP3: Constant BitRate 64kb/sec",
    "MP3: Constant BitRate 128kb/sec",
    "MP3: Constant BitRate 320kb/sec",
    "WAV: PCM CD Quality",
    "WAV: (GSM 6.10) 4kb/sec",
};

namespace {

std::string Setting(const char* name, const char* fallback)
{
    LStringLongTemplate<char> value;  // whole: the backup's folders may be long paths
    LUserSettingGetString("Backup", name, fallback, value);
    return value.c_str();
}

// Accepts both kinds of slash. A path that ends in one gives an empty name.
std::string FileName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces only the last extension: "take.1.m4a" becomes "take.1.mp3". A leading dot is part of
// the name, so ".take" becomes ".take.mp3".
std::string WithExtension(const std::string& name, const char* extension)
{
    size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes one level only, which suits the flat folders made here. A subfolder would survive
// unlink, and rmdir would then leave the folder in place.
void RemoveTree(const std::string& folder)
{
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(folder.c_str());
}

// A fresh private folder under the program's cache folder.
std::string PrivateFolder(const char* prefix)
{
    char base[kLFilePathSize];
    if (!LFile::GetTempFolder(base)) return std::string();
    std::string pattern = std::string(base) + "/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // zero-terminated buffer of its own. An empty result means that no folder was made.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

bool WriteLocked(const std::string& path, const std::string& text)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so the text
    // does not land in the file a link points to.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = flock(fd, LOCK_EX) == 0;
    size_t done = 0;
    // write may take only part of the text, so the loop continues from `done`. A return of 0
    // counts as failure; otherwise the loop could spin without progress.
    while (ok && done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    close(fd);
    return ok;
}

// Reads the recording: by the extension of its own name, never of a folder above it.
LSoundSource OpenRecording(LProcessInterface& work, const std::string& path)
{
    LProcessInterfaceVoid quiet;
    LGenSourceOpenInterfaceProcess open(quiet);
    LSoundSource source;
    // Failure and cancellation both come back as an empty source, which Encode turns into its own
    // message.
    if (ProcessGenSourceOpenSource(source, path.c_str(), open, true, "") != LProcessResultDone) return LSoundSource();
    return source;
}

// Re-encodes one recording into the format; the job's result.
LProcessResult Encode(LProcessInterface& work, int format, const std::string& input, const std::string& output)
{
    LSoundSource source = OpenRecording(work, input);
    if (!source.IsOK()) {
        work.SetError("Audio could not be read from file");
        return LProcessResultFailed;
    }
    LSoundSink sink;
    if (format >= 1 && format <= 3) {
        // Indexed directly by format, so entry 0 is only a filler: format 2 gives 128.
        static const int kRates[] = {0, 64, 128, 320};
        LMp3EncodeSettings settings;
        settings.nCBRBitRate = static_cast<uint16_t>(kRates[format]);
        sink = OpenMp3Sink(output.c_str(), settings, source->GetSampleRate(), source->GetChannels());
    } else if (format == 4) {
        sink = LWaveFile::OpenSinkPCM(output.c_str(), 44100, 2, 16, 0);
    } else {
        // GSM 6.10 at 8000 Hz, one channel: the pump converts rate and channels to the sink's.
        sink = LGSMWaveOpenSink(output.c_str(), 8000);
    }
    // Starts as failed, so a sink that could not be opened ends in the same error message as a
    // failed run.
    LProcessResult r = LProcessResultFailed;
    if (!sink.IsError()) {
        LPRSourceToSink pump("Process Audio", source, sink, false);
        r = Process(work, pump);
        // The pump can finish although the sink has met an error on the way, so both must be good
        // before the job counts as done.
        if (r == LProcessResultDone && sink.IsError()) r = LProcessResultFailed;
        pump.sink.Close();
        sink.Close();  // the last handle: the file is finished here
    }
    // A stopped job gets no error text, since the user asked for it.
    if (r == LProcessResultFailed) work.SetError("Error encoding audio");
    return r;
}

}  // namespace

std::string LBackupBurnerProgram() { return Setting("BurnerProgram", "daskerburn"); }

// Builds the page in memory, one row per item in alternating colours, and writes it in one go.
// Links carry only the file name, so they work wherever the page lies beside the recordings.
bool LCompressFile::CreateIndexHtml(const char* path, const std::vector<LBackupItem>& items)
{
    std::string page =
        "<html style=\"color:#202020; font-weight:normal; font-size: 12; font-family:Arial;\"><head><title>Quelor "
        "Voice Changer</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>"
        "<table width=100%><tr bgcolor=#e0e0e0><td width=100% style=\"border-bottom: #e34147 1px solid;\"><b>&nbsp;"
        "Quelor Voice Changer</b></td></tr></table><p><center><table border=0 cellspacing=0><tr bgcolor=#426792><td "
        "width=5>&nbsp;</td><td width=250><font color=#ffffff><b>Recording</b></font></td><td width=80><font "
        "color=#ffffff>  </font></td><td width=200><font color=#ffffff>  </font></td></tr>";
    bool odd = false;
    for (const LBackupItem& item : items) {
        std::string name = FileName(item.path);
        // The name appears in two contexts and needs a different encoding for each: URL encoding
        // inside the link, and HTML escaping for the visible text, where "&" or "<" would
        // otherwise be taken as markup.
        page += std::string("<tr bgcolor=#") + (odd ? "eef2fe" : "ffffff") + "><td></td><td><a href=\"" +
                LURLEncodeName(name).substr(0, 259) + "\">" + LHTMLEscape(name) + "</a></td><td></td><td></td></tr>";
        odd = !odd;
    }
    page += "</table></center>";
    page +=
        "<table width=100% border=0 cellspacing=0><tr><td bgcolor=#ffffff><table width=100% border=0 cellspacing=0>"
        "<tr bgcolor=#123759><td height=40><font color=#ffffff><b>&nbsp;Quelor Voice Changer v 10.00</b></font></td>"
        "<td align=right><font color=#ffffff>&copy; Tolvik Software. All rights reserved.<br><a "
        "href=\"https://www.tolviksoftware.com/\"><font color=#ffffff>www.tolviksoftware.com</font></a></font></td>"
        "</tr></table></td></tr></table></body></html>";
    return WriteLocked(path, page);
}

// Copies or re-encodes each recording into a destination, which is either the user's folder or,
// for a disc, a private staging folder. For a disc it then writes the index page and file list and
// runs the burner. Items are handled in order, and the first failure ends the job; files already
// written to the user's folder stay there.
LProcessResult Process(LProcessInterface& work, LCompressFile& job)
{
    // Any value other than empty or "0" turns disc mode on.
    bool disc = !Setting("CompressCD", "").empty() && Setting("CompressCD", "") != "0";
    // Text that is not a number reads as 0, which means copying the original files.
    int format = atoi(Setting("Compression", "0").c_str());
    if (format < 0 || format > 5) {
        work.SetError("Invalid output format");
        return LProcessResultFailed;
    }
    // A disc stages only the files this backup writes, in a folder of its own.
    std::string destination;
    if (disc) {
        destination = PrivateFolder("backup-");
    } else {
        char shared[kLFilePathSize] = {};
        LFile::GetSharedDataFolderAppSubFolder("Temp", shared);
        destination = Setting("CompressFolder", shared);
        struct stat st;
        // The folder must already exist; it is not created here.
        if (destination.empty() || stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            work.SetError("Backup directory does not exist. Please check the folder name and try again.");
            return LProcessResultFailed;
        }
    }
    if (destination.empty()) {
        work.SetError("Backup directory does not exist. Please check the folder name and try again.");
        return LProcessResultFailed;
    }
    // Re-encoding works from a private copy of each recording. A plain copy goes straight to the
    // destination and needs no such folder.
    std::string copies = format == 0 ? std::string() : PrivateFolder("backupcopy-");
    // Common exit for failure and stop. A null `error` keeps the message set further down, and the
    // staging folder is removed only in disc mode, because otherwise `destination` is the user's
    // own folder.
    auto fail = [&](LProcessResult r, const char* error) {
        if (error) work.SetError(error);
        if (!copies.empty()) RemoveTree(copies);
        if (disc) RemoveTree(destination);
        return r;
    };
    if (format != 0 && copies.empty()) return fail(LProcessResultFailed, "File was not found.");

    work.SetStatus(disc ? "Encoding audio" : "Copying file", 0);
    const double span = disc ? 0.5 : 1.0;
    // Each recording's part of the progress bar; a disc keeps the second half for burning. With 4
    // recordings on a disc a share is 0.125, so the third starts at 0.25 and reaches 0.3125 once
    // it is copied. An empty job avoids the division by zero.
    const double share = job.items.empty() ? 0 : span / double(job.items.size());
    std::vector<std::string> written;
    for (size_t i = 0; i < job.items.size(); ++i) {
        if (work.IsToStop()) return fail(LProcessResultStopped, nullptr);
        const std::string& recording = job.items[i].path;
        std::string name = FileName(recording);
        work.SetProgress(share * double(i));
        std::string output;
        if (format == 0) {
            output = destination + "/" + name;
            LProcessResult r = Process(work, LProcessCopyFile{recording.c_str(), output.c_str()});
            if (r == LProcessResultStopped) return fail(r, nullptr);
            if (r != LProcessResultDone || !IsFile(output)) return fail(LProcessResultFailed, "File was not found.");
        } else {
            std::string copy = copies + "/" + name;
            LProcessResult r = Process(work, LProcessCopyFile{recording.c_str(), copy.c_str()});
            if (r == LProcessResultStopped) return fail(r, nullptr);
            if (r != LProcessResultDone || !IsFile(copy)) return fail(LProcessResultFailed, "File was not found.");
            work.SetProgress(share * (double(i) + 0.5));
            output = destination + "/" + WithExtension(name, format <= 3 ? ".mp3" : ".wav");
            r = Encode(work, format, copy, output);
            // Deleted before the result is looked at, so at most one copy takes up space at a
            // time, whatever the outcome.
            unlink(copy.c_str());
            if (r != LProcessResultDone) return fail(r, nullptr);
        }
        written.push_back(output);
    }
    if (!copies.empty()) RemoveTree(copies);
    work.SetProgress(span);
    if (!disc) return LProcessResultDone;

    // The disc: the files written and their index page, listed for the burner.
    work.SetStatus("Waiting for Dasker Burn", 0);
    std::vector<LBackupItem> listed;
    std::string list;
    for (const std::string& path : written) {
        const std::string name = FileName(path);  // kept: the extension points into it
        const char* dot = strrchr(name.c_str(), '.');
        std::string extension = dot ? dot : "";
        // Lower-cased because a plain copy keeps the recording's own spelling: "TAKE.WAV" must
        // pass the test below. The cast matters since tolower is undefined for negative char
        // values.
        for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (extension != ".wav" && extension != ".mp3" && extension != ".gsm") continue;
        list += path + "\n";
        listed.push_back({path});
    }
    std::string index = destination + "/index.html";
    if (!LCompressFile::CreateIndexHtml(index.c_str(), listed)) return fail(LProcessResultFailed, "Error encoding audio");
    // The page joins the list after it has been written, so it is burned along with the recordings
    // it links to. The list file itself is not an entry.
    list += index + "\n";
    std::string iso = destination + "/iso.txt";
    if (!WriteLocked(iso, list)) return fail(LProcessResultFailed, "Error encoding audio");
    LProcessResult r = LGenSourceRunDecoder(work, {LBackupBurnerProgram(), "-clear", "-show", "-type", "data", "-label",
                                                   "RECORDINGBACKUP", "-list", iso, "-burn", "-exit"});
    if (r == LProcessResultStopped) return fail(r, nullptr);
    // A burner that could not start or did not finish its work has not made the backup.
    if (r != LProcessResultDone) return fail(LProcessResultFailed, "Error launching Dasker Burn");
    // Only now can the staging folder go: the burner reads the listed files from it while it runs.
    RemoveTree(destination);
    return LProcessResultDone;
}
