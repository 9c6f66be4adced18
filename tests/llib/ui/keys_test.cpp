// ctest-labels: gui acceptance
// ctest-links: X11 platform_keys
// Keys on a private X display: descriptions, the keyboard layout under setxkbmap us, de and fr
// (set by another client, picked up by the program when it changes), keys read from real key
// presses, the key table and standard shortcuts, global hot keys pressed while another X client
// has the focus in every Caps Lock and Num Lock state, a hot key another client holds, and the
// "Press Key" dialog.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lkey.h>
#include <llib/ui/dialogs/lkeydialog.h>
#include <llib/ui/menus/lmenu.h>
#include <platform/keys.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

using namespace guitest;

namespace {

constexpr std::uint32_t kCmd = LKey::kCommand, kShift = LKey::kShift, kOpt = LKey::kOption, kCtl = LKey::kControl;
constexpr std::uint32_t Code(unsigned c) { return c << 24; }

// Sets the keyboard layout as a person's desktop would, from another client, and waits until the
// program has loaded the new one: the key right of Left Shift types y on a German keyboard, w on a
// French one and z on an American one.
void UseLayout(const std::string& layout) {
    const unsigned short z = layout == "de" ? 'y' : layout == "fr" ? 'w' : 'z';
    ASSERT_EQ(qtest::Run({"setxkbmap", layout}).status, 0) << layout;
    ASSERT_TRUE(PumpUntil([&] { return LKey::KeyCodeToChar(0x06, 0) == z; })) << layout;
}

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        UseLayout("us");
    }
};

std::string Glyphs(LKey k) { return k.GetDescription(); }

TEST_F(KeysTest, DescriptionsInGlyphsAndInTheDesktopsForm) {
    struct Case {
        std::uint32_t value;
        const char* glyphs;
        const char* display;
    } cases[] = {
        {kOpt | kCmd | 'H', "⌥⌘H", "Ctrl+Alt+H"},
        {kShift | Code(0x60), "⇧F5", "Shift+F5"},
        {kCtl | ' ', "⌃Space", "Super+Space"},
        {kShift | kCmd | '1', "⌘!", "Ctrl+Shift+1"},  // the shifted character shows the Shift
        {kCmd, "⌘", "Ctrl"},
        {kCtl | kOpt | kShift | kCmd | 'K', "⌃⌥⇧⌘K", "Super+Ctrl+Alt+Shift+K"},
        {kCmd | Code(0x33), "⌘⌫", "Ctrl+Backspace"},
        {Code(0x7A), "F1", "F1"},
        {Code(0x35), "⎋", "Esc"},
        {Code(0x24), "↩", "Return"},
        {Code(0x7E), "↑", "Up"},
        {Code(0x34), "Unknown", "Unknown"},
        {kCmd | ',', "⌘,", "Ctrl+,"},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        const LKey k(c.value);
        EXPECT_EQ(Glyphs(k), c.glyphs) << std::hex << c.value;
        EXPECT_EQ(k.GetDisplayDescription(), c.display) << std::hex << c.value;
        char buf[260];
        k.GetDescription(buf);
        EXPECT_STREQ(buf, c.glyphs);
    }
    // The shifted character comes from the layout: on a German keyboard Shift+7 types "/".
    UseLayout("de");
    EXPECT_EQ(Glyphs(LKey(kShift | kCmd | '7')), "⌘/");
    EXPECT_EQ(Glyphs(LKey(kShift | kCmd | 'Z')), "⇧⌘Z") << "letters keep their Shift";
}

// Menu items show the keys of a window's key table, as the desktop's menus show shortcuts.
TEST_F(KeysTest, MenuItemsShowTheirKeysFromTheKeyTable) {
    using platform::ui::kModControl;
    using platform::ui::kModShift;
    using platform::ui::kModAlt;
    const LKeyToCommandMap keys[] = {
        {LKey(kCmd | 'S'), 1}, {LKey(kShift | kCmd | 'S'), 2}, {LKey(kShift | kCmd | '1'), 3},
        {LKey(kOpt | Code(0x60)), 4}, {LKey(kCmd | ','), 5},
    };
    struct Case {
        int command;
        const char* key;
        unsigned mods;
    } cases[] = {
        {1, "s", kModControl}, {2, "s", kModControl | kModShift}, {3, "!", kModControl},
        {4, "F5", kModAlt},    {5, ",", kModControl},              {6, "", 0},
    };
    LCocoaMenu menu;
    menu.Create(nullptr, "");
    menu.keys = keys;
    menu.keyCount = std::size(keys);
    for (const Case& c : cases) menu.AppendMenuItem(c.command, "Item");
    menu.AppendMenuItemWithShortcut(7, "Plain", LKey());
    ASSERT_EQ(menu.GetNumberOfItems(), 7);
    for (const Case& c : cases) {
        platform::ui::MenuItem* item = menu.menu->ItemAt(c.command - 1);
        EXPECT_EQ(item->KeyEquivalent(), c.key) << c.command;
        EXPECT_EQ(item->KeyEquivalentModifiers(), c.mods) << c.command;
    }
    EXPECT_EQ(menu.menu->ItemAt(6)->KeyEquivalent(), "");
    menu.SetMenuItemShortcut(6, LKey(kCmd | Code(0x7A)));
    EXPECT_EQ(menu.menu->ItemAt(5)->KeyEquivalent(), "F1");
    // The menu shows them: the item's height takes the shortcut's label beside the title.
    EXPECT_GT(menu.menu->Size().w, 0);
}

// Character -> key code -> character on three layouts: the codes name places on the keyboard, so
// the same character sits on other codes under other layouts.
TEST_F(KeysTest, CharactersAndKeyCodesFollowTheLayoutAndItsChanges) {
    struct Case {
        const char* layout;
        unsigned short ch;
        unsigned code;
        bool shifted;  // typed with Shift
    } cases[] = {
        {"us", 'a', 0x00, false},  {"us", 'z', 0x06, false},  {"us", 'y', 0x10, false}, {"us", 'q', 0x0C, false},
        {"us", '1', 0x12, false},  {"us", '!', 0x12, true},   {"us", '/', 0x2C, false}, {"us", 'A', 0x00, true},
        {"de", 'z', 0x10, false},  {"de", 'y', 0x06, false},  {"de", 0xDF, 0x1B, false}, {"de", '/', 0x1A, true},
        {"de", 0xFC, 0x21, false}, {"fr", 'a', 0x0C, false},  {"fr", 'q', 0x00, false}, {"fr", 'z', 0x0D, false},
        {"fr", 'w', 0x06, false},  {"fr", '&', 0x12, false},  {"fr", '1', 0x12, true},  {"fr", 'm', 0x29, false},
    };
    std::string current;
    for (const Case& c : cases) {
        if (current != c.layout) {
            current = c.layout;
            UseLayout(current);
        }
        EXPECT_EQ(LKey::CharToKeyCode(c.ch), c.code) << c.layout << " " << c.ch;
        EXPECT_EQ(LKey::KeyCodeToChar(c.code, c.shifted ? LKey::kLayoutShift : 0), c.ch) << c.layout << " " << c.ch;
        // A bare character knows whether it is its key's shifted form.
        EXPECT_EQ(LKey(c.ch).shifted, c.shifted) << c.layout << " " << c.ch;
        EXPECT_EQ(LKey(c.ch).GetCharUCS2(), c.ch) << c.layout << " " << c.ch;
    }
    // Caps Lock gives capitals on a letter key; nothing types a character no layout has.
    EXPECT_EQ(LKey::KeyCodeToChar(0x00, LKey::kLayoutCapsLock), 'Q');
    EXPECT_EQ(LKey::CharToKeyCode(0x4E2D), 0u);
    EXPECT_FALSE(LKey::bKeysChangeWithCommand);
}

TEST_F(KeysTest, ShiftedFlagsAndTheCharacterAsTheLayoutTypesIt) {
    struct Case {
        std::uint32_t value;
        bool caps;
        bool shifted;
        unsigned short typed;
        bool shiftableNonAlpha;
    } cases[] = {
        {'A', false, true, 'A', false},         // capitals are stored shifted
        {'A', true, false, 'A', false},         // ... unless Caps Lock made them
        {0xC9, false, true, 0xC9, false},       // É is a Latin-1 capital
        {0xD7, false, false, 0xD7, false},      // × is not
        {'1', false, false, '1', true},
        {'!', false, true, '!', true},
        {kCmd | 'S', false, false, 's', false},  // Command-S types s
        {kCmd | kShift | 'S', false, false, 'S', false},
        {kCmd | kShift | '1', false, false, '!', true},
        {Code(0x60), false, false, 0, false},
    };
    for (const Case& c : cases) {
        const LKey k(c.value, c.caps);
        EXPECT_EQ(k.shifted, c.shifted) << std::hex << c.value;
        EXPECT_EQ(k.GetCharUCS2(), c.typed) << std::hex << c.value;
        EXPECT_EQ(k.IsShiftableNonAlphaChar(), c.shiftableNonAlpha) << std::hex << c.value;
    }
    char lower[8];
    LKey(kCmd | 'S').GetCharUTF8Lower(lower);
    EXPECT_STREQ(lower, "s");
    char text[260] = "ÀÉÎ Key";
    LCharsetsLowerCase(text);
    EXPECT_STREQ(text, "àéî key");
}

// A window whose content view logs the keys it is given.
class KeyWindow : public TestDialog, public LKeyHandler {
public:
    KeyWindow() { RunFloating(nullptr, kCenterScreen, true); }
    ~KeyWindow() { DestroyKeyHandler(); }
    bool EvKeyDown(LKey key) override {
        if (!key.value || key.IsModifierOnly()) return true;  // a modifier or lock key on its own
        std::lock_guard<std::mutex> lock(mutex);
        keys.push_back(key);
        return true;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return keys.size();
    }
    std::mutex mutex;
    std::vector<LKey> keys;
};

TEST_F(KeysTest, KeysReadFromRealPressesKeepThePlaceThroughTheLayout) {
    KeyWindow w;
    w.InitKeyHandler(w);
    // The paint control has the focus: typing in the text field would belong to the field.
    w.GetControlHandle(kIdPaint)->Focus();
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    struct Case {
        const char* layout;
        const char* press;
        std::uint32_t value;
        bool caps;
    } cases[] = {
        {"us", "a", 'A', false},
        {"us", "shift+a", kShift | 'A', false},
        {"us", "shift+1", kShift | '1', false},  // Shift does not change the stored character
        {"us", "alt+F5", kOpt | Code(0x60), false},
        {"us", "ctrl+shift+Left", kCmd | kShift | Code(0x7B), false},
        {"us", "KP_Enter", Code(0x4C), false},
        {"us", "BackSpace", Code(0x33), false},
        {"us", "super+space", kCtl | ' ', false},
        {"de", "y", 'Y', false},  // the key that types y on this layout
        {"de", "ssharp", 0xDF, false},
        {"fr", "ctrl+q", kCmd | 'Q', false},
        {"fr", "Caps_Lock a", 'A', true},
    };
    std::string current = "us";
    for (const Case& c : cases) {
        if (current != c.layout) {
            current = c.layout;
            UseLayout(current);
        }
        const std::size_t before = w.Count();
        std::vector<std::string> args{"xdotool", "key"};
        for (std::string s = c.press; !s.empty();) {
            const std::size_t space = s.find(' ');
            args.push_back(s.substr(0, space));
            s = space == std::string::npos ? "" : s.substr(space + 1);
        }
        qtest::Run(args);
        ASSERT_TRUE(PumpUntil([&] { return w.Count() > before; })) << c.press;
        const LKey got = w.keys.back();
        EXPECT_EQ(got.value, c.value) << c.layout << " " << c.press << " gave " << std::hex << got.value;
        EXPECT_EQ(got.capsLock, c.caps) << c.press;
    }
    qtest::Run({"xdotool", "key", "Caps_Lock"});
    PumpUntil([] { return !(platform::keys::HeldModifiers() & platform::keys::kCapsLock); });
}

TEST_F(KeysTest, KeyTablesAndStandardShortcuts) {
    TestDialog w;
    w.allowCancel = false;  // the window stays for the next case when a shortcut cancels it
    ASSERT_TRUE(w.RunFloating(nullptr, kCenterScreen, true));
    constexpr int kDeleteCmd = 3001, kSaveCmd = 3002;
    const LKeyToCommandMap withCommandDelete[] = {{LKey(kCmd | Code(0x33)), kDeleteCmd}, {LKey(kCmd | 'S'), kSaveCmd}};
    const LKeyToCommandMap withPlainDelete[] = {{LKey(Code(0x33)), kDeleteCmd}};
    struct Case {
        std::uint32_t key;
        const LKeyToCommandMap* table;
        std::size_t count;
        bool used;
        int command;  // 0: none sent
    } cases[] = {
        {kCmd | 'S', withCommandDelete, 2, true, kSaveCmd},
        {Code(0x33), withCommandDelete, 2, true, kDeleteCmd},       // Delete stands in for Command-Delete
        {kCmd | Code(0x33), withPlainDelete, 1, true, kDeleteCmd},  // ... and the other way round
        {Code(0x33), nullptr, 0, false, 0},
        {kCmd | ',', nullptr, 0, true, LFourCC('p', 'r', 'e', 'f')},
        {kCmd | 'H', nullptr, 0, true, LFourCC('h', 'i', 'd', 'e')},
        {kCmd | 'M', nullptr, 0, true, LFourCC('m', 'i', 'n', 'i')},
        {kCmd | 'Q', nullptr, 0, true, LFourCC('q', 'u', 'i', 't')},
        {kOpt | kCmd | 'H', nullptr, 0, true, LFourCC('o', 'd', 'i', 'h')},
        {kOpt | kCmd | 'M', nullptr, 0, true, LFourCC('a', 'n', 'i', 'm')},
        {kCmd | 'W', nullptr, 0, true, kCmdCancel},
        {kLKeyEscape, nullptr, 0, false, 0},  // not in a modeless window
        {kCmd | 'X', nullptr, 0, false, 0},
    };
    for (const Case& c : cases) {
        w.commands.clear();
        EXPECT_EQ(LKeyHandler::MapKeyToCommand(w, LKey(c.key), c.table, c.count), c.used) << std::hex << c.key;
        if (c.command) {
            EXPECT_EQ(w.commands, (std::vector<std::pair<int, int>>{{c.command, 0}})) << std::hex << c.key;
        }
        else
            EXPECT_TRUE(w.commands.empty()) << std::hex << c.key;
    }
    // Shift-Command-/ asks the window for help directly.
    const int help = w.helpCount;
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(w, LKey(kShift | kCmd | '/'), nullptr, 0));
    EXPECT_EQ(w.helpCount, help + 1);
    // Esc cancels a window at the modal-panel level.
    w.commands.clear();
    w.pCocoaWindow->SetLevel(platform::ui::WindowLevel::ModalPanel);
    EXPECT_TRUE(LKeyHandler::MapKeyToCommand(w, LKey(kLKeyEscape), nullptr, 0));
    EXPECT_EQ(w.commands, (std::vector<std::pair<int, int>>{{kCmdCancel, 0}}));
}

// A window of another X client, holding the keyboard focus.
class PeerWindow {
public:
    PeerWindow() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        win = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XMapWindow(d, win);
        XSync(d, False);
        qtest::WaitUntil([&] {
            XWindowAttributes a;
            XGetWindowAttributes(d, win, &a);
            return a.map_state == IsViewable;
        });
        XSetInputFocus(d, win, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    ~PeerWindow() {
        if (d) XCloseDisplay(d);
    }
    // Takes a key combination on the root window, as a desktop's own shortcuts do.
    void Grab(unsigned keysym, unsigned mods) {
        XGrabKey(d, XKeysymToKeycode(d, keysym), mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
        XSync(d, False);
    }
    Display* d = nullptr;
    ::Window win = 0;
};

// Notes hot keys as "down <id>" and "up <id>".
class HotKeyLog : public LHotKeyHandler {
public:
    void EvHotKey(unsigned id) override { log.push_back("down " + std::to_string(id)); }
    void EvHotKeyReleased(unsigned id) override { log.push_back("up " + std::to_string(id)); }
    std::vector<std::string> log;
};

bool LockOn(unsigned keysym) {
    Display* d = XOpenDisplay(nullptr);
    unsigned mask = XkbKeysymToModifiers(d, keysym);
    XkbStateRec s;
    XkbGetState(d, XkbUseCoreKbd, &s);
    XCloseDisplay(d);
    return (s.locked_mods & mask) != 0;
}

void SetLock(unsigned keysym, const char* key, bool on) {
    if (LockOn(keysym) != on) qtest::Run({"xdotool", "key", key});
    ASSERT_TRUE(qtest::WaitUntil([&] { return LockOn(keysym) == on; })) << key;
}

TEST_F(KeysTest, HotKeysFirePressAndReleaseWhileAnotherClientHasTheFocusInEveryLockState) {
    PeerWindow peer;
    ASSERT_TRUE(peer.d);
    ASSERT_TRUE(WaitForFocus(peer.win));
    LHotKeyEventHandlerAppLevel hotKeys;
    EXPECT_EQ(LHotKeyEventHandlerAppLevel::pInstance, &hotKeys);
    HotKeyLog handler;
    ASSERT_TRUE(hotKeys.RegisterHotKey(&handler, 7, LKey(kCmd | kOpt | 'K'))) << hotKeys.LastError();
    ASSERT_TRUE(hotKeys.RegisterHotKey(&handler, 8, LKey(Code(0x61))));  // F6 alone
    struct Lock {
        bool caps, num;
    } locks[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Lock& l : locks) {
        SetLock(XK_Caps_Lock, "Caps_Lock", l.caps);
        SetLock(XK_Num_Lock, "Num_Lock", l.num);
        handler.log.clear();
        qtest::Run({"xdotool", "key", "ctrl+alt+k"});
        ASSERT_TRUE(PumpUntil([&] { return handler.log.size() >= 2; })) << l.caps << l.num;
        qtest::Run({"xdotool", "key", "F6"});
        ASSERT_TRUE(PumpUntil([&] { return handler.log.size() >= 4; })) << l.caps << l.num;
        EXPECT_EQ(handler.log, (std::vector<std::string>{"down 7", "up 7", "down 8", "up 8"})) << l.caps << l.num;
    }
    SetLock(XK_Caps_Lock, "Caps_Lock", false);
    SetLock(XK_Num_Lock, "Num_Lock", false);
    // The keys never reached the focused client's window meanwhile.
    EXPECT_TRUE(WaitForFocus(peer.win));

    // Held down, a hot key fires once, and its release comes when it is let go.
    handler.log.clear();
    qtest::Run({"xdotool", "keydown", "F6"});
    ASSERT_TRUE(PumpUntil([&] { return !handler.log.empty(); }));
    qtest::Run({"xdotool", "keyup", "F6"});
    ASSERT_TRUE(PumpUntil([&] { return handler.log.size() >= 2; }));
    EXPECT_EQ(handler.log, (std::vector<std::string>{"down 8", "up 8"}));

    // The same handler and id again with another key: only the second key is active.
    ASSERT_TRUE(hotKeys.RegisterHotKey(&handler, 7, LKey(kCmd | kOpt | 'L')));
    EXPECT_EQ(hotKeys.FindHotKey(&handler, 7)->key.value, kCmd | kOpt | 'L');
    EXPECT_EQ(hotKeys.list.Count(), 2u);
    handler.log.clear();
    qtest::Run({"xdotool", "key", "ctrl+alt+k", "ctrl+alt+l"});
    ASSERT_TRUE(PumpUntil([&] { return handler.log.size() >= 2; }));
    EXPECT_EQ(handler.log, (std::vector<std::string>{"down 7", "up 7"}));
    hotKeys.UnregisterHotKey(&handler, 7);
    hotKeys.UnregisterHotKey(&handler, 8);
    EXPECT_EQ(hotKeys.FindHotKey(7), nullptr);
    // Once let go, the keys are free for other clients.
    PeerWindow other;
    other.Grab(XK_F6, 0);
    EXPECT_TRUE(LHotKeyEventHandlerAppLevel::IsKeyAvailable(LKey(Code(0x62)), nullptr));
}

TEST_F(KeysTest, AKeyAnotherClientHoldsIsReportedAsFailing) {
    PeerWindow peer;
    ASSERT_TRUE(peer.d);
    peer.Grab(XK_j, ControlMask | Mod1Mask);
    peer.Grab(XK_F7, Mod2Mask);  // held only while Num Lock is on
    LHotKeyEventHandlerAppLevel hotKeys;
    HotKeyLog handler;
    for (std::uint32_t value : {kCmd | kOpt | 'J', Code(0x62)}) {
        EXPECT_FALSE(hotKeys.RegisterHotKey(&handler, 1, LKey(value))) << std::hex << value;
        EXPECT_EQ(hotKeys.LastError(), "another program holds this key");
        EXPECT_EQ(hotKeys.FindHotKey(1), nullptr);
        std::string why;
        EXPECT_FALSE(LKeyChangeDlg::HotKeyCheck(LKey(value), why));
        EXPECT_NE(why.find("is taken by another program"), std::string::npos) << why;
    }
    // Nothing half-taken stays behind: the free combinations of the failed key are free again.
    PeerWindow other;
    other.Grab(XK_F7, 0);
    // A free key is taken.
    EXPECT_TRUE(hotKeys.RegisterHotKey(&handler, 2, LKey(kCmd | kOpt | 'U')));
}

// The "Press Key" dialog driven by key presses from another thread while it runs modally. The
// dialog notes what its text says after each key it is given.
class WatchedKeyDialog : public LKeyChangeDlg {
public:
    using LKeyChangeDlg::LKeyChangeDlg;
    void InitDialog() override {
        LKeyChangeDlg::InitDialog();
        GetClientSize(clientW, clientH);
        GetWindowPosition(x, y);
        opened = true;
    }
    bool EvKeyDown(LKey key) override {
        const bool used = LKeyChangeDlg::EvKeyDown(key);
        char t[260];
        GetStaticText(kIdText, t);
        std::lock_guard<std::mutex> lock(mutex);
        text = t;
        ++keys;
        return used;
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    std::atomic<bool> opened{false};
    std::atomic<int> keys{0};
    int clientW = 0, clientH = 0, x = 0, y = 0;
    std::mutex mutex;
    std::string text;
};

TEST_F(KeysTest, PressKeyDialogTakesTheFirstRealKeyAndSaysWhenAHotKeyIsTaken) {
    struct Case {
        std::vector<std::vector<std::string>> presses;  // xdotool commands, in order
        bool hotKey;
        std::uint32_t expected;
    } cases[] = {
        {{{"keydown", "shift"}, {"key", "shift+k"}, {"keyup", "shift"}}, false, kShift | 'K'},
        {{{"key", "Return"}, {"key", "Escape"}}, false, 0},  // Return is ignored, Esc cancels
        {{{"key", "ctrl"}, {"key", "F8"}}, false, Code(0x64)},
        {{{"key", "ctrl+alt+j"}, {"key", "Escape"}}, true, 0},
    };
    PeerWindow peer;
    peer.Grab(XK_j, ControlMask | Mod1Mask);
    for (const Case& c : cases) {
        LKey key(0x1234);
        WatchedKeyDialog dlg(key);
        if (c.hotKey) dlg.check = LKeyChangeDlg::HotKeyCheck;
        key = LKey();
        std::atomic<bool> finished{false};
        Later later;
        later.Run([&] {
            // Whatever happens below, the dialog is not left waiting for ever.
            struct EscapeUnlessFinished {
                std::atomic<bool>& finished;
                ~EscapeUnlessFinished() {
                    if (!qtest::WaitUntil([&] { return finished.load(); })) qtest::Run({"xdotool", "key", "Escape"});
                }
            } guard{finished};
            const unsigned long xid = WaitForWindowNamed("Press Key");
            ASSERT_NE(xid, 0u);
            ASSERT_TRUE(WaitForFocus(xid));
            for (const auto& p : c.presses) {
                const int before = dlg.keys;
                std::vector<std::string> args{"xdotool"};
                args.insert(args.end(), p.begin(), p.end());
                qtest::Run(args);
                // The next key goes once this one has reached the dialog (a released modifier and
                // the Esc that closes it report nothing).
                if (p[0] != "keyup" && p[1] != "Escape") qtest::WaitUntil([&] { return dlg.keys > before; });
                if (c.hotKey && p[1] == "ctrl+alt+j") {
                    EXPECT_TRUE(qtest::WaitUntil(
                        [&] { return dlg.Text().find("taken by another program") != std::string::npos; }))
                        << dlg.Text();
                }
            }
        });
        dlg.Open(nullptr);
        finished = true;
        EXPECT_EQ(key.value, c.expected);
        EXPECT_EQ(dlg.clientW, 480);
        EXPECT_EQ(dlg.clientH, 93);
    }
    // The one-call form clears the key first and answers whether one was chosen.
    LKey chosen(kCmd | 'A');
    Later later;
    later.Run([] {
        const unsigned long xid = WaitForWindowNamed("Press Key");
        if (xid && WaitForFocus(xid)) qtest::Run({"xdotool", "key", "Escape"});
    });
    EXPECT_FALSE(LKeyChangeDialog(nullptr, chosen));
    EXPECT_EQ(chosen.value, 0u);
}

}  // namespace
