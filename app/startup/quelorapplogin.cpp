// Launch at login as the application's exit sees it (kept apart from the window code, whose date
// type shares its name with the scheduler's).
#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/system/llaunchd.h>

#include <cstdio>

#include "quelorapp.h"

void LAppWithdrawLaunchAtLogin()
{
    char folder[kLFilePathSize];
    char path[kLFilePathSize];
    // A path that does not fit would name another file: nothing is unloaded then.
    if (!LLaunchd::GetUserLaunchAgentsFolder(folder) ||
        std::snprintf(path, sizeof path, "%s/%s.plist", folder, kLSettingDomain) >= int(sizeof path)) {
        LOGERROR("Launch at login: the launch agents folder's path is too long");
        return;
    }
    LLaunchd::LaunchdUnload(path);
}
