/*
 * Runs audio files through the selected voice's effect chain and writes the result as MP3. A
 * command collects input paths from a panel, a drop or the preview, takes the output path from the
 * save panel or derives one inside a chosen folder, and ends in the two-argument CmProcessFile.
 * That method opens the source, wraps it in the chain and a limiter, and has Process pull it block
 * by block into the encoder under a progress dialog. Between runs the settings keep the folders,
 * the last extension and the last output, which later panels and the info bar's buttons read back.
 */
#include "processfile.h"

#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/sound/lconvertchannels.h>
#include <llib/sound/lsoundconvert.h>
#include <llib/system/lcomponent.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/lpanels.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/sound/lgensourcegui.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "mainwindow/maindialog.h"
#include "previewfileplayer.h"
#include "voices/voice.h"

namespace {

constexpr const char* kFolders = "folders";
constexpr const char* kOpenKey = "convertopenfile";
constexpr const char* kSaveKey = "convertsavefile";
// Holds a whole file path, unlike the two folder keys above. It is written only after a successful
// run that asked for its own output, so a run into a folder leaves it alone and offers no "Open
// File" button.
constexpr const char* kConvertedKey = "convertedfile";
constexpr const char* kMp3Component = "mp3el5x64";
constexpr const char* kFileDone = "Your file has been processed successfully.";
constexpr const char* kFilesDone = "Your files have been processed successfully.";
constexpr const char* kFolderTitle = "Select a folder to save processed files";
// The stop request, the progress and the read and write errors are looked at once a block, so this
// sets how quickly a stop is noticed: at 44100 Hz, 8192 frames are about 0.19 seconds of audio.
constexpr long long kBlockFrames = 8192;

// "/music/a.wav" gives "/music"; a bare "a.wav" gives an empty text.
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The dot is kept and only the last extension counts: "a.tar.gz" gives ".gz", and a name without
// an extension gives an empty text. Code that stores the extension has to drop the dot itself.
std::string ExtensionOf(const std::string& path) { return std::filesystem::path(path).extension().string(); }

// The user's music folder is handed over as the default, so a panel opened before any folder was
// stored still has a place to start.
std::string ReadFolderSetting(const char* key)
{
    LFilePath music = {};
    LFile::GetUserMusicFolder(music);
    LStringLongTemplate<char> value;  // whole: a folder cut short is another folder
    LUserSettingGetString(kFolders, key, music, value);
    return value.c_str();
}

}  // namespace

// Names and patterns alternate, each ended by its own \0, because adjacent literals are joined
// with nothing between them. The last \0 and the terminator the language adds form the empty text
// that ends the list. A \0 left out would merge two entries. Keep a name that starts with a digit
// at the start of its own literal, as "3GA Files" is: directly after \0 in the same literal, an
// octal digit would be read as part of the escape.
const char kProcessFileOpenFilter[] =
    "Audio Files\0*.wav;*.mp3;*.oga;*.ogg;*.wma;*.aif;*.aiff;*.aifc;*.au;*.ra;*.ram;*.rm;*.rmj;*.flac;*.aac;*.caf;"
    "*.gsm;*.3ga;*.vox;*.raw;*.ds2;*.dct;*.m4a;*.mp4;*.m4b;*.m4r;*.mov;*.mp2;*.mpc;*.mpga;*.shn;*.amr;*.ape;*.spx;"
    "*.opus;*.wv;*.mid;*.midi;*.smf;*.voc;*.moh\0"
    "CD Audio Tracks (*.cda)\0*.cda\0"
    "Video Files\0*.avi;*.mov;*.mp4;*.wmv;*.mpg;*.mpeg;*.3gp;*.asf;*.flv;*.mod;*.swf;*.dv\0"
    "Wave Files (*.wav, *.w64, *.rf64)\0*.wav;*.w64;*.rf64\0"
    "MPEG Layer-3 Files (*.mp3, *.mp2, *.mpga)\0*.mp3;*.mp2;*.mpga\0"
    "Ogg Vorbis Files (*.oga, *.ogg, *.weba)\0*.oga;*.ogg;*.weba\0"
    "Windows Media Audio Files (*.wma)\0*.wma\0"
    "Apple AIFF Files (*.aif, *.aiff, *.aifc)\0*.aif;*.aiff;*.aifc\0"
    "Sun AU Files (*.au)\0*.au\0"
    "Real Audio Files (*.ra, *.ram, *.rm, *.rmj)\0*.ra;*.ram;*.rm;*.rmj\0"
    "FLAC Files (*.flac)\0*.flac\0"
    "AAC Files (*.aac, *.m4a, *.m4b)\0*.aac;*.m4a;*.m4b\0"
    "iPhone Ringtone Files (*.m4r)\0*.m4r\0"
    "ALAC Files (*.caf)\0*.caf\0"
    "GSM Files (*.gsm)\0*.gsm\0"
    "3GA Files (*.3ga)\0*.3ga\0"
    "Voc Files (*.voc)\0*.voc\0"
    "Dialogic Vox Files (*.vox)\0*.vox\0"
    "Qualcomm PureVoice Files (*.qcp)\0*.qcp\0"
    "Raw Audio Files (*.raw)\0*.raw\0"
    "MIDI Files (*.mid, *.midi, *.smf)\0*.mid;*.midi;*.smf\0"
    "DS2 Files (*.ds2)\0*.ds2\0"
    "Dictation Files (*.dct)\0*.dct\0"
    "Record Files (*.act, *.rcd, *.rec)\0*.act;*.rcd;*.rec\0"
    "Shorten Files (*.shn)\0*.shn\0"
    "AMR Narrowband Audio Files (*.amr)\0*.amr\0"
    "PC Dart Files (*.dart)\0*.dart\0"
    "IMS Files (*.moh)\0*.moh\0"
    "Musepack Files (*.mpc)\0*.mpc\0"
    "Monkey's Audio Codec (*.ape)\0*.ape\0"
    "Speex Audio Files (*.spx)\0*.spx\0"
    "Opus Files (*.opus)\0*.opus\0"
    "WavPack Audio Files (*.wv)\0*.wv\0"
    "Windows Media Video Files (*.wmv, *.asf)\0*.wmv;*.asf\0"
    "MPEG Video Files (*.mpg, *.mpeg)\0*.mpg;*.mpeg\0"
    "Audio Video Interleave Files (*.avi)\0*.avi\0"
    "QuickTime Audio Files (*.mov)\0*.mov\0"
    "Cache Files (*.aud)\0*.aud\0"
    "All Files\0*.*\0";

// ---- the encoding job --------------------------------------------------------------------------

std::string VMakeTemporaryBeside(const std::string& output)
{
    // A bare file name has no parent, so "." keeps the temporary file in the current folder, where
    // the output will go too.
    const std::filesystem::path out(output);
    const std::string folder = out.has_parent_path() ? out.parent_path().string() : ".";
    // For "/out/song.mp3" the template is "/out/.song.mp3.XXXXXX". mkostemp replaces the six X in
    // place, so afterwards `path` is the name of the file really created.
    std::string path = folder + "/." + out.filename().string() + ".XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return "";
    // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: nothing that creates files may come between the two calls.
    const mode_t mask = umask(0);
    umask(mask);
    // mkostemp creates the file readable and writable by its owner only, and the later rename
    // would carry that mode over to the output. With a umask of 022 this gives 0666 & ~022 = 0644.
    fchmod(fd, 0666 & ~mask);
    // Only the name is handed on; the encoder opens the file by its path.
    close(fd);
    return path;
}

// The checks that need no file come first, so their returns have nothing to delete. Once the
// temporary file exists, each way out either renames it to the output or unlinks it; a new early
// return has to do the same.
LProcessResult Process(LProcessInterface& work, LMp3EncodeSource& job)
{
    job.framesWritten = 0;
    // job.source refers to the caller's variable. Giving `source` a new value further down changes
    // only this local one.
    LSoundSource source = job.source;
    if (!source.IsOK()) {
        work.SetError("Unable to open source file.");
        return LProcessResultFailed;
    }
    // A length first estimated (a variable-rate MP3 without a frame count) is made exact, so the
    // whole input is encoded and nothing is added after its end.
    source->ControlMessage(kSoundControlFindRealEnd, nullptr);
    // Measured from the current position, not from zero: a source already standing at its end
    // counts as empty.
    if (source->GetEndSample() <= source->GetPositionSample()) {
        work.SetError("The source file holds no audio.");
        return LProcessResultFailed;
    }
    // The encoder writes beside the output, and the output is replaced only by a whole file: a
    // full disk or a failed read leaves the file it was to replace as it was.
    const std::string temporary = VMakeTemporaryBeside(job.output);
    if (temporary.empty()) {
        work.SetErrorF("Unable to create the file %s.", job.output.c_str());
        return LProcessResultFailed;
    }
    // Opened before the conversion because only the open encoder can tell which rate and channel
    // count it settled on; the input's own values are just the request.
    LSoundSink sink = OpenMp3Sink(temporary.c_str(), job.settings, source->GetSampleRate(), source->GetChannels());
    if (sink.IsError()) {
        unlink(temporary.c_str());
        work.SetErrorF("Unable to create the file %s.", job.output.c_str());
        return LProcessResultFailed;
    }
    // The encoder may run at another rate than the input's (it raises low rates for high bit rates)
    // and takes at most two channels: the audio is converted to what it takes, or the file would
    // play at the wrong speed.
    LSPConvertSourceRateChannels(sink->GetSampleRate(), sink->GetChannels(), source);
    const unsigned char channels = source->GetChannels();
    // Read after the conversion, because a changed rate changes the number of frames: ten seconds
    // are 220500 frames at 22050 Hz but 441000 at 44100 Hz.
    long long end = source->GetEndSample();
    const long long start = source->GetPositionSample();
    // Room for one full block with the channels interleaved: 16384 floats for stereo. The minimum
    // of one channel keeps the buffer from being empty.
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * std::max<unsigned char>(channels, 1));
    work.SetStatus("Processing File", 0);
    LProcessResult result = LProcessResultDone;
    auto writeFailed = [&] {
        work.SetErrorF("Unable to write the file %s: the disk may be full. No file was replaced.", job.output.c_str());
    };
    // With 20000 frames from position 0 the blocks are 8192, 8192 and 3616 frames. `end` is read
    // again in each pass, so the loop follows a source that turns out shorter or longer.
    for (long long position = start; position < end;) {
        if (work.IsToStop()) {
            result = LProcessResultStopped;
            break;
        }
        long long frames = std::min(kBlockFrames, end - position);
        source->Read(block.data(), frames);
        // Checked before the write, so a block that failed to read never reaches the encoder.
        if (!source.IsOK()) {
            work.SetError("The source file could not be read to its end.");
            result = LProcessResultFailed;
            break;
        }
        // The end may have moved while reading (a stream found shorter than it said): what lies
        // past it is not audio of the file.
        end = source->GetEndSample();
        // At position 16384 with 3616 frames asked for, an end that moved from 20000 to 18000
        // leaves 1616 to write. An end moved before the position gives 0, and the loop then
        // finishes. An end moved further out adds nothing to this block, since the buffer holds
        // only what was asked for.
        frames = std::clamp(end - position, 0LL, frames);
        sink->Write(block.data(), frames);
        if (sink.IsError()) {
            writeFailed();
            result = LProcessResultFailed;
            break;
        }
        position += frames;
        job.framesWritten += frames;
        // The end may have moved back to the start, which would make this a division by zero.
        if (end > start) work.SetProgress(double(position - start) / double(end - start));
    }
    // The encoder's last frames and its tag frame are written now: they can fail too.
    auto* mp3 = dynamic_cast<LMp3EncodeSinkDLL*>(sink.Get());
    // A stopped or failed run skips Finish, since its file is deleted anyway. A sink of another
    // type cannot confirm that its last frames were written, so it counts as a failure too.
    if (result == LProcessResultDone && (!mp3 || !mp3->Finish())) {
        writeFailed();
        result = LProcessResultFailed;
    }
    sink = LSoundSink();  // closes the file before it is kept or deleted
    // The rename replaces an existing output in one step, so there is no moment with half a file
    // under that name. The error text uses errno, so no other call may come between the rename and
    // it.
    if (result == LProcessResultDone && rename(temporary.c_str(), job.output.c_str()) != 0) {
        work.SetErrorF("Unable to write the file %s: %s.", job.output.c_str(), std::strerror(errno));
        result = LProcessResultFailed;
    }
    // A failed rename ends here as well. After a successful one the temporary name no longer
    // exists, so there is nothing to remove.
    if (result != LProcessResultDone) unlink(temporary.c_str());
    return result;
}

// ---- naming ------------------------------------------------------------------------------------

bool VProcessFileSamePath(const char* a, const char* b)
{
    // A missing path is the same as nothing, not even as another missing path.
    if (!a || !b) return false;
    // Comparing the text first also works for files that do not exist yet, and treats "Song.mp3"
    // and "song.MP3" as one file, as a volume that ignores case does.
    if (strcasecmp(a, b) == 0) return true;
    struct stat sa{}, sb{};
    // Device and inode together identify a file, and stat follows links, so a symbolic or hard
    // link to the input is recognised under any name. A path that cannot be found matches nothing
    // here.
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string VProcessFileOutputName(const char* input, const char* folder, const std::vector<std::string>& taken)
{
    const std::string stem = std::filesystem::path(input).stem().string();
    const std::filesystem::path dir(folder);
    // For inputs a.wav and a.mp3 in one run, the first gets "a_quelor.mp3" and the second, finding
    // that taken, "a_quelor 2.mp3". The number starts at 2 and rises until a name is free.
    for (int n = 1;; ++n) {
        std::string name = stem + "_quelor";
        if (n > 1) name += " " + std::to_string(n);
        name += ".mp3";
        const std::string candidate = (dir / name).string();
        // Names given out earlier in the run are compared as well as the disk, because a failed or
        // stopped file leaves nothing there to find.
        const bool clash = std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
            return VProcessFileSamePath(t.c_str(), candidate.c_str());
        });
        struct stat st{};
        // lstat looks at a link itself, so a symbolic link whose target is gone still occupies its
        // name.
        if (!clash && lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

// ---- the commands ------------------------------------------------------------------------------

std::function<bool(LFilePath& path)>& VProcessFileCommands::SavePanelHook()
{
    // One hook for the whole program, returned by reference so that it can be assigned. While it
    // is empty it tests false and the commands open the real panel; the two hooks below work the
    // same way.
    static std::function<bool(LFilePath& path)> hook;
    return hook;
}

std::function<bool(std::vector<std::string>& paths)>& VProcessFileCommands::OpenPanelHook()
{
    static std::function<bool(std::vector<std::string>& paths)> hook;
    return hook;
}

std::function<bool(LFilePath& folder)>& VProcessFileCommands::FolderPanelHook()
{
    static std::function<bool(LFilePath& folder)> hook;
    return hook;
}

namespace {

// Leaves `folder` untouched when the panel is cancelled or answers with an empty path. The choice
// is not stored here: ProcessIntoFolder does that.
bool ChooseOutputFolder(MainDialog& main, std::string& folder)
{
    LFilePath path = {};
    const std::string start = ReadFolderSetting(kSaveKey);
    bool ok;
    if (VProcessFileCommands::FolderPanelHook())
        ok = VProcessFileCommands::FolderPanelHook()(path);
    else
        ok = LFilePanels::BrowseFolder(main.GetHandle(), path, kFolderTitle, nullptr, start.c_str());
    if (!ok || !path[0]) return false;
    folder = path;
    return true;
}

}  // namespace

// One file goes through the save panel and gets a name of the user's choice; several go into one
// folder under derived names.
void VProcessFileCommands::CmConvertFile()
{
    if (main.RefusedByMute("Unmute to process file")) return;
    if (!main.SelectedVoice()) {
        main.BubbleTipOnVoiceTree("Select a voice to use to process the file");
        return;
    }
    main.EffectWindowClose();
    std::vector<std::string> inputs;
    if (OpenPanelHook()) {
        if (!OpenPanelHook()(inputs)) return;
    } else {
        LStringListTemplate<char> paths;
        const std::string folder = ReadFolderSetting(kOpenKey);
        char lastExt[64] = {};
        LUserSettingGetString("Settings", "LastExt", "mp3", lastExt);
        int group = 0;
        if (!LFilePanels::BrowseMultipleReadFiles(main.GetHandle(), paths, "Load Sound File", folder.c_str(),
                                                  kProcessFileOpenFilter, lastExt, nullptr, &group, nullptr))
            return;
        for (size_t i = 0; i < paths.GetCount(); ++i) inputs.emplace_back(paths[i]);
    }
    if (inputs.empty()) return;
    if (inputs.size() == 1) {
        std::string ext = ExtensionOf(inputs[0]);
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        // Stored without its dot, in the form of the "mp3" default, and before the save panel
        // opens, so it is remembered even if that panel is cancelled.
        LUserSettingSetString("Settings", "LastExt", ext.c_str());
        if (CmProcessFile(inputs[0].c_str()))
            main.ShowInfoBar(kFileDone, "Open File", MainDialog::kCmOpenConvertedFile, "Open Folder",
                             MainDialog::kCmOpenConvertedFolder);
        return;
    }
    std::string folder;
    if (!ChooseOutputFolder(main, folder)) return;
    ProcessIntoFolder(inputs, folder.c_str());
}

// Files run one after another, and one that fails or is stopped does not end the run: the loop
// goes on with the next input and only the successes are counted.
void VProcessFileCommands::ProcessIntoFolder(const std::vector<std::string>& inputs, const char* folder)
{
    // Outputs are named apart from each other, from existing files and from the inputs.
    std::vector<std::string> taken(inputs.begin(), inputs.end());
    int succeeded = 0;
    std::string lastOutput;
    for (const std::string& input : inputs) {
        const std::string output = VProcessFileOutputName(input.c_str(), folder, taken);
        // Reserved before the encode and kept even if it fails, so each output name belongs to one
        // input for the whole run.
        taken.push_back(output);
        lastOutput = output;
        if (CmProcessFile(input.c_str(), output.c_str())) ++succeeded;
    }
    // back() needs at least one element, so an empty list skips this setting.
    if (!inputs.empty()) LUserSettingSetString(kFolders, kOpenKey, FolderOf(inputs.back()).c_str());
    // Has to be stored before the info bar appears, because its "Open Folder" button reads this
    // key.
    LUserSettingSetString(kFolders, kSaveKey, folder);
    if (succeeded > 0)
        main.ShowInfoBar(kFilesDone, "Open Folder", MainDialog::kCmOpenConvertedFolder, nullptr, 0);
}

bool VProcessFileCommands::CmProcessFile(const char* input)
{
    LFilePath output = {};
    for (;;) {
        // Cleared on each pass, so a path refused in the last one cannot be taken for a new
        // answer; an empty path counts as a cancel.
        output[0] = 0;
        bool ok;
        if (SavePanelHook()) {
            ok = SavePanelHook()(output);
        } else {
            const std::string folder = ReadFolderSetting(kSaveKey);
            ok = LFilePanels::BrowseSaveFilePath(main.GetHandle(), output, "Save Sound File", folder.c_str(),
                                                 "mp3 File (*.mp3)\0*.mp3\0", "mp3");
        }
        if (!ok || !output[0]) return false;
        // The panel comes back until the path differs or the user cancels, so a hook that gives
        // the input's own path has to answer differently the next time.
        if (VProcessFileSamePath(output, input)) {
            main.Alert("Your output file has the same path as your input file. Please select a different name for the "
                       "output file.",
                       "Naming Error");
            continue;
        }
        // An existing file is not asked about again: the save panel has asked whether to replace
        // it, and its "Cancel" there returns to the panel.
        break;
    }
    // The folders are stored before the work, so they stay remembered after a failure or a stop.
    // The converted path follows only on success, since "Open File" opens what it names.
    LUserSettingSetString(kFolders, kOpenKey, FolderOf(input).c_str());
    LUserSettingSetString(kFolders, kSaveKey, FolderOf(output).c_str());
    if (!CmProcessFile(input, output)) return false;
    LUserSettingSetString(kFolders, kConvertedKey, output);
    return true;
}

// Voice, paths, source, length, channels and encoder are checked in this order, and each step can
// end the call. No output is written before the progress dialog runs Process, so a refusal leaves
// an existing file as it was.
bool VProcessFileCommands::CmProcessFile(const char* input, const char* output)
{
    // Only tested for null: the chain itself comes from main.engine.
    VVoice* voice = main.voiceCommands.GetCurrentVoiceWithAlert("Process an Audio File");
    if (!voice) return false;
    // Checked here too, because a run into a folder arrives without passing the save panel's
    // check.
    if (VProcessFileSamePath(input, output)) {
        main.Alert("Your output file has the same path as your input file. Please select a different name for the "
                   "output file.",
                   "Naming Error");
        return false;
    }
    bool interactive = true;
    LGenSourceOpenInterfaceGUI opener(&interactive, main.GetHandle());
    LSoundSource source;
    const LProcessResult opened = ProcessGenSourceOpenSource(source, input, opener, true, "");
    // A stop is the user's own choice and gets no alert.
    if (opened == LProcessResultStopped) return false;
    if (opened != LProcessResultDone || !source.IsOK()) {
        main.Alert("Unable to open source file.", "Convert Failed");
        return false;
    }
    // A file without a single frame would become an MP3 of nothing, reported as done.
    source->ControlMessage(kSoundControlFindRealEnd, nullptr);
    if (source->GetEndSample() <= 0) {
        // The wording around the path takes fewer than 100 characters; snprintf cuts whatever
        // would still not fit.
        char text[kLFilePathSize + 100];
        std::snprintf(text, sizeof text, "The file %s holds no audio, so there is nothing to process.", input);
        main.Alert(text, "Convert Failed");
        return false;
    }
    // Without a pitch shifter in the chain a file of six channels passes here unasked, and Process
    // later converts it to what the encoder takes.
    if (source->GetChannels() > 2 && main.engine.DoesChainContainVoicePitchShifter()) {
        if (!main.Ask("Voice pitch shifter works only on mono or stereo streams.Would you like to convert the file "
                      "into mono and continue?",
                      "Confirm conversion", "Continue", "Cancel", false))
            return false;
        LSoundSource mono = LSPConvChannels(1).OpenSource(source);
        source = mono;
    }
    LFilePath component = {};
    // Asked for only once the source is known to be usable. The path it fills in is not used
    // afterwards; only the answer counts.
    if (!LComponentGetPathDownload(kMp3Component, component, main.GetHandle())) {
        LOGF("The MP3 encoder is not installed; %s was not processed.", input);
        return false;
    }
    // The effects come first and the limiter last, because it has to see the peaks that the
    // effects raise.
    LSoundSource chain = main.engine.BuildEffectChainPreviewFile(source);
    // As every other pump does: a voice louder than full scale is limited, not clipped.
    chain = LSPPeakLimit().OpenSource(chain);
    // The job keeps a reference to `chain`, which therefore has to outlive the dialog that runs
    // the job.
    LMp3EncodeSource job(chain, output, LMp3EncodeSettings());
    LProcessDialog<LMp3EncodeSource> dialog("Processing File", &job);
    dialog.Open(main.GetHandle());
    if (dialog.result == LProcessResultFailed) {
        main.Alert("The file conversion has failed.", "Convert Failed");
        return false;
    }
    // A stopped encode leaves no file behind, so it is no success either: no info bar and no
    // "last output" that does not exist. It ends without an error box.
    return dialog.result == LProcessResultDone;
}

void VProcessFileCommands::EvDropFiles(const std::vector<std::string>& files)
{
    main.EffectWindowClose();
    std::vector<std::string> supported;
    // Files of an unsupported type are passed over without a message, and the others keep their
    // order.
    for (const std::string& f : files)
        if (LGenSourceIsSupported(ExtensionOf(f).c_str())) supported.push_back(f);
    if (supported.empty()) return;  // nothing to process: no question, nothing stored
    // A drop is refused as the Process File command is, and before any panel asks for an output:
    // muted, the chain makes only silence; without a voice there is no chain to apply.
    if (main.RefusedByMute("Unmute to process file")) return;
    if (!main.voiceCommands.GetCurrentVoiceWithAlert("Process an Audio File")) return;
    // Decided by the number dropped, not the number supported: two files of which one is supported
    // still go to the folder panel.
    if (files.size() == 1) {
        if (supported.size() == 1 && CmProcessFile(supported[0].c_str()))
            main.ShowInfoBar(kFileDone, "Open File", MainDialog::kCmOpenConvertedFile, "Open Folder",
                             MainDialog::kCmOpenConvertedFolder);
        return;
    }
    std::string folder;
    if (!ChooseOutputFolder(main, folder)) return;
    ProcessIntoFolder(supported, folder.c_str());
}

// Opens the file once to listen to it. If the player closes with "Save As", the path goes to
// CmProcessFile, which asks for an output and opens the file anew, so whatever the player has read
// from its source does not matter.
void VProcessFileCommands::CmConvertPreview()
{
    if (main.RefusedByMute("Unmute to preview file")) return;
    if (!main.SelectedVoice()) {
        main.BubbleTipOnVoiceTree("Select a voice to use with preview file");
        return;
    }
    LFilePath path = {};
    if (OpenPanelHook()) {
        std::vector<std::string> paths;
        if (!OpenPanelHook()(paths) || paths.empty()) return;
        if (!LFileTakePath(path, paths[0].c_str())) {
            main.Alert("The path of the file is longer than the system can open.", "Preview Failed");
            return;
        }
    } else {
        const std::string folder = ReadFolderSetting(kOpenKey);
        char lastExt[64] = {};
        LUserSettingGetString("Settings", "LastExt", "mp3", lastExt);
        int group = 0;
        if (!LFilePanels::BrowseReadFilePath(main.GetHandle(), path, "Load Sound File", folder.c_str(),
                                             kProcessFileOpenFilter, lastExt, nullptr, &group, nullptr))
            return;
    }
    LSoundSource source;
    {
        LProcessDialogRunInterface progress("Loading Sound File");
        progress.DirectOpen(main.GetHandle());
        LGenSourceOpenInterfaceProcess opener(progress);
        const LProcessResult opened = ProcessGenSourceOpenSource(source, path, opener, true, "");
        // Closed before the result is looked at, so neither the alert nor the player opens while
        // the progress window is still up.
        progress.DirectClose(main.GetHandle());
        if (opened == LProcessResultStopped) return;
        if (opened != LProcessResultDone || !source.IsOK()) {
            main.Alert("Unable to open source file.", "Preview Failed");
            return;
        }
    }
    std::string ext = ExtensionOf(path);
    // Skips the dot. An empty extension has nothing to skip, and one step further would point past
    // its terminator.
    LUserSettingSetString("Settings", "LastExt", ext.empty() ? "" : ext.c_str() + 1);
    LUserSettingSetString(kFolders, kOpenKey, FolderOf(path).c_str());

    // Lives on this stack frame and is passed by reference, which works because the player is
    // modal and has closed before the method returns.
    LPlayerVoiceSourceInfo info;
    snprintf(info.caption, sizeof info.caption, "%s", std::filesystem::path(path).stem().string().c_str());
    std::memcpy(info.path, path, sizeof info.path);  // both whole paths
    info.bUseStoredSource = LPlayerVoiceSourceInfo::IsMidiPath(path);
    info.flags = 4;
    info.pVoice = main.SelectedVoice();
    info.storedSource = source;
    info.pEngine = &main.engine;
    if (LOpenPreviewFileDialog(main.GetHandle(), info, &main)) CmProcessFile(path);
}

// Does nothing when no output was ever stored or when the file has since been moved or deleted.
void VProcessFileCommands::CmOpenConvertedFile()
{
    LStringLongTemplate<char> path;  // whole: a path cut short names another file
    LUserSettingGetString(kFolders, kConvertedKey, "", path);
    if (path.c_str()[0] && access(path.c_str(), F_OK) == 0) LOpenWebPage(path.c_str());
}

// Uses the stored save folder, not the folder of the last converted file, so it is also right
// after a run into a folder. With nothing stored it opens the music folder.
void VProcessFileCommands::CmOpenConvertedFolder()
{
    const std::string folder = ReadFolderSetting(kSaveKey);
    if (!folder.empty()) LOpenFolder(folder.c_str());
}
