/*
 * Installs, checks and removes the virtual audio device, which needs a driver folder on disk, a
 * launchd job for the helper and an audio host that lists the device. Loading first asks whether
 * an install is needed, clears a complete older one, registers the helper, copies the driver if
 * absent and restarts the host. Nothing is cached: each check reads the disk, the job and the
 * device list again.
 */
#include <llib/vdevice/lvadinstaller.h>

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/vdevice/lvadbundle.h>

#include <platform/launchd.h>

#include <sys/stat.h>

namespace {

// A job counts only while its first argument names an existing regular file; program is written
// only on success.
bool HelperRegistered(std::string* program = nullptr)
{
    platform::launchd::Job job;
    if (!platform::launchd::ReadJob(kLVADHelperLabel, job) || job.programArguments.empty())
        return false;
    struct stat st;
    if (::stat(job.programArguments[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (program)
        *program = job.programArguments[0];
    return true;
}

}  // namespace

bool LVADIsLoaded()
{
    struct stat st;
    std::string installed = LVADInstalledDriverPath();
    return ::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && HelperRegistered() &&
           LVADIsDeviceListed();
}

bool LVADShouldInstallHelperTool()
{
    if (!LVADIsLoaded())
        return true;
    std::string registered;
    if (!HelperRegistered(&registered))
        return true;
    // A working install still needs replacing when its job runs a helper from another path, say
    // /A/helper against our /B/helper.
    return registered != LVADOwnProgramPath(kLVADHelperLabel);
}

bool LVADRestartCoreAudioService(LProcessInterface& progress)
{
    (void)progress;
    bool ok = LVADRestartAudioHost();
    if (!ok)
        LOG("virtual device: the audio host could not be started");
    return ok;
}

bool LVADLoad(LProcessInterface& progress)
{
    if (!LVADShouldInstallHelperTool())
        return true;
    // Acts only on a complete install, which here means one registered from another path; partial
    // remains stay.
    LVADUnload();

    progress.SetProgress(0.25);
    std::string helper = LVADOwnProgramPath(kLVADHelperLabel);
    if (helper.empty()) {
        LOG("virtual device: the helper service is not part of this install");
        return false;
    }

    progress.SetProgress(0.5);
    platform::launchd::Job job;
    job.label = kLVADHelperLabel;
    job.programArguments = {helper};
    job.machServices = {kLVADHelperLabel};
    if (!platform::launchd::WriteJob(job)) {
        LOG("virtual device: the helper service could not be registered");
        return false;
    }

    progress.SetProgress(0.75);
    // A driver folder that outlived the unload above is kept, not overwritten.
    if (!LVADPathExists(LVADInstalledDriverPath())) {
        std::string why;
        std::string bundle = LVADOwnBundlePath(kLVADDriverName);
        if (!LVADCopyBundle(bundle, LVADPlugInFolder(), kLVADDriverName, &why))
            LOGF("virtual device: installing the plug-in failed: %s", why.c_str());
    }
    LVADRestartCoreAudioService(progress);
    progress.SetProgress(1.0);
    return true;
}

void LVADUnload()
{
    if (!LVADIsLoaded())
        return;
    LProcessInterfaceVoid progress;
    LVADRemoveTree(LVADInstalledDriverPath());
    platform::launchd::RemoveJob(kLVADHelperLabel);
    LVADRestartCoreAudioService(progress);
}

bool LVADRestoreDefaultInput()
{
    char uid[260] = {};
    // An empty stored value counts as no saved default.
    if (!LUserSettingGetString("Audio", "InputDefault", "", uid) || !uid[0])
        return false;
    int index = -1;
    unsigned id = 0;
    if (!LSoundRecordDevice::FindDeviceByName(uid, index, id))
        return false;
    LSoundRecordDevice::SetDefaultInputDevice(id);
    return true;
}
