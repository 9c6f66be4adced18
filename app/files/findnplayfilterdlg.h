// The recordings filter dialog: a small modal dialog over the recordings browser that edits a
// stored filter (duration, date range, text search) in the settings section "ViewFilterDlg".
// Every change is stored at once and passed on to the browser, which shows it in its View Filter
// tab. A date range that ends before it starts is refused with a tip and stores nothing.
#pragma once

#include <llib/ui/dialogs/ldialog.h>

#include <string>

class VViewFilterDialog : public LDialog {
public:
    enum : int {
        kIdFrom = 401,
        kIdTo = 406,
        kIdToLabel = 128,
        kIdDateCheck = 130,
        kIdShowLabel = 140,
        kIdDuration = 141,
        kIdHours = 142,
        kIdMinutes = 144,
        kIdSeconds = 146,
        kIdSecondsLabel = 147,
        kIdSearch = 124,
        kIdTextCheck = 1100,
        kIdFindIn = 1101,
        kIdFindWhatLabel = 1102,
        kIdHoursLabel = 1111,
        kIdMinutesLabel = 1113,
        kCmChanged = 1059,
    };

    // Runs the dialog modally over the parent's window; true when it closed.
    bool Open(NSViewHandle parent);
    void InitDialog() override;
    void EvWindowReady() override;
    bool CmOk() override { return StoreValues(false); }
    bool CmCancel() override { return StoreValues(false); }
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int w, int h);
    using LDialog::LayoutControls;

    // Stores every setting; false (nothing stored, and unless silent a tip at the "to" date) when
    // the date range is on and ends before it starts.
    bool StoreValues(bool silent);

    std::string lastTip;  // the last tip shown (for tests)
};

// What the browser's View Filter tab and the filter dialog share: the duration row ("Show
// Recordings with: ", the comparison 141 with its three rows, "HH:" 142, "MM:" 144, "SS:" 146;
// the two first labels by the ids given) and the find-in list of the column titles "Name" to
// "Size(MB)".
void VFindNPlayAddDurationRow(LWindow& window, int hoursLabelId, int minutesLabelId);
void VFindNPlayFillFindIn(LWindow& window, int id);

// The stored filter as the browser's View Filter tab takes it.
struct VViewFilterSettings {
    int duration = 0, hours = 0, minutes = 0, seconds = 0;
    bool date = false;
    std::string from, to;  // "2026-03-05", empty when never stored
    bool search = false;
    int findIn = 0;
    std::string findWhat;
    static VViewFilterSettings Load();
};
