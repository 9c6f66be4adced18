/*
 * Connects the class library's hooks to the maker's services. The public functions register the
 * component notices and the hook that hands them to the about box, collect the clock, build date
 * and system version for the start-up check, and set the hooks for exit and help. Those hooks run
 * later, when the about box, the closing main window or a request for help calls them, so each has
 * to be set before that moment.
 */
#include "makerwiring.h"

#include "makerlikesurvey.h"
#include "makerrelatedwindow.h"

#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/net/llicenseterms.h>
#include <llib/net/lmakerexit.h>
#include <llib/net/lmakerservices.h>
#include <llib/net/lmakerupdate.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/laboutbox.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

std::int64_t QuelorMakerBuildDate();

namespace {

// The licence terms of the components the program is built with, registered in this order (the
// about box shows the last one first).
const char* const kNotices[] = {
    "FFmpeg\r\n\r\nThis program uses libraries of the FFmpeg project (https://ffmpeg.org) under the GNU Lesser "
    "General Public License version 2.1. The libraries are linked dynamically; their source code is available "
    "from the FFmpeg project and from your distribution.",
    "FAAD2\r\n\r\nAAC decoding is provided by the FAAD2 decoder (Freeware Advanced Audio Decoder), "
    "copyright (C) 2003-2005 M. Bakker, Nero AG, under the GNU General Public License.",
    "a52dec\r\n\r\nAC-3 decoding is provided by the a52dec library, copyright (C) 2000-2002 Michel Lespinasse and "
    "Aaron Holtzman, under the GNU Lesser General Public License.",
    "FAAC\r\n\r\nAAC encoding is provided by the FAAC encoder (Freeware Advanced Audio Coder). This library is free "
    "software; you can redistribute it and/or modify it under the terms of the GNU Lesser General Public License "
    "as published by the Free Software Foundation; either version 2.1 of the License, or (at your option) any "
    "later version.",
    "LAME\r\n\r\nMP3 encoding is provided by the LAME MP3 encoder (https://lame.sourceforge.io) under the GNU "
    "Lesser General Public License.",
};

// Appends to both strings, so text the caller already put there stays in front.
void AboutBoxNotices(std::string& terms, std::string& credits)
{
    LStringLongTemplate<char> t, c;
    LGetLicenseTermsAndCredits(t, c);
    terms.append(t.c_str(), t.Length());
    credits.append(c.c_str(), c.Length());
}

// How long the end of the program waits for a comment report the user just submitted (the window
// is gone by then; a dead or silent host costs no more than this).
constexpr int kReportWaitMs = 2000;

void ExitSequence(NSViewHandle view)
{
    // The sequence comes first because a comment report may be submitted during it; the wait
    // afterwards is bounded by kReportWaitMs.
    LMakerExit::MainWindowCloseProgramSequence(view);
    LMakerExit::WaitForReports(kReportWaitMs);
}

void LikeSurvey() { LApplicationLikeSurvey(nullptr); }

}  // namespace

void QuelorMakerRegisterNotices()
{
    // Without this guard a second call would register the whole list of notices again.
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* notice : kNotices) LInstallLicenseTermsAndCredits(notice, nullptr);
    gLGetLicenseTermsAndCreditsHook = AboutBoxNotices;
}

bool QuelorMakerStartUpCheck()
{
    char required[32] = {};
    LUserSettingGetString("Settings", "OSCheckRequired", "", required);
    LMakerUpdateEnv env;
    env.now = static_cast<std::int64_t>(std::time(nullptr));
    env.buildDate = QuelorMakerBuildDate();
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    env.osMajor = major;
    env.osMinor = minor;
    env.alert = [](const char* title, const char* text) {
        // The title is all that tells a required update from an optional one here, so this text
        // has to match the caller's title exactly; with any other title the second button reads
        // "Maybe later".
        const bool requiredAlert = std::strcmp(title, "Updated Version Required") == 0;
        // The check expects a button index, not a truth value: "Get New Version" answers 0, the
        // other button 1.
        return LAlertWithButtonText::DisplayOkCancel(nullptr, text, title, "Get New Version",
                                                     requiredAlert ? "Cancel" : "Maybe later")
                   ? 0
                   : 1;
    };
    env.open = [](const std::string& address) {
        if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
    };
    // An empty setting or exactly "0" means not required; other text, such as "1" or "no", means
    // required.
    return LAboutCheckOSVersion(required[0] && std::strcmp(required, "0") != 0, env);
}

void QuelorMakerWireExitSequence()
{
    gLMainWindowCloseProgramSequenceHook = ExitSequence;
    gLMakerLikeSurveyHook = LikeSurvey;
    VRelatedWireExitReminder();
}

void QuelorMakerWireHelp()
{
    // The view is dropped, as LOpenHelpPage takes just the topic.
    gLOpenHelpPageHook = [](NSViewHandle, const char* topic) { LOpenHelpPage(topic); };
}
