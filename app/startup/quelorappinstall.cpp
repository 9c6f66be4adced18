// The first-run installation: the stock voices and categories copied from the program's resources
// into the shared data folder, the installation recorded in the settings, and at exit the program
// added to the desktop's application menu.
//
// There is no separate installer and nothing to copy elsewhere: the program runs where it is
// (a build tree or an installed prefix), and everything it installs belongs to the user.
#include "quelorapp.h"

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/core/lsignal.h>
#include <llib/core/lthread.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerservices.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <platform/prefs.h>
#include <platform/services.h>
#include <platform/ui.h>
#include <platform/spawn.h>

#include "mainwindow/maindialog.h"
#include "maker/makerfirstrun.h"

namespace {

constexpr const char* kSettings = "Settings";

// The stock files an installation always renews, by their path inside the install folder.
const char* const kNormalOverwrite[] = {
    "Alien.quelor", "AM Radio.quelor", "Angel.quelor", "Astronaut.quelor", "Auditorium.quelor",
    "Bathroom.quelor", "Big Guy.quelor", "Cartoon.quelor", "categories.quelorcat", "Cave Monster.quelor",
    "Cave.quelor", "CB Radio.quelor", "Child.quelor", "Chipmunk.quelor", "Concert Hall.quelor",
    "Cyborg.quelor", "Dark Lord.quelor", "Demon.quelor", "Dracula.quelor", "Ethereal.quelor",
    "Fairy.quelor", "Female 2.quelor", "Female 3.quelor", "Female.quelor", "Frankenstein.quelor",
    "Geek.quelor", "Goblin.quelor", "Grand Canyon.quelor", "Hangar.quelor", "Heroic.quelor",
    "Impossible.quelor", "Jellyfish.quelor", "Jumpin' Jack.quelor", "Klaxon.quelor", "Lost in Space.quelor",
    "Male 2.quelor", "Male.quelor", "Normal.quelor", "Ogre.quelor", "Old Male.quelor",
    "Old Woman.quelor", "Pirate.quelor", "Pixie.quelor", "Protocol Droid.quelor", "Robot.quelor",
    "Squeaky.quelor", "Stadium Announcer.quelor", "Announcer.quelor", "Stuck in a Well.quelor",
    "Super Villain.quelor", "Telephone.quelor",
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The birth time of the file in seconds (its modification time where the file system keeps none);
// -1 when it cannot be examined.
long long FileCreationTime(const std::string& path)
{
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return -1;
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec;
    return sx.stx_mtime.tv_sec;
}

// The installation runs beside the main thread, which waits until the files are in place and the
// id is made; the referral lookup then goes on by itself (the thread is its process interface, so
// ending the thread ends the lookup at its next slice) and start-up never waits for the network.
class LInstallBackgroundThread : public LThread {
public:
    LInstallBackgroundThread() : LThread("installer") {}
    ~LInstallBackgroundThread() override { StopThreadNow(); }
    LSignalObjectRef Installed() const { return installed.Ref(); }

protected:
    void ThreadFunction() override
    {
        LInstallerMain();
        char iid[260] = {};
        LUserSettingGetString("Software", "IID", "", iid);
        if (!iid[0]) LInstallIIDSet();
        installed.Ref().Set();
        char refData[260] = {};
        LUserSettingGetString("Software", "RefData", "", refData);
        if (!refData[0] && !IsToStop()) LTolvikRefDataGetFromServer(*this);
    }

private:
    LSignalObject installed;
};

// The thread of the last installation of this process, until the program ends it.
LInstallBackgroundThread* gBackground = nullptr;

// The first line of "resources/ref.txt" in the program's resources, at most 259 characters.
std::string ReferralText()
{
    char bundle[kLFilePathSize];
    LGetBundleFolder(bundle, sizeof bundle);
    if (!bundle[0]) return std::string();
    const int fd = open((std::string(bundle) + "/resources/ref.txt").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string();
    char line[260] = {};
    const ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) return std::string();
    line[n] = 0;
    line[std::strcspn(line, "\r\n")] = 0;
    return line;
}

// A value of the Exec key: the path quoted, the characters that are special inside quotes behind
// a backslash, and every backslash doubled again because the file's string rules are undone before
// the quoting; a per cent sign is doubled so that it is never read as a field code.
std::string DesktopExecQuote(const std::string& path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\')
            out += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            out += "\\\\";
        else if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string LInstallDesktopEntryText(const std::string& exe, const std::string& icon)
{
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Quelor\n";
    text += "GenericName=Voice Changer\n";
    text += "Comment=Change your voice for any chat or recording program\n";
    text += "Exec=" + DesktopExecQuote(exe) + " %u\n";
    text += "Icon=" + icon + "\n";
    text += "Terminal=false\n";
    text += "Categories=AudioVideo;Audio;\n";
    text += "MimeType=x-scheme-handler/tolvik.quelor;\n";
    text += "StartupNotify=true\n";
    return text;
}

bool LInstallHasInstalledDesktopEntry()
{
    // The program's own installation first (<prefix>/bin/quelor beside <prefix>/share), then the
    // system's data folders as the desktop searches them.
    std::vector<std::string> folders;
    const std::string exeFolder = FolderOf(platform::services::ExecutablePath());
    if (!exeFolder.empty()) folders.push_back(exeFolder + "/../share");
    const char* dirs = getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(':', at), list.size());
        if (end > at && list[at] == '/') folders.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& folder : folders)
        if (LFile::TestFileExists((folder + "/applications/quelor.desktop").c_str())) return true;
    return false;
}

bool LInstallAddDesktopEntry()
{
    // An installed entry serves the menu and the address scheme already; a per-user copy would hide
    // it (and, written by a program in a build tree, point the desktop there).
    if (LInstallHasInstalledDesktopEntry()) return true;
    const std::string exe = platform::services::ExecutablePath();
    char dataFolder[kLFilePathSize];
    LFile::GetUserDataFolder(dataFolder);
    const std::string data = dataFolder;
    if (exe.empty() || data.empty()) return false;
    const std::string apps = data + "/applications";
    const std::string entry = apps + "/quelor.desktop";

    // The icon goes beside the user's other application icons.
    std::string icon = "quelor";
    char bundle[kLFilePathSize];
    LGetBundleFolder(bundle, sizeof bundle);
    const std::string iconSource = std::string(bundle) + "/quelor.png";
    const std::string iconFolder = data + "/icons/hicolor/256x256/apps";
    if (bundle[0] && LFile::TestFileExists(iconSource.c_str())) {
        LFile::CreateFolderTree(iconFolder.c_str());
        if (LFile::CopyFile(iconSource.c_str(), (iconFolder + "/quelor.png").c_str())) icon = iconFolder + "/quelor.png";
    }

    const std::string text = LInstallDesktopEntryText(exe, icon);
    std::string present;
    if (platform::PrefsReadFile(entry, present) == platform::PrefsStatus::ok && present == text) return true;
    if (!LFile::TestFolderExists(apps.c_str()) && !LFile::CreateFolderTree(apps.c_str())) return false;
    if (!platform::PrefsReplaceFile(entry, text)) {
        LOGF("Quelor: the desktop entry '%s' could not be written", entry.c_str());
        return false;
    }
    // The desktop's handler table learns the address scheme when its tool is there; without it the
    // entry's MimeType line is read at the next scan.
    platform::spawn::Options quiet;
    quiet.in = quiet.out = quiet.err = platform::spawn::Stream::Null();
    if (auto child = platform::spawn::Spawn({"update-desktop-database", apps}, quiet)) platform::spawn::Wait(child.pid);
    return true;
}

bool LInstallIsNormalOverwrite(const char* relativePath)
{
    for (const char* name : kNormalOverwrite)
        if (std::strcmp(name, relativePath) == 0) return true;
    return false;
}

std::string LInstallGetInstallFolder()
{
    // A program in the build tree finds the stock voices the build made (build/data/install) in
    // the nearest folder above it that holds the build's cache; an installed one in its resources.
    for (std::string folder = FolderOf(platform::services::ExecutablePath()); !folder.empty(); folder = FolderOf(folder)) {
        if (!LFile::TestFileExists((folder + "/CMakeCache.txt").c_str())) continue;
        const std::string built = folder + "/data/install";
        if (LFile::TestFileExists((built + "/categories.quelorcat").c_str())) return built;
        break;
    }
    char bundle[kLFilePathSize];
    LGetBundleFolder(bundle, sizeof bundle);
    return bundle[0] ? std::string(bundle) + "/install" : std::string();
}

void LInstallCopyFolderFiles(const char* root, const char* from, const char* to)
{
    if (!IsFolder(from)) return;
    if (!IsFolder(to) && !LFile::CreateFolderTree(to)) return;
    DIR* d = opendir(from);
    if (!d) return;
    const size_t rootLength = std::strlen(root);
    while (dirent* e = readdir(d)) {
        // Hidden entries are the build's bookkeeping (".stamp"), not resources.
        if (e->d_name[0] == '.') continue;
        const std::string source = std::string(from) + "/" + e->d_name;
        const std::string target = std::string(to) + "/" + e->d_name;
        struct stat st;
        // A link inside the resources is never followed out of them.
        if (lstat(source.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (!IsFolder(target)) mkdir(target.c_str(), 0700);
            LInstallCopyFolderFiles(root, source.c_str(), target.c_str());
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (LFile::TestFileExists(target.c_str())) {
            const char* relative = source.c_str() + rootLength;
            if (*relative == '/') ++relative;
            if (!LInstallIsNormalOverwrite(relative)) continue;
        }
        // The copy is the user's own, like everything in the data folder: 0600 whatever the
        // resource's mode.
        if (LFile::CopyFile(source.c_str(), target.c_str())) LFile::SetFolderSecurityAllAccess(target.c_str());
    }
    closedir(d);
}

void LUnixInstallCommon()
{
    char old[64] = {};
    LUserSettingGetString(kSettings, "CurrentVersion", "", old);
    for (const char* key : {"VersionCheckAfterCrash", "LastCrashCheck", "OSCheck", "NewerVersion", "Thanks"})
        LUserSettingDeleteItem(kSettings, key);
    MainDialog::OnInstall();
    if (!old[0]) LUserSettingSetString(kSettings, "OSCheckRequired", "1");
    const std::string now = std::to_string(static_cast<long long>(time(nullptr)));
    LUserSettingSetString(kSettings, "InstallDate", now.c_str());
    if (LUserSettingGet<long>(kSettings, "InstallDateFirst", 0) == 0)
        LUserSettingSetString(kSettings, "InstallDateFirst", now.c_str());
    LUserSettingSetString(kSettings, "RunsSinceLastInstall", "0");
    if (old[0] && std::strcmp(old, kQuelorVersion) != 0) LUserSettingSetString(kSettings, "PreviousVersion", old);
    LUserSettingSetString(kSettings, "CurrentVersion", kQuelorVersion);
}

bool LInstallerMain()
{
    char target[kLFilePathSize];
    LFile::GetSharedDataFolderApp(target);
    if (target[0] && !LFile::TestFolderExists(target)) LFile::CreateFolderTree(target);

    const std::string ref = ReferralText();
    LUserSettingSetString("Software", "Ref", ref.c_str());
    LSharedSettingSetString("Software", "Ref", ref.c_str());

    const std::string install = LInstallGetInstallFolder();
    if (target[0] && IsFolder(install)) LInstallCopyFolderFiles(install.c_str(), install.c_str(), target);
    else LOGF("Quelor: no stock voices to install (looked in '%s')", install.c_str());
    LUnixInstallCommon();
    return true;
}

bool LUnixInstallShouldInstall()
{
    const long installed = LUserSettingGet<long>(kSettings, "InstallDate", -1);
    if (installed == -1) return true;
    char version[64] = {};
    LUserSettingGetString(kSettings, "CurrentVersion", "", version);
    if (std::strcmp(version, kQuelorVersion) != 0) return true;
    const long long created = FileCreationTime(platform::services::ExecutablePath());
    if (created < 0) return false;
    return created > installed;
}

void LInstallEndBackgroundThread()
{
    delete gBackground;
    gBackground = nullptr;
}

bool Install()
{
    if (!LUnixInstallShouldInstall() && !bInstallerShouldRun) return true;
    LInstallEndBackgroundThread();
    gBackground = new LInstallBackgroundThread;
    const bool started = gBackground->Start(4);
    LUserSettingSetString(kSettings, "ContinueInstallAtExit", "1");
    // Split tests draw afresh and the command counts restart after each installation.
    LInstallCommon();

    // The wizard's first page would offer a translated build of the product in the user's
    // language; those builds are disk images of another platform's program (to be downloaded and
    // run), so the condition that adds the page never holds here and no language page is made.
    //
    // The related-programs page: only when one of the maker's programs is missing and a display is
    // open (the tests' programs set QUELOR_RELATED_OFFER=off so that every run starts straight away).
    gLRelatedProgToInstall = 0;
    bool cancelled = false;
    const char* offer = std::getenv("QUELOR_RELATED_OFFER");
    const bool offerAllowed = !(offer && std::strcmp(offer, "off") == 0);
    if (offerAllowed && platform::ui::Available() && LRelatedProgramsPage::AnyRelatedProgramsNotInstalled()) {
        LRelatedProgramsPage page(true);
        int w = 0, h = 0;
        page.GetRequiredPageSize(w, h);
        LWizard wizard;
        wizard.AddPage(page, "Optional Programs and Extras", "Optional useful programs and utilities", w, h, false);
        std::string caption = std::string("Installing Quelor v ") + kQuelorVersion;
        cancelled = !wizard.Open(nullptr, caption.c_str());
    }

    // The files must be in place before anything reads them; the network lookup is not waited for.
    if (started)
        gBackground->Installed().WaitSignalDual(gBackground->GetFinishedSignal(), LWaitForever);
    else {
        LInstallerMain();
        char iid[260] = {};
        LInstallIIDGet(iid);
    }
    if (!cancelled && gLRelatedProgToInstall != 0) LInstallRelatedChain(gLRelatedProgToInstall);
    return true;
}
