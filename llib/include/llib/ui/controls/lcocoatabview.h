// The tab control: a row of labelled tabs that tells its window of a change before and after it.
#pragma once

#include <llib/ui/window/lmacwindow.h>

#include <string>

class LCocoaTabViewImpl {
public:
    // A new tab control view (one reference for the caller).
    static NSViewHandle Create(const platform::ui::Rect& frame, int id, LWindow* window);
    static LCocoaTabViewImpl* Of(NSViewHandle view);

    void addTab(const char* label) { insertTab(label, count()); }
    void insertTab(const char* label, int index);
    // A tab with its own page view: the page leaves its superview, becomes the tab's view (shown
    // while the tab is selected, hidden otherwise) and is linked to its tab under
    // `kTabViewItemKey`, whose value says whether that tab is the selected one.
    void addTab(const char* label, NSViewHandle page) { insertTab(label, page, count()); }
    void insertTab(const char* label, NSViewHandle page, int index);
    // The page view of a tab; null for a tab without one.
    NSViewHandle getTabPage(int index) const;
    void removeTab(int index);
    int count() const;
    int getCurrentTab() const;  // -1 without tabs
    std::string getTabLabel(int index) const;
    void setTabLabel(int index, const char* label);
    // Nothing without tabs; an index at or past the count selects the last tab.
    void selectTab(int index);
    // The strip's height in points.
    int getTabHeight() const;

    LWindow* pWindow = nullptr;
    int iSelectingCmd = -1;
    int iSelectedCmd = -1;
    NSViewHandle view = nullptr;

private:
    void willSelect();
    void didSelect();
    void markSelectedPage();
};
