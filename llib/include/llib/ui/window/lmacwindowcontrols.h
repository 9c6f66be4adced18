// The simple controls of a window, created and driven by control id: buttons and radio-button
// groups, group boxes, separator lines and pictures, track bars, volume sliders, date pickers,
// hyperlinks, tab controls and progress bars, and the window's tips (hover texts, bubble tips that
// point at a control or a screen position, and trackable tips that follow a value being dragged).
//
// LMacWindow takes these from LMacWindowControls; each control's state rides on its view as an
// attached object, found with <Class>::Of(view). Rectangles are pixels unless named otherwise.
// Main thread only.
#pragma once

#include <llib/ui/window/lbubbletip.h>
#include <llib/ui/window/lkey.h>
#include <platform/ui.h>
#include <platform/uicontrols.h>

#include <cstdint>
#include <memory>
#include <string>

class LWindow;
class LMacWindow;
using NSViewHandle = platform::ui::View*;

// A key bound to a command, as a window's shortcut table holds it.
struct LKeyToCommandMap {
    LKey key;
    int command = 0;
};
// The key as a person reads it: "Ctrl+Shift+S", "F5", "Esc".
std::string LKeyGetDescription(LKey key);

// Creation flags of a button.
struct LButtonFlags {
    std::int32_t imageMode = 0;  // 0 text, 1 or 2 a button that carries a picture
    std::int8_t unused1 = 0;
    std::int8_t checkButton = 0;  // the button latches
    std::int8_t unused2 = 0;
    std::int32_t textPosition = 1;  // 0 left-aligned, 1 centred, 2 below the picture
};
struct LGroupBoxFlags {};
struct LTrackBarFlags {
    std::int8_t showToolTip = 0;
};
struct LTabControlFlags {};
// Bit 8 adds the time; with none of the bits 2, 4 and 8 other than 8 set, the date is left out.
struct LDateTimeFlags {
    std::uint32_t bits = 0;
};

// Seconds since 1970 (UTC), and seconds into a day.
struct LDateTime {
    std::int64_t seconds = 0;
};
struct LDayTime {
    std::int32_t seconds = 0;
};

class LMacWindowControls {
public:
    // ---- Tips
    struct BubbleTip {
        // Placed around its anchor where it fits; hides itself after 10 seconds.
        std::shared_ptr<LCocoaTooltipImpl> tooltip;
        NSViewHandle control = nullptr;
    };
    struct TrackableTip {
        std::shared_ptr<platform::ui::TipWindow> tooltip;
    };
    // Holds one platform object for its owner; the hover texts live on the controls.
    class LToolTip {
    public:
        LToolTip() = default;
        ~LToolTip() { Destroy(); }
        void Destroy() { object.reset(); }
        std::shared_ptr<void> object;
    };
    struct ToolListItem {
        int id;
        const char* text;
    };

    void UpdateTool(LToolTip& tip, int id, const char* text, const void* rect, const LKeyToCommandMap* keys,
                    unsigned long keyCount);
    void AddTools(LToolTip& tip, const ToolListItem* items, unsigned long itemCount, const LKeyToCommandMap* keys,
                  unsigned long keyCount);
    void RemoveTools(LToolTip& tip, const ToolListItem* items, unsigned long count);
    void BubbleTipShow(BubbleTip& tip, int id, const char* text, int unused, const char* title);
    void BubbleTipShow(BubbleTip& tip, NSViewHandle anchor, const char* text, int x, int y, int unused,
                       const char* title, bool unused2);
    void BubbleTipShowAbsolute(const char* text, int x, int y, int unused, const char* title, bool unused2);
    void BubbleTipSetText(BubbleTip& tip, const char* text);
    void BubbleTipMove(BubbleTip& tip);
    void BubbleTipMove(BubbleTip& tip, int x, int y);
    void BubbleTipMoveAbsolute(BubbleTip& tip, int x, int y);
    void BubbleTipHide(BubbleTip& tip);
    // The window's own bubble.
    void BubbleTipHide() { BubbleTipHide(bubbleTip); }
    void TrackableTipShow(TrackableTip& tip, NSViewHandle view, const char* text, int x, int y, const char* unused);
    void TrackableTipShowDialog(TrackableTip& tip, int id, const char* text, int x, int y, const char* unused);
    void TrackableTipSetText(TrackableTip& tip, const char* text);
    void TrackableTipMove(TrackableTip& tip, int x, int y);
    void TrackableTipHide(TrackableTip& tip);

    BubbleTip bubbleTip;

    // ---- Buttons
    NSViewHandle AddButton(int id);
    NSViewHandle AddButton(int id, const char* text);
    NSViewHandle AddButton(int id, const char* text, LButtonFlags flags);
    NSViewHandle AddButton(int id, const char* text, LButtonFlags flags, int x, int y, int w, int h, bool unused);
    NSViewHandle AddPushButton(int id, const char* text, int x, int y, int w, int h);
    NSViewHandle AddSpecialButton(int id, const char* text);
    void AddOk(int x, int y, int w) { AddOk(x, y, w, "OK"); }
    void AddOk(int x, int y, int w, const char* text);
    void AddCancel(int x, int y, int w);
    void AddHelp(int x, int y);
    void AddOkCancel(const char* text);
    void AddOkCancelHelp(const char* text);
    void AddOkCancelHelp() { AddOkCancelHelp("OK"); }
    void _SetButtonStyleOk(int id);
    void _SetButtonStyleCancel(int id);
    NSViewHandle AddCoolButtonTextOnly(int id, const char* text);
    NSViewHandle AddCoolButtonIconOnly(int id);
    NSViewHandle AddCoolButtonIconText(int id, const char* text);
    NSViewHandle AddCoolButtonBitmapText(int id, const char* text) { return AddCoolButtonIconText(id, text); }
    NSViewHandle AddCheckBox(int id, const char* text);
    NSViewHandle AddCheckBox(int id, const char* text, int x, int y, int w, int h);
    NSViewHandle AddRadioButton(int id, const char* text);
    NSViewHandle AddRadioButton(int id, const char* text, int x, int y, int w, int h);
    NSViewHandle AddRadioButtonGroup();
    NSViewHandle AddRadioButtonGroup(int id, const char* text);
    void SetCheck(int id, bool check);
    void SetRadioCheck(int id, bool check);
    bool GetCheck(int id) const;
    bool GetRadioCheck(int id) const { return GetCheck(id); }
    int GetCheckTriState(int id) const;
    void SetButtonText(int id, const char* text);
    void SetButtonImage(int id, int resourceId);
    void SetButtonImageIcon(int id, int resourceId) { SetButtonImage(id, resourceId); }
    void SetButtonUp(int id);
    void DisclosureTriangleSetOpen(int id, bool open);
    bool DisclosureTriangleIsOpen(int id) const;

    // ---- Group boxes, separator lines, pictures
    NSViewHandle AddGroup(int id, const char* title, int x, int y, int w, int h);
    NSViewHandle AddGroup(int id, const char* title, LGroupBoxFlags, int x, int y, int w, int h) {
        return AddGroup(id, title, x, y, w, h);
    }
    NSViewHandle AddHLine(int id);
    NSViewHandle AddHLine(int id, int x, int y, int w);
    NSViewHandle AddVLine(int id) { return AddHLine(id); }
    NSViewHandle AddHorizontalLine(int id) { return AddHLine(id); }
    NSViewHandle AddIcon(int id) { return AddIcon(id, -1, 0, -300, 500, 30); }
    NSViewHandle AddIcon(int id, int resourceId, int x, int y, int w, int h);
    NSViewHandle AddBitmap(int id) { return AddBitmap(id, 0, -300, 500, 30); }
    NSViewHandle AddBitmap(int id, int x, int y, int w, int h) { return AddIcon(id, -1, x, y, w, h); }
    void SetPictureImage(int id, int resourceId);
    // The picture of a resource named otherwise than by its id (a look's own tint: "<id>-dark").
    void SetPictureImage(int id, const char* name);
    void SetPictureImageTransparent(int id, int resourceId) { SetPictureImage(id, resourceId); }

    // ---- Track bars and volume sliders
    NSViewHandle AddHTrackBar(int id);
    NSViewHandle AddHTrackBar(int id, LTrackBarFlags flags);
    void TBSetRange(int id, int min, int max);
    void TBInit(int id, int min, int max) { TBSetRange(id, min, max); }
    void TBSetPosition(int id, int pos);
    int TBGetPosition(int id) const;
    void HandleHTBChange(int id, int cmd);
    void HandleHTBStart(int id, int cmd);
    void HandleHTBEnd(int id, int cmd);
    NSViewHandle AddVolumeSlider(int id);

    // ---- Date and time pickers, hyperlinks
    NSViewHandle AddDateTime(int id, LDateTimeFlags flags);
    NSViewHandle _AddDateTime(int id, LDateTimeFlags flags, const platform::ui::Rect& rect);
    void DTPInitDateOnly(int id);
    void DTPSetDateTime(int id, LDateTime value);
    LDateTime DTPGetDateTime(int id) const;
    LDateTime DTPGetDateTime(int id, LDayTime dayTime) const;
    void HandleDTPChange(int id, int cmd);
    NSViewHandle AddHyperLink(int id, const char* text);
    NSViewHandle AddHyperLink(int id, const char* text, const char* url, int x, int y, int w, int h);
    NSViewHandle AddHyperLinkWithStyle(int id, const char* text, const char* url, int style, int x, int y, int w, int h);
    NSViewHandle AddHyperLinkWithStyle(int id, const char* text, const char* url, int style, int x, int y, int w);
    void HLInit(int id, const char* url);
    void HLInit(int id) { HLInit(id, ""); }
    void HLSetText(int id, const char* text);
    void HLSetTextColor(int id, unsigned char r, unsigned char g, unsigned char b);

    // ---- Tab controls and progress bars
    NSViewHandle AddTabControl(int id);
    NSViewHandle AddTabControl(int id, int x, int y, int w, int h, LTabControlFlags flags);
    void TABInit(int id, const char* const* labels);
    void TABInsertTab(int id, const char* label, int index);
    void TABRemoveTab(int id, int index);
    void TABClear(int id);
    int TABGetCount(int id) const;
    int TABGetCurSel(int id) const;
    void TABSetCurSel(int id, int index);
    // The label into the caller's buffer of `size` bytes, cut on a UTF-8 character boundary.
    void TABGetText(int id, int index, char* buffer, unsigned long size = 260) const;
    int TABGetTabHeight(int id, int index) const;
    void HandleTABSelChange(int id, int cmd);
    NSViewHandle AddProgressBar(int id);
    NSViewHandle AddProgressBar(int id, int x, int y, int w);
    void PBSetProgress(int id, double fraction);
    void PBSetProgressIndeterminateOn(int id);
    void PBSetProgressIndeterminateOff(int id);

protected:
    ~LMacWindowControls() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
    NSViewHandle AddControlView(NSViewHandle view, int id);
    NSViewHandle MakeButton(int id, const char* text, const LButtonFlags& flags, const platform::ui::Rect& frame);
    friend class LCocoaButtonImpl;
};

// The rectangle (points) with all four edges moved to the nearest device pixel.
platform::ui::Rect LBackingAlignedRect(const platform::ui::Rect& rect, double scale);

// Re-registers every hover text below `view`, for the view's current place.
void UpdateChildViewTooltips(NSViewHandle view);

// The image file of an image resource id or name, found where the resource loader finds pictures
// (`LGuiImage::LoadFromResource`: the resources folder's "tiff", "icns" and "png" folders, in this
// order); empty when there is none. A picture for a backing scale of 2 ("<name>@2x.png") lies
// beside it and is taken by the controls that show the file.
std::string LImageResourcePath(int resourceId);
std::string LImageResourcePath(const char* name);
