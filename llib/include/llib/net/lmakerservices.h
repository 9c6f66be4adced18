// The maker's services around the product: the installation id, the install referral lookup, the
// tracking query strings and usage counters the maker's pages receive, the per-command counts file,
// the days of use, the published-version check and the addresses of the maker's pages.
//
// With no network every request fails quietly: the callers' settings stay as they were. The hosts
// are settings ("Settings/<Kind>Host") whose defaults are the maker's hosts, so tests point them
// at loopback stand-ins. Main thread only, except the referral lookup (the first-run thread).
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// --- hosts -------------------------------------------------------------------------------------
// "Settings/ComponentHost" (version and notification files), "Settings/SecureWebHost" (referral
// lookup), "Settings/WebHost", "Settings/SecondaryWebHost", "Settings/HelpHost",
// "Settings/ForumHost": host names, optionally with ":port".
std::string LMakerHost(const char* kind);

// The clock every check here reads (seconds since 1970); tests replace it.
extern std::function<std::int64_t()> gLMakerNow;

// --- installation id and referral ----------------------------------------------------------------
// Eight bytes (two of the millisecond clock, the hardware address reversed; random bytes without
// one) in Base64 without padding, '+' and '/' replaced by '0': 11 characters, stored in
// "Software/IID".
void LInstallIIDSet();
// `out` (260 bytes) receives "Software/IID", made first when it is empty.
void LInstallIIDGet(char* out);
// The id of the given eight bytes (what LInstallIIDSet stores).
std::string LInstallIIDEncode(const unsigned char bytes[8]);

// The archive names the referral lookup looks for in the Downloads folder, in order.
extern const char* const kLInstallArchiveNames;
// The user's Downloads folder ($XDG_DOWNLOAD_DIR, else ~/Downloads), with a trailing '/'.
std::string LInstallDownloadsFolder();
// Asks the secure web host for the referral data of the downloaded installer archive and stores
// "Software/RefData" and "Software/InstCountry". 0 done, 1 stopped, 2 failed (no setting changes).
LProcessResult LTolvikRefDataGetFromServer(LProcessInterface& pi);
// The first-run steps of the installer: the id when "Software/IID" is empty, then the referral
// lookup when "Software/RefData" is empty, on a thread of their own so that start-up never waits
// for the network. Returns at once; runs once per process.
void LMakerStartFirstRunLookup();
// "Software/RefData" URI-encoded; true when not empty.
bool LTolvikRefDataGetURIEncoded(LStringLongTemplate<char>& out);

// --- tracking query strings ----------------------------------------------------------------------
// The per-command counts: {command id, count}, loaded from and saved to the counts file.
struct LCmdCount {
    std::int32_t id = 0;
    std::int32_t count = 0;
};
static_assert(sizeof(LCmdCount) == 8);
// The process-wide table (64 zeroed entries at start; at most 256 are read from the file).
std::vector<LCmdCount>& LCmdCounts();
// The counts file: the temporary folder + "QuelorCounts.txt" (u32 N, then N records).
std::string LOptionsCountPath();
void LOptionsCountLoad();
void LOptionsCountSave();

// "?software=Quelor&appname=Quelor&version=...&iid=..&help=..&osver=..[&svar=..]".
void LTrackingParametersAppendCommon(LFixedLengthStringWriterTemplate<char>& w);
// "&usage=IIIICC", "&usagestats=..", "&usechoice=..", "&daysusedprogram=..", "&usedkeys=..".
void LTrackingParametersAppendUsage(LFixedLengthStringWriterTemplate<char>& w);
// "&days=%d&runs=%d" with `days` and "Settings/Runs" + 1.
void LTrackingParametersAppendLongTerm(LFixedLengthStringWriterTemplate<char>& w, int days);
// "&refdata=" and the URI-encoded referral data, when there is any.
void LTrackingParametersAppendRefData(LFixedLengthStringWriterTemplate<char>& w);

// One random entry of a counter section (its keys "<section>/<name>"), passing over the names of
// the null-terminated `excluded` list. `name` holds 260 bytes.
bool LAppUsageStatsGetRandomEntry(char* name, int& value, const char* section, const char** excluded);
// "&usagestats=<name>%28<count>%29" of "UsageStats" (not its "LastFailed" entries), or empty.
void LAppUsageStatsGetTrackingParamsSuccess(char* out);
// "&usechoice=<name>%28<value>%29" of "UsageStatsChoice", or empty.
void LAppUsageStatsGetTrackingParamsChoice(char* out);

// Days since "Settings/InstallDateFirst", rounded; false (0 days) when it was never stored.
bool LAppGetDaysSinceFirstInstalled(int& days);
// Counts the current calendar day of use once ("Settings/DaysUsedProgram", "Settings/DayFirstRunDate").
void LMakerTrackDaysUsedProgram();
// The value of "Settings/FirstRunActive10sec".
int LTolvikAppActive10sCount();
// Install-time reset: the split-test tags and the counts file start afresh.
void LInstallCommon();

// --- version check -------------------------------------------------------------------------------
struct LProcessCheckForVersionUpdates {
    double version = 0;
    char info[260] = {};
    char download[260] = {};
};
// The version file's address on the component host.
std::string LVersionFileURL();
// Reads the fields of a raw reply (status line and headers included): 0, or 2 when a field is
// missing or empty.
LProcessResult LVersionFileParse(const char* reply, LProcessCheckForVersionUpdates& data);
// Downloads and reads the version file: 0 done, 1 stopped, 2 failed.
LProcessResult Process(LProcessInterface& pi, LProcessCheckForVersionUpdates& data);
// The published version, from "Settings/NewerVersion" when it is above ours, else from the
// server (quietly, under `pi`); a successful download stores it as version x 100.
LProcessResult LAboutAppUpdateVersionGet(LProcessInterface& pi, double& version);
// The running program's version.
constexpr double kLMakerAppVersion = 10.00;

// --- pages -----------------------------------------------------------------------------------------
// "+page" is a page on the web host, any other name a page on the secondary web host (".html"
// added, over https). Writes at most 259 characters into `out`; returns the full length.
int LGetTolvikWebPageURL(char* out, const char* page);
// The online help address of a topic, with the tracking query unless `beta`.
std::string LHelpGetOnlineHelpPageURL(const char* topic, bool beta);
// The local help page of a topic as a "file://" address when it exists, else the online address.
std::string LHelpGetHelpPageFilePath(const char* topic);
// Counts ("Software/HelpOpens" + 1, even when nothing opens) and opens a help topic.
void LOpenHelpPage(const char* topic);
// Opens a page of the maker by name (see LGetTolvikWebPageURL).
void LOpenTolvikWebPage(const char* page);
// The newsletter sign-up address ("&email=" only when a mail account is known) and its opener.
std::string LTolvikNewsletterPageURL();
void LTolvikOpenNewsletterPage();
// The user forum's address and its opener.
std::string LTolvikForumPageURL();
void LMakerCmHelpForum();
