// Edit sliders: a small embedded window showing one number twice, in a numeric field with arrows
// at the left and on a track bar filling the rest. Typing, the arrows and the bar keep the two in
// step and tell the owning window with one command. LEditSlider takes whole numbers in a range,
// LEditSliderDouble decimal numbers with a count of places. Main thread only.
#pragma once

#include <string>

#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/theme/lpaintbackground.h>
#include <llib/ui/controls/ltextcontrols.h>

class LEditSlider : public LEmbeddedWindow, public LPaintBackground {
public:
    LEditSlider(int minimum, int maximum);
    ~LEditSlider();

    // The notify command becomes `id`. When the owner has a control with that id (a placeholder a
    // generator added), the slider takes its place and the placeholder goes; otherwise the owner's
    // layout places it.
    void Init(LWindow& owner, int id);
    void InitDialog() override;
    void LayoutControls(int x, int y, int w, int h) override;
    void Command(int id, int notifyCode) override;
    // The owner's help applies.
    void CmHelp() override;
    void DestroyDialog() override;

    // What a screen reader calls the slider; it reads the value in [lo, hi] the bar shows.
    void SetSpokenName(const std::string& name, double lo, double hi);
    // Shows the value in the field and on the bar without telling the owner.
    void SetValueNoNotify(int value);
    int GetValue() const;
    // The field holds digits only (one leading "-" when the range goes below 0) and a value in
    // the range.
    bool IsValueValid() const;

    int minimum, maximum;
    bool updating = false;  // the slider is changing its own controls
    int notifyCommand = 0;

    static constexpr int kIdTrackBar = 7001, kIdField = 7002, kIdFieldText = 7003;
    static constexpr int kCmdTrackBar = 7004, kCmdUpDown = 7007, kCmdFocusLost = 7009;

protected:
    virtual void UpdateFromUpDownEdit();
    virtual void UpdateFromTrackbar();
    virtual void EvEditFocusLost();
    // Changes the slider's own controls without their change events being handled.
    template <class F>
    void Quietly(F f) {
        const bool was = updating;
        updating = true;
        f();
        updating = was;
    }
    void NotifyOwner();
    void AddFieldAndBar(double step);
};

class LEditSliderDouble : public LEditSlider {
public:
    LEditSliderDouble(double minimum, double maximum, unsigned char decimals);

    void InitDialog() override;
    void SetValueDoubleNoNotify(double value);
    double GetValueDouble() const;

    double minimumDouble, maximumDouble;
    unsigned char decimals;
    LDecimalInputControl decimal;
    bool bDecimalFormat = true;

protected:
    void UpdateFromUpDownEdit() override;
    void UpdateFromTrackbar() override;
    void EvEditFocusLost() override;
};

// Gives an edit control the library's context menu; the desktop's own menu serves here.
struct LEditControlWithContextMenu {
    static void EditControlWithContextMenuInit(LWindow&, int) {}
};
