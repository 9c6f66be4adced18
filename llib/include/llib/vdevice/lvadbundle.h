// What the helper service and the application's installer share about the virtual device: where
// the plug-in bundle is installed and where our own copy of it lies, bundle versions, in-process
// copies and removals of bundle folders, and the audio host that publishes the device.
//
// Our own install: the programs and the plug-in bundle are looked for beside the running program,
// then in "../lib/quelor" (programs) and "../lib/quelor/PlugIns" (bundles) next to it (the
// application, from the helper programs in <prefix>/lib/quelor, in "../../bin"), and, for a
// program inside a CMake build tree, where the build puts them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr char kLVADHelperLabel[] = "com.tolviksoftware.Quelor.RizAdovav";
inline constexpr char kLVADDriverName[] = "QuelorVirtualAudioDevice.driver";
inline constexpr char kLVADDeviceName[] = "Quelor Virtual Device";
// The device's node name on PipeWire (its source name for PulseAudio clients), whoever publishes it:
// the audio host, or the application itself while its native road runs.
inline constexpr char kLVADDeviceNodeName[] = "quelor_virtual_device";
inline constexpr char kLVADAudioHostName[] = "quelor-audiohost";
inline constexpr char kLVADApplicationName[] = "quelor";
// An older installation, removed when a newer bundle is installed.
inline constexpr char kLVADOldDriverName[] = "TolvikVirtualAudioDevice.driver";
inline constexpr char kLVADOldHelperLabel[] = "com.tolviksoftware.rizadovav";
// What the audio host writes into the arguments of every module it loads, before its process id.
inline constexpr char kLVADHostPidTag[] = "quelor.host.pid=";

// The audio plug-in folder: $XDG_DATA_HOME/quelor/Plug-Ins/HAL (not created here).
std::string LVADPlugInFolder();
// The installed bundle: the plug-in folder joined with kLVADDriverName.
std::string LVADInstalledDriverPath();

// The folder of the running program (empty when unknown).
std::string LVADExecutableFolder();
// The top folder of the CMake build tree the running program lies in (empty outside one).
std::string LVADBuildTreeFolder();
// Our own copy of a bundle ("QuelorVirtualAudioDevice.driver"); empty when none is found.
std::string LVADOwnBundlePath(const char* bundleName);
// Our own program of that name (real path); empty when none is found.
std::string LVADOwnProgramPath(const char* programName);

// Compares version texts with digit runs compared as numbers ("9.10" > "9.9"); <0, 0, >0.
int LVADCompareVersions(const char* a, const char* b);
// CFBundleVersion of a bundle's Contents/Info.plist; "0" when missing or unreadable.
std::string LVADBundleVersion(const std::string& bundlePath);

// True for a file or folder (or link) at the path.
bool LVADPathExists(const std::string& path);
// Removes a file or a whole folder tree; symbolic links are removed, never followed. True when
// nothing is left.
bool LVADRemoveTree(const std::string& path);
// Copies the bundle folder `source` to `folder`/`name`: into a temporary folder beside the target
// first, then renamed into place, so the target is either the old or the complete new bundle.
// Symbolic links inside the source are not copied. `folder` is created (0700) when missing.
bool LVADCopyBundle(const std::string& source, const std::string& folder, const std::string& name,
                    std::string* why = nullptr);

// The rate the road runs at on PipeWire: the graph's own rate (platform::audio::PipeWireGraphRate)
// when the device runs at it, else the device's rate nearest to it (the graph then converts);
// 44100 when PipeWire itself does not answer (the PulseAudio road's rate). `graphRate`, when
// given, is set to the graph's rate (0: PipeWire did not answer). The audio host sets the
// device to it before publishing the node and the engine runs its chain at it, both asking at
// their start: a graph whose rate changes later is followed from the next start of either.
int LVADNativeRoadRate(int* graphRate = nullptr);
// The same for a graph rate already known (from a PipeWire connection the caller holds; 0: none).
int LVADRoadRateForGraph(int graphRate);
// The device's rate nearest to `rate` (of kLVADSampleRates).
int LVADDeviceRateNearest(int rate);

// True when an input device named kLVADDeviceName is listed.
bool LVADIsDeviceListed();
// True when the device is listed and our audio host runs to feed it (a host that was killed can
// leave its device listed without anything behind it).
bool LVADIsDeviceUp();

// The process ids of running audio hosts of this session: the one our pid file in the socket folder
// names when it still runs our audio host program; without a pid file, our processes running that
// program with this session's XDG_RUNTIME_DIR.
std::vector<pid_t> LVADRunningAudioHosts();
// Ends the audio host of this session (SIGTERM, SIGKILL after 3 s) and starts our audio host
// program again; the new process id goes to the pid file. True once the new host says it has
// published its devices; false when it cannot be found or started, or is not ready within 10 s.
bool LVADRestartAudioHost();
// Removes the pid file when the host it names has ended (waiting up to `waitMs` for one that is
// ending); a host that runs on keeps its file. True when no pid file is left.
bool LVADForgetEndedAudioHost(int waitMs);
// For an audio host on its way out: removes the pid file when it names this process, so that no
// file names a host that has ended, even when the helper ending with it stopped waiting first.
void LVADForgetThisAudioHost();

// True when modules an audio host loaded are still on the sound server (false when none answers).
// With no host running, that is a device left behind by a host that was killed or crashed.
bool LVADAudioHostLeftModules();

// Keeps this session's audio host going (the helper service runs one). It watches the host on
// record through a pidfd, so its end is seen at once whoever started it; when a host ends and has
// left its pid file or its device on the sound server (it was killed or crashed), a new host is
// started, which takes the device over (on PipeWire: publishes it again, and the recordings come
// back to it): recordings on it hear it again. A host that ended cleanly took its device
// with it and is left ended. A host that keeps dying is started at most kMaxRestartsInWindow times
// in kRestartWindowSeconds, then again after a pause that doubles from 1 s up to kMaxPauseSeconds
// while it keeps dying; each pause and the recovery after it are logged. Ending and starting hosts
// is serialised with LVADRestartAudioHost, in any process.
class LVADAudioHostWatch {
public:
    static constexpr int kMaxRestartsInWindow = 5;
    static constexpr int kRestartWindowSeconds = 30;
    static constexpr int kMaxPauseSeconds = 30;

    LVADAudioHostWatch();
    ~LVADAudioHostWatch();
    LVADAudioHostWatch(const LVADAudioHostWatch&) = delete;
    LVADAudioHostWatch& operator=(const LVADAudioHostWatch&) = delete;

    // Hosts this watch has started, and ends of hosts it has dealt with (each counted once it is
    // done with it, a new host started or not).
    int Restarts() const;
    int Ends() const;

private:
    struct State;
    void Run();
    void HostEnded(pid_t pid);
    void HandleEnd(pid_t pid);
    // Deals with one end: 0 when done (a host started, or none needed), else the seconds to pause
    // before trying again (the restart limit was reached; `afterPause` skips it).
    int HandleEndOnce(pid_t pid, bool afterPause);
    State* state;
};
