// The list views and combo boxes of a window, created and driven by control id.
//
// LMacWindow takes these from LMacWindowList and LMacWindowCombo. A list is made with AddList,
// then LVInit gives it its columns and manager; its handlers (<llib/ui/controls/llistview.h>) bind after
// that. A combo box is made whole by AddComboBox. Ids that name no such control, or a list without
// a manager, make every operation a no-op that answers -1, 0, false, null or the empty text as
// each says. Texts are UTF-8; filled buffers hold 260 bytes. Main thread only.
#pragma once

#include <cstdint>

namespace platform::ui {
class View;
}
class LMacWindow;
class LWindow;
using NSViewHandle = platform::ui::View*;

// One column of a list: a table of these ends at an entry whose name is null.
struct LVColDynamicGlobal {
    const char* name;
    std::int32_t widthChars;  // width in average characters
    std::int64_t alignment;   // 0 left, 1 right, 2 centred
    bool stretch;             // takes a share of the spare width
};

// Creation flags of a list, in this order.
struct LListFlags {
    bool sortable = false;  // a header click sorts
    bool unused1 = false, unused2 = false;
    bool editableLabels = false;
    bool singleSelection = false;
    bool selectionRequired = false;
    bool noHorizontalScroller = false;
    // The flags as one word, the first flag in the lowest byte.
    std::uint64_t Word() const;
};

class LMacWindowList {
public:
    NSViewHandle AddList(int id, const LListFlags& flags);
    void LVInit(int id, const LVColDynamicGlobal* columns, const char* section);
    void LVInit(int id, const LVColDynamicGlobal* columns) { LVInit(id, columns, nullptr); }
    void LVDestroy(int id);
    void LVDestroy(int id, const char* section);
    void LVMovePixels(int id, const LVColDynamicGlobal* columns, int x, int y, int width, int height);
    void LVSetStyleCheck(int id);
    void LVSetImages(int id, const unsigned int* imageIds);
    void LVClear(int id);
    int LVAddString(int id, const char* text, int image, unsigned long data, int unused);
    void LVSetColumnString(int id, int row, int column, const char* text);
    char* LVGetString(int id, int row, char* out) const;
    // Null (with `out` emptied) when there is no list.
    char* LVGetColumnString(int id, int row, int column, char* out) const;
    void LVSetItemData(int id, int row, unsigned long data);
    unsigned long LVGetItemData(int id, int row) const;
    unsigned long LVGetCount(int id) const;
    void LVSetColumnName(int id, unsigned long column, const char* text);
    void LVSelectAll(int id);
    void LVSelectNone(int id);
    void LVSetCurSel(int id, int row);
    int LVGetFirstSel(int id) const;
    int LVGetCurSel(int id) const { return LVGetFirstSel(id); }
    void LVGetCurSel(int id, char* out) const;
    bool LVGetSel(int id, int row) const;
    int LVGetSelCount(int id) const;
    void LVEnsureVisible(int id, int row);
    void LVEditCurLabel(int id, int column);
    void LVSetCheck(int id, int row, bool check);
    bool LVGetCheck(int id, int row) const;
    void LVSuspendRedraw(int id);
    void LVResumeRedraw(int id);
    void HandleLVSelChange(int id, int command);
    void HandleLVDoubleClick(int id, int command);
    void HandleLVRightClick(int id, int command);
    void HandleLVCheckChange(int id, int command);
    // Acts on `window` (not on this object): the column at a view position may be edited in place.
    static void LVSetColumnEditable(LWindow& window, int listId, int position, bool editable);

protected:
    ~LMacWindowList() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
};

class LMacWindowCombo {
public:
    // At (x, y) in points with this width; 24 points high (21 in the dark theme).
    NSViewHandle AddComboBox(int id, int x, int y, int width);
    // The new entry's number, or the number of the entry with this text already; -1 without a combo.
    int CBAddString(int id, const char* text);
    void CBAddSeparator(int id);
    void CBPromptSet(int id, const char* text);
    // Entries that are not separators.
    int CBGetCount(int id) const;
    // Entry numbers count only entries that are not separators.
    char* CBGetItemText(int id, int n, char* out) const;
    char* CBGetText(int id, char* out) const;
    char* CBGetTextAndTrim(int id, char* out) const;
    void CBSetText(int id, const char* text);
    int CBFindString(int id, const char* text) const;
    void CBSetCurSel(int id, int n);
    int CBGetCurSel(int id) const;
    void CBFill(int id, const char* const* texts);
    void CBSetItemData(int id, int n, std::uint64_t data);
    std::uint64_t CBGetItemData(int id, int n) const;
    // The first entry (not a separator) whose data is `data`, -1 included; -1 when none.
    int CBFindItemData(int id, std::uint64_t data) const;
    // Only whole numbers may be typed.
    void CBSetNumeric(int id, bool numeric);
    void HandleCBSelChange(int id, int command);
    void HandleCBSelOK(int id, int command) { HandleCBSelChange(id, command); }

protected:
    ~LMacWindowCombo() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
};
