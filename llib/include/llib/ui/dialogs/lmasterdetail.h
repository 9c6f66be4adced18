// The master-detail window: an embedded window with a master pane (a list to choose from) and a
// detail pane (what was chosen), side by side when the window is wide enough and one at a time when
// it is narrow, where the detail has a Back button. The layout engine's master-detail cell makes the
// decision; this window builds the panes' tables around the owner's content cells, keeps the
// navigation rows right and reports when the detail shows or hides. Main thread only.
#pragma once

#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/layout/llayoutcells.h>

class LMasterDetailWindow : public LEmbeddedWindow {
public:
    LMasterDetailWindow(bool hScroll = false, bool vScroll = false, bool unused = false);
    ~LMasterDetailWindow();

    void InitDialog() override;
    // Rebuilds the whole root table.
    void Generate();
    // The pane's content (owned from now on, may be null); the previous one is hidden and deleted.
    void SetMasterCell(LGUILayoutCell* cell);
    void SetDetailCell(LGUILayoutCell* cell);
    void RegenerateMasterLayout();
    void RegenerateDetailLayout();
    // Shows the detail (in a narrow window instead of the master).
    void ShowDetail();
    // Back to the master; with reset the detail caption and content go too.
    void ShowMaster(bool reset);
    void SetDetailCaption(const char* caption);
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    // Shows or collapses the Back button's column of the navigation row; true when it changed.
    bool SetBackColumnShown(bool shown);

    virtual void EvMasterDetailWindowDetailShowing() {}
    virtual void EvMasterDetailWindowDetailHiding() {}

    // Whether one pane shows at a time now, and whether that is the detail.
    bool IsNarrow() const { return masterDetailCell && masterDetailCell->narrow; }
    bool IsDetailShown() const { return masterDetailCell && masterDetailCell->detailVisible; }

    int masterWeight = 50, detailWeight = 100;
    bool masterSizedByContent = false, detailSizedByContent = false;
    double threshold = 0.6;
    bool resetOnBack = true;
    bool masterCaptionRow = false;
    char detailCaption[260] = {};
    char backText[260] = "\xE1\x90\xB8 Back";

    LGUILayoutMasterDetailCell* masterDetailCell = nullptr;
    LGUILayoutTable* masterNavTable = nullptr;
    LGUILayoutTable* masterContentTable = nullptr;
    LGUILayoutTable* detailNavTable = nullptr;
    LGUILayoutTable* detailContentTable = nullptr;
    LGUILayoutCell* backButtonCell = nullptr;
    LGUILayoutCell* masterCell = nullptr;
    LGUILayoutCell* detailCell = nullptr;

    static constexpr int kIdMasterCaption = 1500, kIdDetailCaption = 1501, kIdBack = 1502;

private:
    LGUILayoutCell* MakePane(int weight, bool sizedByContent, LGUILayoutTable*& nav, LGUILayoutTable*& content,
                             void (LMasterDetailWindow::*navLayout)());
    void GenerateMasterNavLayout();
    void GenerateDetailNavLayout();
    static void FillContent(LGUILayoutTable* table, const LGUILayoutCell* content);
    void ReplaceCell(LGUILayoutCell*& held, LGUILayoutCell* cell);
};
