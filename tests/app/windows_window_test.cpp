// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The program's windows as a new user meets them, on a private display managed by openbox, with a
// private sound server, session bus and home:
// - every window carries its title to the window manager (xprop) and to the accessibility tree, in
//   the light theme and in the dark one, whose windows paint their own title bar;
// - Help in the menu, the info bar's "More Info...", the effect editor's "?" and a dialog's Help
//   button open their https help pages through the desktop's handler of such addresses (a
//   recording stand-in in the private home);
// - the Launch menu and the info bars start the maker's programs from PATH (stand-ins in a private
//   folder) and say plainly which one is not installed; a running editor is handed "-restore"
//   through its socket instead; the recordings browser hands its recordings to the maker's
//   converter, burner and transcriber, and the text-to-speech window its speech to the converter
//   and the burner, each waited for where the command waits;
// - the record dialog comes back to its idle text when the playback of the recording ends, and
//   Listen before any recording points at Record with a bubble tip;
// - a voice's hot key moves the voice tree's selection too, a new voice shows under "Custom" at
//   once, and a new voice whose changes were discarded at the end is not the one selected next time;
// - Import Voice and Export Voice open in the Documents folder the desktop names (made when
//   missing), else in ~/Documents, never in the working folder; a voice is exported there;
// - a walk through every window (main window, editor, settings, text to speech, players, record
//   dialog, recordings browser) with the accessibility bridge on prints no GTK or GLib critical or
//   warning.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/ui/theme/ldarktheme.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"
#include "makerprogramfixture.h"
#include "voices/voice.h"
// Last, as appfixture.h has it: the X headers' macros.
#include "../llib/ui/wmtest.h"

using namespace apptest;

namespace {

auto* const gOpenbox = guitest::AddOpenbox();

constexpr const char* kMainTitle = "Quelor by Tolvik Software";

// The window manager's names of a window: WM_NAME and _NET_WM_NAME as xprop prints them (quotes
// removed); empty when the property is missing.
std::string XProperty(unsigned long xid, const char* name)
{
    const std::string out = qtest::Run({"xprop", "-id", std::to_string(xid), name}).out;
    const size_t open = out.find('"'), close = out.rfind('"');
    if (open == std::string::npos || close <= open) return "";
    return out.substr(open + 1, close - open - 1);
}

// The names of the program's windows in the accessibility tree.
std::vector<std::string> AccessibleWindows()
{
    std::vector<std::string> out;
    std::istringstream in(A11y({"windows"}).out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool HasAccessibleWindow(const std::string& name)
{
    return qtest::WaitUntil([&] {
        const auto names = AccessibleWindows();
        return std::find(names.begin(), names.end(), name) != names.end();
    });
}

// Types `text` into the prompt titled `title` (replacing what it holds) and accepts it.
bool AnswerPrompt(const std::string& title, const std::string& text)
{
    const unsigned long xid = guitest::WaitForWindowNamed(title);
    if (!xid) return false;
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    if (!guitest::WaitForFocus(xid)) return false;
    guitest::PressKey("ctrl+a");
    qtest::Run({"xdotool", "type", "--delay", "20", text});
    guitest::PressKey("Return");
    return WindowGone(title);
}

// Gives the window the keyboard, then the key.
bool KeyTo(unsigned long xid, const std::string& key)
{
    const bool focused = qtest::WaitUntil([&] {
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
        return std::strtoul(qtest::Run({"xdotool", "getwindowfocus"}).out.c_str(), nullptr, 10) == xid;
    });
    if (!focused) return false;
    guitest::PressKey(key);
    return true;
}

// The client area of a window on the screen: its top-left corner and size (xwininfo).
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

Area ClientArea(unsigned long xid)
{
    const std::string out = qtest::Run({"xwininfo", "-id", std::to_string(xid)}).out;
    auto value = [&](const char* label) {
        const size_t at = out.find(label);
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen(label));
    };
    return Area{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

void ClickIn(unsigned long xid, int dx, int dy)
{
    const Area a = ClientArea(xid);
    guitest::Click(a.x + dx, a.y + dy);
}

// Chooses an item of the main window's menu bar as a user does: a click on the bar's menu (the
// bar is painted: its menus sit at fixed places of the light theme's window), then the items of
// the menus that open, found through the accessibility tree. `path` is the bar's menu, the
// submenus, then the item.
bool ChooseMenu(unsigned long main, const std::vector<std::string>& path)
{
    static const std::map<std::string, int> kBar = {{"File", 79}, {"Tools", 122}, {"Help", 237}};
    for (int attempt = 0; attempt < 3; ++attempt) {
        guitest::PressKey("Escape");
        ClickIn(main, kBar.at(path.front()), 10);
        bool open = true;
        for (size_t i = 1; open && i + 1 < path.size(); ++i)
            open = qtest::WaitUntil([&] { return A11y({"open", path[i]}).status == 0; }, 5000);
        if (open && qtest::WaitUntil([&] { return A11y({"activate", path.back()}).status == 0; }, 5000)) return true;
    }
    return false;
}

bool Press(const std::string& button)
{
    return qtest::WaitUntil([&] { return A11y({"press", button}).status == 0; });
}

bool Shows(const std::string& text)
{
    return qtest::WaitUntil([&] { return A11y({"shows", text}).status == 0; });
}

// The program started as a user starts it, on this test's display and buses; the main window up
// and holding the keyboard.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gOpenbox->ready()) GTEST_SKIP() << "openbox: " << gOpenbox->why();
        if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_TRUE(bus.ok);
        // The light theme unless a test asks for the dark one: never a random draw.
        LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
        PinMainWindowLayout();
        LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
    }
    void TearDown() override { LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false); }

    // Starts the program; its main window, or 0.
    unsigned long Start(const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& errors = "")
    {
        run = std::make_unique<QuelorRun>(std::vector<std::string>{}, env, errors);
        if (!run->started()) return 0;
        const unsigned long xid = WaitForMainWindow(run->Pid());
        if (!xid) return 0;
        EXPECT_TRUE(FocusMainWindow(xid));
        return xid;
    }

    qtest::PulseServer pulse;
    SessionBus bus;
    // Ends the session as the desktop does; a question about unsaved voices is answered "No".
    int End()
    {
        kill(run->Pid(), SIGTERM);
        qtest::WaitUntil([&] {
            return !run->Running() || A11y({"press", "No, discard the changes"}).status == 0;
        });
        return run->WaitExit();
    }
    // One recording, "talk.wav" (its path), in the recordings folder; the program started with
    // `path` as PATH and its stderr in `errors`; the recordings browser opened from the main window
    // (its window, or 0).
    unsigned long OpenTheBrowserOnARecording(const std::string& path, const std::string& errors, std::string& talk)
    {
        const std::string folder = std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Recording";
        qtest::Run({"mkdir", "-p", folder});
        talk = folder + "/talk.wav";
        if (!qtest::MakeToneWav(talk, 440, 2, 0.3)) return 0;
        const unsigned long main = Start({{"PATH", path}}, errors);
        if (!main) return 0;
        ClickIn(main, 522, 93);
        return guitest::WaitForWindowNamed("Find and Play Recordings");
    }

    std::unique_ptr<QuelorRun> run;
};

// ---- Titles

class WindowTitles : public Windows, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowTitles, ReachTheWindowManagerAndTheAccessibilityTree)
{
    const bool dark = GetParam();
    LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, dark);
    const unsigned long main = Start();
    ASSERT_NE(main, 0u) << LogText();

    // A window: its two names for the window manager, found by a search by name, and its name in
    // the accessibility tree.
    auto check = [&](unsigned long xid, const std::string& title) {
        SCOPED_TRACE(title);
        EXPECT_EQ(XProperty(xid, "WM_NAME"), title);
        EXPECT_EQ(XProperty(xid, "_NET_WM_NAME"), title);
        const std::string found =
            qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + std::regex_replace(title, std::regex("[?.]"), "\\$&") + "$"}).out;
        EXPECT_NE(found.find(std::to_string(xid)), std::string::npos) << found;
        EXPECT_TRUE(HasAccessibleWindow(title));
    };
    check(main, kMainTitle);
    // The search of a taskbar or a script.
    EXPECT_NE(qtest::Run({"xdotool", "search", "--name", "^Quelor"}).out.find(std::to_string(main)), std::string::npos);

    // The settings sheet.
    ASSERT_TRUE(KeyTo(main, "ctrl+comma"));
    const unsigned long settings = guitest::WaitForWindowNamed("Quelor Settings");
    ASSERT_NE(settings, 0u) << LogText();
    check(settings, "Quelor Settings");
    guitest::Screenshot(dark ? "titles-settings-dark" : "titles-settings-light");
    guitest::CloseBox(settings);
    ASSERT_TRUE(WindowGone("Quelor Settings"));

    // A prompt, then the effect editor it leads to.
    ASSERT_TRUE(KeyTo(main, "ctrl+n"));
    const unsigned long prompt = guitest::WaitForWindowNamed("New Voice Name");
    ASSERT_NE(prompt, 0u) << LogText();
    check(prompt, "New Voice Name");
    ASSERT_TRUE(AnswerPrompt("New Voice Name", "Titled"));
    const std::string editorTitle = "Quelor - Edit Titled Voice";
    const unsigned long editor = guitest::WaitForWindowNamed(editorTitle);
    ASSERT_NE(editor, 0u) << LogText();
    check(editor, editorTitle);
    guitest::Screenshot(dark ? "titles-editor-dark" : "titles-editor-light");
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone(editorTitle));
    EXPECT_EQ(End(), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowTitles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

// ---- Help

// The path of each page the handler was asked to open, with its scheme and host: "https
// help.test /help/en/quelor/mac/index.html".
std::vector<std::string> HelpPagesOpened(const makerrun::PageRecorder& pages)
{
    std::vector<std::string> out;
    for (const std::string& page : pages.Pages()) {
        const auto r = qtest::Run({"python3", "-c",
                                   "import sys, urllib.parse as u\n"
                                   "p = u.urlsplit(sys.argv[1])\n"
                                   "print(p.scheme, p.netloc, p.path, end='')\n",
                                   page});
        out.push_back(r.out);
    }
    return out;
}

std::string HelpPage(const char* topic) { return std::string("https help.test /help/en/quelor/mac/") + topic + ".html"; }

// Lines one under the other, for a failure's message.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

TEST_F(Windows, HelpOpensItsHttpsPagesThroughTheDesktopsHandler)
{
    makerrun::PageRecorder pages(getenv("HOME"));
    LUserSettingSetString("Settings", "HelpHost", "help.test");
    // Without a sound server the main window says so in its info bar, with "More Info...".
    qtest::TempDir nowhere;
    const unsigned long main = Start({{"PULSE_SERVER", "unix:" + (nowhere / "no-server")}});
    ASSERT_NE(main, 0u) << LogText();
    auto opened = [&](size_t n) { return qtest::WaitUntil([&] { return pages.Pages().size() >= n; }); };

    ASSERT_TRUE(ChooseMenu(main, {"Help", "Quelor Voice Changer Help"}));
    ASSERT_TRUE(opened(1)) << LogText();
    // The info bar's button, at the right end of the bar above the status bar.
    const Area area = ClientArea(main);
    ClickIn(main, area.w - 100, area.h - 49);
    ASSERT_TRUE(opened(2)) << LogText();

    // The settings sheet's Help button: the page of the sheet's open page.
    ASSERT_TRUE(KeyTo(main, "ctrl+comma"));
    const unsigned long settings = guitest::WaitForWindowNamed("Quelor Settings");
    ASSERT_NE(settings, 0u) << LogText();
    ASSERT_TRUE(Press("?"));
    ASSERT_TRUE(opened(3)) << LogText();
    guitest::CloseBox(settings);
    ASSERT_TRUE(WindowGone("Quelor Settings"));

    // The effect editor's "?".
    ASSERT_TRUE(KeyTo(main, "ctrl+n"));
    ASSERT_TRUE(AnswerPrompt("New Voice Name", "Helped"));
    const std::string editorTitle = "Quelor - Edit Helped Voice";
    const unsigned long editor = guitest::WaitForWindowNamed(editorTitle);
    ASSERT_NE(editor, 0u) << LogText();
    ASSERT_TRUE(Press("?"));
    ASSERT_TRUE(opened(4)) << LogText();
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone(editorTitle));

    EXPECT_EQ(HelpPagesOpened(pages), (std::vector<std::string>{HelpPage("index"), HelpPage("troubleshooting"),
                                                               HelpPage("audio"), HelpPage("effects")}));
    // Each opening is counted.
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(StoredSettings()["Software/HelpOpens"], "4");
}

// ---- The maker's programs

// A stand-in for one of the maker's programs, installed in the private PATH folder: it writes its
// arguments (one per line) to <name>.args and keeps a copy of a file it is given as
// <name>-opened.wav, saving its work beside the file as "<file> edited.wav", as an editor does.
// The editor stand-in also serves its socket, writing each hand-over record it receives to
// <name>.records, until <name>.release exists (or it is ended).
void InstallStandIn(const makerrun::PrivateBin& bin, const std::string& name, const std::string& home, bool serves,
                    bool holds = false)
{
    const std::string script = bin.dir + "/" + name;
    const std::string base = home + "/" + name;
    std::string text = "#!/usr/bin/python3\n"
                       "import os, shutil, socket, sys, time\n"
                       "open('" + base + ".args', 'a').write('\\n'.join(sys.argv[1:]) + '\\n--\\n')\n"
                       "if len(sys.argv) > 1 and os.path.isfile(sys.argv[-1]):\n"
                       "    name, ext = os.path.splitext(sys.argv[-1])\n"
                       "    shutil.copy(sys.argv[-1], '" + base + "-opened' + ext)\n"
                       "    shutil.copy(sys.argv[-1], name + ' edited' + ext)\n";
    if (holds)
        text += "while not os.path.exists('" + base + ".release'):\n    time.sleep(0.05)\n";
    if (serves)
        text += "path = '" + LLaunchInstanceSocketPath("Undalo") + "'\n"
                "try:\n    os.unlink(path)\nexcept FileNotFoundError:\n    pass\n"
                "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                "s.bind(path)\ns.listen(4)\ns.settimeout(0.1)\n"
                "while not os.path.exists('" + base + ".release'):\n"
                "    try:\n        c, _ = s.accept()\n    except socket.timeout:\n        continue\n"
                "    c.settimeout(10)\n"
                "    data = b''\n"
                "    while len(data) < 33284:\n"
                "        more = c.recv(65536)\n"
                "        if not more:\n            break\n"
                "        data += more\n"
                "    c.close()\n"
                "    code = int.from_bytes(data[0:4], 'little')\n"
                "    app = data[4:264].split(b'\\0')[0].decode()\n"
                "    args = data[264:524].split(b'\\0')[0].decode()\n"
                "    open('" + base + ".records', 'a').write('%d %d %s %s\\n' % (len(data), code, app, args))\n"
                "os.unlink(path)\n";
    qtest::WriteFile(script, text);
    chmod(script.c_str(), 0700);
}

// A setting of another application's settings domain, read by plistlib.
std::string ApplicationSetting(const std::string& application, const std::string& key)
{
    const auto r = qtest::Run({"python3", "-c",
                               "import plistlib, sys\n"
                               "try:\n d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                               "except FileNotFoundError:\n d = {}\n"
                               "print(d.get(sys.argv[2], ''), end='')\n",
                               std::string(getenv("XDG_CONFIG_HOME")) + "/com.tolviksoftware." + application + ".plist",
                               key});
    return r.out;
}

TEST_F(Windows, LaunchesStartTheMakersProgramsFromPathAndNameTheMissingOnes)
{
    const std::string home = getenv("HOME");
    makerrun::PrivateBin bin(home);
    InstallStandIn(bin, "brantel", home, false);
    InstallStandIn(bin, "quissel", home, false);
    InstallStandIn(bin, "undalo", home, true);
    // The seventh start offers the streaming recorder in the info bar.
    LUserSettingSetString("Settings", "QuelorRunTimes", "6");
    const unsigned long main = Start({{"PATH", bin.path}});
    ASSERT_NE(main, 0u) << LogText();
    auto args = [&](const std::string& name) { return qtest::ReadFile(home + "/" + name + ".args"); };

    // The info bar's offer starts the recorder.
    guitest::Screenshot("launch-info-bar");
    const Area area = ClientArea(main);
    ClickIn(main, area.w - 330, area.h - 49);
    EXPECT_TRUE(qtest::WaitUntil([&] { return args("quissel") == "\n--\n"; })) << args("quissel");
    EXPECT_EQ(ApplicationSetting("quissel", "Settings/RelatedProgramsInstalled"), "1");
    EXPECT_EQ(ApplicationSetting("quissel", "Software/InstalledBy"), "") << "nothing was installed";

    // The Launch menu: an installed program starts, a missing one is named with what to do.
    ASSERT_TRUE(ChooseMenu(main, {"File", "Launch", "Brantel Multitrack Software"}));
    EXPECT_TRUE(qtest::WaitUntil([&] { return args("brantel") == "\n--\n"; })) << args("brantel");
    EXPECT_EQ(ApplicationSetting("brantel", "Settings/RelatedProgramsInstalled"), "1");
    ASSERT_TRUE(ChooseMenu(main, {"File", "Launch", "Fennick Sound Recording Software"}));
    const unsigned long missing = guitest::WaitForWindowNamed("Run Fennick");
    ASSERT_NE(missing, 0u) << LogText();
    EXPECT_TRUE(Shows("Fennick is not installed. Install its package from your distribution to use it."));
    ASSERT_TRUE(Press("Continue"));
    ASSERT_TRUE(WindowGone("Run Fennick"));

    // The editor: started with nothing to open; once it runs, it is handed "-restore" through its
    // socket instead of a second start.
    ASSERT_TRUE(ChooseMenu(main, {"File", "Launch", "Undalo Audio Editing Software"}));
    ASSERT_TRUE(qtest::WaitUntil([&] { return args("undalo") == "\n--\n"; })) << args("undalo");
    ASSERT_TRUE(qtest::WaitUntil([&] { return access(LLaunchInstanceSocketPath("Undalo").c_str(), F_OK) == 0; }));
    ASSERT_TRUE(ChooseMenu(main, {"File", "Launch", "Undalo Audio Editing Software"}));
    EXPECT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(home + "/undalo.records") == "33284 2 Undalo -restore\n"; }))
        << qtest::ReadFile(home + "/undalo.records");
    // The Recordings tab's editor button does the same.
    ClickIn(main, 215, 36);
    ClickIn(main, 366, 93);
    EXPECT_TRUE(qtest::WaitUntil([&] {
        return qtest::ReadFile(home + "/undalo.records") == "33284 2 Undalo -restore\n33284 2 Undalo -restore\n";
    })) << qtest::ReadFile(home + "/undalo.records");
    EXPECT_EQ(args("undalo"), "\n--\n") << "the editor was started twice";
    run->Stop();
    for (pid_t p : makerrun::ProcessesWithArguments({"/usr/bin/python3", bin.dir + "/undalo"})) EndForeign(p);
}

// ---- The voice tree

std::string TreeSelection() { return A11y({"selected"}).out; }

TEST_F(Windows, TheVoiceTreeFollowsHotKeysAndShowsNewVoicesUnderCustom)
{
    // Hot key 1 keeps its default key, Shift-Ctrl-1, and names its voice.
    LUserSettingSetString("Hotkey", "VoiceName1", "Robot");
    const unsigned long main = Start();
    ASSERT_NE(main, 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return TreeSelection() == "Chipmunk\n"; })) << TreeSelection();

    guitest::PressKey("shift+ctrl+1");
    EXPECT_TRUE(qtest::WaitUntil([] { return TreeSelection() == "Robot\n"; })) << TreeSelection();

    // A new voice: under "Custom" at once, and selected.
    ASSERT_TRUE(KeyTo(main, "ctrl+n"));
    ASSERT_TRUE(AnswerPrompt("New Voice Name", "Scratch"));
    const std::string editorTitle = "Quelor - Edit Scratch Voice";
    const unsigned long editor = guitest::WaitForWindowNamed(editorTitle);
    ASSERT_NE(editor, 0u) << LogText();
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone(editorTitle));
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"parent", "Scratch"}).out == "Custom\n"; }))
        << A11y({"parent", "Scratch"}).out << A11y({"categories"}).out;
    EXPECT_EQ(TreeSelection(), "Scratch\n");

    // The session ends and the new voice's changes are discarded: the next start selects the voice
    // chosen before it, which still exists, not the first voice of the list.
    kill(run->Pid(), SIGTERM);
    ASSERT_NE(guitest::WaitForWindowNamed("Some voices have unsaved changes"), 0u) << LogText();
    ASSERT_TRUE(Press("No, discard the changes"));
    EXPECT_EQ(run->WaitExit(), 0);
    EXPECT_NE(StoredSettings()["Settings/LastVoice"], "Scratch");
    ASSERT_NE(Start(), 0u) << LogText();
    EXPECT_TRUE(qtest::WaitUntil([] { return TreeSelection() == "Robot\n"; })) << TreeSelection();
    run->Stop();
    EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Robot");
}

// ---- The record dialog

TEST_F(Windows, TheRecordDialogComesBackToItsIdleTextWhenPlaybackEnds)
{
    const unsigned long main = Start();
    ASSERT_NE(main, 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();
    ASSERT_TRUE(ChooseMenu(main, {"Tools", "Record"}));
    const unsigned long dialog = guitest::WaitForWindowNamed("Record Voice Effect");
    ASSERT_NE(dialog, 0u) << LogText();
    const std::string idle = "Press Record to start recording your voice with selected effect.";
    ASSERT_TRUE(Shows(idle));

    // Listen before anything was recorded: the tip points at Record, the line stays idle.
    ASSERT_TRUE(Press("Listen"));
    EXPECT_TRUE(Shows("Click the Record button to start a recording with the selected effect."));
    guitest::Screenshot("record-dialog-listen-tip");
    // The tip wraps into lines narrower than the dialog rather than running past its edge.
    const auto width = [](const std::string& id) {
        const std::string out = qtest::Run({"xdotool", "getwindowgeometry", id}).out;
        const size_t at = out.find("Geometry: ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 10);
    };
    std::string tip = qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^Quelor bubble tip$"}).out;
    tip = tip.substr(0, tip.find('\n'));
    ASSERT_FALSE(tip.empty()) << "no bubble tip shows";
    EXPECT_GT(width(tip), 0);
    EXPECT_LT(width(tip), width(std::to_string(dialog))) << "the tip is wider than its dialog";
    EXPECT_TRUE(Shows(idle));

    // A short recording, then Listen: the playback ends by itself and the line says so.
    qtest::TempDir dir;
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 2, 0.3));
    ASSERT_TRUE(Press("Record"));
    ASSERT_TRUE(Shows("Speak into the microphone, then press Stop."));
    auto speak = enginetest::Speak(tone);
    speak->Wait(qtest::kReadyMs);
    ASSERT_TRUE(Press("Stop"));
    ASSERT_TRUE(Shows("Press Listen to listen to the recorded voice effect."));
    ASSERT_TRUE(Press("Listen"));
    EXPECT_TRUE(Shows("Playing back recording..."));
    EXPECT_TRUE(Shows(idle)) << "the line stayed on the playback";
    guitest::CloseBox(dialog);
    EXPECT_TRUE(WindowGone("Record Voice Effect"));
    run->Stop();
}

// ---- Screen readers

std::vector<std::string> ToolkitComplaints(const std::string& errors);

// The children of the first showing container of `role` as "ROLE|NAME" lines.
std::string ChildrenOf(const char* role) { return A11y({"children", role}).out; }

bool HasState(const char* role, const char* name, const std::string& state)
{
    const std::string states = "\n" + A11y({"states", role, name}).out;
    return states.find("\n" + state + "\n") != std::string::npos;
}

// The main window's painted bars read as the toolkit's own controls do: the menu bar's menus, the
// toolbar's tabs and buttons by name with their states, the status bar's text. Preview pressed
// through the reader reads "pressed"; a click in the middle of the box the reader gives for it
// (the user's way) lets it go again, so the box is where the button is drawn.
TEST_F(Windows, AScreenReaderReadsThePaintedBarsControlByControl)
{
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const unsigned long main = Start({}, errors);
    ASSERT_NE(main, 0u) << LogText();

    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"showing", "menu", "Help"}).status == 0; }))
        << ChildrenOf("menu bar");
    const std::string menus = ChildrenOf("menu bar");
    for (const char* menu : {"menu|File\n", "menu|Help\n"}) EXPECT_NE(menus.find(menu), std::string::npos) << menus;

    const std::string toolbar = ChildrenOf("tool bar");
    for (const char* control : {"page tab|Voice\n", "page tab|Tools\n", "toggle button|Preview\n", "push button|Record\n",
                                "push button|Save\n", "push button|Help\n"})
        EXPECT_NE(toolbar.find(control), std::string::npos) << control << " is not in\n" << toolbar;
    EXPECT_TRUE(HasState("page tab", "Voice", "selected"));
    // Enabled once a voice is chosen.
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"select", "Robot"}).status == 0; }));
    EXPECT_TRUE(qtest::WaitUntil([] { return HasState("toggle button", "Preview", "enabled"); })) << LogText();
    EXPECT_FALSE(HasState("toggle button", "Preview", "pressed"));
    EXPECT_EQ(A11y({"tip", "toggle button", "Preview"}).out,
              "Preview how your voice will sound with the currently selected effect\n");

    ASSERT_EQ(A11y({"click", "toggle button", "Preview"}).status, 0);
    EXPECT_TRUE(qtest::WaitUntil([] { return HasState("toggle button", "Preview", "pressed"); }))
        << A11y({"states", "toggle button", "Preview"}).out;
    guitest::Screenshot("a11y-preview-pressed");
    std::istringstream box(A11y({"box", "toggle button", "Preview"}).out);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(box >> x >> y >> w >> h);
    EXPECT_GT(w, 20);
    EXPECT_GT(h, 20);
    qtest::Run({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
    EXPECT_TRUE(qtest::WaitUntil([] { return !HasState("toggle button", "Preview", "pressed"); }))
        << "a click at the box the reader gave did not reach Preview";

    EXPECT_NE(ChildrenOf("status bar").find("label|"), std::string::npos) << ChildrenOf("status bar");
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(ToolkitComplaints(qtest::ReadFile(errors)), std::vector<std::string>{});
}

// ---- Voice files in the Documents folder

// Where the desktop's user-dirs.dirs leaves the Documents folder: named, not named at all, or
// named as the home folder itself (which means "not set"); the folder the voice panels then open in,
// below the home folder. None of them exists before the program runs.
struct DocumentsCase {
    const char* name;
    const char* userDirs;
    const char* documents;
};

void PrintTo(const DocumentsCase& c, std::ostream* out) { *out << c.name; }

class VoicePanels : public Windows, public ::testing::WithParamInterface<DocumentsCase> {};

// Gives the panel titled `title` the keyboard; its window, or 0 when it never came.
unsigned long FocusPanel(const std::string& title)
{
    const unsigned long panel = guitest::WaitForWindowNamed(title);
    if (!panel) return 0;
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(panel)});
    return guitest::WaitForFocus(panel) ? panel : 0;
}

// The number of effects of a voice file; -1 when it does not load.
int EffectCount(const std::string& path)
{
    VVoice voice("x");
    return voice.LoadFromSDF(path.c_str()) ? int(voice.chain.Count()) : -1;
}

// Import Voice and Export Voice open in the user's Documents folder, made when missing, whatever
// the process's working folder is; the exported voice is written there, the stock voice whole.
TEST_P(VoicePanels, OpenInTheDocumentsFolderAndExportWritesThere)
{
    const DocumentsCase& c = GetParam();
    const std::string home = getenv("HOME");
    const std::string documents = home + "/" + c.documents;
    qtest::WriteFile(std::string(getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs", c.userDirs);
    ASSERT_FALSE(LFile::TestFolderExists(documents.c_str()));
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const unsigned long main = Start({}, errors);
    ASSERT_NE(main, 0u) << LogText();

    // The open panel lists the folder: a voice file put there while the panel is open shows in
    // its list (a panel anywhere else would not show it), and its name typed alone opens it.
    ASSERT_TRUE(ChooseMenu(main, {"File", "Import Voice..."}));
    ASSERT_NE(FocusPanel("Import Voice"), 0u);
    EXPECT_TRUE(LFile::TestFolderExists(documents.c_str()));
    const std::string stock = std::string(QUELOR_BINARY_DIR) + "/data/install/Chipmunk.quelor";
    qtest::WriteFile(documents + "/Shared Squeak.quelor", qtest::ReadFile(stock));
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"cell", "Shared Squeak.quelor"}).status == 0; }));
    guitest::Screenshot(std::string("voice-import-") + c.name);
    guitest::PressKey("ctrl+l");
    qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", "Shared Squeak.quelor"});
    guitest::PressKey("Return");
    ASSERT_TRUE(WindowGone("Import Voice")) << guitest::Screenshot(std::string("voice-import-typed-") + c.name).path;
    ASSERT_TRUE(AnswerPrompt("Import Voice Name", "Shared Squeak")) << LogText();
    // Imported under its file's name, in the category the file names (the stock voice's).
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"parent", "Shared Squeak"}).out == "Strange & Silly\n"; }))
        << A11y({"parent", "Shared Squeak"}).out;
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"select", "Chipmunk"}).status == 0; }));

    // The save panel offers the voice's name; confirmed as it is, the file goes into the folder
    // the panel is in.
    ASSERT_TRUE(FocusMainWindow(main));
    ASSERT_TRUE(ChooseMenu(main, {"File", "Export Voice..."}));
    ASSERT_NE(FocusPanel("Export Voice"), 0u);
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"field", "Export Voice"}).out == "Chipmunk.quelor\n"; }))
        << A11y({"field", "Export Voice"}).out;
    guitest::Screenshot(std::string("voice-export-") + c.name);
    guitest::PressKey("Return");
    ASSERT_TRUE(WindowGone("Export Voice"));
    const std::string exported = documents + "/Chipmunk.quelor";
    ASSERT_TRUE(qtest::WaitUntil([&] { return LFile::TestFileExists(exported.c_str()); })) << LogText();
    EXPECT_EQ(End(), 0);
    EXPECT_GT(EffectCount(stock), 0);
    EXPECT_EQ(EffectCount(exported), EffectCount(stock));
    EXPECT_EQ(ToolkitComplaints(qtest::ReadFile(errors)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    UserDirs, VoicePanels,
    ::testing::Values(DocumentsCase{"Named", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers/Voices\"\n",
                                    "Papers/Voices"},
                      DocumentsCase{"NotNamed", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "Documents"},
                      DocumentsCase{"TheHomeItself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "Documents"}),
    [](const ::testing::TestParamInfo<DocumentsCase>& info) { return info.param.name; });

// ---- A walk through every window

// The toolkit's and GLib's criticals and warnings among the lines of a program's standard error
// ("(quelor:123): Gtk-CRITICAL **: ...", "GLib-GObject-WARNING", "Atk-CRITICAL", ...).
std::vector<std::string> ToolkitComplaints(const std::string& errors)
{
    static const std::regex kComplaint(R"(\b(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|Gio|Atk|atk-bridge|Pango|GdkPixbuf|dbind)-(CRITICAL|WARNING)\b)");
    std::vector<std::string> out;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, kComplaint)) out.push_back(line);
    return out;
}

TEST(ToolkitComplaints, AreFoundAmongOtherLines)
{
    const std::string text = "quelor-audiohost: loaded x\n"
                             "\n(quelor:12): Gtk-CRITICAL **: 08:45:31.059: gtk_notebook_get_tab_label: assertion 'list != NULL' failed\n"
                             "(quelor:12): GLib-GObject-WARNING **: 08:45:31.1: invalid unclassed pointer\n"
                             "(quelor:12): Atk-CRITICAL **: atk_state_set_contains_state: assertion failed\n"
                             "a line that mentions Gtk and CRITICAL apart\n";
    EXPECT_EQ(ToolkitComplaints(text).size(), 3u);
}

// Where the walk stands: a screenshot, and the complaints so far noted under the step's name.
std::string gWalkErrors;
std::vector<std::string> gWalkSteps;

void Step(const char* name)
{
    guitest::Screenshot(std::string("walk-") + name);
    std::string text = qtest::ReadFile(gWalkErrors);
    gWalkSteps.push_back(std::string(name) + ": " + std::to_string(ToolkitComplaints(text).size()));
}

// A shown window of the process other than `main` (the newest), once there is one; 0 when none came.
unsigned long OtherWindow(pid_t pid, unsigned long main, int ms = qtest::kReadyMs)
{
    unsigned long found = 0;
    qtest::WaitUntil(
        [&] {
            std::istringstream ids(qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
            for (unsigned long id = 0; ids >> id;)
                if (id != main) found = id;
            return found != 0;
        },
        ms);
    return found;
}

// The Synthesize button, the last one of the Tools tab (x in the main window).
constexpr int kSynthesizeX = 752;

TEST_F(Windows, AWalkThroughEveryWindowPrintsNoToolkitCriticalOrWarning)
{
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    gWalkErrors = errors;
    gWalkSteps.clear();
    const unsigned long main = Start({}, errors);
    ASSERT_NE(main, 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();

    // The main window: another voice, the toolbar's tabs.
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"select", "Robot"}).status == 0; }));
    ClickIn(main, 128, 36);
    Step("tools-tab");
    ClickIn(main, 215, 36);
    Step("recordings-tab");
    ClickIn(main, 45, 36);
    Step("main");

    // The settings sheet, both pages.
    ASSERT_TRUE(KeyTo(main, "ctrl+comma"));
    ASSERT_NE(guitest::WaitForWindowNamed("Quelor Settings"), 0u) << LogText();
    for (int page : {1, 0}) ASSERT_TRUE(qtest::WaitUntil([&] { return A11y({"tab", std::to_string(page)}).status == 0; }));
    Step("settings");
    ASSERT_TRUE(Press("Cancel"));
    ASSERT_TRUE(WindowGone("Quelor Settings"));

    // The effect editor on a new voice, with an effect added (a double click on "Echo").
    ASSERT_TRUE(KeyTo(main, "ctrl+n"));
    ASSERT_TRUE(AnswerPrompt("New Voice Name", "Walker"));
    const std::string editorTitle = "Quelor - Edit Walker Voice";
    const unsigned long editor = guitest::WaitForWindowNamed(editorTitle);
    ASSERT_NE(editor, 0u) << LogText();
    {
        const Area e = ClientArea(editor);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(e.x + 56), std::to_string(e.y + 242), "click",
                    "--repeat", "2", "1"});
    }
    Step("editor");
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone(editorTitle));

    // The record dialog: a recording, then its playback.
    const std::string tone = std::string(getenv("HOME")) + "/Music/tone.wav";
    qtest::Run({"mkdir", "-p", std::string(getenv("HOME")) + "/Music"});
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 2, 0.3));
    ASSERT_TRUE(ChooseMenu(main, {"Tools", "Record"}));
    const unsigned long record = guitest::WaitForWindowNamed("Record Voice Effect");
    ASSERT_NE(record, 0u) << LogText();
    ASSERT_TRUE(Press("Record"));
    enginetest::Speak(tone)->Wait(qtest::kReadyMs);
    ASSERT_TRUE(Press("Stop"));
    ASSERT_TRUE(Press("Listen"));
    ASSERT_TRUE(Shows("Press Record to start recording your voice with selected effect."));
    Step("record");
    guitest::CloseBox(record);
    ASSERT_TRUE(WindowGone("Record Voice Effect"));

    // The preview-file player, through the open panel: the file typed as a path.
    ASSERT_TRUE(ChooseMenu(main, {"Tools", "Preview a File..."}));
    const unsigned long panel = guitest::WaitForWindowNamed("Load Sound File");
    ASSERT_NE(panel, 0u) << LogText();
    ASSERT_TRUE(KeyTo(panel, "ctrl+l"));
    qtest::Run({"xdotool", "type", "--delay", "20", tone});
    ASSERT_TRUE(Press("Open"));
    ASSERT_TRUE(WindowGone("Load Sound File"));
    ASSERT_TRUE(WindowGone("Loading Sound File"));
    Step("file-player");
    const unsigned long player = OtherWindow(run->Pid(), main);
    ASSERT_NE(player, 0u) << LogText();
    guitest::CloseBox(player);
    ASSERT_TRUE(qtest::WaitUntil([&] { return OtherWindow(run->Pid(), main, 1000) == 0; }));

    // Text to speech: the last button of the Tools tab.
    ClickIn(main, 128, 36);
    ClickIn(main, kSynthesizeX, 93);
    const unsigned long speech = guitest::WaitForWindowNamed("Synthesize Text into Speech");
    ASSERT_NE(speech, 0u) << LogText();
    Step("speech");
    guitest::CloseBox(speech);
    ASSERT_TRUE(WindowGone("Synthesize Text into Speech"));
    ClickIn(main, 45, 36);

    // The recordings browser, with the recording made above played in its player.
    ClickIn(main, 522, 93);
    const unsigned long browser = guitest::WaitForWindowNamed("Find and Play Recordings");
    ASSERT_NE(browser, 0u) << LogText();
    Step("recordings");
    guitest::CloseBox(browser);
    ASSERT_TRUE(WindowGone("Find and Play Recordings"));

    Step("before-the-end");
    EXPECT_EQ(End(), 0);
    const std::vector<std::string> complaints = ToolkitComplaints(qtest::ReadFile(errors));
    std::string all;
    for (const auto& step : gWalkSteps) all += step + "\n";
    for (const auto& line : complaints) all += line + "\n";
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints:\n" << all;
}

// ---- The maker's editor from the recordings browser and the text-to-speech window

// Places in the windows (client pixels, the light theme's fonts): the recordings browser's Edit
// button and its list's first row; the speech window's "Tools" tab and its "Undalo" button.
constexpr int kBrowserEditX = 380, kBrowserEditY = 30, kBrowserRowX = 120, kBrowserRowY = 93;
constexpr int kSpeechToolsTabX = 150, kSpeechToolsTabY = 14, kSpeechUndaloX = 30, kSpeechUndaloY = 56;
// The speech window's "Halvorn" button and "Dasker Burn" drop-down, beside "Undalo".
constexpr int kSpeechHalvornX = 95, kSpeechBurnX = 178;

TEST_F(Windows, TheRecordingsBrowserEditsInTheMakersEditorAndWaitsForIt)
{
    // The light theme, whose windows have the places below.
    LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
    const std::string home = getenv("HOME");
    makerrun::PrivateBin bin(home);
    InstallStandIn(bin, "undalo", home, true);
    auto args = [&] { return qtest::ReadFile(home + "/undalo.args"); };
    auto records = [&] { return qtest::ReadFile(home + "/undalo.records"); };
    const std::string release = home + "/undalo.release";
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    std::string talk;
    const unsigned long browser = OpenTheBrowserOnARecording(bin.path, errors, talk);
    ASSERT_NE(browser, 0u) << LogText();
    guitest::Screenshot("editor-browser");

    // Edit: the editor starts with the selected recording, and the browser waits until it is
    // closed, then lists what it saved.
    ClickIn(browser, kBrowserEditX, kBrowserEditY);
    EXPECT_TRUE(qtest::WaitUntil([&] { return args() == talk + "\n--\n"; })) << args();
    EXPECT_TRUE(Shows("Waiting for Undalo"));
    guitest::Screenshot("editor-waiting");
    qtest::WriteFile(release, "");
    EXPECT_TRUE(WindowGone("Run Undalo"));
    unlink(release.c_str());
    EXPECT_TRUE(ToolkitComplaints(qtest::ReadFile(errors)).empty()) << qtest::ReadFile(errors);

    // Launch > "Undalo Sound Editor" of the list's menu: started with nothing to open; once it
    // runs, it is handed "-restore" instead.
    auto launchEditor = [&] {
        // (Escape would close the browser: a menu that did not open is simply asked for again.)
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Area a = ClientArea(browser);
            qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(a.x + kBrowserRowX),
                        std::to_string(a.y + kBrowserRowY), "click", "3"});
            if (qtest::WaitUntil([] { return A11y({"open", "Launch"}).status == 0; }, 5000) &&
                qtest::WaitUntil([] { return A11y({"activate", "Undalo Sound Editor"}).status == 0; }, 5000))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(launchEditor());
    ASSERT_TRUE(qtest::WaitUntil([&] { return args() == talk + "\n--\n\n--\n"; })) << args();
    ASSERT_TRUE(qtest::WaitUntil([&] { return access(LLaunchInstanceSocketPath("Undalo").c_str(), F_OK) == 0; }));
    ASSERT_TRUE(launchEditor());
    EXPECT_TRUE(qtest::WaitUntil([&] { return records() == "33284 2 Undalo -restore\n"; })) << records();

    // Edit while the editor runs: the recording is handed to it, and the browser waits for that
    // editor, without starting a second one.
    ClickIn(browser, kBrowserEditX, kBrowserEditY);
    EXPECT_TRUE(qtest::WaitUntil([&] { return records() == "33284 2 Undalo -restore\n33284 2 Undalo " + talk + "\n"; }))
        << records();
    EXPECT_TRUE(Shows("Waiting for Undalo"));
    qtest::WriteFile(release, "");
    EXPECT_TRUE(WindowGone("Run Undalo"));
    EXPECT_EQ(args(), talk + "\n--\n\n--\n") << "a second editor was started";

    guitest::CloseBox(browser);
    ASSERT_TRUE(WindowGone("Find and Play Recordings"));
    EXPECT_EQ(End(), 0);
    const std::vector<std::string> complaints = ToolkitComplaints(qtest::ReadFile(errors));
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints:\n" << Joined(complaints);
}

// Regex text that matches `text` literally.
std::string Literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The list's context menu of the recordings browser, opened on its first row, and an item of it
// (`path`: the submenus, then the item). Escape would close the browser: a menu that did not open
// is simply asked for again.
bool BrowserMenu(unsigned long browser, const std::vector<std::string>& path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Area a = ClientArea(browser);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(a.x + kBrowserRowX),
                    std::to_string(a.y + kBrowserRowY), "click", "3"});
        bool open = true;
        for (size_t i = 0; open && i + 1 < path.size(); ++i)
            open = qtest::WaitUntil([&] { return A11y({"open", path[i]}).status == 0; }, 5000);
        if (open && qtest::WaitUntil([&] { return A11y({"activate", path.back()}).status == 0; }, 5000)) return true;
    }
    return false;
}

TEST_F(Windows, TheRecordingsBrowserStartsTheMakersConverterBurnerAndTranscriber)
{
    // The light theme, whose windows have the places below.
    LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
    const std::string home = getenv("HOME");
    makerrun::PrivateBin bin(home);
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    std::string talk;
    const unsigned long browser = OpenTheBrowserOnARecording(bin.path, errors, talk);
    ASSERT_NE(browser, 0u) << LogText();

    struct Case {
        std::vector<std::string> menu;
        const char* answer;   // the button of the question the command asks first, or nullptr
        const char* key;      // the program's name ("Run <key>", "<key> is not installed...")
        bool waits;           // the browser waits until the program has ended
        std::string args;     // what the program receives (a regular expression), one a line, then "--"
    };
    const Case cases[] = {
        {{"Launch", "Halvorn Sound Format Converter"}, nullptr, "Halvorn", false, "\n--\n"},
        {{"Convert Sound File Format..."}, nullptr, "Halvorn", false, "-clear\n-show\n" + Literal(talk) + "\n--\n"},
        {{"Transcribe with Dasker Penwick..."}, nullptr, "DaskerPenwick", false, Literal(talk) + "\n--\n"},
        {{"Burn Files to CD-ROM..."}, "Burn as Data CD", "DaskerBurn", true,
         "-clear\n-show\n-type\ndata\n-label\nRECORDINGBACKUP\n-list\n/.+/temp\\.txt\n-burn\n-exit\n--\n"},
        {{"Launch", "Dasker Burn CD-Recorder"}, "Burn as Audio CD", "DaskerBurn", true,
         "-clear\n-show\n-type\naudio\n-label\nRECORDINGBACKUP\n-list\n/.+/temp\\.txt\n-burn\n-exit\n--\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu.back());
        std::string program = c.key;
        std::transform(program.begin(), program.end(), program.begin(), ::tolower);
        const std::string title = std::string("Run ") + c.key;
        const std::string args = home + "/" + program + ".args";
        const std::string release = home + "/" + program + ".release";
        unlink(args.c_str());
        // Not installed: said plainly in the launch's window, and nothing runs.
        unlink((bin.dir + "/" + program).c_str());
        ASSERT_TRUE(BrowserMenu(browser, c.menu));
        if (c.answer) {
            ASSERT_TRUE(Press(c.answer));
        }
        ASSERT_NE(guitest::WaitForWindowNamed(title), 0u) << LogText();
        EXPECT_TRUE(Shows(std::string(c.key) + " is not installed. Install its package from your distribution to use it."));
        ASSERT_TRUE(Press("Continue"));
        ASSERT_TRUE(WindowGone(title));
        // Installed (in PATH, as its package puts it): started with its arguments, and waited for
        // where the command waits.
        unlink(release.c_str());
        InstallStandIn(bin, program, home, false, true);
        ASSERT_TRUE(BrowserMenu(browser, c.menu));
        if (c.answer) {
            ASSERT_TRUE(Press(c.answer));
        }
        EXPECT_TRUE(qtest::WaitUntil([&] { return std::regex_match(qtest::ReadFile(args), std::regex(c.args)); }))
            << qtest::ReadFile(args);
        if (c.waits) {
            EXPECT_TRUE(Shows("Waiting for " + std::string(c.key)));
            guitest::Screenshot("browser-waiting-" + program);
        } else {
            EXPECT_TRUE(WindowGone(title)) << "waited for " << c.key;
        }
        qtest::WriteFile(release, "");
        EXPECT_TRUE(WindowGone(title));
        EXPECT_TRUE(qtest::WaitUntil(
            [&] { return makerrun::ProcessesWithArguments({"/usr/bin/python3", bin.dir + "/" + program}).empty(); }));
    }

    guitest::CloseBox(browser);
    ASSERT_TRUE(WindowGone("Find and Play Recordings"));
    EXPECT_EQ(End(), 0);
    const std::vector<std::string> complaints = ToolkitComplaints(qtest::ReadFile(errors));
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints:\n" << Joined(complaints);
}

TEST_F(Windows, TheSpeechWindowOpensItsSpeechInTheMakersEditor)
{
    // The light theme, whose windows have the places below.
    LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
    const std::string home = getenv("HOME");
    makerrun::PrivateBin bin(home);
    InstallStandIn(bin, "undalo", home, true);
    qtest::WriteFile(home + "/undalo.release", "");
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const unsigned long main = Start({{"PATH", bin.path}}, errors);
    ASSERT_NE(main, 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();
    ClickIn(main, 128, 36);
    ClickIn(main, kSynthesizeX, 93);
    const unsigned long speech = guitest::WaitForWindowNamed("Synthesize Text into Speech");
    ASSERT_NE(speech, 0u) << LogText() << guitest::Screenshot("editor-no-speech").path;
    // Some words typed into the text, then Tools > Undalo.
    ClickIn(speech, 300, 300);
    qtest::Run({"xdotool", "type", "--delay", "20", "Hello from the speech window."});
    ClickIn(speech, kSpeechToolsTabX, kSpeechToolsTabY);
    guitest::Screenshot("editor-speech-tools");
    ClickIn(speech, kSpeechUndaloX, kSpeechUndaloY);
    // The editor got the speech as a WAV file of its own, which held the words' sound.
    const std::string opened = home + "/undalo-opened.wav";
    ASSERT_TRUE(qtest::WaitUntil([&] { return access(opened.c_str(), F_OK) == 0; })) << LogText();
    EXPECT_TRUE(WindowGone("Run Undalo"));
    EXPECT_EQ(qtest::Run({"soxi", "-t", opened}).out, "wav\n");
    EXPECT_GT(std::atof(qtest::Run({"soxi", "-D", opened}).out.c_str()), 0.5);
    const std::string got = qtest::ReadFile(home + "/undalo.args");
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << "one start with one argument: " << got;

    guitest::CloseBox(speech);
    ASSERT_TRUE(WindowGone("Synthesize Text into Speech"));
    EXPECT_EQ(End(), 0);
    const std::vector<std::string> complaints = ToolkitComplaints(qtest::ReadFile(errors));
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints:\n" << Joined(complaints);
}

TEST_F(Windows, TheSpeechWindowHandsItsSpeechToTheMakersConverterAndBurner)
{
    // The light theme, whose windows have the places below.
    LSVariantPin(kLDarkThemeSplitOn, kLDarkThemeSplitOff, false);
    const std::string home = getenv("HOME");
    makerrun::PrivateBin bin(home);
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const unsigned long main = Start({{"PATH", bin.path}}, errors);
    ASSERT_NE(main, 0u) << LogText();
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == enginetest::kVirtualSource; })) << LogText();
    ClickIn(main, 128, 36);
    ClickIn(main, kSynthesizeX, 93);
    const unsigned long speech = guitest::WaitForWindowNamed("Synthesize Text into Speech");
    ASSERT_NE(speech, 0u) << LogText();
    ClickIn(speech, 300, 300);
    qtest::Run({"xdotool", "type", "--delay", "20", "Hello from the speech window."});
    ClickIn(speech, kSpeechToolsTabX, kSpeechToolsTabY);
    guitest::Screenshot("speech-tools");

    struct Case {
        int x;             // the Tools tab's button
        const char* item;  // the item of its drop-down menu, or nullptr
        bool waits;        // the window waits until the program has ended
        std::string args;  // what the program receives (a regular expression), one a line, then "--"
        const char* type;  // what soxi says of the file it got
    };
    const std::string cache = Literal(std::string(getenv("XDG_CACHE_HOME")) + "/quelor/");
    const Case cases[] = {
        {kSpeechHalvornX, nullptr, false, cache + ".+\\.wav\n--\n", "wav"},
        {kSpeechBurnX, "Burn Audio CD with Dasker Burn", true,
         "-burn\n-type\naudio\n-file\n" + cache + ".+\\.wav\n--\n", "wav"},
        {kSpeechBurnX, "Burn MP3 CD with Dasker Burn", true,
         "-burn\n-type\ndata\n-file\n" + cache + "[^/\n]+\\.mp3\n--\n", "mp3"},
    };
    for (const Case& c : cases) {
        const char* key = c.item ? "DaskerBurn" : "Halvorn";
        SCOPED_TRACE(c.item ? c.item : key);
        std::string program = key;
        std::transform(program.begin(), program.end(), program.begin(), ::tolower);
        const std::string title = std::string("Run ") + key;
        const std::string args = home + "/" + program + ".args";
        const std::string release = home + "/" + program + ".release";
        // A click the busy window did not take opens no menu: click again once no menu shows the
        // item; a menu that shows it but could not be driven is closed first.
        auto choose = [&] {
            for (int attempt = 0; attempt < 3; ++attempt) {
                ClickIn(speech, c.x, kSpeechUndaloY);
                if (!c.item || qtest::WaitUntil([&] { return A11y({"activate", c.item}).status == 0; }, 10000))
                    return true;
                if (A11y({"shows", c.item}).status == 0) qtest::Run({"xdotool", "key", "Escape"});
            }
            guitest::Screenshot("speech-menu-not-driven");
            return false;
        };
        unlink(args.c_str());
        // Not installed: said plainly in the launch's window, after the speech was made.
        unlink((bin.dir + "/" + program).c_str());
        ASSERT_TRUE(choose());
        ASSERT_NE(guitest::WaitForWindowNamed(title), 0u) << LogText() << guitest::Screenshot("speech-no-run").path;
        EXPECT_TRUE(Shows(std::string(key) + " is not installed. Install its package from your distribution to use it."));
        ASSERT_TRUE(Press("Continue"));
        ASSERT_TRUE(WindowGone(title));
        // Installed: started with the speech file, which holds the words' sound.
        unlink(release.c_str());
        InstallStandIn(bin, program, home, false, true);
        ASSERT_TRUE(choose());
        EXPECT_TRUE(qtest::WaitUntil([&] { return std::regex_match(qtest::ReadFile(args), std::regex(c.args)); }))
            << qtest::ReadFile(args);
        const std::string opened = home + "/" + program + "-opened." + c.type;
        ASSERT_TRUE(qtest::WaitUntil([&] { return access(opened.c_str(), F_OK) == 0; })) << LogText();
        EXPECT_EQ(qtest::Run({"soxi", "-t", opened}).out, std::string(c.type) + "\n");
        EXPECT_GT(std::atof(qtest::Run({"soxi", "-D", opened}).out.c_str()), 0.5);
        if (c.waits) {
            EXPECT_TRUE(Shows("Waiting for " + std::string(key)));
            guitest::Screenshot("speech-waiting-" + std::string(c.type));
        } else {
            EXPECT_TRUE(WindowGone(title)) << "waited for " << key;
        }
        qtest::WriteFile(release, "");
        EXPECT_TRUE(WindowGone(title));
        EXPECT_TRUE(qtest::WaitUntil(
            [&] { return makerrun::ProcessesWithArguments({"/usr/bin/python3", bin.dir + "/" + program}).empty(); }));
        unlink(opened.c_str());
    }

    guitest::CloseBox(speech);
    ASSERT_TRUE(WindowGone("Synthesize Text into Speech"));
    EXPECT_EQ(End(), 0);
    const std::vector<std::string> complaints = ToolkitComplaints(qtest::ReadFile(errors));
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints:\n" << Joined(complaints);
}

}  // namespace
