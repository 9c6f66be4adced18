// Installs and removes the user's pieces of the virtual input device: the helper service's
// registration (a job in the per-user service registry, started on demand), the plug-in bundle in
// the plug-in folder, and a restart of the audio host so that the device is published. Nothing
// here needs more rights than the user's own.
#pragma once

#include <llib/core/lprocess.h>

// True when the plug-in bundle is installed, the helper is registered with a program that exists,
// and the device is listed.
bool LVADIsLoaded();
// True when the helper's registration is missing, names another program than our own helper, or
// the device is not loaded at all.
bool LVADShouldInstallHelperTool();
// Restarts the audio host (the outcome is for logs; the device poll decides).
bool LVADRestartCoreAudioService(LProcessInterface& progress);
// Installs when needed: removes an earlier installation, registers our helper, copies our bundle
// when none is installed, restarts the audio host. True when nothing was needed or it all went
// through.
bool LVADLoad(LProcessInterface& progress);
// Removes the installed bundle and the helper's registration and restarts the audio host; only
// when LVADIsLoaded.
void LVADUnload();
// Makes the input remembered under "Audio"/"InputDefault" the default input again (when the
// virtual device stops being used). False when nothing is remembered or the device is gone.
bool LVADRestoreDefaultInput();
