// Opening any sound file the user names: a reader chosen by the file's extension, the system's
// audio file services, decoders that turn the file into a temporary WAV (programs run with an
// argument vector, never a shell), and last a general media decoder; one worded error when
// everything fails.
//
// The steps are rows of one dispatch table (LGenSourceDispatchTable): a reader that a later piece
// of work provides is filled into its row, and the list of supported extensions is read off the
// same table, so it always says what the dispatcher really opens.
#pragma once

#include <string>
#include <vector>

#include <llib/audiofile/lrawfile.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

// A decoding job the dispatcher runs under its interface's progress display.
class LGenSourceJob {
public:
    virtual ~LGenSourceJob() = default;
    virtual LProcessResult Process(LProcessInterface& work) = 0;
};
// What a progress display that runs a record calls.
inline LProcessResult Process(LProcessInterface& work, LGenSourceJob& job) { return job.Process(work); }

// How the dispatcher talks to the user: the process interface of the decoding jobs, the options
// dialog of raw and VOX files, and the display a job runs under.
class LGenSourceOpenInterface : public LProcessInterface {
public:
    // Asks for the raw (vox false) or VOX settings when this form shows the dialog: 0 go on (the
    // settings possibly changed and stored), 1 cancelled.
    virtual LProcessResult AskRawSettings(LRawSettings& settings, bool vox) = 0;
    // Runs a job under a display with the title; the job's result.
    virtual LProcessResult RunJob(const char* title, LGenSourceJob& job) = 0;
};

// The options dialog of raw and VOX files, as the window layer provides it: true on OK.
using LGenSourceRawDialog = bool (*)(void* parentView, LRawSettings& settings, bool vox);
void LGenSourceSetRawDialog(LGenSourceRawDialog dialog);
LGenSourceRawDialog LGenSourceGetRawDialog();

// The dispatcher inside a caller's process interface: every operation goes to the wrapped one; the
// options dialogs show only when asked for, and jobs run directly inside the wrapped interface.
class LGenSourceOpenInterfaceProcess : public LGenSourceOpenInterface {
public:
    LGenSourceOpenInterfaceProcess(LProcessInterface& wrapped, bool showOptions = false, void* parentView = nullptr)
        : pWrapped(&wrapped), bShowOptions(showOptions), pParentView(parentView) {}

    bool IsToStop() override { return pWrapped->IsToStop(); }
    int ProcessWait(unsigned int ms) override { return pWrapped->ProcessWait(ms); }
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override { return pWrapped->ProcessWaitSignal(signal, ms); }
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override {
        return pWrapped->ProcessWaitSignalObjectGroup(group, ms);
    }
    void SetError(const char* text) override { pWrapped->SetError(text); }
    void SetStatus(const char* text, int line) override { pWrapped->SetStatus(text, line); }
    void SetProgress(double fraction) override { pWrapped->SetProgress(fraction); }
    void SetProgressIndeterminateOn() override { pWrapped->SetProgressIndeterminateOn(); }
    void SetProgressIndeterminateOff() override { pWrapped->SetProgressIndeterminateOff(); }

    LProcessResult AskRawSettings(LRawSettings& settings, bool vox) override;
    LProcessResult RunJob(const char* title, LGenSourceJob& job) override { return job.Process(*this); }

    LProcessInterface* pWrapped;
    bool bShowOptions;
    void* pParentView;
};

// What one dispatch works with.
struct LGenSourceContext {
    const char* path;
    char extension[64];  // lower-case, with its dot ("" when the name has none)
    LGenSourceOpenInterface& work;
    std::string temporaryPath;  // made on first use (mkstemp in the private cache or the hint's folder)
    std::string folderHint;
    // The temporary WAV path, created empty on first use; "" when it cannot be made.
    const std::string& TemporaryPath();
};

// A step of the table: 0 tried (the source tells whether it opened), 1 cancelled, 2 nothing to try.
using LGenSourceStep = LProcessResult (*)(LGenSourceContext& context, LSoundSource& source);

struct LGenSourceDispatchRow {
    const char* extension;
    LGenSourceStep reader;   // before the system's services; null while no reader exists
    LGenSourceStep decoder;  // after them, through a temporary file; null when none
    bool media;              // the general media decoder knows the format
};
extern const LGenSourceDispatchRow LGenSourceDispatchTable[];
extern const int LGenSourceDispatchTableCount;

// 0 with a usable source, 1 cancelled or stopped, 2 when every attempt failed (the source then
// holds the last failed attempt's error source). With quiet true nothing is reported on failure.
// folderHint: a path whose folder, when it exists, receives the temporary files ("" for the cache).
LProcessResult ProcessGenSourceOpenSource(LSoundSource& source, const char* path, LGenSourceOpenInterface& work,
                                          bool quiet, const char* folderHint);
// Composes the error text for a failed open and hands it to the interface's SetError; returns 0.
int ProcessGenSourceGetError(LProcessInterface& work, LSoundSource& source, const char* path, const char* decodedPath);
// The error text itself (what ProcessGenSourceGetError reports).
std::string LGenSourceErrorText(const LSoundSource& source, const char* path, const char* decodedPath);

// True when the extension (with its dot, any case) is one the dispatcher opens.
bool LGenSourceIsSupported(const char* extension);
// The supported extensions in table order, each once.
std::vector<std::string> LGenSourceSupportedExtensions();
// The decoder component of the extension, or "".
void LGenSourceGetComponentName(char* name, const char* extension);

// The decoder program of the extension and the argument vector that decodes input to output;
// false when the extension has no program or it is not installed (componentName, 64 bytes, gets
// the component's name either way).
bool LGetCommandLineDecoderArguments(std::vector<std::string>& arguments, const char* inputPath, const char* outputPath,
                                     char* componentName);

// The absolute path of an installed decoder program; false when it is not installed (or its path is
// too long to run).
bool LComponentLikeProgram(const char* program, LFilePath& path);

// Runs a decoder program and waits through the interface: 0 it exited with status 0, 1 stopped
// (the program is ended), 2 it failed or could not start.
LProcessResult LGenSourceRunDecoder(LProcessInterface& work, const std::vector<std::string>& arguments);

// The command-line decoding job: input to a WAV at the output path.
struct LCmdLineConvertToWav : public LGenSourceJob {
    LCmdLineConvertToWav(const char* input, const char* output) : szInput(input), szOutput(output) {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput;
    std::string szOutput;
};
LProcessResult Process(LProcessInterface& work, LCmdLineConvertToWav& job);

// The general media decoder (FFmpeg's libraries, or without them the installed ffmpeg program):
// input to a 32-bit float WAV at the output path, the stream the settings choose. 0, 1 stopped, 2.
LProcessResult LGenSourceDecodeToFloatWav(LProcessInterface& work, const char* input, const char* output);
// True when the general media decoder can run here.
bool LGenSourceMediaDecoderAvailable();
// The general media decoder as a job, with "Process Audio" and the file's name as its status.
struct LGenSourceMediaJob : public LGenSourceJob {
    LGenSourceMediaJob(const char* input, const char* output) : input(input), output(output) {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string input, output;
};
// Opens the context's temporary file as a WAV that is deleted when the source is released (the
// context then forgets the path); false when the WAV reader refuses it, the file staying.
bool LGenSourceOpenDecoded(LGenSourceContext& context, LSoundSource& source);

// The settings sections of raw and VOX files.
inline constexpr const char* kRawAudioSection = "RawAudio";
inline constexpr const char* kVoxAudioSection = "VoxAudio";

// The maker's pages the error texts name.
inline constexpr const char* kGenSourceFormatsPage = "https://www.tolviksoftware.com/kb/formats.html";
inline constexpr const char* kGenSourceCodecPage = "https://www.tolviksoftware.com/kb/codecs.html";
inline constexpr const char* kGenSourceComponentsPage = "https://www.tolviksoftware.com/kb/components.html";
