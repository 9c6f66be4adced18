// Applying the selected voice to audio files: the file runs through the voice's chain for files
// and is encoded as MP3. The main window's "Process File" and "Preview File" commands and files
// dropped on it all end in ProcessFile(input, output).
//
// The encoding job and the naming of outputs are plain functions, so they run without a window;
// the commands drive the panels, alerts and progress dialogs of the main window. Main thread only.
#pragma once

#include <llib/audiofile/lmp3encode.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

#include <functional>
#include <string>
#include <vector>

class MainDialog;

// The encoding job: the processed source into an MP3 file. A stopped or failed job deletes what it
// had written, so a half-written file never stands as a result.
struct LMp3EncodeSource {
    LMp3EncodeSource(LSoundSource& source, const char* output, const LMp3EncodeSettings& settings)
        : source(source), output(output), settings(settings) {}
    LSoundSource& source;
    std::string output;
    LMp3EncodeSettings settings;
    // Frames written by the last run.
    long long framesWritten = 0;
};
// 0 done, 1 stopped by the user, 2 failed (error set). The MP3 is written to a temporary file
// beside the output and renamed over it only when whole: a stopped or failed job (a full disk)
// leaves the file it was to replace as it was.
LProcessResult Process(LProcessInterface& work, LMp3EncodeSource& job);

// A new empty file in the folder of `output` (so a rename over it stays on one file system), named
// after it and hidden, with the mode a new file gets under the user's umask; empty when none can
// be made.
std::string VMakeTemporaryBeside(const std::string& output);

// The output name of one input among several: in `folder`, the input's name without folder and
// extension, "_quelor" and ".mp3". A name already taken by an earlier output of the same run
// (a.wav and a.mp3), by an existing file or by one of the run's inputs gets " 2", " 3", ... before
// its extension, so no output replaces another file.
std::string VProcessFileOutputName(const char* input, const char* folder, const std::vector<std::string>& taken);

// True when two paths name the same file: the same text ignoring case, or the same file on disk.
bool VProcessFileSamePath(const char* a, const char* b);

// The open panels' filter list (name, patterns, ..., ended by an empty text).
extern const char kProcessFileOpenFilter[];

// The commands of the main window.
class VProcessFileCommands {
public:
    explicit VProcessFileCommands(MainDialog& main) : main(main) {}

    // "Process File" (104): one or several files from the open panel.
    void CmConvertFile();
    // "Preview File" (115): hear the voice on one file, then process it.
    void CmConvertPreview();
    // Asks for the output file, then processes; true on success.
    bool CmProcessFile(const char* input);
    // Processes one file to the given MP3 path; true unless it failed or was refused.
    bool CmProcessFile(const char* input, const char* output);
    // Files dropped on the main window, in their order.
    void EvDropFiles(const std::vector<std::string>& files);
    // Processes several files into a folder: the outputs named apart, the settings stored and the
    // info bar shown when any succeeded.
    void ProcessIntoFolder(const std::vector<std::string>& inputs, const char* folder);
    // 3100 and 3101: the last output, its folder.
    void CmOpenConvertedFile();
    void CmOpenConvertedFolder();

    // The save panel when something other than a person answers it (tests): fills the path, false
    // for Cancel. Unset: the panel over the window.
    static std::function<bool(LFilePath& path)>& SavePanelHook();
    static std::function<bool(std::vector<std::string>& paths)>& OpenPanelHook();
    static std::function<bool(LFilePath& folder)>& FolderPanelHook();

private:
    MainDialog& main;
};
