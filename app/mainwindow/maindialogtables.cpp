// The fixed tables of the application's windows.
#include "maindialogtables.h"

namespace {

// Key values: the character (or a key code in bits 24-31) with the modifiers in bits 16-23.
constexpr unsigned kCommand = 0x010000, kShift = 0x020000, kOption = 0x080000;
// The code goes in the top byte, clear of the character in the low bits and the modifiers in bits
// 16-23, so the three can be joined with OR: Code(0x33) is 0x33000000, and with kCommand it is
// 0x33010000.
constexpr unsigned Code(unsigned keyCode) { return keyCode << 24; }
// The caller joins modifiers and character before the call; nothing is checked or normalised here.
// Key(kCommand | 'N', 102) stores the value 0x01004E. Letters in the tables are upper case, also
// where kShift is not part of the value.
constexpr LKeyToCommandMap Key(unsigned value, int command)
{
    LKeyToCommandMap m;
    m.key.value = value;
    m.command = command;
    return m;
}

using Item = LToolBar::ToolBarItem;
constexpr std::uint8_t kPush = LToolBar::kPush, kToggle = LToolBar::kToggle, kSeparator = LToolBar::kSeparator;

// One text fills both label and caption, so changing a button's wording changes the two together.
Item Button(std::uint8_t type, int command, int image, const char* caption, const char* tip)
{
    Item item;
    item.type = type;
    item.command = command;
    item.image = image;
    item.label = caption;
    item.caption = caption;
    item.tooltip = tip;
    return item;
}

// Only the type is set; command, image and texts stay as Item's own construction leaves them.
Item Separator()
{
    Item item;
    item.type = kSeparator;
    return item;
}

// These tips are named because more than one button uses them: the same command on two tabs, or
// the Hotkey button in its two possible places, then shows the same words.
const char* const kPreviewTip = "Preview how your voice will sound with the currently selected effect";
const char* const kRecordTip = "Record your voice with the currently selected effect";
const char* const kRecordingsTip = "Play the existing recordings";
const char* const kHotkeyTip = "Set hotkeys for voices";
const char* const kPreviewFileTip =
    "Hear how the currently selected effect will sound when applied to an audio file";
const char* const kProcessFileTip = "Save an existing file to a new file with the currently selected effect";

}  // namespace

// A row of -1 with a text opens a menu and a row of -1 without one closes the menu opened last, so
// Launch is nested in File and the two closing rows together end Launch, then File. A row of 0
// divides groups. The count is fixed in the header: a surplus row does not compile, but a missing
// one leaves a zero-filled row at the end, so change kMainMenuCount with the rows.
const LMenuItem kMainMenu[kMainMenuCount] = {
    {-1, "File", -1},
    {102, "New Voice...", -1},
    {110, "Edit Voice...", -1},
    {111, "Delete Selected Voice", -1},
    {112, "Rename Voice...", -1},
    {0, nullptr, -1},
    {101, "&Save Current Voice", -1},
    {113, "Save All Voices", -1},
    {114, "Save As New Voice...", -1},
    {0, nullptr, -1},
    {129, "Export Voice...", -1},
    {130, "Import Voice...", -1},
    {0, nullptr, -1},
    {124, "New Category...", -1},
    {125, "Delete Selected Category", -1},
    {126, "Rename Category...", -1},
    {0, nullptr, -1},
    {-131, "Hide Log Window ", -1},
    {0, nullptr, -1},
    {-1, "Launch", -1},
    {1012, "Undalo Audio Editing Software", -1},
    {1013, "Brantel Multitrack Software", -1},
    {1014, "Fennick Sound Recording Software", -1},
    {1015, "Quissel Streaming Recorder", -1},
    {-1, nullptr, -1},
    {-1, nullptr, -1},
    {-1, "Tools", -1},
    {-108, "Preview", -1},
    {136, "Record", -1},
    {0, nullptr, -1},
    {-107, "Mute", -1},
    {-109, "Bypass", -1},
    {-135, "Reduce Noise", -1},
    {0, nullptr, -1},
    {-132, "Background Noise", -1},
    {133, "Setup Background Noise", -1},
    {0, nullptr, -1},
    {115, "Preview a File...", -1},
    {104, "Process a File...", -1},
    {-1, nullptr, -1},
};

// Command numbers have to be read per table: 1014 is Command+N here but a Launch row in kMainMenu,
// and Command+S is 1005 here, 101 in keyMapMain and 1004 in keyMapTTS.
const LKeyToCommandMap keyCommand[kKeyCommandCount] = {
    Key(kCommand | 'G', 1000), Key(' ', 1001),           Key(kCommand | 'R', 1002), Key(Code(0x78), 1016),
    Key(kCommand | 'E', 1003), Key(kCommand | 'S', 1005), Key(kCommand | Code(0x33), 1006), Key(Code(0x60), 1034),
    Key(kCommand | 'A', 1035), Key(kCommand | 'D', 1004), Key(kCommand | 'B', 1007), Key(kCommand | 'M', 1008),
    Key(kCommand | 'T', 1009), Key(kCommand | 'N', 1014), Key(kCommand | 'L', 2001), Key(kCommand | 'F', 2002),
};

// The hotkey settings page also reads this table and refuses these combinations for voices, so a
// row added here takes that combination away from the user's choice.
const LKeyToCommandMap keyMapMain[kKeyMapMainCount] = {
    Key(kCommand | 'N', 102),
    Key(kCommand | Code(0x33), 111),
    Key(kCommand | 'S', 101),
    Key(kCommand | kShift | 'H', 134),
    Key(kCommand | kShift | 'P', 108),
    Key(Code(0x63), 109),
    Key(kCommand | kShift | 'N', 124),
    Key(kCommand | kShift | 'M', 107),
    Key(kCommand | kShift | 'B', 132),
    Key(kCommand | kShift | 'R', 135),
    Key(kCommand | ',', 105),
};

// S and E appear three times, told apart by modifiers alone: Command+S is 0x010053, with Shift
// 0x030053, with Option 0x090053.
const LKeyToCommandMap keyMapTTS[kKeyMapTTSCount] = {
    Key(kCommand | 'S', 1004),          Key(kCommand | 'E', 1003),          Key(kCommand | kShift | 'S', 1010),
    Key(kCommand | kShift | 'E', 1009), Key(kCommand | kOption | 'S', 1017), Key(kCommand | kOption | 'E', 1016),
};

const LHelpLinksData kMainHelpLinks[2] = {
    {"Video Tutorials", "+voicechanger/tutorial"},
    {nullptr, nullptr},
};

MainDialogToolBar::MainDialogToolBar(bool (*splitTest)(const char* tag))
{
    // Each test is asked once and its answer kept. hotkeyLast is used in two places below, and the
    // Hotkey button appears exactly once only because both see the same answer.
    const bool newVoice = splitTest("NSHc"), hotkeyLast = splitTest("Ouif"), mute = splitTest("UUuf"),
               noise = splitTest("BNEh"), recordingsTab = splitTest("Jqlf");

    // With all tests off this row has 12 items, separators included; with all of them on it has
    // 14.
    auto& voice = rows[0];
    voice.push_back(Button(kPush, 102, 492, newVoice ? "New Voice" : "New", "Create a new voice"));
    voice.push_back(Button(kPush, 110, 493, "Edit", "Edit the currently selected voice"));
    voice.push_back(Button(kPush, 101, 495, "Save", "Save the selected voice"));
    voice.push_back(Button(kPush, 111, 494, "Delete", "Delete the selected voice"));
    voice.push_back(Separator());
    if (!hotkeyLast) {
        voice.push_back(Button(kPush, 134, 421, "Hotkey", kHotkeyTip));
        voice.push_back(Separator());
    }
    voice.push_back(Button(kToggle, 108, 498, "Preview", kPreviewTip));
    voice.push_back(Button(kPush, 136, 499, "Record", kRecordTip));
    voice.push_back(Button(kPush, 128, 507, "Recordings", kRecordingsTip));
    voice.push_back(Separator());
    if (mute) voice.push_back(Button(kToggle, 107, 500, "Mute", "Mute the microphone"));
    if (noise) voice.push_back(Button(kToggle, 135, 502, "Reduce Noise", "Reduce background noise."));
    // Without this condition, the separator above would be followed directly by a second one when
    // neither button is present.
    if (mute || noise) voice.push_back(Separator());
    if (hotkeyLast) voice.push_back(Button(kPush, 134, 421, "Hotkey", kHotkeyTip));
    voice.push_back(Button(kPush, 105, 496, "Settings", "Settings"));

    // Mute and Reduce Noise are here whatever the tests say; the tests decide only whether the
    // Voice tab has them too. The buttons shared with that tab carry the same command numbers.
    rows[1] = {
        Button(kToggle, 108, 498, "Preview", kPreviewTip),
        Button(kPush, 136, 499, "Record", kRecordTip),
        Separator(),
        Button(kToggle, 107, 500, "Mute", "Mute the microphone"),
        Button(kToggle, 109, 501, "Bypass", "Bypass the current voice (removes the effect from your voice)"),
        Button(kToggle, 135, 502, "Reduce Noise", "Reduce background noise."),
        Separator(),
        Button(kToggle, 132, 503, "Background",
               "Enable/Disable background noise. Background noise is to make it sound like the user is somewhere else"),
        Button(kPush, 133, 504, "Setup", "Setup/Change background noise"),
        Separator(),
        Button(kPush, 115, 505, "Preview File", kPreviewFileTip),
        Button(kPush, 104, 506, "Process File", kProcessFileTip),
        Separator(),
        Button(kPush, 127, 508, "Synthesize", "Type text, then synthesize to speech"),
    };

    // Filled even when its tab is not shown, so Rows(2) has its items in either case.
    rows[2] = {
        Button(kPush, 136, 499, "Record", kRecordTip),
        Button(kPush, 128, 507, "Recordings", kRecordingsTip),
        Separator(),
        Button(kPush, 115, 505, "Preview File", kPreviewFileTip),
        Button(kPush, 104, 506, "Process File", kProcessFileTip),
        Separator(),
        Button(kPush, 1012, 529, "Undalo", "Edit audio files with Undalo"),
    };

    // Stores a bare pointer to the row's items and their count, so it must run after the rows are
    // complete: a later push_back could move the items and leave the tab pointing at freed memory.
    // For the same reason a copied object's tabs would still point into the rows of its source.
    auto tab = [this](int id, const char* name, int row) {
        LTabbedToolBarTab t;
        t.id = id;
        t.name = name;
        t.items = rows[row].data();
        t.count = static_cast<std::int32_t>(rows[row].size());
        tabs.push_back(t);
    };
    tab(2101, "Voice", 0);
    tab(2102, "Tools", 1);
    if (recordingsTab) tab(2103, "Recordings", 2);
    // TabCount() subtracts this entry: without the Recordings tab the vector holds three entries
    // and the count is 2.
    tabs.push_back(LTabbedToolBarTab{});
}
