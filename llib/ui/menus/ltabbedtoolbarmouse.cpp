// The tabbed toolbar and the mouse: tabs selected on release, buttons pressed, toggled and posted
// on release, drop-downs posted at once on press (their look held for 0.3 seconds), the chevron
// menu, the help button, share buttons and the control's one tooltip.
#include <llib/ui/menus/ltabbedtoolbar.h>

#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/menus/lmenu.h>

#include <chrono>
#include <cmath>

namespace {

// Seconds on the steady clock, which doesn't jump when the system time is changed, so the
// difference of two readings is real elapsed time. A single reading means nothing alone.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A button of the row that reacts to the pointer: shown, not hidden, not a separator or space.
bool Live(const LToolBarItemInternal& item) { return item.shown && !item.hidden && !item.IsSeparatorOrSpace(); }

// Horizontal test only: callers check the row or the item's height themselves. The right edge is
// excluded, so an item at x = 100 with width 40 takes 100 to 139 and a neighbour starting at 140
// doesn't share a pixel with it.
bool Inside(const LToolBarItemInternal& item, int x) { return x >= item.x && x < item.x + item.width; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hit tests

int LTabbedToolBarPrivate::WhichButtonHit(int x, int y) const {
    if (!showTabs) return 0;
    const int I = IconSize();
    // helpX and helpY are set by PaintInto, so the answer follows the last paint. Both edges
    // count, which makes the square one pixel larger than the icon each way.
    return x >= helpX && x <= helpX + I && y >= helpY && y <= helpY + I ? 1 : 0;
}

// Grows the tab's box by d pixels on all four sides. A press asks with d = 0, a release with some
// slack: a tab at x = 10, 50 wide, takes 10 to 59 with d = 0 and 2 to 67 with d = 8.
bool LTabbedToolBarPrivate::IsTabUnderPoint(int t, int x, int y, int d) const {
    if (!showTabs || t < 0 || t >= TabCount()) return false;
    const LTabbedToolBarTabInternal& tab = tabs[static_cast<std::size_t>(t)];
    if (tab.hidden) return false;
    return tab.x - d <= x && x < tab.x + tab.width + d && tabTopInset - d <= y && y < tabRowHeight + d;
}

int LTabbedToolBarPrivate::GetTabUnderPoint(int x, int y) const {
    // From tabAreaEnd on, the row belongs to the help button, so a tab reaching that far can't
    // take its clicks.
    if (x >= tabAreaEnd) return -1;
    for (int t = 0; t < TabCount(); ++t)
        if (IsTabUnderPoint(t, x, y, 0)) return t;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Press

void LTabbedToolBarPrivate::EvLButtonDown(int x, int y) {
    PressAt(x, y);
}

// Offers the press to the parts of the control in turn. Whatever is recorded here (pressedTab,
// helpPressed, tracked) is what ReleaseAt later completes or cancels.
void LTabbedToolBarPrivate::PressAt(int x, int y) {
    if (!HasWindow()) return;
    // 1.
    if (hoveredTab >= 0) {
        hoveredTab = -1;
        Repaint();
    }
    helpHover = false;
    // 2.
    if (showTabs) {
        // Stored even when it is -1, which wipes a tab left over from an earlier press. A press on
        // a tab ends here; the selection waits for ReleaseAt.
        pressedTab = GetTabUnderPoint(x, y);
        if (pressedTab >= 0) return;
    }
    // 3.
    helpPressed = WhichButtonHit(x, y);
    // Two flags for one press: helpPressed lasts until the release, while helpDrawnPressed follows
    // the pointer on and off the button and only changes the look.
    helpDrawnPressed = helpPressed != 0;
    if (helpPressed) RepaintRect(helpX, helpY, IconSize(), IconSize());
    // 4-5.
    if (InButtonRow(y)) {
        // These two share the row without overlap. The first takes whole drop-downs, the chevron
        // and the arrow part of split buttons; the second takes plain buttons and the body of
        // split ones, by the opposite test.
        OpenPopupMenu(x, y);
        DepressToolbarButton(x, y);
    }
    // 6.
    if (showTabs && shareLinkBar.EvLButtonDown(x, y)) {
        // With the mouse captured, the release reaches this control even if the pointer has left
        // it; ReleaseAt gives the capture back.
        CaptureMouse();
        UpdateShareLinkBar();
    }
}

void LTabbedToolBarPrivate::OpenPopupMenu(int x, int) {
    LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab) return;
    for (LToolBarItemInternal& item : tab->items) {
        if (!Live(item)) continue;
        if (!Inside(item, x)) {
            if (item.hot) {
                item.hot = false;
                RepaintItem(item);
            }
            continue;
        }
        const bool whole = item.Is(LToolBar::kMaskWhole);
        const bool arrow = item.Is(LToolBar::kMaskSplit) && OnArrowPart(item, x);
        // Only a split button's arrow sets arrowPressed, so that just that part is drawn down. A
        // plain button or a split body falls through to continue and is left to
        // DepressToolbarButton.
        if (whole || item.chevron)
            item.pressed = true;
        else if (arrow)
            item.arrowPressed = true;
        else
            continue;
        // While activated is set, EvMouseOut and MoveAt leave the pressed look alone, so the
        // button stays down if the pointer leaves while its menu is being shown.
        item.activated = true;
        RepaintItem(item);
        if (item.chevron) {
            ShowChevronMenu();
        } else {
            PostToWindow(whole ? item.command : item.dropdownCommand);
            // The drop-down's look lasts 0.3 seconds past its command.
            std::lock_guard<std::recursive_mutex> lock(timerMutex);
            // The timer and its flag change together under the lock that EvTimer also takes, so
            // neither side sees one without the other.
            TimerSet(kTimerDropDown, 300);
            timerArmed = true;
        }
        // Cleared before the timer fires; otherwise the EvMouseOut it calls would skip this item
        // and the button would stay down.
        item.activated = false;
    }
}

void LTabbedToolBarPrivate::DepressToolbarButton(int x, int) {
    LTabbedToolBarTabInternal* tab = CurrentTab();
    if (!tab) return;
    for (LToolBarItemInternal& item : tab->items) {
        if (!Live(item)) continue;
        const bool under = Inside(item, x) && !item.Is(LToolBar::kMaskWhole) && !item.chevron &&
                           !(item.Is(LToolBar::kMaskSplit) && OnArrowPart(item, x));
        if (under) {
            CaptureMouse();
            // A pointer into the tab's own items: the item has to stay where it is until ReleaseAt
            // or MoveAt resets tracked. The capture taken just before lets a release outside the
            // control end the press.
            tracked = &item;
            item.hot = false;
            item.pressed = true;
            RepaintItem(item);
        } else if (!Inside(item, x) && item.hot) {
            item.hot = false;
            RepaintItem(item);
        }
    }
}

void LTabbedToolBarPrivate::EvTimer(int id) {
    if (id != kTimerDropDown) return;
    {
        std::lock_guard<std::recursive_mutex> lock(timerMutex);
        // The lock covers the flag alone and is dropped before EvMouseOut, which does the actual
        // work of ending the drop-down's look.
        timerArmed = false;
    }
    EvMouseOut();
    Repaint();
}

// ---------------------------------------------------------------------------------------------
// Release

void LTabbedToolBarPrivate::EvLButtonUp(int x, int y) {
    ReleaseAt(x, y);
}

void LTabbedToolBarPrivate::ReleaseAt(int x, int y) {
    // Comes before the window test, so the capture is given up on every path out of this method.
    ReleaseMouse();
    if (!HasWindow()) return;
    // 1. Tabs are selected on release, with a character's slack.
    if (showTabs && pressedTab >= 0) {
        // The index is copied and pressedTab reset first, so anything that runs inside
        // TabToolBarUpdate finds no press pending. A release too far from the tab selects nothing,
        // and neither case goes on to the buttons.
        const int t = pressedTab;
        pressedTab = -1;
        if (IsTabUnderPoint(t, x, y, MapX(1))) TabToolBarUpdate(t);
        return;
    }
    // 2.
    if (showTabs) {
        const int command = shareLinkBar.EvLButtonUp(x, y);
        if (command > 0) SendToWindow(command);
        UpdateShareLinkBar();
    }
    // 3.
    if (helpPressed) {
        // Help runs only if the pointer is still on the button; sliding off before release
        // cancels. The flags are cleared before RunHelp for the same reason as pressedTab above.
        const bool on = WhichButtonHit(x, y) != 0;
        helpPressed = 0;
        helpDrawnPressed = false;
        if (on) RunHelp();
        Repaint();
    }
    // 4.
    LTabbedToolBarTabInternal* tab = CurrentTab();
    if (tab && InButtonRow(y)) {
        for (LToolBarItemInternal& item : tab->items) {
            // Whole drop-downs posted their command on the press, so acting here would post it
            // twice; their look ends by the timer. An item the pointer was dragged off is skipped
            // too, as MoveAt has cleared its pressed flag.
            if (!item.shown || item.IsSeparatorOrSpace() || item.Is(LToolBar::kMaskWhole) || !item.pressed) continue;
            // A press on the body that is released on the arrow does nothing: the item is passed
            // over here and its look is dropped by the tracked step at the end.
            if (item.Is(LToolBar::kMaskSplit) && OnArrowPart(item, x) && x < item.x + item.width) continue;
            if (Inside(item, x) && y >= item.y && y < item.y + item.height) {
                if (item.Is(LToolBar::kMaskCheckable)) {
                    if (item.Is(LToolBar::kMaskExclusive)) {
                        // Exclusive checkable items of a tab form one group. With A checked and B
                        // released on, A is unchecked and B checked; releasing on B again leaves
                        // it checked, because this branch doesn't toggle.
                        for (LToolBarItemInternal& other : tab->items)
                            if (&other != &item && other.Is(LToolBar::kMaskExclusive) && other.checked) {
                                other.checked = false;
                                other.activated = false;
                                other.pressed = false;
                                RepaintItem(other);
                            }
                        item.checked = true;
                    } else {
                        item.checked = !item.checked;
                    }
                    item.pressed = false;
                }
                item.activated = true;
                if (item.command > 0) PostToWindow(item.command);
                // Checked items have already lost their pressed flag above; they stay down on
                // screen because DrawButton treats checked like pressed.
                if (!item.checked) {
                    item.pressed = false;
                    item.arrowPressed = false;
                }
                RepaintItem(item);
                // One release activates at most one button.
                break;
            }
            if (!item.checked) {
                item.pressed = false;
                item.arrowPressed = false;
                RepaintItem(item);
            }
        }
    }
    // 5.
    if (tracked) {
        // Catches the releases the loop doesn't settle, such as one below the row or on a split
        // button's arrow. Without it the button would stay down and tracked would outlive the
        // press.
        tracked->pressed = false;
        RepaintItem(*tracked);
        tracked = nullptr;
    }
    Repaint();
}

void LTabbedToolBarPrivate::EvRButtonDown(int x, int y) {
    RightPressAt(x, y);
}

void LTabbedToolBarPrivate::RightPressAt(int x, int y) {
    if (!HasWindow() || !showTabs) return;
    if (shareLinkBar.EvRButtonDown(x, y)) {
        // The tip is taken down first so that it doesn't stand over the menu.
        SetToolTip(std::string());
        ShowShareMenu();
    }
}

// ---------------------------------------------------------------------------------------------
// Pointer movement and tips

void LTabbedToolBarPrivate::EvMouseMove(int x, int y) {
    MoveAt(x, y);
}

// The steps run from the strongest claim on the pointer to the weakest, and most return once they
// have handled it. A later step can therefore assume that no press is being tracked and no other
// tab is under the pointer.
void LTabbedToolBarPrivate::MoveAt(int x, int y) {
    if (!HasWindow()) return;
    LTabbedToolBarTabInternal* tab = CurrentTab();
    // 1. A tracked press: its look follows the pointer.
    if (tracked) {
        // Dragging off the button lifts it and dragging back presses it again; ReleaseAt reads the
        // same flag, so the look tells whether the command will be posted. If the capture was
        // lost, the press is abandoned.
        if (HoldsCapture()) {
            const bool in = Inside(*tracked, x) && InButtonRow(y);
            if (tracked->pressed != in) {
                tracked->pressed = in;
                RepaintItem(*tracked);
            }
        } else {
            tracked->pressed = false;
            RepaintItem(*tracked);
            tracked = nullptr;
        }
        return;
    }
    // 2.
    if (tab)
        for (LToolBarItemInternal& item : tab->items) {
            if (!item.hot && !item.pressed && !item.arrowPressed) continue;
            // Still over the button that has the look: nothing changes, and its tip, set by the
            // move that made it hot, stays up.
            if (Inside(item, x) && InButtonRow(y)) return;
            item.hot = false;
            // arrowPressed is not cleared here; that is left to EvMouseOut, which the drop-down
            // timer also runs.
            if ((item.pressed || item.arrowPressed) && !item.activated) item.pressed = false;
            RepaintItem(item);
        }
    // 3. Tabs.
    if (showTabs && y >= tabRowHeight - tabBodyHeight && y < tabRowHeight) {
        if (tab)
            for (LToolBarItemInternal& item : tab->items)
                if (item.tipShown) {
                    // Forgetting the button's tip here lets it be set afresh when the pointer
                    // comes back from the tabs.
                    item.tipShown = false;
                    break;
                }
        for (int t = 0; t < TabCount(); ++t) {
            const LTabbedToolBarTabInternal& tb = tabs[static_cast<std::size_t>(t)];
            if (tb.hidden || x < tb.x || x > tb.x + tb.width) continue;
            // The selected tab has no hover look. Leaving the loop instead of returning lets step
            // 5 clear the hover of the tab the pointer came from.
            if (t == currentTab) break;
            if (t == hoveredTab) return;
            const int old = hoveredTab;
            hoveredTab = t;
            // One point in pixels, added to the width because DrawTab puts the right edge of the
            // outline at x + width, just outside the tab.
            const int is = static_cast<int>(Scale());
            if (old >= 0) {
                const auto& o = tabs[static_cast<std::size_t>(old)];
                RepaintRect(o.x, tabRowHeight - tabBodyHeight, o.width + is, tabBodyHeight);
            }
            RepaintRect(tb.x, tabRowHeight - tabBodyHeight, tb.width + is, tabBodyHeight);
            SetToolTip(std::string());
            return;
        }
    }
    // 4. Help button.
    const bool onHelp = WhichButtonHit(x, y) != 0;
    if (helpPressed) {
        if (helpDrawnPressed != onHelp) {
            helpDrawnPressed = onHelp;
            RepaintRect(helpX, helpY, IconSize(), IconSize());
        }
        return;
    }
    if (helpHover != onHelp) {
        helpHover = onHelp;
        RepaintRect(helpX, helpY, IconSize(), IconSize());
    }
    // 5.
    if (hoveredTab >= 0) {
        hoveredTab = -1;
        Repaint();
        SetToolTip(std::string());
    }
    // 6. The help button's tip.
    if (helpHover && tipOwner != 1) {
        // tipOwner is 1 while the help button owns the tip and 0 otherwise. It makes the text get
        // set once on entering, not on each move.
        tipOwner = 1;
        const LKey key(LKey::kShift | LKey::kCommand | '/');
        SetToolTip(std::string("Show the program help pages (") + LKeyGetDescription(key) + ")");
        return;
    }
    if (!helpHover && tipOwner == 1) {
        tipOwner = 0;
        SetToolTip(std::string());
    }
    // 7. Buttons.
    if (tab && InButtonRow(y)) {
        LToolBarItemInternal* newTip = nullptr;
        for (LToolBarItemInternal& item : tab->items) {
            if (!Live(item)) continue;
            if (Inside(item, x)) {
                // No hover while a mouse button is held, so a drag that began elsewhere doesn't
                // light up the buttons it crosses.
                if (!item.hot && !MouseButtonDown() && !item.pressed) {
                    item.hot = true;
                    RepaintItem(item);
                }
                if (!item.tipShown) {
                    item.tipShown = true;
                    newTip = &item;
                }
            } else {
                item.tipShown = false;
            }
        }
        if (newTip) {
            std::string text = newTip->tooltip;
            // A tooltip "Save" with the shortcut text "X" reads "Save (X)". An empty tooltip stays
            // empty instead of showing a lone shortcut.
            if (newTip->hasShortcut && !text.empty()) text += " (" + newTip->shortcutText + ")";
            SetToolTip(text);
            return;
        }
        for (const LToolBarItemInternal& item : tab->items)
            if (item.tipShown) return;  // still over the button whose tip is up
    }
    // 8. Share buttons.
    if (showTabs && shareLinkBar.visible) {
        if (shareLinkBar.EvMouseMove(x, y)) UpdateShareLinkBar();
        if (shareLinkBar.hovered >= 0) {
            // The text is set again only when the pointer has changed icons or no tip is up, not
            // on each move over the same icon.
            if (shareLinkBar.hovered != shareLinkBar.hoveredBefore || toolTipText.empty())
                SetToolTip(shareLinkBar.GetToolTip());
            return;
        }
    }
    // 9.
    if (tipOwner == 0 && !toolTipText.empty()) SetToolTip(std::string());
}

// Returns the control to its resting look. EvTimer calls it too, to end a drop-down's look, so it
// can run with the pointer still over the control.
void LTabbedToolBarPrivate::EvMouseOut() {
    if (hoveredTab >= 0) {
        hoveredTab = -1;
        Repaint();
    }
    if (LTabbedToolBarTabInternal* tab = CurrentTab())
        for (LToolBarItemInternal& item : tab->items) {
            bool changed = item.hot;
            item.hot = false;
            if (!item.activated) {
                changed |= item.pressed || item.arrowPressed;
                // A checked button keeps its pressed look through its checked flag.
                item.pressed = false;
                item.arrowPressed = false;
            }
            if (item.tipShown) {
                item.tipShown = false;
                SetToolTip(std::string());
            }
            if (changed) RepaintItem(item);
        }
    if (helpHover) RepaintRect(helpX, helpY, IconSize(), IconSize());
    helpHover = false;
    // Leaving the control cancels a held help button, so a later release doesn't open help.
    helpPressed = 0;
    helpDrawnPressed = false;
    // The help tip's text isn't cleared here; the next move that finds no owner for it does that
    // in its last step.
    tipOwner = 0;
    if (shareLinkBar.hovered >= 0) {
        shareLinkBar.hoveredBefore = shareLinkBar.hovered;
        shareLinkBar.hovered = -1;
        UpdateShareLinkBar();
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

void LTabbedToolBarPrivate::ShowChevronMenu() {
    const std::vector<LTabbedToolBarMenuEntry> entries = ChevronMenuEntries();
    if (entries.empty() || !HasWindow()) return;
    // A press that closes the menu must not open it again at once.
    if (lastChevronClose >= 0 && Now() - lastChevronClose < 0.002) return;
    LCocoaMenu menu;
    menu.Create(window, "");
    for (const LTabbedToolBarMenuEntry& e : entries) {
        if (e.separator) {
            menu.AppendMenuSeparator();
            continue;
        }
        std::string text = e.text;
        // The tab character sets the shortcut off from the item's text.
        if (e.hasShortcut) text += "\t" + LKeyGetDescription(e.shortcut);
        menu.AppendMenuItem(e.command, text.c_str());
        if (e.checked) menu.CheckMenuItem(e.command, true);
    }
    // The hook gets the filled menu just before it is shown, so its changes are what the user
    // sees.
    if (chevronMenuWillShow) chevronMenuWillShow(menu);
    // The chevron's tip goes while its menu is open: it would stand over the menu's first rows.
    // A move over the chevron after the menu closed brings it back.
    if (LTabbedToolBarTabInternal* tab = CurrentTab())
        for (LToolBarItemInternal& item : tab->items) item.tipShown = false;
    tipOwner = 0;
    SetToolTip(std::string());
    // At the control's bottom-right corner, in client pixels.
    int top = 0;
    // The view's position is in points and the menu wants pixels: y = 22 at scale 2 gives 44.
    // Without a paint view the control is taken to start at the top.
    if (GetPaintView()) top = static_cast<int>(std::lround(GetPaintView()->FrameInWindow().y * Scale()));
    window->DisplayPopupMenuAtPointRightAlign(menu, LPoint(paintedWidth, top + paintedHeight));
    // Read once the display call has returned, so the time spent in the menu doesn't count towards
    // the 0.002 seconds above.
    lastChevronClose = Now();
    menu.Release();
}

void LTabbedToolBarPrivate::ShowShareMenu() {
    if (HasWindow() && shareLinkBar.menu.menu) window->DisplayPopupMenu(shareLinkBar.menu, false);
}
