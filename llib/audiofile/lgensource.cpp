// The open-any-sound-file dispatcher.
#include <llib/audiofile/lgensource.h>

#include <llib/audiofile/laiffile.h>
#include <llib/audiofile/laudacityproject.h>
#include <llib/audiofile/laudiotoolboxfile.h>
#include <llib/audiofile/ldctfile.h>
#include <llib/audiofile/lffmpegsource.h>
#include <llib/audiofile/lflacsource.h>
#include <llib/audiofile/lgensourcejobs.h>
#include <llib/audiofile/lgsm.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/audiofile/lmohfile.h>
#include <llib/audiofile/lmp3source.h>
#include <llib/audiofile/lsoundcache.h>
#include <llib/audiofile/lvocfile.h>
#include <llib/audiofile/lwavecodecnames.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>
#include <llib/system/lrunprogram.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Null until LGenSourceSetRawDialog stores a dialog. It is atomic so that one thread may replace
// it while another opens a file; AskRawSettings loads it once into a local and tests and calls
// that copy, so a change in between cannot hand it a null pointer.
std::atomic<LGenSourceRawDialog> gRawDialog{nullptr};

// The attribute makes the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not accept it in this place on a function definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts the text at 2047 characters and still ends it with a zero, so a very long
    // path shortens the message and does not overrun the buffer.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The extension of the path's last component, with its dot, lower-cased.
void LowerExtension(const char* path, char* out, size_t size)
{
    // Set first, so that a null path, a name without a dot and an extension too long for the
    // buffer leave a valid "" behind.
    out[0] = 0;
    if (!path) return;
    // The dot is looked for after the last slash, so "/a.b/song" has no extension, while
    // "/music/Take.1.WAV" gives ".wav".
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    // The dot, the letters and the closing zero must fit: with a size of 64, 63 characters
    // including the dot pass. A longer extension is dropped whole, not cut.
    if (!dot || std::strlen(dot) >= size) return;
    size_t i = 0;
    for (; dot[i]; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dot[i])));
    out[i] = 0;
}

// A path that no program could take for an option.
std::string ArgumentPath(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// ---- command-line decoders

struct DecoderRow {
    const char* extension;
    // Null marks an extension that has a row but no program. LGetCommandLineDecoderArguments then
    // returns false, just as for an extension without a row.
    const char* program;
    // Slots that a row leaves out are null and end its list. The ffmpeg rows fill all eight, so
    // there the array bound ends the loop; LGetCommandLineDecoderArguments then adds "wav" and the
    // output path after their final "-f".
    const char* arguments[8];  // "%i" input, "%o" output; null ends
};

// Each decoder overwrites an output that exists (the dispatcher makes it empty and private first).
const DecoderRow kDecoders[] = {
    {".oga", "oggdec", {"-Q", "-o", "%o", "%i"}},
    {".ogg", "oggdec", {"-Q", "-o", "%o", "%i"}},
    {".flac", "flac", {"-s", "-f", "-d", "-o", "%o", "-F", "%i"}},
    {".aac", "faad", {"-q", "-o", "%o", "%i"}},
    {".m4a", "faad", {"-q", "-o", "%o", "%i"}},
    {".m4r", "faad", {"-q", "-o", "%o", "%i"}},
    {".mp4", "faad", {"-q", "-o", "%o", "%i"}},
    {".caf", nullptr, {}},
    {".sd2", nullptr, {}},
    {".spx", "speexdec", {"%i", "%o"}},
    {".opus", "opusdec", {"--quiet", "%i", "%o"}},
    {".wma", "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "%i", "-vn", "-f"}},
    {".wmv", "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "%i", "-vn", "-f"}},
    {".mpc", "mpcdec", {"%i", "%o"}},
};

// Compares without regard to case and returns a pointer into the static table, or null. The first
// match wins, so a second row for the same extension would not be reached.
const DecoderRow* FindDecoder(const char* extension)
{
    for (const auto& row : kDecoders)
        if (strcasecmp(row.extension, extension) == 0) return &row;
    return nullptr;
}

// Gives the component name that decides the wording when a decoder cannot be found. It is
// independent of kDecoders: ".mkv" has a name here but no command line there, and ".flac" the
// reverse.
struct ComponentRow {
    const char* extension;
    const char* component;
};
// LGenSourceGetComponentName copies these names into 64 bytes, so a new one must stay below 64
// characters to arrive whole.
const ComponentRow kComponents[] = {
    {".mp3", "mp3el5x64"},  {".oga", "oggdec3x64"}, {".ogg", "oggdec3x64"}, {".aac", "aacdec2"},
    {".m4a", "aacdec2"},    {".m4b", "aacdec2"},    {".m4r", "aacdec2"},    {".mp4", "aacdec2"},
    {".amr", "amrdec3x64"}, {".spx", "speexdec"},   {".wma", "wmadec2x64"}, {".wmv", "wmadec2x64"},
    {".mpc", "mpcdec3x64"}, {".3gp", "ffmpeg"},     {".3ga", "ffmpeg"},     {".flv", "ffmpeg"},
    {".mkv", "ffmpeg"},     {".mod", "ffmpeg"},     {".mov", "ffmpeg"},
};

// ---- the steps

LProcessResult OpenWav(LGenSourceContext& c, LSoundSource& s)
{
    // A reader reports its finding through s. The dispatcher tests the returned value for
    // LProcessResultStopped alone and then asks s.IsOK(); a source that failed to open is still
    // assigned, because its state later feeds the error text.
    s = LWaveFile::OpenSource(c.path);
    return 0;
}
LProcessResult OpenMp3(LGenSourceContext& c, LSoundSource& s)
{
    s = LMP3File::OpenSource(c.path, false);
    return 0;
}
LProcessResult OpenFlac(LGenSourceContext& c, LSoundSource& s)
{
    s = LFLACFile::OpenSource(c.path);
    return 0;
}
LProcessResult OpenGsm(LGenSourceContext& c, LSoundSource& s)
{
    s = LSoundSource(new LGSMFileSource(c.path));
    return 0;
}
LProcessResult OpenDct(LGenSourceContext& c, LSoundSource& s)
{
    s = LDCTSoundSource::Open(c.work, c.path);
    return 0;
}
LProcessResult OpenMoh(LGenSourceContext& c, LSoundSource& s)
{
    s = LMOHSource::OpenSource(c.path);
    return 0;
}
// A sound cache item by its ".aud" path, in the format its ".audinfo" gives.
LProcessResult OpenCacheItem(LGenSourceContext& c, LSoundSource& s)
{
    s = LSoundCacheSource::OpenSource(c.path);
    return 0;
}
LProcessResult OpenAif(LGenSourceContext& c, LSoundSource& s)
{
    s = LAifFile::OpenSource(c.path);
    return 0;
}
LProcessResult OpenAu(LGenSourceContext& c, LSoundSource& s)
{
    s = LAuFile::OpenSource(c.path);
    return 0;
}
LProcessResult OpenAup(LGenSourceContext& c, LSoundSource& s)
{
    s = LAudacityProjectFile::OpenSource(c.work, c.path);
    return 0;
}
// Starts from the stored settings of the chosen section, lets AskRawSettings change them and opens
// the file with the outcome. When no dialog is shown, the loaded settings go to the reader as they
// are.
LProcessResult OpenRawWith(LGenSourceContext& c, LSoundSource& s, bool vox)
{
    LRawSettings settings;
    LRawSettingsLoad(vox ? kVoxAudioSection : kRawAudioSection, settings);
    // A cancelled dialog counts as a stop, not as a failure: the dispatcher returns at once and
    // does not try its other steps on the file.
    if (c.work.AskRawSettings(settings, vox) == LProcessResultStopped) return LProcessResultStopped;
    s = LRawFile::OpenSource(c.path, settings);
    return 0;
}
LProcessResult OpenVox(LGenSourceContext& c, LSoundSource& s) { return OpenRawWith(c, s, true); }
LProcessResult OpenRaw(LGenSourceContext& c, LSoundSource& s) { return OpenRawWith(c, s, false); }

// Opens the decoded temporary WAV; it is deleted when the source is released. On failure the file
// stays for the next attempt to overwrite.
bool OpenDecoded(LGenSourceContext& c, LSoundSource& s)
{
    LSoundSource decoded = LWaveFile::OpenSource(c.temporaryPath.c_str());
    // Assigned before the check, so that a failed open still reaches the caller with its state,
    // from which LGenSourceErrorText tells an unsupported codec from a corrupt file.
    s = decoded;
    if (!decoded.IsOK()) return false;
    // The wrapper takes over the deletion of the file, so temporaryPath has to be cleared along
    // with this. Otherwise the Cleanup object in ProcessGenSourceOpenSource would unlink the WAV
    // while the new source is still in use.
    s = LSoundSource(new LWavSourceDeleteWhenClosed(c.temporaryPath.c_str(), decoded));
    c.temporaryPath.clear();  // handed to the source
    return true;
}

// The command-line job on the file, then its WAV.
LProcessResult DecodeCommandLine(LGenSourceContext& c, LSoundSource& s)
{
    if (c.work.IsToStop()) return LProcessResultStopped;
    // The call creates the file if there is none yet and fills c.temporaryPath, which is why the
    // field can be read directly below.
    if (c.TemporaryPath().empty()) return LProcessResultFailed;
    LCmdLineConvertToWav job(c.path, c.temporaryPath.c_str());
    LProcessResult r = c.work.RunJob("Loading file", job);
    if (r != LProcessResultDone) return r;
    if (c.work.IsToStop()) return LProcessResultStopped;
    // The returned bool is not needed: on failure s holds the unopened source, and the dispatcher
    // checks s.IsOK() itself.
    OpenDecoded(c, s);
    return 0;
}

}  // namespace

// The job form of LGenSourceDecodeToFloatWav, for use with RunJob: it adds two status lines, the
// second with the bare file name, and passes the decoder's result through unchanged.
LProcessResult LGenSourceMediaJob::Process(LProcessInterface& work)
{
    char name[kLFilePathSize];
    LFile::GetFileNameFromPath(name, input.c_str());
    work.SetStatus("Process Audio", 0);
    work.SetStatus(name, 1);
    return LGenSourceDecodeToFloatWav(work, input.c_str(), output.c_str());
}

// The FFmpeg libraries, or without them the installed ffmpeg program, write 32-bit float PCM (the
// stream chosen in the settings, or the best audio stream); a 16-bit temporary would cut the
// decoder's precision and clip its overshoot.
LProcessResult LGenSourceDecodeToFloatWav(LProcessInterface& work, const char* input, const char* output)
{
    // The default of -1 leaves the choice of stream to the decoder. For the program, a stored
    // value of 0 or above becomes a "-map" option: 2 gives "0:2", the stream with index 2 in the
    // first input, counted across audio and video alike.
    int stream = LUserSettingGet<int>("FFMPEGAUDIO", "SoundStreamIndex", -1);
    if (LFFMPEGManager::Get()->IsAvailable()) return LFFMPEGDecodeToFloatWav(work, input, output, stream);
    // "-y" is needed because the output was already created as an empty file, and ffmpeg would
    // otherwise refuse to overwrite it. "-nostdin" keeps it from waiting for keyboard input.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", ArgumentPath(input)};
    if (stream >= 0) args.insert(args.end(), {"-map", "0:" + std::to_string(stream)});
    // "-vn" drops video, which includes embedded cover pictures. Container and sample format are
    // given outright, so neither depends on the output's name.
    args.insert(args.end(), {"-vn", "-f", "wav", "-c:a", "pcm_f32le", ArgumentPath(output)});
    work.SetProgressIndeterminateOn();
    LProcessResult r = LGenSourceRunDecoder(work, args);
    work.SetProgressIndeterminateOff();
    return r;
}

bool LGenSourceMediaDecoderAvailable()
{
    char path[kLFilePathSize];
    // The program is searched for just when the libraries are absent. The path found is dropped,
    // as the answer is all that counts here.
    return LFFMPEGManager::Get()->IsAvailable() || LComponentLikeProgram("ffmpeg", path);
}

// Makes OpenDecoded, which is local to this file, available to the decoding steps in
// lgensourcejobs.cpp.
bool LGenSourceOpenDecoded(LGenSourceContext& c, LSoundSource& s) { return OpenDecoded(c, s); }

namespace {

LProcessResult DecodeMedia(LGenSourceContext& c, LSoundSource& s)
{
    // Tested ahead of TemporaryPath, so that no empty file is created when nothing could fill it.
    if (!LGenSourceMediaDecoderAvailable()) return LProcessResultFailed;
    if (c.TemporaryPath().empty()) return LProcessResultFailed;
    LGenSourceMediaJob job(c.path, c.temporaryPath.c_str());
    LProcessResult r = c.work.RunJob("Process Audio", job);
    // Failure and stop both leave s untouched. After a failure the dispatcher keeps the finding of
    // an earlier step for its message.
    if (r != LProcessResultDone) return r;
    OpenDecoded(c, s);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The dispatch table. A reader that later work provides takes its row's empty place; until then
// the general media decoder covers the formats it knows.

const LGenSourceDispatchRow LGenSourceDispatchTable[] = {
    {".wav", OpenWav, nullptr, true},
    {".mp3", OpenMp3, nullptr, true},
    {".flac", OpenFlac, nullptr, true},
    {".mp1", nullptr, nullptr, true},
    {".mp2", nullptr, nullptr, true},
    {".mpga", nullptr, nullptr, true},
    {".aif", OpenAif, nullptr, true},
    {".aiff", OpenAif, nullptr, true},
    {".aifc", OpenAif, nullptr, true},
    {".au", OpenAu, nullptr, true},
    {".aup", OpenAup, nullptr, false},
    {".gsm", OpenGsm, nullptr, true},
    {".vox", OpenVox, nullptr, false},
    {".qcp", LGenSourceOpenQCP, nullptr, true},
    {".raw", OpenRaw, nullptr, false},
    {".snd", OpenRaw, nullptr, false},
    {".dct", OpenDct, nullptr, false},
    {".amr", nullptr, LGenSourceDecodeAMR, true},
    {".dart", nullptr, LGenSourceDecodePCDart, false},
    {".mpg", nullptr, nullptr, true},
    {".mpeg", nullptr, nullptr, true},
    {".avi", nullptr, nullptr, true},
    {".m4r", nullptr, nullptr, true},
    {".voc", LGenSourceOpenVOC, nullptr, true},
    {".aac", nullptr, DecodeCommandLine, true},
    {".m4a", nullptr, nullptr, true},
    {".mp4", nullptr, nullptr, true},
    {".wma", nullptr, DecodeCommandLine, true},
    {".ra", nullptr, nullptr, true},
    {".ram", nullptr, nullptr, true},
    {".rm", nullptr, nullptr, true},
    {".rmj", nullptr, nullptr, true},
    {".caf", nullptr, nullptr, true},
    {".ds2", nullptr, LGenSourceDecodeDS2, false},
    {".act", nullptr, nullptr, false},
    {".rcd", nullptr, DecodeCommandLine, false},
    {".rec", nullptr, DecodeCommandLine, false},
    {".shn", nullptr, nullptr, true},
    {".mpc", nullptr, DecodeCommandLine, true},
    {".wmv", nullptr, DecodeCommandLine, true},
    {".asf", nullptr, nullptr, true},
    {".ape", nullptr, nullptr, true},
    {".spx", nullptr, DecodeCommandLine, true},
    {".wv", nullptr, nullptr, true},
    {".moh", OpenMoh, nullptr, false},
    {".mov", nullptr, nullptr, true},
    {".opus", nullptr, nullptr, true},
    {".dss", nullptr, nullptr, true},
    {".oga", nullptr, DecodeCommandLine, true},
    {".ogg", nullptr, DecodeCommandLine, true},
    {".3gp", nullptr, nullptr, true},
    {".3g2", nullptr, nullptr, true},
    {".3gpp", nullptr, nullptr, true},
    {".mod", nullptr, nullptr, true},
    {".flv", nullptr, nullptr, true},
    {".mkv", nullptr, nullptr, true},
    {".aud", OpenCacheItem, nullptr, false},
    {".sd2", nullptr, DecodeCommandLine, false},
    {".mpdp", nullptr, nullptr, false},
};
// Computed from the table, so a new row needs no second edit.
const int LGenSourceDispatchTableCount = static_cast<int>(sizeof LGenSourceDispatchTable / sizeof LGenSourceDispatchTable[0]);

namespace {

// Null for an unknown extension, "" included. The dispatcher accepts that and still tries the
// audio file services and the media decoder.
const LGenSourceDispatchRow* FindRow(const char* extension)
{
    for (const auto& row : LGenSourceDispatchTable)
        if (strcasecmp(row.extension, extension) == 0) return &row;
    return nullptr;
}

}  // namespace

void LGenSourceSetRawDialog(LGenSourceRawDialog dialog) { gRawDialog.store(dialog); }
LGenSourceRawDialog LGenSourceGetRawDialog() { return gRawDialog.load(); }

LProcessResult LGenSourceOpenInterfaceProcess::AskRawSettings(LRawSettings& settings, bool vox)
{
    // Done without a dialog means that the caller's settings stay as loaded. That holds when
    // options are not to be shown and when no dialog is registered; a stop comes from the dialog
    // returning false.
    if (!bShowOptions) return LProcessResultDone;
    LGenSourceRawDialog dialog = gRawDialog.load();
    if (!dialog) return LProcessResultDone;
    return dialog(pParentView, settings, vox) ? LProcessResultDone : LProcessResultStopped;
}

// Creates the file at the first call and returns the same path after that, so successive decoders
// of one dispatch write to the same file until OpenDecoded hands it to a source. An empty result
// means that no file could be made, and callers must test for it.
const std::string& LGenSourceContext::TemporaryPath()
{
    if (!temporaryPath.empty()) return temporaryPath;
    char folder[kLFilePathSize] = "";
    // The folder of the hinted path is preferred. With no hint, or when that folder does not
    // exist, the temporary folder is used.
    if (!folderHint.empty()) LFile::GetFolderFromPath(folder, folderHint.c_str());
    if (!folder[0] || !LFile::TestFolderExists(folder)) {
        if (!LFile::GetTempFolder(folder)) return temporaryPath;
    }
    // A fresh private file of our own: two dispatches, in one process or two, never share one.
    std::string pattern = std::string(folder) + "/QuelorDecodeXXXXXX.wav";
    // mkostemps writes the letters it picks into its argument, so it needs a writable copy that
    // ends with a zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // The 4 is the length of ".wav", which follows the six X; the two must change together.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile by other threads.
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return temporaryPath;
    ::close(fd);
    temporaryPath = name.data();
    return temporaryPath;
}

// ---------------------------------------------------------------------------------------------------

bool LGenSourceIsSupported(const char* extension)
{
    if (!extension) return false;
    const LGenSourceDispatchRow* row = FindRow(extension);
    // A row alone is not support: ".act" has neither reader, decoder nor media flag and so gives
    // false. ProcessGenSourceOpenSource does not consult this test or the flag; it tries its
    // general steps on such a file all the same.
    return row && (row->reader || row->decoder || row->media);
}

std::vector<std::string> LGenSourceSupportedExtensions()
{
    std::vector<std::string> list;
    for (const auto& row : LGenSourceDispatchTable)
        if (row.reader || row.decoder || row.media) list.emplace_back(row.extension);
    return list;
}

void LGenSourceGetComponentName(char* name, const char* extension)
{
    // name must have room for 64 characters. It stays "" when the extension is null or has no
    // component.
    name[0] = 0;
    if (!extension) return;
    for (const auto& row : kComponents)
        if (strcasecmp(row.extension, extension) == 0) {
            std::snprintf(name, 64, "%s", row.component);
            return;
        }
}

bool LComponentLikeProgram(const char* program, LFilePath& path)
{
    return LUnixExecutableGetAbsolutePath(path, program);
}

bool LGetCommandLineDecoderArguments(std::vector<std::string>& arguments, const char* input, const char* output,
                                     char* componentName)
{
    arguments.clear();
    char extension[64];
    LowerExtension(input, extension, sizeof extension);
    // Filled before the decoder is looked up, so that the caller can word its error by the
    // component name even when this function returns false.
    LGenSourceGetComponentName(componentName, extension);
    const DecoderRow* row = FindDecoder(extension);
    if (!row || !row->program) return false;
    char program[kLFilePathSize];
    if (!LComponentLikeProgram(row->program, program)) return false;
    arguments.emplace_back(program);
    // Placeholders are matched as whole arguments, not inside longer ones. For "/a/b.ogg" and
    // "/t/x.wav" the list becomes the absolute path of oggdec, then -Q, -o, /t/x.wav and /a/b.ogg.
    for (const char* a : row->arguments) {
        if (!a) break;
        if (std::strcmp(a, "%i") == 0) arguments.push_back(ArgumentPath(input));
        else if (std::strcmp(a, "%o") == 0) arguments.push_back(ArgumentPath(output));
        else arguments.emplace_back(a);
    }
    // The media decoder names its output format last.
    if (std::strcmp(row->program, "ffmpeg") == 0) arguments.insert(arguments.end(), {"wav", ArgumentPath(output)});
    return true;
}

LProcessResult LGenSourceRunDecoder(LProcessInterface& work, const std::vector<std::string>& arguments)
{
    // A failed open does not end the call: LSpawnProgram is then given -1 for both descriptors,
    // and the close below is skipped.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = LSpawnProgram(arguments, null, null);
    if (null >= 0) ::close(null);
    if (pid < 0) return LProcessResultFailed;
    // With WNOHANG, waitpid returns 0 while the child is running, so the loop polls. Between two
    // polls ProcessWait lets time pass and reports a stop.
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Success takes a normal exit with code 0. A child ended by a signal has no exit code,
        // makes WIFEXITED false and counts as failed.
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? LProcessResultDone : LProcessResultFailed;
        if (done < 0 && errno != EINTR) return LProcessResultFailed;
        if (work.ProcessWait(10) == LProcessWaitStop || work.IsToStop()) {
            ::kill(pid, SIGTERM);
            // The blocking wait collects the ended child, so that no zombie remains and the child
            // has finished writing before the caller deletes its files. It is repeated when a
            // signal interrupts it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return LProcessResultStopped;
        }
    }
}

LProcessResult Process(LProcessInterface& work, LCmdLineConvertToWav& job) { return job.Process(work); }

LProcessResult LCmdLineConvertToWav::Process(LProcessInterface& work)
{
    char extension[64];
    LowerExtension(szInput.c_str(), extension, sizeof extension);
    {
        const char* name = std::strrchr(szInput.c_str(), '/');
        // Taken from the path and not from the lower-cased copy, so the status shows the extension
        // as written, for example ".OGG".
        const char* dot = std::strrchr(name ? name : szInput.c_str(), '.');
        work.SetStatusF(0, "Decoding %s file", dot ? dot : "");
    }
    if (work.IsToStop()) return LProcessResultStopped;

    // Long paths of the AAC family are decoded from a private copy with a short name.
    std::string input = szInput, copy;
    static const char* kShortPathOnly[] = {".aac", ".m4a", ".m4b", ".m4r", ".mp4"};
    for (const char* e : kShortPathOnly) {
        // No two entries are equal, so at most one copy is made. The size counts the whole path
        // with its folders: 184 bytes are passed on as they are, 185 lead to a copy.
        if (std::strcmp(e, extension) != 0 || szInput.size() < 185) continue;
        char folder[kLFilePathSize];
        if (!LFile::GetTempFolder(folder)) return LProcessResultFailed;
        // The copy keeps the extension, because LGetCommandLineDecoderArguments picks the decoder
        // by it. Its length is also the suffix length for mkostemps, 4 for ".m4a".
        std::string pattern = std::string(folder) + "/0XXXXXX" + extension;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        int fd = ::mkostemps(name.data(), int(std::strlen(extension)), O_CLOEXEC);
        if (fd < 0) return LProcessResultFailed;
        ::close(fd);
        // From here on a non-empty copy means a file to remove, and a new exit below must unlink
        // it as the present ones do.
        copy = name.data();
        if (!LFile::CopyFile(szInput.c_str(), copy.c_str())) {
            ::unlink(copy.c_str());
            return LProcessResultFailed;
        }
        input = copy;
    }
    if (work.IsToStop()) {
        if (!copy.empty()) ::unlink(copy.c_str());
        return LProcessResultStopped;
    }
    std::vector<std::string> arguments;
    char component[64] = "";
    if (!LGetCommandLineDecoderArguments(arguments, input.c_str(), szOutput.c_str(), component)) {
        // A component name means that the format is known but its program was not found: ".mpc"
        // without mpcdec gets the first text. ".flac" without its program gets the second, as it
        // has no component row.
        if (component[0])
            work.SetErrorF("Quelor Voice Changer could not locate a plugin for the file with extension \"%s\".\r\n\r\n"
                           "You will need to download and install the plugin yourself from here: %s.",
                           extension, kGenSourceComponentsPage);
        else
            work.SetErrorF("Quelor Voice Changer could not locate a plugin for the file with extension \"%s\". No plugin "
                           "appears to be available, therefore this format may be unsupported. Visit %s to check if "
                           "there is a plugin for this format.",
                           extension, kGenSourceComponentsPage);
        if (!copy.empty()) ::unlink(copy.c_str());
        return LProcessResultFailed;
    }
    work.SetProgressIndeterminateOn();
    LProcessResult r = LGenSourceRunDecoder(work, arguments);
    if (!copy.empty()) ::unlink(copy.c_str());
    work.SetProgressIndeterminateOff();
    // A stop requested during decoding wins over the result, so even an output that was just
    // completed is not opened by the caller.
    if (work.IsToStop()) return LProcessResultStopped;
    return r;
}

// ---------------------------------------------------------------------------------------------------

std::string LGenSourceErrorText(const LSoundSource& source, const char* path, const char* decodedPath)
{
    // A source that holds no object cannot be asked for its state; 1 is used instead and goes
    // through the same choices as a state that was read.
    const unsigned state = source.Get() ? source->GetState() : 1;
    // The first choice of text rests on the state alone. The chain by extension further down
    // replaces it where it has something more specific, and for other extensions it stands.
    std::string text;
    if (state == kSoundFileStateCannotOpen)
        text = Format("Cannot open the file \"%s\". Check it exists and you have read access.", path);
    else if (state == kSoundFileStateCorrupt)
        text = Format("Cannot open the file \"%s\" because it is corrupt.", path);
    else
        text = Format("Error: %u. Cannot open the file \"%s\". It is possible the file format is not supported by "
                      "Quelor. Please see \"%s\" for more information.",
                      state, path, kGenSourceFormatsPage);

    char e[64];
    LowerExtension(path, e, sizeof e);
    // The comparison is exact and e is already lower-cased, so the lists must be in lower case and
    // include the dot.
    auto is = [&](std::initializer_list<const char*> list) {
        for (const char* x : list)
            if (std::strcmp(e, x) == 0) return true;
        return false;
    };
    // The codec name is read from file, which may be the decoded temporary WAV, while the message
    // names path, the file that was to be opened.
    auto codecText = [&](const char* file) {
        LWaveFormatEx format;
        char name[260];
        LGetWaveFileCodecName(format, name, file);
        return Format("Cannot open the file \"%s\" because the required codec (\"%s\") is not installed. Please see "
                      "\"%s\" to find out if this codec is supported in this product.",
                      path, name, kGenSourceCodecPage);
    };
    if (is({".wav"}) && state == kSoundFileStateUnsupported) {
        LWaveFormatEx format;
        char name[260];
        LGetWaveFileCodecName(format, name, path);
        if (std::strcmp(name, "Microsoft Unknown Wave Format") == 0)
            text = Format("Cannot open the file \"%s\" because the required codec (\"%s\") is not installed. See \"%s\" "
                          "for more information.",
                          path, name, kGenSourceCodecPage);
        else
            text = codecText(path);
    } else if (is({".mp3"})) {
        text = Format("Cannot open the file \"%s\". It is possibly either corrupt or not a true layer-3 MPEG file.", path);
    } else if (is({".cda"})) {
        text = Format("Error: %u. Cannot open the file \"%s\". Please check your CD for scratches, or if the CD player "
                      "is still working.",
                      state, path);
    } else if (is({".mid", ".midi", ".smf"})) {
        text = "MIDI decoding is not supported.";
    } else if (is({".dct"}) && state == kSoundFileStateEncrypted) {
        text = Format("Cannot open the file \"%s\" because it is encrypted.", path);
    } else if (is({".dct"}) && state == kSoundFileStateUnsupported) {
        text = codecText(decodedPath && *decodedPath ? decodedPath : path);
    } else if (is({".oga", ".ogg", ".flac", ".wma", ".wmv", ".act", ".rec", ".rcd", ".shn", ".mpc"})) {
        if (state == kSoundFileStateUnsupported) {
            text = codecText(decodedPath && *decodedPath ? decodedPath : path);
        } else {
            // Stays "" when no temporary file was made, and the message then shows an empty folder
            // name.
            char folder[kLFilePathSize] = "";
            if (decodedPath && *decodedPath) LFile::GetFolderFromPath(folder, decodedPath);
            text = Format("The decoder process failed when decompressing the file \"%s\" to wave format. It is possible "
                          "your logon account does not have write access to the folder \"%s\"",
                          path, folder);
        }
    } else if (is({".aac", ".m4a", ".mp4", ".amr"})) {
        text = Format("The media decoder was unable to decode the file \"%s\". Please check that the file plays "
                      "correctly in a media player.",
                      path);
    } else if (is({".dss", ".msv", ".dvf"})) {
        text = Format("Cannot open the file \"%s\" because this format is not supported on Linux.", path);
    }
    return text;
}

int ProcessGenSourceGetError(LProcessInterface& work, LSoundSource& source, const char* path, const char* decodedPath)
{
    work.SetError(LGenSourceErrorText(source, path, decodedPath).c_str());
    return 0;
}

LProcessResult ProcessGenSourceOpenSource(LSoundSource& source, const char* path, LGenSourceOpenInterface& work,
                                          bool quiet, const char* folderHint)
{
    LAudioFileRegisterWaveCodecs();
    // A null path becomes "", which has no extension and so matches no row.
    LGenSourceContext c{path ? path : "", {}, work, {}, folderHint ? folderHint : ""};
    LowerExtension(c.path, c.extension, sizeof c.extension);
    // Removes the temporary file on every return below, unless a step has handed it to a source
    // and cleared the path. Being declared after c, it is destroyed first, so its reference is
    // still valid.
    struct Cleanup {
        LGenSourceContext& c;
        ~Cleanup()
        {
            if (!c.temporaryPath.empty()) ::unlink(c.temporaryPath.c_str());
        }
    } cleanup{c};

    const LGenSourceDispatchRow* row = FindRow(c.extension);
    // Keeps the source whose state explains a failure: the reader's, or the services' when there
    // is no reader. A decoder that finished but whose output did not open replaces it; the media
    // decoder's finding is not kept.
    LSoundSource failed;
    // 1. The reader of the extension.
    if (row && row->reader) {
        LSoundSource s;
        if (row->reader(c, s) == LProcessResultStopped) return LProcessResultStopped;
        if (s.IsOK()) {
            source = s;
            return LProcessResultDone;
        }
        failed = s;
    }
    // 2. The system's audio file services.
    {
        LSoundSource s = LAudioToolBoxFile::OpenSource(c.path);
        if (s.IsOK()) {
            source = s;
            return LProcessResultDone;
        }
        // The reader's own finding says more than the services' general refusal.
        if (!(row && row->reader)) failed = s;
    }
    // 3-8. Decoders through a temporary file.
    if (row && row->decoder) {
        LSoundSource s;
        LProcessResult r = row->decoder(c, s);
        if (r == LProcessResultStopped) return LProcessResultStopped;
        if (r == LProcessResultDone && s.IsOK()) {
            source = s;
            return LProcessResultDone;
        }
        if (r == LProcessResultDone) failed = s;
    }
    // 9. The general media decoder, for anything but the one format it must never see.
    if (std::strcmp(c.extension, ".mpdp") != 0) {
        LSoundSource s;
        // This also runs for extensions without a row. If a decoder above has failed, its
        // temporary file is still in c.temporaryPath and is overwritten here.
        LProcessResult r = DecodeMedia(c, s);
        if (r == LProcessResultStopped) return LProcessResultStopped;
        if (r == LProcessResultDone && s.IsOK()) {
            source = s;
            return LProcessResultDone;
        }
    }
    // 10. Failure.
    source = failed;
    // quiet leaves out the messages alone; the failed source and the result are the same either
    // way.
    if (!quiet) {
        // This must run before the function returns: the text may read a codec name from the
        // temporary file, which Cleanup then deletes.
        ProcessGenSourceGetError(work, source, c.path, c.temporaryPath.c_str());
        work.SetErrorF("Unable to open file of type '%s'.", c.extension);
    }
    return LProcessResultFailed;
}
