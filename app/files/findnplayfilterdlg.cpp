/*
 * Builds a dialog for a recordings filter, kept as text in one section of the user settings, and
 * passes each accepted edit on to the parent window. InitDialog creates the controls, loads the
 * stored filter and puts it into them. From then on Command refreshes the enabled states, has
 * StoreValues write the whole filter, and tells the parent only if that succeeded. The settings
 * are the only state shared with the parent, so they must be written before it is told.
 */
#include "findnplayfilterdlg.h"

#include <llib/data/lsettings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "findnplay.h"

namespace {

constexpr const char* kSection = "ViewFilterDlg";
// The labels and fields that mean nothing under "Any Duration". The comparison list 141 is left
// out on purpose: disabled, it could not be set back.
const int kDurationControls[] = {142, 1111, 144, 1113, 146, 147};

// Rounds to the nearest pixel for sizes that are not negative: 2.4 gives 2 and 2.5 gives 3.
int Px(double v) { return static_cast<int>(v + 0.5); }

std::string Get(const char* key)
{
    LStringLongTemplate<char> value;  // whole: folders kept here may be long paths
    LUserSettingGetString(kSection, key, "", value);
    return value.c_str();
}

// A key that was never stored reads as "", which strtol turns into 0. Inside the dialog's methods,
// GetInt(id) is the inherited one that reads a control, not this one.
int GetInt(const char* key) { return static_cast<int>(strtol(Get(key).c_str(), nullptr, 10)); }

void Set(const char* key, const std::string& value) { LUserSettingSetString(kSection, key, value.c_str()); }

}  // namespace

// The order of the three list rows is the stored format: row 0 is no limit, 1 is at most, 2 is at
// least. Reordering them would change the meaning of filters already saved.
void VFindNPlayAddDurationRow(LWindow& window, int hoursLabelId, int minutesLabelId)
{
    LInputFlags number;
    number.bNumberOnly = true;
    window.AddStatic(140, "Show Recordings with: ");
    window.AddPullDownList(141);
    window.AddStatic(hoursLabelId, "HH:");
    window.AddInput(142, number);
    window.AddStatic(minutesLabelId, "MM:");
    window.AddInput(144, number);
    window.AddStatic(147, "SS:");
    window.AddInput(146, number);
    for (const char* d : {"Any Duration", "A Duration less than or equal to:", "A Duration greater than or equal to:"})
        window.PDLAddString(141, d);
}

// The row index is what gets saved as "FindIn", so new titles belong at the end, and the upper
// bound 4 in Load must grow with them.
void VFindNPlayFillFindIn(LWindow& window, int id)
{
    for (const char* title : {"Name", "Duration", "Format", "Date Created", "Size(MB)"}) window.PDLAddString(id, title);
}

VViewFilterSettings VViewFilterSettings::Load()
{
    VViewFilterSettings s;
    // A stored number outside the list is pulled to the nearest row, so "7" becomes 2 and "-1"
    // becomes 0. Hours, minutes and seconds are taken as they stand.
    s.duration = std::clamp(GetInt("Duration"), 0, 2);
    s.hours = GetInt("Hours");
    s.minutes = GetInt("Mins");
    s.seconds = GetInt("Secs");
    s.date = Get("Date") == "1";
    s.from = Get("From");
    s.to = Get("To");
    s.search = Get("Search") == "1";
    s.findIn = std::clamp(GetInt("FindIn"), 0, 4);
    s.findWhat = Get("FindWhat");
    return s;
}

// The wanted size is worked out in pixels from the owner's character cell and capped by the
// parent. With a cell width of 8 the wish is 350 pixels; a parent 340 wide allows only 309. If the
// parent has no LWindow, this dialog's own cell is used.
bool VViewFilterDialog::Open(NSViewHandle parent)
{
    int pw = 0, ph = 0;
    LMacWindow::GetWindowSize(parent, pw, ph);
    float cw = fCharWidthPixels, ch = fCharHeightPixels;
    if (LWindow* owner = LMacWindow::GetThisProperty(parent)) cw = owner->fCharWidthPixels, ch = owner->fCharHeightPixels;
    const int w = std::min(Px(43.75 * cw), static_cast<int>(pw / 1.1));
    const int h = std::min(Px(19.5 * ch), ph);
    // The pixel size is divided by this dialog's own cell, not the owner's, because the call takes
    // character units.
    return OpenBlankNonResizable(parent, static_cast<float>(w) / fCharWidthPixels,
                                 static_cast<float>(h) / fCharHeightPixels);
}

void VViewFilterDialog::InitDialog()
{
    SetCaption("View Filter");
    VFindNPlayAddDurationRow(*this, kIdHoursLabel, kIdMinutesLabel);
    AddCheckBox(kIdDateCheck, "From Date:");
    AddDateTime(kIdFrom, LDateTimeFlags{});
    AddStatic(kIdToLabel, "To Date:");
    AddDateTime(kIdTo, LDateTimeFlags{});
    AddCheckBox(kIdTextCheck, "Find in:");
    AddPullDownList(kIdFindIn);
    AddStatic(kIdFindWhatLabel, "Find what:");
    AddInput(kIdSearch, LInputFlags{});
    AddButton(kCmdOk, "OK");
    _SetButtonStyleOk(kCmdOk);

    VFindNPlayFillFindIn(*this, kIdFindIn);
    DTPInitDateOnly(kIdFrom);
    DTPInitDateOnly(kIdTo);

    const VViewFilterSettings s = VViewFilterSettings::Load();
    PDLSetCurSel(kIdDuration, s.duration);
    SetInt(kIdHours, s.hours);
    SetInt(kIdMinutes, s.minutes);
    SetInt(kIdSeconds, s.seconds);
    SetCheck(kIdDateCheck, s.date);
    const time_t now = time(nullptr);
    // A date that was never stored starts as today, and so does one for which the parser returns
    // 0.
    const time_t from = s.from.empty() ? now : VFindNPlayParseDate(s.from.c_str());
    const time_t to = s.to.empty() ? now : VFindNPlayParseDate(s.to.c_str());
    DTPSetDateTime(kIdFrom, LDateTime{from ? from : now});
    DTPSetDateTime(kIdTo, LDateTime{to ? to : now});
    SetCheck(kIdTextCheck, s.search);
    PDLSetCurSel(kIdFindIn, s.findIn);
    SetText(kIdSearch, s.findWhat.c_str());

    // Run only after all the controls hold their loaded values. If a handler leads to Command,
    // StoreValues writes every field, and a half-filled dialog would overwrite the saved filter.
    for (int id : {kIdFindIn, kIdDuration}) HandlePDLSelChange(id, kCmChanged);
    for (int id : {kIdHours, kIdMinutes, kIdSeconds, kIdSearch}) HandleEditTextChange(id, kCmChanged);
    HandleDTPChange(kIdFrom, kCmChanged);
    HandleDTPChange(kIdTo, kCmChanged);
    EnableControls();
}

void VViewFilterDialog::EvWindowReady()
{
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(w, h);
}

void VViewFilterDialog::EnableControls()
{
    if (!GetHandle()) return;
    const bool dates = GetCheck(kIdDateCheck);
    for (int id : {kIdToLabel, kIdFrom, kIdTo}) EnableControl(id, dates);
    // Row 0 is "Any Duration", so the fields are enabled only from row 1 on.
    for (int id : kDurationControls) EnableControl(id, PDLGetCurSel(kIdDuration) > 0);
    const bool text = GetCheck(kIdTextCheck);
    for (int id : {kIdFindIn, kIdFindWhatLabel, kIdSearch}) EnableControl(id, text);
}

// The range is checked before the first Set, so a refusal leaves the old filter whole rather than
// half replaced. Equal dates pass, and with the date box off the order does not matter.
bool VViewFilterDialog::StoreValues(bool silent)
{
    const bool date = GetCheck(kIdDateCheck);
    const time_t from = DTPGetDateTime(kIdFrom, LDayTime{0}).seconds;
    const time_t to = DTPGetDateTime(kIdTo, LDayTime{0}).seconds;
    if (date && to < from) {
        if (!silent) {
            lastTip = "'To Date' must come after 'From Date'";
            BubbleTipShow(bubbleTip, kIdTo, lastTip.c_str(), 0, nullptr);
        }
        return false;
    }
    // A negative selection index is saved as row 0.
    Set("Duration", std::to_string(std::max(0, PDLGetCurSel(kIdDuration))));
    Set("Hours", std::to_string(GetInt(kIdHours)));
    Set("Mins", std::to_string(GetInt(kIdMinutes)));
    Set("Secs", std::to_string(GetInt(kIdSeconds)));
    Set("Date", date ? "1" : "0");
    // The dates are saved even when the box is off, so they are back when the dialog opens again.
    Set("From", VFindNPlayDateText(from));
    Set("To", VFindNPlayDateText(to));
    Set("Search", GetCheck(kIdTextCheck) ? "1" : "0");
    Set("FindIn", std::to_string(std::max(0, PDLGetCurSel(kIdFindIn))));
    char text[260] = {};
    GetText(kIdSearch, text, sizeof text);
    Set("FindWhat", text);
    return true;
}

// OK and Cancel go to the base class and are not relayed here; CmOk and CmCancel store with the
// tip allowed. Other commands store silently, so no tip interrupts someone who is still changing
// the dates.
void VViewFilterDialog::Command(int id, int notifyCode)
{
    if (id == kCmdOk || id == kCmdCancel) {
        LDialog::Command(id, notifyCode);
        return;
    }
    EnableControls();
    if (StoreValues(true)) SendParentCommand(id);
}

void VViewFilterDialog::LayoutControls(int w, int h)
{
    const float cw = fCharWidthPixels, ch = fCharHeightPixels;
    const int gap = Px(2 * cw);
    // Rows move closer together in a low window: a height of 312 with a cell height of 16 gives 31
    // instead of 32.
    const int line = std::min(Px(2 * ch), std::max(1, h / 10));
    const int row = Px(1.23 * ch);
    const int input = w / 7;
    const int labelW = std::max(MeasureStaticTextWidthPixels("MM:"), Px(3 * cw)) + gap / 2;
    const int needed = 3 * labelW + 3 * input + 6 * gap + std::min(Px(15 * cw), w / 4);
    // With an 8 by 16 cell and a width of 350, needed is at least 96 + 150 + 96 + 87 = 429, so the
    // layout is compact and the comparison list gets nearly the full width.
    const bool compact = w < needed;
    int y = gap / 2;
    MoveControlPixels(kIdShowLabel, gap, y, w - 2 * gap, row);
    y += line;
    MoveControlPixels(kIdDuration, gap, y, compact ? w - 4 * gap : w / 2, row);
    y += line;
    int x = gap;
    for (auto [label, box] : {std::pair{kIdHoursLabel, kIdHours}, std::pair{kIdMinutesLabel, kIdMinutes},
                              std::pair{kIdSecondsLabel, kIdSeconds}}) {
        MoveControlPixels(label, x, y, labelW, row);
        MoveControlPixels(box, x + labelW, y, input, row);
        x += labelW + input + gap;
    }
    y += line + gap / 2;
    const int column = compact ? (w - 3 * gap) * 2 / 3 : (w - 3 * gap) / 2;
    MoveControlPixels(kIdDateCheck, gap, y, column, row);
    MoveControlPixels(kIdToLabel, w / 2, y, column, row);
    y += line;
    MoveControlPixels(kIdFrom, gap, y, (w - 3 * gap) / 2, row);
    MoveControlPixels(kIdTo, w / 2, y, (w - 3 * gap) / 2, row);
    y += line + gap / 2;
    MoveControlPixels(kIdTextCheck, gap, y, column, row);
    MoveControlPixels(kIdFindWhatLabel, w / 2, y, column, row);
    y += line;
    MoveControlPixels(kIdFindIn, gap, y, (w - 3 * gap) / 2, row);
    MoveControlPixels(kIdSearch, w / 2, y, (w - 3 * gap) / 2, row);
    const int ok = Px(12 * cw);
    // OK sits in the bottom right corner, but at least one line below the find row when the window
    // is low.
    MoveControlPixels(kCmdOk, w - gap - ok, std::max(y + line, h - row - gap / 2), ok, row);
}
