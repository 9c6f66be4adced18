// The cell kinds of the layout engine besides the plain table (<llib/ui/layout/llayout.h>): spacers, boxes
// that line cells up in one direction, the automatic box that puts a label beside its control or
// under it, group boxes, swap cells with a wide and a narrow form, the cells that move a control or
// an embedded window, and the master-detail and wrapper cells.
#pragma once

#include <llib/ui/layout/llayout.h>

// Empty space: its attributes are its whole meaning.
class LGUILayoutSpacer : public LGUILayoutCell {
public:
    LGUILayoutSpacer() = default;
    explicit LGUILayoutSpacer(const LGUILayoutAttributes& a) : LGUILayoutCell(a) {}
    void Layout(LLayoutWindow&, int, int, int, int) override {}
    LGUILayoutCell* Duplicate() const override;
};

// A table that puts every cell on a row of its own.
class LGUILayoutVertical : public LGUILayoutTable {
public:
    explicit LGUILayoutVertical(LLayoutWindow* w = nullptr) : LGUILayoutTable(w) {}
    LGUILayoutCell* AddCell(LGUILayoutCell* cell) override;
    LGUILayoutCell* Duplicate() const override;
    // A spacer {0, h, 100, weightY} on a row of its own.
    LGUILayoutCell* AddVSpaceRowElastic(int h, int weightY);
};

class LGUILayoutVBox : public LGUILayoutVertical {
public:
    explicit LGUILayoutVBox(LLayoutWindow* w = nullptr) : LGUILayoutVertical(w) {}
    LGUILayoutCell* Duplicate() const override;
};

// A table of one row: every cell added goes into it, whatever the caller does with rows.
class LGUILayoutHBox : public LGUILayoutTable {
public:
    explicit LGUILayoutHBox(LLayoutWindow* w = nullptr) : LGUILayoutTable(w) {}
    void StartRow() override;
    LGUILayoutHorizontal* EndRow() override { return currentRow; }
    LGUILayoutCell* Duplicate() const override;

protected:
    void KeepLastRowCurrent();
};

// A one-row box that stacks its cells into one column at or below its threshold.
class LGUILayoutAutoHVBox : public LGUILayoutHBox {
public:
    LGUILayoutAutoHVBox(LLayoutWindow* w, double threshold);
    LGUILayoutCell* Duplicate() const override;

    // A label cell and one content cell, a gap between them when hGap or vGap asks for one.
    void Fill(int labelId, const LGUILayoutAttributes& labelAttr, int controlId, const LGUILayoutAttributes& controlAttr,
              bool hGap, bool vGap);
    void FillPDL(int labelId, const LGUILayoutAttributes& labelAttr, int listId, const LGUILayoutAttributes& listAttr,
                 bool hGap, bool vGap);
    void FillDBEdit(int labelId, const LGUILayoutAttributes& labelAttr, int editId,
                    const LGUILayoutAttributes& editAttr, bool hGap, bool vGap);
    void FillUpDown(int labelId, const LGUILayoutAttributes& labelAttr, int inputId,
                    const LGUILayoutAttributes& inputAttr, bool hGap, bool vGap);
    template <class T = LEditSlider>
    void FillEmbeddedWindow(int labelId, const LGUILayoutAttributes& labelAttr, T& embedded,
                            const LGUILayoutAttributes& embeddedAttr, bool hGap, bool vGap);
    // Appends cells[0..count) up to the first null, with gap spacers between them {hGap ? px(1.25 W)
    // : 0, vGap ? px(0.59 H) : 0}. Without a window nothing is added and the cells are destroyed.
    void Fill(LGUILayoutCell** cells, int count, bool hGap, bool vGap);
};

// A table inside a group-box control, with margins that leave room for the frame and its title.
class LGUILayoutGroup : public LGUILayoutTable {
public:
    explicit LGUILayoutGroup(int groupControlId) : groupId(groupControlId) {}

    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    void GetAllControlIDs(LVector<int>& ids) override;
    LGUILayoutCell* Duplicate() const override;
    void StartTable(LLayoutWindow& window) override;
    void EndTable(LLayoutWindow& window) override;
    void StartRow() override;
    LGUILayoutHorizontal* EndRow() override;

    // A new group as a row of its own in `table`; fill it between StartTable and EndTable.
    static LGUILayoutGroup* AddRowGroupToTable(LGUILayoutTable& table, int groupControlId);

    int sideMargin = 0, topMargin = 0, bottomMargin = 0;  // set by the first StartTable
    int groupId;
};

// Two alternative layouts: the narrow form at or below the threshold, else the wide one. The same
// controls usually sit in both, so a change of form only moves them.
class LGUILayoutResponsiveSwapCell : public LGUILayoutCell {
public:
    explicit LGUILayoutResponsiveSwapCell(double threshold);
    ~LGUILayoutResponsiveSwapCell() override;

    void MeasureMinWidthResponsive(double scale) override;
    void MeasureMinHeightForWidth(int width) override;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    LGUILayoutCell* ChildCellGetById(int id) override;
    void ChildCellsGetById(int id, LGUILayoutCellList& cells) override;
    void GetAllControlIDs(LVector<int>& ids) override;
    LGUILayoutCell* Duplicate() const override;

    // Each form is set once; a second cell offered for it is destroyed. Both return the form.
    virtual LGUILayoutCell* SetWideCell(LGUILayoutCell* cell);
    virtual LGUILayoutCell* SetNarrowCell(LGUILayoutCell* cell);
    LGUILayoutHBox* AddWideHBox(LLayoutWindow& window);
    LGUILayoutHBox* AddNarrowHBox(LLayoutWindow& window);

    LGUILayoutCell* Active() const { return narrowActive ? narrowCell : wideCell; }

    LGUILayoutCell* wideCell = nullptr;
    LGUILayoutCell* narrowCell = nullptr;
    double threshold;
    bool narrowActive = false;
    bool measured = false;
};

// Moves one control of the window, by id, to the rectangle it is given.
class LGUILayoutControl : public LGUILayoutCell {
public:
    LGUILayoutControl(int controlId, const LGUILayoutAttributes& a) : LGUILayoutCell(a), id(controlId) {}

    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    int IdGet() const override { return id; }
    LGUILayoutCell* ChildCellGetById(int wanted) override { return wanted == id ? this : nullptr; }
    void ChildCellsGetById(int wanted, LGUILayoutCellList& cells) override;
    void GetAllControlIDs(LVector<int>& ids) override { ids.Add(id); }
    LGUILayoutCell* Duplicate() const override;

    int id;

protected:
    template <class Cell>
    LGUILayoutCell* DuplicateAs() const;
};

// A text input with its stepper (ids id and id + 1), always px(1.29 H) high at the top of its slot.
class LGUILayoutControlInputUpDown : public LGUILayoutControl {
public:
    using LGUILayoutControl::LGUILayoutControl;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    LGUILayoutCell* Duplicate() const override;
};

// A pull-down list: px(1.23 H) high, one pixel below the slot's top.
class LGUILayoutControlPDL : public LGUILayoutControl {
public:
    using LGUILayoutControl::LGUILayoutControl;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    LGUILayoutCell* Duplicate() const override;
};

// A dB edit (a painted control addressed by its id).
class LGUILayoutControlDBEdit : public LGUILayoutControl {
public:
    using LGUILayoutControl::LGUILayoutControl;
    LGUILayoutCell* Duplicate() const override;
};

// Places an embedded child window, which the dialog owns (the cell must not outlive it). T offers
// MovePixels(x, y, w, h), IsWindowValid(), ShowWindow(bool) and IsWindowVisible(); a window whose
// platform window is gone is neither shown nor hidden and reports not visible.
template <class T>
class LGUILayoutEmbeddedWindow : public LGUILayoutCell {
public:
    LGUILayoutEmbeddedWindow(T& w, const LGUILayoutAttributes& a) : LGUILayoutCell(a), embedded(&w) {}

    void Layout(LLayoutWindow&, int x, int y, int w, int h) override { embedded->MovePixels(x, y, w, h); }
    void SetVisible(LLayoutWindow&, bool show) override
    {
        if (embedded->IsWindowValid())
            embedded->ShowWindow(show);
    }
    bool IsVisible(LLayoutWindow&) const override { return embedded->IsWindowValid() && embedded->IsWindowVisible(); }
    LGUILayoutCell* Duplicate() const override
    {
        auto* copy = new LGUILayoutEmbeddedWindow(*embedded, attr);
        copy->CopyCellState(*this);
        return copy;
    }

    T* embedded;
};

// Master and detail side by side when wide; when narrow only one of them, with an optional back
// cell above the detail.
class LGUILayoutMasterDetailCell : public LGUILayoutCell {
public:
    explicit LGUILayoutMasterDetailCell(double threshold);
    ~LGUILayoutMasterDetailCell() override;

    void MeasureMinWidthResponsive(double scale) override;
    void MeasureMinHeightForWidth(int width) override;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    LGUILayoutCell* ChildCellGetById(int id) override;
    void ChildCellsGetById(int id, LGUILayoutCellList& cells) override;
    void GetAllControlIDs(LVector<int>& ids) override;
    LGUILayoutCell* Duplicate() const override;

    // Each place is set once (a second cell offered is destroyed); any order. Each returns the
    // cell now held in that place.
    virtual LGUILayoutCell* SetMasterCell(LGUILayoutCell* cell);
    virtual LGUILayoutCell* SetDetailCell(LGUILayoutCell* cell);
    virtual LGUILayoutCell* SetBackCell(LGUILayoutCell* cell);
    // While narrow: the detail (and back cell) instead of the master.
    void SetDetailVisible(bool visible);

    LGUILayoutCell* masterCell = nullptr;
    LGUILayoutCell* detailCell = nullptr;
    LGUILayoutCell* backCell = nullptr;
    LGUILayoutTable inner;
    double threshold;
    bool narrow = false;
    bool detailVisible = false;
    bool measured = false;

private:
    bool Complete() const { return masterCell && detailCell; }
    void SetColumns();
    // Refills the inner table: master in column 0, the detail (under the back cell) in column 1.
    void Arrange();
    LGUILayoutVertical* backAndDetail = nullptr;  // in the inner table while a back cell is set
};

// Holds one child and passes the layout on, optionally keeping its own minimum width or height.
class LGUILayoutWrapperCell : public LGUILayoutCell {
public:
    LGUILayoutWrapperCell() = default;
    explicit LGUILayoutWrapperCell(const LGUILayoutAttributes& a) : LGUILayoutCell(a) {}
    ~LGUILayoutWrapperCell() override { delete child; }

    void Measure() override;
    void MeasureMinWidthResponsive(double scale) override;
    void MeasureMinHeightForWidth(int width) override;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    LGUILayoutCell* ChildCellGetById(int id) override;
    void ChildCellsGetById(int id, LGUILayoutCellList& cells) override;
    void GetAllControlIDs(LVector<int>& ids) override;
    LGUILayoutCell* Duplicate() const override;

    virtual LGUILayoutCell* SetChild(LGUILayoutCell* cell);
    // A new table bound to `window` (which may be null) as the child.
    LGUILayoutTable* AddTable(LLayoutWindow* window);

    LGUILayoutCell* child = nullptr;
    bool keepOwnWidth = false;
    bool keepOwnHeight = false;

private:
    void TakeChildSize();
};

template <class T>
void LGUILayoutAutoHVBox::FillEmbeddedWindow(int labelId, const LGUILayoutAttributes& labelAttr, T& embedded,
                                             const LGUILayoutAttributes& embeddedAttr, bool hGap, bool vGap)
{
    LGUILayoutCell* cells[2] = {new LGUILayoutControl(labelId, labelAttr),
                                new LGUILayoutEmbeddedWindow<T>(embedded, embeddedAttr)};
    Fill(cells, 2, hGap, vGap);
}

template <class T>
LGUILayoutAutoHVBox* LGUILayoutTable::AddRowAutoHVBoxEmbeddedWindow(LLayoutWindow& w, double threshold, int labelId,
                                                                    const LGUILayoutAttributes& labelAttr,
                                                                    T& embedded,
                                                                    const LGUILayoutAttributes& embeddedAttr,
                                                                    bool hGap, bool vGap)
{
    StartRow();
    LGUILayoutAutoHVBox* box = AddAutoHVBox(w, threshold);
    box->FillEmbeddedWindow(labelId, labelAttr, embedded, embeddedAttr, hGap, vGap);
    EndRow();
    return box;
}
