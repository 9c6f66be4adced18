// The layout engine: a tree of cells that places a window's controls instead of fixed coordinates.
//
// Leaves move one control (by id) or one embedded window; inner nodes are tables of rows and columns,
// boxes, swap cells and master-detail cells (<llib/ui/layout/llayoutcells.h>). A measure pass takes a width
// scale that says how roomy the window is (0.3 very narrow .. 1.5 wide, 2.0 the widest form): tables
// may stack into one column, columns may hide and swap cells change form below given scales. After a
// measure every cell's attributes hold its content's minimum size, weights and maxima, and its
// breakpoint says the highest scale below the one measured at which its layout would change; a
// top-level cell steps down those breakpoints until its minimum width fits the width it is given.
//
// The cells reach their window only through LLayoutWindow, so the engine runs without a display;
// LLayoutWindowOf (<llib/ui/layout/llayoutwindow.h>) puts a real window behind it. All sizes are integer
// pixels; everything here runs on the main thread.
#pragma once

#include <llib/core/larray.h>

#include <cstdint>
#include <limits>

// What the layout needs of a window: its character metrics and moving, showing and asking about its
// controls by id. An id the window does not have is ignored.
class LLayoutWindow {
public:
    virtual ~LLayoutWindow() = default;
    // Character width W and line height H in pixels.
    virtual float LayoutCharWidthPixels() const = 0;
    virtual float LayoutCharHeightPixels() const = 0;
    virtual void LayoutMoveControl(int id, int x, int y, int w, int h) = 0;
    virtual void LayoutShowControl(int id, bool show) = 0;
    virtual bool LayoutIsControlVisible(int id) const = 0;
};

inline constexpr int kLayoutUnbounded = std::numeric_limits<std::int32_t>::max();

// px(x): the integer part of x + 0.5, x in single precision, the addition in double.
inline int LLayoutPx(float x) { return static_cast<int>(static_cast<double>(x) + 0.5); }

enum { kLayoutAlignStart = 0, kLayoutAlignCentre = 1, kLayoutAlignEnd = 2 };

// The ten sizing attributes of a cell.
struct LGUILayoutAttributes {
    std::int32_t minWidth = 0, minHeight = 0;
    std::int32_t weightX = 0, weightY = 0;  // share of extra space; 0 = not elastic
    std::int32_t alignX = kLayoutAlignStart, alignY = kLayoutAlignStart;
    std::int32_t spanX = 1, spanY = 1;
    std::int32_t maxWidth = kLayoutUnbounded, maxHeight = kLayoutUnbounded;

    // A cell that is not elastic in a direction never gets more than its minimum there.
    int EffectiveMaxWidth() const { return weightX != 0 ? maxWidth : minWidth; }
    int EffectiveMaxHeight() const { return weightY != 0 ? maxHeight : minHeight; }
};

// {minimum width, minimum height, weights, alignments}; spans 1, maxima unbounded.
LGUILayoutAttributes LLayoutAttr(int minW, int minH, int weightX, int weightY, int alignX = kLayoutAlignStart,
                                 int alignY = kLayoutAlignStart);

class LGUILayoutCell;
template <class T>
class LGUILayoutEmbeddedWindow;
class LGUILayoutHBox;
class LGUILayoutVBox;
class LGUILayoutAutoHVBox;
class LGUILayoutResponsiveSwapCell;
class LEditSlider;

using LGUILayoutCellList = LVector<LGUILayoutCell*>;

// The base of every cell.
class LGUILayoutCell {
public:
    LGUILayoutCell() = default;
    explicit LGUILayoutCell(const LGUILayoutAttributes& a) : attr(a) {}
    LGUILayoutCell(const LGUILayoutCell&) = delete;
    LGUILayoutCell& operator=(const LGUILayoutCell&) = delete;
    virtual ~LGUILayoutCell() = default;

    virtual void Measure() {}
    virtual void MeasureMinWidthResponsive(double scale) { Measure(); }
    virtual void MeasureMinHeightForWidth(int width) {}
    virtual void Layout(LLayoutWindow& window, int x, int y, int w, int h) = 0;
    virtual void SetVisible(LLayoutWindow& window, bool show) {}
    virtual bool IsVisible(LLayoutWindow& window) const { return false; }
    virtual int GetCurrentWidthPixels() const { return 0; }
    virtual int GetCurrentHeightPixels() const { return 0; }
    virtual LGUILayoutCell* ChildCellGetById(int id) { return nullptr; }
    virtual int IdGet() const { return -1; }
    virtual void ChildCellsGetById(int id, LGUILayoutCellList& cells) {}
    virtual void GetAllControlIDs(LVector<int>& ids) {}
    // A deep copy, children included, of the same kind.
    virtual LGUILayoutCell* Duplicate() const = 0;
    // The width scale a window of `widthPixels` starts measuring at.
    virtual double GetDefaultResponsiveWidthScale(LLayoutWindow& window, int widthPixels);

    // Shows or hides every cell of the subtree with this id together with its space: the next
    // layout closes or opens the gap.
    void SetControlDisplay(LLayoutWindow& window, int id, bool display);

    LGUILayoutAttributes attr;
    LGUILayoutCell* next = nullptr;  // the following cell of the same row
    double breakpoint = 2.0;
    bool topLevel = true;   // measures itself at the start of its own Layout
    bool displayed = true;  // false: takes no space, skipped by measuring and layout

protected:
    // Copies what every kind's Duplicate keeps: attributes, breakpoint and both flags.
    void CopyCellState(const LGUILayoutCell& from);
    // Measures for width w the way a cell laid out on its own does: from the scale that width
    // suggests down the breakpoints until the minimum width fits or nothing changes below; then the
    // minimum height for w. `baseWidthTable` takes the base class's width table over any override.
    void FitToWidth(LLayoutWindow& window, int w, bool baseWidthTable);
};

// One row of a table; owns its cells (a singly linked list through LGUILayoutCell::next).
class LGUILayoutHorizontal {
public:
    explicit LGUILayoutHorizontal(LLayoutWindow* w) : window(w) {}
    LGUILayoutHorizontal(const LGUILayoutHorizontal&) = delete;
    LGUILayoutHorizontal& operator=(const LGUILayoutHorizontal&) = delete;
    virtual ~LGUILayoutHorizontal();

    virtual void SetVisible(LLayoutWindow& window, bool show);
    virtual bool IsVisible(LLayoutWindow& window) const;
    virtual void Measure();
    virtual void MeasureMinWidthResponsive(double scale);
    virtual LGUILayoutHorizontal* Duplicate() const;

    void Append(LGUILayoutCell* cell);
    // Forgets the cells without destroying them (their owner has taken them over).
    void ReleaseCells() { first = nullptr; }

    LGUILayoutHorizontal* next = nullptr;
    LGUILayoutCell* first = nullptr;
    LLayoutWindow* window = nullptr;
};

struct LGUILayoutTableColumnAttributes {
    bool visible = true;
    bool responsive = false;   // visibility follows the width scale
    double minScale = 2.0;     // a responsive column shows at this scale and above
    bool visibilityChanged = false;  // push the cells' visibility at the next layout
};

// A table of rows and columns, the heart of the engine.
class LGUILayoutTable : public LGUILayoutCell {
public:
    explicit LGUILayoutTable(LLayoutWindow* w = nullptr);
    ~LGUILayoutTable() override;

    // ---- Cell operations
    void Measure() override { MeasureMinWidthResponsive(2.0); }
    void MeasureMinWidthResponsive(double scale) override;
    void MeasureMinHeightForWidth(int width) override;
    void Layout(LLayoutWindow& window, int x, int y, int w, int h) override;
    void SetVisible(LLayoutWindow& window, bool show) override;
    bool IsVisible(LLayoutWindow& window) const override;
    // The size of the cell placed last.
    int GetCurrentWidthPixels() const override { return lastWidth; }
    int GetCurrentHeightPixels() const override { return lastHeight; }
    LGUILayoutCell* ChildCellGetById(int id) override;
    void ChildCellsGetById(int id, LGUILayoutCellList& cells) override;
    void GetAllControlIDs(LVector<int>& ids) override;
    LGUILayoutCell* Duplicate() const override;

    // ---- Building
    virtual void StartTable(LLayoutWindow& window);
    virtual void EndTable(LLayoutWindow& window);
    virtual void Clear();
    virtual void StartRow();
    virtual LGUILayoutHorizontal* EndRow();
    // Appends to the current row (starting one when none); null becomes an empty spacer.
    virtual LGUILayoutCell* AddCell(LGUILayoutCell* cell);

    // ---- Builders with the standard metrics (rows marked so start and end their own row)
    LGUILayoutCell* AddRowControl(int id, const LGUILayoutAttributes& attr);  // row
    LGUILayoutCell* AddRowControlElastic(int id, int minW, int minH, int weightX, int weightY);  // row
    LGUILayoutCell* AddVSpaceRowStandard();  // row
    LGUILayoutTable* AddRowSubTable();       // row
    LGUILayoutCell* AddHVSpace(int w, int h);
    LGUILayoutCell* AddHVSpaceStandard();
    LGUILayoutCell* AddHSpaceVElastic(int w, int weightY);
    LGUILayoutHBox* AddHBox(LLayoutWindow& window);
    LGUILayoutVBox* AddVBox(LLayoutWindow& window);
    LGUILayoutAutoHVBox* AddAutoHVBox(LLayoutWindow& window, double threshold);
    LGUILayoutAutoHVBox* AddRowAutoHVBoxPDL(LLayoutWindow& window, double threshold, int labelId,
                                            const LGUILayoutAttributes& labelAttr, int listId,
                                            const LGUILayoutAttributes& listAttr, bool hGap, bool vGap);  // row
    LGUILayoutAutoHVBox* AddRowAutoHVBoxDBEdit(LLayoutWindow& window, double threshold, int labelId,
                                               const LGUILayoutAttributes& labelAttr, int editId,
                                               const LGUILayoutAttributes& editAttr, bool hGap, bool vGap);  // row
    template <class T = LEditSlider>
    LGUILayoutAutoHVBox* AddRowAutoHVBoxEmbeddedWindow(LLayoutWindow& window, double threshold, int labelId,
                                                       const LGUILayoutAttributes& labelAttr, T& embedded,
                                                       const LGUILayoutAttributes& embeddedAttr, bool hGap,
                                                       bool vGap);  // row; in llayoutcells.h
    LGUILayoutAutoHVBox* AddAutoHVBoxPDLElastic(LLayoutWindow& window, double threshold, int labelId,
                                                const LGUILayoutAttributes& labelAttr, int listId,
                                                const LGUILayoutAttributes& listAttr, int weight, bool hGap,
                                                bool vGap);
    // A label that keeps its width beside a control that takes the rest; stacked below `threshold`.
    LGUILayoutAutoHVBox* AddControlElasticWithLabel(LLayoutWindow& window, int labelId, int labelMinW,
                                                    int controlId, int controlMinH, double threshold);
    LGUILayoutResponsiveSwapCell* AddSwapCell(double threshold);
    LGUILayoutResponsiveSwapCell* AddSwappedControl(int id, double threshold, const LGUILayoutAttributes& wideAttr,
                                                    const LGUILayoutAttributes& narrowAttr);
    // Makes this table a frame of elastic margins around a new inner table, which it returns (the
    // old rows are deleted).
    LGUILayoutTable* ApplyMargins(LLayoutWindow& window, int left, int top, int right, int bottom);
    LGUILayoutTable* AddSubTableWithMargin(int left, int top, int right, int bottom);
    // The standard row: Help, flexible space, special button, Cancel, OK. A width below 0 means the
    // default button width. Adds nothing without a window.
    void AddOkCancelHelpSpecial(bool ok, bool cancel, bool help, int specialId, int okWidth, int cancelWidth,
                                int specialWidth);

    // ---- State
    LGUILayoutHorizontal* currentRow = nullptr;
    bool measured = false;
    LLayoutWindow* window = nullptr;
    int rowCount = 0, columnCount = 0;
    // Rebuilt by each measure: boundaries at minimum size, cumulative weights, boundaries for the
    // size being laid out (columns + 1 and rows + 1 entries).
    LVector<int> colMin, colWeightSum, colLayout, rowMin, rowWeightSum, rowLayout;
    LGUILayoutHorizontal* rows = nullptr;
    int lastWidth = 0, lastHeight = 0;
    LVector<LGUILayoutTableColumnAttributes> columns;
    bool stackingEnabled = false;
    double stackingThreshold = 2.0;
    bool stacked = false;

protected:
    // Copies the table's own state and rows into `copy` (a new table of the caller's kind).
    void CopyTableInto(LGUILayoutTable& copy) const;
    // Deletes the rows and their cells, the current row included.
    void DeleteRows();
    void AppendRow(LGUILayoutHorizontal* row);
    // Empties the rows without destroying their cells.
    void ReleaseCells();
    // A new empty row bound to the table's window.
    LGUILayoutHorizontal* NewRow() const { return new LGUILayoutHorizontal(window); }
    float CharWidth() const;
    float CharHeight() const;

    friend class LGUILayoutMasterDetailCell;

private:
    bool ColumnShown(int k) const { return k >= static_cast<int>(columns.count) || columns.data[k].visible; }
    void GrowColumns(int n);
    void MeasureStacked();
    void MeasureGrid();
    // Column boundaries for width `w` (rows likewise), from the minimum boundaries and weights.
    void Distribute(const LVector<int>& minB, const LVector<int>& weightSum, int weight, int minSize, int size,
                    LVector<int>& out) const;
    void ApplyRowMinimum(int r, int span, int minHeight);
};

// The table a dialog owns. Responsive mode 1 picks the width scale from the width; any other mode
// always measures the widest form.
class LGUILayoutRootTable : public LGUILayoutTable {
public:
    explicit LGUILayoutRootTable(LLayoutWindow* w = nullptr) : LGUILayoutTable(w) {}
    double GetDefaultResponsiveWidthScale(LLayoutWindow& window, int widthPixels) override;
    LGUILayoutCell* Duplicate() const override;

    std::int32_t responsiveMode = 0;
};
