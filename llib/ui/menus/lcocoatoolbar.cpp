// The window toolbar: items made from a toolbar table, addressed by command, laid out across a
// strip at the top of the window's content, and their drop-down buttons.
#include <llib/ui/menus/lcocoatoolbar.h>

#include <llib/graphics/lguiimage.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/canvas.h>
#include <platform/uicontrols.h>

#include <algorithm>
#include <cstdio>

using platform::ui::Rect;
using platform::ui::View;

namespace {

constexpr double kItemGap = 8;  // points between items

platform::draw::Font LabelFont() {
    platform::draw::Font f = platform::draw::SystemFont();
    f.size = LCocoaToolbarImpl::kLabelFontSize;
    return f;
}

bool IsCheckType(int type) { return type == 10 || type == 15 || type == 17 || type == 18; }

void Grey(platform::draw::Canvas& c, double level, double alpha) { c.SetColor(level, level, level, alpha); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Drop-down buttons

void LCocoaDropDownButton::Draw(platform::draw::Canvas& c, const LGuiIcon* icon, bool enabled) const {
    // In the dark look both ends of the gradient are 0.451, so the pressed area is flat; the light
    // look runs from 0.627 at y to 0.824 at y + h.
    const double start = darkMode ? 0.451 : 0.627, end = darkMode ? 0.451 : 0.824;
    const double border = darkMode ? 0.502 : 0.510, arrow = darkMode ? 0.882 : 0.098;
    const double alpha = enabled ? 1.0 : 0.55;
    const double c0 = C();
    auto gradient = [&](double x, double y, double w, double h) {
        // The clip would also cut off whatever is drawn later, so it lives between Save and
        // Restore.
        c.Save();
        c.NewPath();
        c.Rectangle(x, y, w, h);
        c.Clip(platform::draw::FillRule::kWinding);
        c.PaintLinear(0, y, 0, y + h, {{0, start, start, start, 1}, {1, end, end, end, 1}});
        c.Restore();
    };
    // A whole-type button shows the pressed arrow for a click anywhere on it, a split one only
    // when the press began on its arrow part.
    const bool pressedArrow = bClicked && (bWholeType || bSplitTypeArrowClicked);
    if (pressedArrow) {
        if (bWholeType)
            gradient(c0, 0, 50, height - 3);
        else
            gradient(c0 + 38, 4, 12, 30);
    }
    const double imageX = bWholeType ? c0 + 3 : c0;
    if (icon)
        if (auto pixels = icon->PixelsFor(1)) {
            platform::draw::Context ctx(c.Native());
            // The highlighted look: the picture darkened while pressed; the disabled one faded.
            ctx.DrawImage(*pixels, imageX, 3, 32, 32, enabled ? (bClicked ? 0.7 : 1.0) : 0.45);
        }
    // The line between picture and arrow belongs to the split type, and it gives way to the
    // gradient while the arrow is pressed.
    if (!bWholeType && !pressedArrow) {
        Grey(c, border, alpha);
        c.NewPath();
        c.Rectangle(c0 + 36, 4, 1, 29);
        c.Fill(platform::draw::FillRule::kWinding);
    }
    // An 8 by 4 point arrow pointing down.
    const double ax = bWholeType ? c0 + 38 : c0 + 40, ay = bWholeType ? 11 : 27;
    Grey(c, arrow, alpha);
    c.NewPath();
    c.MoveTo(ax, ay);
    c.LineTo(ax + 8, ay);
    c.LineTo(ax + 4, ay + 4);
    c.ClosePath();
    c.Fill(platform::draw::FillRule::kWinding);
}

// ---------------------------------------------------------------------------------------------
// The toolbar

LCocoaToolbarImpl::LCocoaToolbarImpl(LMacWindow* window, const std::string& id) : pWindow(window), toolbarID(id) {
    // Captions are measured in the font that MakeViews gives the labels; with another font here
    // the item widths would not fit the text drawn.
    measureCaption = [](const std::string& text) { return platform::draw::TextWidth(LabelFont(), text); };
    // The callback holds this object's address, so the toolbar must stay where it was constructed.
    // A command for a window that is no longer valid is dropped.
    sendCommand = [this](int command) {
        if (pWindow && pWindow->IsWindowValid()) pWindow->SendCommand(command);
    };
}

LCocoaToolbarImpl::~LCocoaToolbarImpl() { DestroyToolbar(); }

// Keeps pointers into the caller's table, not copies: the table must outlive the toolbar, because
// the items and a later ShowItem read it again. Nothing appears until CreateItems runs.
void LCocoaToolbarImpl::SetItems(const LToolBar::ToolBarItem* items, unsigned long count) {
    pItems.clear();
    for (unsigned long i = 0; items && i < count; ++i) pItems.push_back(&items[i]);
}

// For toolbar "main", caption "Open" and command 12 the result is "main_Open_12". It is made from
// the table's caption, so SetItemLabel does not change it, and all flexible spaces share one
// identifier.
std::string LCocoaToolbarImpl::GetItemIdentifier(const LToolBar::ToolBarItem& entry) const {
    if (entry.type == LToolBar::kFlexibleSpace) return kFlexibleSpaceIdentifier;
    if (entry.type == LToolBar::kSeparator) return kSeparatorIdentifier;
    char tail[300];
    std::snprintf(tail, sizeof tail, "_%s_%d", entry.caption ? entry.caption : "", entry.command);
    return toolbarID + tail;
}

// Builds the item's data without any view; MakeViews adds those. The pointer to the table entry is
// kept because ShowItem uses it to work out where the item stands.
std::unique_ptr<LCocoaToolbarItemImpl> LCocoaToolbarImpl::CreateItem(const LToolBar::ToolBarItem& e) {
    auto item = std::make_unique<LCocoaToolbarItemImpl>();
    item->entry = &e;
    item->identifier = GetItemIdentifier(e);
    if (e.type == LToolBar::kFlexibleSpace) {
        item->isFlexibleSpace = true;
        item->width = 0;
        return item;
    }
    // The flag covers both drop-down kinds; isDropDownWhole then tells the whole type from the
    // split one.
    item->isDropDown = LToolBar::IsDropDownItem(e.type) || LToolBar::IsDropDownWholeItem(e.type);
    item->isDropDownWhole = LToolBar::IsDropDownWholeItem(e.type);
    item->isCheckable = IsCheckType(e.type);
    item->commandID = e.command;
    item->iconID = e.image;
    item->caption = e.caption ? e.caption : "";
    item->tooltip = e.tooltip ? e.tooltip : "";
    item->darkMode = LDarkThemeIsEnabledGlobal();
    const double minimum = item->isDropDownWhole ? 58 : (item->isDropDown ? 65 : 48);
    item->buttonWidth = item->isDropDown ? minimum : 48;
    item->buttonHeight = 42;
    // A caption 30 points wide needs 38, so the minimum wins: 48 for a plain item, 65 for a split
    // and 58 for a whole drop-down. A caption of 70 gives 78 for each of them.
    item->width = std::max(measureCaption(item->caption) + 8, minimum);
    if (item->isDropDown) {
        item->dropDown = std::make_unique<LCocoaDropDownButton>(item->width, item->buttonHeight, item->isDropDownWhole);
        item->dropDown->darkMode = item->darkMode;
    }
    if (e.image) {
        item->icon = std::make_shared<LGuiIcon>();
        // The sign of the image id is dropped for the lookup. A failed load leaves no icon, and
        // the paint code then draws the button without a picture.
        if (!item->icon->LoadFromResource(e.image < 0 ? -e.image : e.image)) item->icon.reset();
    }
    return item;
}

void LCocoaToolbarImpl::CreateItems() {
    if (pItems.empty()) return;
    if (pWindow && !pWindow->IsWindowValid()) return;
    // The items are built anew from the table, so states, labels and icons set since the last
    // build start over. An empty table has returned before this and leaves the present items
    // alone.
    ResetItems();
    for (const LToolBar::ToolBarItem* e : pItems) {
        if (e->type == LToolBar::kSeparator) continue;  // the strip draws none
        arrItems.push_back(CreateItem(*e));
        MakeViews(*arrItems.back());
    }
    LayoutItems();
}

void LCocoaToolbarImpl::MakeViews(LCocoaToolbarItemImpl& item) {
    // A toolbar without a window still has items, but no views, which is why the other methods
    // test a view pointer before using it.
    if (!pWindow || !pWindow->hWnd || item.isFlexibleSpace) return;
    // The strip is made with the first item that needs views, and it takes over a visibility that
    // ShowToolbar may have set before there was a strip.
    if (!strip) {
        strip = View::Create(platform::ui::ViewKind::Plain);
        pWindow->hWnd->AddSubview(strip);
        // The superview holds the view from here on, so the pointer kept is borrowed; the item
        // views below follow the same pattern.
        strip->Release();
        strip->SetHidden(!visible);
    }
    item.itemView = View::Create(platform::ui::ViewKind::Plain);
    strip->AddSubview(item.itemView);
    item.itemView->Release();
    item.buttonView = View::Create(platform::ui::ViewKind::Paint);
    item.itemView->AddSubview(item.buttonView);
    item.buttonView->Release();
    item.buttonView->SetTag(item.commandID);
    platform::ui::SetTooltip(item.buttonView, item.tooltip);
    item.labelView = View::Create(platform::ui::ViewKind::Label);
    item.itemView->AddSubview(item.labelView);
    item.labelView->Release();
    item.labelView->SetText(item.caption);
    item.labelView->SetFont(LabelFont());
    item.labelView->SetTextAlignment(View::TextAlign::Center);
    // The handlers keep the item's address. It stays the same when arrItems grows or shifts,
    // because the vector holds unique_ptrs and not the items themselves.
    LCocoaToolbarItemImpl* raw = &item;
    item.buttonView->onPaint = [raw](View&, platform::draw::Context& ctx, const Rect&) {
        platform::draw::Canvas c(ctx.Native());
        if (raw->isCheckable && raw->on) {
            // The highlight of a check item that is on.
            const double level = raw->darkMode ? 125 / 255.0 : 0.75;
            c.SetColor(level, level, level, 1);
            c.NewPath();
            c.Rectangle(0, 0, raw->width, raw->buttonHeight);
            c.Fill(platform::draw::FillRule::kWinding);
        }
        if (raw->dropDown) {
            raw->dropDown->Draw(c, raw->icon.get(), raw->enabled);
        } else if (raw->icon) {
            if (auto pixels = raw->icon->PixelsFor(1)) {
                platform::draw::Context image(c.Native());
                image.DrawImage(*pixels, (raw->width - 32) / 2, 5, 32, 32, raw->enabled ? 1.0 : 0.45);
            }
        }
    };
    item.buttonView->onMouseButton = [this, raw](View& v, const platform::ui::MouseEvent& e) {
        if (e.button != 1) return;
        if (e.down) {
            if (raw->dropDown) {
                raw->dropDown->bClicked = true;
                // The part is decided at the press and kept until the release, so a press on the
                // arrow that is released over the picture still counts as the arrow.
                raw->dropDown->bSplitTypeArrowClicked = raw->dropDown->IsArrowPart(e.x);
            }
            v.QueueDraw();
            return;
        }
        const Rect f = v.Frame();
        // The release counts only inside the button, so dragging off before letting go cancels the
        // click.
        const bool inside = e.x >= 0 && e.y >= 0 && e.x < f.w && e.y < f.h;
        const bool arrow = raw->dropDown && raw->dropDown->bSplitTypeArrowClicked;
        // The pressed look ends before the command goes out, so the button does not stay pressed
        // while the command runs.
        if (raw->dropDown) raw->dropDown->bClicked = false;
        v.QueueDraw();
        if (inside) HandleItemClick(*raw, arrow);
    };
}

// Taking out the item view takes its button and label along. All three pointers are borrowed, so
// they are cleared together.
void LCocoaToolbarImpl::DropViews(LCocoaToolbarItemImpl& item) {
    if (item.itemView) item.itemView->RemoveFromSuperview();
    item.itemView = item.buttonView = item.labelView = nullptr;
}

void LCocoaToolbarImpl::LayoutItems() {
    if (!pWindow || !pWindow->hWnd) return;
    LayoutItems(pWindow->hWnd->Frame().w);
}

// Fixed items keep their width and the flexible spaces divide the rest equally. With width 400 and
// the row item 48, space, item 65, fixed is 56 + 73 = 129 and the space gets 400 - 8 - 129 = 263.
// The items then start at 8 and 327, and the last one ends at 392, one gap before the edge.
void LCocoaToolbarImpl::LayoutItems(double width) {
    double fixed = 0;
    int spaces = 0;
    for (const auto& item : arrItems) {
        if (item->isFlexibleSpace)
            ++spaces;
        else
            fixed += item->width + kItemGap;
    }
    // When the items are wider than the strip the spaces shrink to zero and the last items run
    // past the right edge.
    const double share = spaces ? std::max(0.0, width - kItemGap - fixed) / spaces : 0;
    double x = kItemGap;
    for (const auto& item : arrItems) {
        if (item->isFlexibleSpace) {
            item->width = share;
            x += share;
            continue;
        }
        if (item->itemView) {
            item->itemView->SetFrame(Rect{x, 0, item->width, Height()});
            item->buttonView->SetFrame(Rect{0, 0, item->width, item->buttonHeight});
            item->labelView->SetFrame(Rect{0, item->buttonHeight, item->width, kCaptionHeight});
        }
        // The position is recorded even without views, for GetDropDownItemBounds.
        item->x = x;
        x += item->width + kItemGap;
    }
    if (strip) strip->SetFrame(Rect{0, 0, width, Height()});
}

void LCocoaToolbarImpl::ShowToolbar(bool show) {
    // Remembered even while there is no strip yet; MakeViews applies it.
    visible = show;
    if (strip) strip->SetHidden(!show);
}

void LCocoaToolbarImpl::ResetItems() {
    for (auto& item : arrItems) DropViews(*item);
    arrItems.clear();
    selectedIdentifier.clear();
}

// Flexible spaces are passed over, as CreateItem gives them no command. If several items share a
// command, the first one in the row is found.
LCocoaToolbarItemImpl* LCocoaToolbarImpl::ItemFor(int command) const {
    for (const auto& item : arrItems)
        if (!item->isFlexibleSpace && item->commandID == command) return item.get();
    return nullptr;
}

void LCocoaToolbarImpl::EnableItem(int command, bool enable) {
    if (LCocoaToolbarItemImpl* item = ItemFor(command)) {
        // The flag is the state that HandleItemClick and the painting go by, so it is set whether
        // or not the item has a view.
        item->enabled = enable;
        if (item->buttonView) {
            item->buttonView->SetEnabled(enable);
            item->buttonView->QueueDraw();
        }
    }
}

bool LCocoaToolbarImpl::IsItemEnabled(int command) const {
    const LCocoaToolbarItemImpl* item = ItemFor(command);
    return item && item->enabled;
}

void LCocoaToolbarImpl::ShowItem(int command, bool show) {
    // Hiding deletes the item together with its views and state. Showing it again builds a fresh
    // one from the table, so a label, icon or check set meanwhile is gone.
    if (!show) {
        for (auto it = arrItems.begin(); it != arrItems.end(); ++it)
            if (!(*it)->isFlexibleSpace && (*it)->commandID == command) {
                DropViews(**it);
                arrItems.erase(it);
                // The erase invalidates the iterator, so the loop has to end here.
                break;
            }
        LayoutItems();
        return;
    }
    if (ItemFor(command)) return;
    // Back at its place among the table's entries that are not separators.
    std::size_t index = 0;
    for (const LToolBar::ToolBarItem* e : pItems) {
        if (e->type == LToolBar::kSeparator) continue;
        if (e->command == command && e->type != LToolBar::kFlexibleSpace) {
            auto item = CreateItem(*e);
            MakeViews(*item);
            // Count the entries before it that are still there.
            std::size_t at = 0;
            // Finds the slot after the last present item that comes earlier in the table. With a
            // table A, B, C, D and only A and D present, C has index 2: A at position 0 moves the
            // slot to 1, D at position 3 does not, and C goes between them.
            for (std::size_t k = 0; k < arrItems.size() && at < index; ++k) {
                const LToolBar::ToolBarItem* made = arrItems[k]->entry;
                std::size_t position = 0;
                for (const LToolBar::ToolBarItem* f : pItems) {
                    if (f == made) break;
                    // Separators are left out here just as they are for index; the two counts are
                    // compared, so they must follow the same rule.
                    if (f->type != LToolBar::kSeparator) ++position;
                }
                if (position < index) at = k + 1;
            }
            arrItems.insert(arrItems.begin() + static_cast<std::ptrdiff_t>(std::min(at, arrItems.size())),
                            std::move(item));
            LayoutItems();
            return;
        }
        ++index;
    }
}

bool LCocoaToolbarImpl::IsItemVisible(int command) const { return ItemFor(command) != nullptr; }

void LCocoaToolbarImpl::SetItemLabel(int command, const std::string& label) {
    if (LCocoaToolbarItemImpl* item = ItemFor(command)) {
        item->caption = label;
        if (item->labelView) item->labelView->SetText(label);
    }
}

void LCocoaToolbarImpl::SetItemIcon(int command, int icon) {
    if (LCocoaToolbarItemImpl* item = ItemFor(command)) {
        item->iconID = icon;
        item->icon = std::make_shared<LGuiIcon>();
        // As in CreateItem, an image that cannot be loaded leaves the item without a picture, not
        // with its previous one.
        if (!item->icon->LoadFromResource(icon < 0 ? -icon : icon)) item->icon.reset();
        if (item->buttonView) item->buttonView->QueueDraw();
    }
}

void LCocoaToolbarImpl::SetItemTooltip(int command, const std::string& tooltip) {
    if (LCocoaToolbarItemImpl* item = ItemFor(command)) {
        item->tooltip = tooltip;
        if (item->buttonView) platform::ui::SetTooltip(item->buttonView, tooltip);
    }
}

void LCocoaToolbarImpl::SelectItem(int command, bool select) {
    LCocoaToolbarItemImpl* item = ItemFor(command);
    if (!item) return;
    if (select) {
        // Selection is exclusive: the item selected before is switched off first. Items that are
        // on through a click, without being the selected one, are left alone.
        for (auto& other : arrItems)
            if (other.get() != item && other->identifier == selectedIdentifier) other->on = false;
        selectedIdentifier = item->identifier;
    } else if (selectedIdentifier == item->identifier) {
        selectedIdentifier.clear();
    }
    item->on = select;
    if (item->buttonView) item->buttonView->QueueDraw();
}

bool LCocoaToolbarImpl::IsItemSelected(int command) const {
    const LCocoaToolbarItemImpl* item = ItemFor(command);
    // Goes by the selected identifier and not by the on flag, so a check item switched on by a
    // click is not reported as selected.
    return item && !selectedIdentifier.empty() && item->identifier == selectedIdentifier;
}

void LCocoaToolbarImpl::SetDropDownCommand(int command, int dropDownCommand) {
    if (LCocoaToolbarItemImpl* item = ItemFor(command))
        if (item->dropDown) item->dropDown->dropDownCommand = dropDownCommand;
}

Rect LCocoaToolbarImpl::GetDropDownItemBounds(int command) const {
    const LCocoaToolbarItemImpl* item = ItemFor(command);
    if (!item) return Rect{};
    // With a view the bounds are in window coordinates; without one the position from the last
    // layout stands in. An unknown command gave an empty rectangle above.
    if (item->itemView) return item->itemView->FrameInWindow();
    return Rect{item->x, 0, item->width, Height()};
}

void LCocoaToolbarImpl::DestroyToolbar() {
    // The items go first because their views sit inside the strip; the borrowed strip pointer is
    // cleared once it is removed. A second call finds nothing left to do, so the destructor may
    // follow an explicit call.
    ResetItems();
    if (strip) strip->RemoveFromSuperview();
    strip = nullptr;
}

void LCocoaToolbarImpl::HandleItemClick(LCocoaToolbarItemImpl& item, bool arrowPart) {
    if (pWindow && !pWindow->IsWindowValid()) return;
    if (!item.enabled) return;
    // The focus moves to the window's view before the command is sent, so a control that had it
    // loses it first.
    if (pWindow && pWindow->hWnd) pWindow->hWnd->Focus();
    int command = item.commandID;
    if (item.dropDown && arrowPart) command = item.dropDown->dropDownCommand;
    if (item.isCheckable) {
        // The state flips before the command goes out, so a handler that looks at the item sees
        // the new state.
        item.on = !item.on;
        if (item.buttonView) item.buttonView->QueueDraw();
    }
    // This stays the last step: the command's handler may rebuild the toolbar and delete the item,
    // which must not be touched afterwards.
    if (sendCommand) sendCommand(command);
}

std::vector<std::string> LCocoaToolbarImpl::AllowedItemIdentifiers() const {
    std::vector<std::string> out;
    for (const auto& item : arrItems) out.push_back(item->identifier);
    return out;
}

std::vector<std::string> LCocoaToolbarImpl::SelectableItemIdentifiers() const {
    std::vector<std::string> out;
    for (const auto& item : arrItems)
        if (item->entry && LToolBar::IsGroupItem(item->entry->type)) out.push_back(item->identifier);
    return out;
}
