// The recordings browser's folder and speed dialogs.
#include <llib/ui/sound/lplayeroptions.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
// Rounds half up by truncating after adding a half: 349.5 gives 350. That holds only from zero up,
// because the cast cuts toward zero.
int Px(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// Takes 43.75 by 8 character cells, capped at the parent's width over 1.1 and height over 1.2 so
// the dialog stays smaller than its parent. With cells 8 pixels wide the wish is 350, but a parent
// 300 wide gives 300 / 1.1, cut to 272.
void LFindPlayOptionDialog::SizeFor(int parentWidth, int parentHeight, float cw, float ch, int& w, int& h) {
    w = std::min(Px(43.75 * cw), static_cast<int>(parentWidth / 1.1));
    h = std::min(Px(8.0 * ch), static_cast<int>(parentHeight / 1.2));
}

bool LFindPlayOptionDialog::Open(NSViewHandle parent) {
    int pw = 0, ph = 0;
    LMacWindow::GetWindowSize(parent, pw, ph);
    float cw = fCharWidthPixels, ch = fCharHeightPixels;
    // The parent's own character metrics set the size; a parent view without an LWindow leaves
    // this dialog's metrics in place.
    if (LWindow* owner = LMacWindow::GetThisProperty(parent)) cw = owner->fCharWidthPixels, ch = owner->fCharHeightPixels;
    int w = 0, h = 0;
    SizeFor(pw, ph, cw, ch, w, h);
    // The size is in pixels of the parent's window; the whole-number form of a blank dialog takes
    // half points and would open it twice as large (four times at a scale of 2), so it is given in
    // character units of this dialog, which come out at the same pixels.
    return OpenBlankNonResizable(parent, static_cast<float>(w) / fCharWidthPixels, static_cast<float>(h) / fCharHeightPixels);
}

// Lays the controls out from the real client size, which can be smaller than the one Open asked
// for.
void LFindPlayOptionDialog::EvWindowReady() {
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(w, h);
}

// OK and Cancel end in LDialog's handling. Every other command goes to the parent with its id
// alone; the notify code is dropped.
void LFindPlayOptionDialog::Command(int id, int notifyCode) {
    if (id == kCmdOk || id == kCmdCancel) {
        LDialog::Command(id, notifyCode);
        return;
    }
    SendParentCommand(id);
}

// ---------------------------------------------------------------------------------------------
// The recordings folder

std::string LOutputDialog::StoredFolder() {
    // The app's Recordings subfolder is the fallback handed to the settings lookup, so it has to
    // be filled in before that call.
    LFilePath folder = "";
    LFile::GetSharedDataFolderAppSubFolder("Recordings", folder);
    LStringLongTemplate<char> value;  // whole: a folder cut short is another folder
    LUserSettingGetString(kFindPlaySection, kFindPlayFolderKey, folder, value);
    return value.c_str();
}

void LOutputDialog::InitDialog() {
    AddStatic(kIdLabel, "Recording folder on this device:");
    AddInput(kIdFolder, LInputFlags{});
    AddButton(kIdBrowse, "...");
    AddButton(kCmdOk, "OK");
    _SetButtonStyleOk(kCmdOk);
    SetText(kIdFolder, StoredFolder().c_str());
}

// A folder that fails the existence test is not stored, so the earlier setting stays. The result
// is true either way.
bool LOutputDialog::CmOk() {
    char folder[1024] = "";
    GetText(kIdFolder, folder, sizeof folder);
    if (LFile::TestFolderExists(folder)) LUserSettingSetString(kFindPlaySection, kFindPlayFolderKey, folder);
    return true;
}

void LOutputDialog::LayoutControls(int w, int h) {
    const float cw = fCharWidthPixels, ch = fCharHeightPixels;
    const double s = GetBackingScaleFactor();
    // The gap g is 8 units times the backing scale, while the other sizes follow the font.
    const int m = Px(2 * cw), g = static_cast<int>(8 * s), r = Px(1.23 * ch), b = Px(6 * cw);
    MoveControlPixels(kIdLabel, m, g, w - static_cast<int>(48 * s), r);
    const int y = Px(2 * ch) + 2 * g;
    // The input gives up both margins, the browse button and a gap of four rounded steps. With cw
    // 8 and w 350 that is 350 - 32 - 48 - 40 = 230, so it ends at 246 and the button starts at
    // 286.
    MoveControlPixels(kIdFolder, m, y, w - 2 * m - b - 4 * Px(1.25 * cw), r);
    MoveControlPixels(kIdBrowse, w - m - b, y, b, r);
    const int ok = Px(15 * cw);
    MoveControlPixels(kCmdOk, w - m - ok, y + g + r, ok, r);
}

// ---------------------------------------------------------------------------------------------
// The variable speeds

void LPlayOptionsDialog::InitDialog() {
    LInputFlags number;
    number.bNumberOnly = true;
    AddStatic(kIdSlowLabel, "Variable Speed Slow (%):");
    AddInput(kIdSlow, number);
    AddStatic(kIdFastLabel, "Variable Speed Fast (%):");
    AddInput(kIdFast, number);
    AddButton(kCmdOk, "OK");
    _SetButtonStyleOk(kCmdOk);
    // 50 and 150 percent are the defaults for speeds that have no stored value.
    SetInt(kIdSlow, LUserSettingGet<int>(kFindPlaySection, kFindPlaySlowKey, 50));
    SetInt(kIdFast, LUserSettingGet<int>(kFindPlaySection, kFindPlayFastKey, 150));
}

// Both speeds are written as decimal text under the keys that InitDialog reads back as integers.
bool LPlayOptionsDialog::CmOk() {
    char value[32];
    std::snprintf(value, sizeof value, "%d", GetInt(kIdSlow));
    LUserSettingSetString(kFindPlaySection, kFindPlaySlowKey, value);
    std::snprintf(value, sizeof value, "%d", GetInt(kIdFast));
    LUserSettingSetString(kFindPlaySection, kFindPlayFastKey, value);
    return true;
}

void LPlayOptionsDialog::LayoutControls(int w, int h) {
    const float cw = fCharWidthPixels, ch = fCharHeightPixels;
    const int m = Px(2 * cw), t = Px(ch), l = Px(22 * cw);
    // A row is at most three character heights, and shrinks to half of what two small margins
    // leave. With ch 16 and h 80, (80 - 18) / 2 = 31 wins over 48.
    const int r = std::min(Px(3 * ch), (h - 2 * Px(0.59 * ch)) / 2);
    const int k = w / 3;
    MoveControlPixels(kIdSlowLabel, m, t + 2, l, r);
    MoveControlPixels(kIdSlow, w - k - m, t, k, r);
    // One t above the first row and one below it, so the second row starts at t + r + t.
    const int y2 = r + 2 * t;
    MoveControlPixels(kIdFastLabel, m, y2 + 2, l, r);
    MoveControlPixels(kIdFast, w - k - m, y2, k, r);
    MoveControlPixels(kCmdOk, w - k - m, t + r + y2, k, Px(1.23 * ch));
}
