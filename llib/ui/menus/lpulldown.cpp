// Pull-down lists and the window's pull-down interface, with the output-device list.
#include <llib/ui/menus/lpulldown.h>

#include <llib/core/lcharset.h>
#include <llib/devices/lsounddevice.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindowpulldown.h>
#include <platform/uioutline.h>

#include <cctype>
#include <cstdlib>

namespace ui = platform::ui;
using ui::Rect;

namespace {

// Only the address of this variable matters: it is the key under which a view holds its list
// object.
const char kPullDownKey = 0;
// All bits set marks an entry without data, which keeps 0 usable as a real value.
constexpr std::uint64_t kNoData = ~std::uint64_t(0);

}  // namespace

// The view holds the list object through SetObject, and the handlers capture a bare pointer to it,
// so they rely on the view keeping that object. The caller receives the view with a reference to
// release, as AddList does.
NSViewHandle LCocoaPullDownListImpl::Create(const Rect& frame, LWindow* window) {
    NSViewHandle v = ui::CreatePullDown(frame);
    auto p = std::make_shared<LCocoaPullDownListImpl>();
    p->view = v;
    p->pWindow = window;
    LCocoaPullDownListImpl* self = p.get();
    v->SetObject(&kPullDownKey, p);
    LSetControlClass(v, LControlClass::PullDownList);
    ui::PullDownSetHandlers(
        v, [self](ui::View&, int index) { self->handleSelection(index + 1); },
        [self](ui::View&, bool open) { self->menuShown(open); });
    // The focus leaving the list for another control sends the window the list's focus-lost command.
    ui::PullDownSetFocusLostHandler(v, [self](ui::View&) {
        if (self->pWindow) LViewSendCommandWithKey(self->view, &keyCmdTextFocusLost, self->pWindow);
    });
    return v;
}

LCocoaPullDownListImpl* LCocoaPullDownListImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaPullDownListImpl*>(view->GetObject(&kPullDownKey).get()) : nullptr;
}

// Rebuilds the platform's rows from items, leaving out the title at position 0. The selection is
// sent after the rows because it refers to them: selected 3 becomes row 2, and no selection
// becomes -1. Changes to what a row shows need this call to become visible.
void LCocoaPullDownListImpl::sync() {
    std::vector<ui::PullDownItem> shown;
    for (std::size_t i = 1; i < items.size(); ++i)
        shown.push_back(
            ui::PullDownItem{items[i].title, items[i].separator, items[i].enabled, items[i].image, items[i].font});
    ui::PullDownSetItems(view, shown);
    ui::PullDownSelect(view, selected >= 1 ? selected - 1 : -1);
}

// Turns an entry's index, kept in its tag, into its position in items. Separators take up a
// position but no index: with title, A, separator, B, index 1 gives position 3. The result is -1
// or at least 1, so the title is never returned.
int LCocoaPullDownListImpl::positionOf(int index) const {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!items[i].separator && items[i].tag == index) return static_cast<int>(i);
    return -1;
}

int LCocoaPullDownListImpl::addItem(const char* text) {
    if (!text || !*text) return -1;
    if (items.empty()) items.push_back(MenuItem{});  // the title item
    const int sel = getSelectedItem();
    MenuItem item;
    item.title = text;
    items.push_back(item);
    if (sel != -1) selectAtIndex(sel);
    // The new entry is already counted, so its index is the count less one: after A and B, a third
    // entry gets 2. Separators do not count.
    const int index = getItemCount() - 1;
    items.back().tag = index;
    items.back().data = kNoData;
    sync();
    return index;
}

// The text overload does the adding and rejects null or empty text with -1, in which case no data
// is stored.
int LCocoaPullDownListImpl::addItem(const char* text, std::uint64_t data) {
    const int index = addItem(text);
    if (index < 0 || positionOf(index) < 0) return -1;
    setItemData(data, index);
    return index;
}

int LCocoaPullDownListImpl::addItem(const char* text, const std::string& imageFile, std::uint64_t data) {
    const int index = addItem(text, data);
    if (index >= 0) {
        items[positionOf(index)].image = imageFile;
        // The overload called above has already sent the rows without the image, so they are sent
        // again.
        sync();
    }
    return index;
}

int LCocoaPullDownListImpl::addItemWithFont(const char* text, const char* fontName) {
    const int index = addItem(text);
    // A null or empty font name leaves the entry as the plain overload made it.
    if (index >= 0 && fontName && *fontName) {
        items[positionOf(index)].font = fontName;
        sync();
    }
    return index;
}

// The new entry takes over the given index and the entries from there on move up by one. An index
// that no entry has, such as the count itself, appends instead, and only then is empty text
// refused.
int LCocoaPullDownListImpl::insertItem(const char* text, int index) {
    const int pos = positionOf(index);
    if (pos < 0) return addItem(text);
    const int sel = getSelectedItem();
    MenuItem item;
    item.title = text ? text : "";
    item.tag = index;
    items.insert(items.begin() + pos, item);
    if (selected >= pos) ++selected;
    if (sel != -1) selectAtIndex(sel);
    // Old entries behind the new one are renumbered: inserting X at 1 into A 0, B 1 gives A 0, X
    // 1, B 2. Separators are passed over as they have no index.
    for (std::size_t i = pos + 1; i < items.size(); ++i)
        if (!items[i].separator) ++items[i].tag;
    sync();
    return index;
}

void LCocoaPullDownListImpl::addItemSeparator() {
    if (items.empty()) items.push_back(MenuItem{});
    MenuItem sep;
    sep.separator = true;
    items.push_back(sep);
    sync();
}

// The separator goes below the entry with this index, not above it. An unknown index adds nothing.
// Entry indexes stay as they are, since separators are not numbered.
void LCocoaPullDownListImpl::insertItemSeparatorAtIndex(int index) {
    const int pos = positionOf(index);
    if (pos <= 0) return;
    MenuItem sep;
    sep.separator = true;
    items.insert(items.begin() + pos + 1, sep);
    if (selected > pos) ++selected;  // the selected entry stays selected
    sync();
}

void LCocoaPullDownListImpl::clearSeparators() {
    // Going backwards keeps the positions still to be visited valid after an erase. Each separator
    // removed above the selected entry pulls the selection down by one: title, A, separator, B
    // with B selected goes from 3 to 2.
    for (int i = static_cast<int>(items.size()) - 1; i >= 1; --i) {
        if (!items[i].separator) continue;
        items.erase(items.begin() + i);
        if (selected > i) --selected;
    }
    sync();
}

// Removes the entry, settles the selection and only then renumbers. With A 0, B 1, C 2 and B
// selected, deleting 1 selects A through index 0, and C then becomes 1. Deleting a selected A
// instead selects B through its old index 1, which then becomes 0.
void LCocoaPullDownListImpl::deleteItemAtIndex(int index) {
    const int pos = positionOf(index);
    if (pos <= 0) return;
    const int sel = getSelectedItem();
    const bool wasSelected = selected == pos;
    items.erase(items.begin() + pos);
    if (selected > pos)
        --selected;
    else if (wasSelected)
        selected = -1;
    // Only the title item is left, so there is no neighbour to select and nothing to renumber.
    if (items.size() <= 1) {
        sync();
        return;
    }
    // The index saved before the erase still matches its entry because the tags have not changed
    // yet; renumbering earlier would make it point at another one.
    if (!wasSelected) selectAtIndex(sel);
    if (selected < 1) {
        // The entry before the deleted one, or the one after it when the first went (tags are
        // not renumbered yet).
        if (positionOf(index - 1) > 0)
            selectAtIndex(index - 1);
        else
            selectAtIndex(index + 1);
    }
    // After the erase, pos holds whatever followed the deleted entry, so the renumbering starts
    // there.
    for (std::size_t i = pos; i < items.size(); ++i)
        if (!items[i].separator) --items[i].tag;
    updateTitle();
    sync();
}

// The title item goes too; the next addItem or addItemSeparator puts it back.
void LCocoaPullDownListImpl::deleteAllItems() {
    items.clear();
    selected = -1;
    sync();
}

// The match is exact and case-sensitive, and the first of several equal titles wins. Null is
// looked up as an empty title.
int LCocoaPullDownListImpl::findItem(const char* text) const {
    const std::string want = text ? text : "";
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!items[i].separator && items[i].title == want) return items[i].tag;
    return -1;
}

// Data is not part of what sync sends, so no refresh follows. An unknown index is ignored.
void LCocoaPullDownListImpl::setItemData(std::uint64_t data, int index) {
    const int pos = positionOf(index);
    if (pos > 0) items[pos].data = data;
}

// An unknown index gives 0, whereas an entry added without data gives kNoData, so a 0 can also be
// a stored value.
std::uint64_t LCocoaPullDownListImpl::getItemDataAtIndex(int index) const {
    const int pos = positionOf(index);
    return pos > 0 ? items[pos].data : 0;
}

int LCocoaPullDownListImpl::findItemWithData(std::uint64_t data) const {
    // Entries only: the hidden title item carries all bits set as well, and would answer -1 for an
    // entry that holds that value.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!items[i].separator && items[i].data == data) return items[i].tag;
    return -1;
}

std::string LCocoaPullDownListImpl::getItemTitleAtIndex(int index) const {
    const int pos = positionOf(index);
    return pos > 0 ? items[pos].title : std::string();
}

void LCocoaPullDownListImpl::setItemKey(LKey key, int index) {
    const int pos = positionOf(index);
    if (pos <= 0) return;
    const unsigned short c = key.GetCharUCS2();
    char buf[8] = {};
    // Only ASCII is lowered here; other characters are kept as typed. A 16-bit value needs at most
    // three UTF-8 bytes, so the zeroed buffer ends the text.
    LEncodeUTF8(c < 128 ? static_cast<unsigned>(std::tolower(c)) : c, buf);
    items[pos].keyEquivalent = buf;
    // The flags are combined as bits: Shift with Command gives 0x20000 | 0x100000 = 0x120000.
    unsigned int mask = 0;
    if (key.value & LKey::kShift) mask |= 0x20000;
    if (key.value & LKey::kOption) mask |= 0x80000;
    if (key.value & LKey::kCommand) mask |= 0x100000;
    if (key.value & LKey::kControl) mask |= 0x40000;
    items[pos].keyModifiers = mask;
}

void LCocoaPullDownListImpl::enableItemAtIndex(int index, bool enable) {
    const int pos = positionOf(index);
    if (pos <= 0) return;
    items[pos].enabled = enable;
    sync();
}

bool LCocoaPullDownListImpl::isItemAtIndexEnabled(int index) const {
    const int pos = positionOf(index);
    return pos > 0 && items[pos].enabled;
}

void LCocoaPullDownListImpl::enableAllItems(bool enable) {
    for (MenuItem& m : items) m.enabled = enable;
    sync();
}

int LCocoaPullDownListImpl::getItemCount() const {
    int n = 0;
    for (std::size_t i = 1; i < items.size(); ++i) n += !items[i].separator;
    return n;
}

// selected is a position in items, but callers get the entry's index: with title, A, separator, B
// and position 3 selected, the result is 1. No selection gives -1.
int LCocoaPullDownListImpl::getSelectedItem() const {
    return selected >= 1 && selected < static_cast<int>(items.size()) ? items[selected].tag : -1;
}

// An index of -1 clears the selection, while an unknown index keeps the present one: its mark is
// taken off here and put back below. Unlike handleSelection, this sends the window no command
// itself.
void LCocoaPullDownListImpl::selectAtIndex(int index) {
    if (selected >= 0 && selected < static_cast<int>(items.size())) items[selected].on = false;
    if (index == -1) {
        selected = -1;
    } else {
        const int pos = positionOf(index);
        if (pos > 0) selected = pos;
    }
    updateTitle();
    if (selected >= 1) items[selected].on = true;
    ui::PullDownSelect(view, selected >= 1 ? selected - 1 : -1);
}

void LCocoaPullDownListImpl::selectWithTitle(const char* text) {
    const int index = findItem(text);
    // A text that is not in the list selects the first entry instead of clearing the selection.
    selectAtIndex(index < 0 ? 0 : index);
}

// The title item mirrors the selected entry's text, so this must follow a change of selection.
// Without one it is empty.
void LCocoaPullDownListImpl::updateTitle() {
    if (items.empty()) return;
    items[0].title = selected >= 1 ? items[selected].title : std::string();
}

std::string LCocoaPullDownListImpl::getSelectedItemTitle() const {
    return selected >= 1 ? getTruncatedItemTitle() : std::string();
}

std::string LCocoaPullDownListImpl::getTruncatedItemTitle() const {
    if (selected < 1) return std::string();
    std::string title = items[selected].title;
    // 30 units of the view's width are kept free of text. If nothing remains, the full title is
    // returned below.
    const double available = view->Frame().w - 30;
    if (available <= 0 || ui::PullDownTextWidth(view, title) <= available) return title;
    // Characters come off the end, whole UTF-8 sequences at a time, until the rest and "..." fit.
    while (!title.empty()) {
        // Continuation bytes have the form 10xxxxxx, so the cut moves back to the start of the
        // sequence: in "aé", bytes 61 C3 A9, it goes from 2 to 1 and leaves "a". If no text fits,
        // only "..." remains.
        std::size_t cut = title.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.erase(cut);
        if (ui::PullDownTextWidth(view, title + "...") <= available) break;
    }
    return title + "...";
}

// Takes a position in items, not an entry index. The command is sent even when the same entry is
// chosen again or the position is out of range; a negative selectionChangeCommand turns it off.
void LCocoaPullDownListImpl::handleSelection(int position) {
    if (position >= 1 && position < static_cast<int>(items.size())) {
        if (selected >= 1 && selected < static_cast<int>(items.size())) items[selected].on = false;
        selected = position;
        items[selected].on = true;
    }
    updateTitle();
    if (selectionChangeCommand >= 0 && pWindow) LViewSendCommand(view, selectionChangeCommand, pWindow);
}

void LCocoaPullDownListImpl::menuShown(bool open) {
    if (open) {
        // The selection at opening is noted so that closing can tell whether it changed and move
        // the mark.
        remembered = selected;
        if (pWindow) LViewSendCommandWithKey(view, &keyCmdPDLDropDown, pWindow);
        bMenuOpen = true;
        return;
    }
    // The flag is cleared before the closed command goes out, so it is already false when that
    // command is sent.
    bMenuOpen = false;
    if (selected != remembered) {
        if (remembered >= 1 && remembered < static_cast<int>(items.size())) items[remembered].on = false;
        if (selected >= 1) items[selected].on = true;
    }
    remembered = -1;
    if (pWindow) LViewSendCommandWithKey(view, &keyCmdPDLDropDownClosed, pWindow);
}

// ---- The window's pull-down interface

LMacWindow& LMacWindowPullDown::Self() { return static_cast<LMacWindow&>(*this); }
// The downcast is valid only because the object is an LMacWindow; this interface must not be
// instantiated on its own.
const LMacWindow& LMacWindowPullDown::Self() const { return static_cast<const LMacWindow&>(*this); }

namespace {

// The list is looked up by id on each call, and callers test for null before using it.
LCocoaPullDownListImpl* ListOf(const LMacWindow& w, int id) { return LCocoaPullDownListImpl::Of(w.GetControlHandle(id)); }

// The window's hWnd must exist already, as the list becomes its subview. The id doubles as the
// selection command until HandlePDLSelChange sets another.
NSViewHandle AddList(LMacWindow& w, int id, const Rect& frame) {
    NSViewHandle v = LCocoaPullDownListImpl::Create(frame, static_cast<LWindow*>(&w));
    LCocoaPullDownListImpl* p = LCocoaPullDownListImpl::Of(v);
    p->setID(id);
    p->selectionChangeCommand = id;
    if (w.IsDarkThemeEnabled()) LViewEnableDarkTheme(v, true);
    w.hWnd->AddSubview(v);
    // The reference from Create is given up only once the list is in its superview, so the
    // returned handle is not the caller's to release.
    v->Release();
    return v;
}

}  // namespace

// Without a given frame the list starts at y -300 with height 30, and its real place has to be set
// later.
NSViewHandle LMacWindowPullDown::AddPullDownList(int id) { return AddList(Self(), id, Rect{0, -300, 500, 30}); }

NSViewHandle LMacWindowPullDown::AddPullDownList(int id, int x, int y, int width, int height) {
    // Outside the dark theme the list is 3 units taller than asked: a height of 22 becomes 25
    // before alignment to the backing scale.
    const double extra = Self().IsDarkThemeEnabled() ? 0 : 3;
    Rect frame = LBackingAlignedRect(Rect{double(x), double(y), double(width), double(height) + extra},
                                     Self().GetBackingScaleFactor());
    return AddList(Self(), id, frame);
}

void LMacWindowPullDown::PDLClear(int id) {
    if (auto* p = ListOf(Self(), id)) p->deleteAllItems();
}

int LMacWindowPullDown::PDLAddString(int id, const char* text) {
    auto* p = ListOf(Self(), id);
    return p ? p->addItem(text) : -1;
}

void LMacWindowPullDown::PDLFill(int id, const char* const* texts) {
    // The array ends at a null pointer. Empty texts get no entry, so later indexes close up: "A",
    // "", "B" gives A 0 and B 1.
    for (int i = 0; texts && texts[i]; ++i) PDLAddString(id, texts[i]);
}

int LMacWindowPullDown::PDLInsertString(int id, int index, const char* text) {
    auto* p = ListOf(Self(), id);
    return p ? p->insertItem(text, index) : -1;
}

void LMacWindowPullDown::PDLDeleteItem(int id, int index) {
    if (auto* p = ListOf(Self(), id)) p->deleteItemAtIndex(index);
}

void LMacWindowPullDown::PDLAddSeparator(int id, int index) {
    if (auto* p = ListOf(Self(), id)) p->insertItemSeparatorAtIndex(index);
}

void LMacWindowPullDown::PDLClearSeparators(int id) {
    if (auto* p = ListOf(Self(), id)) p->clearSeparators();
}

int LMacWindowPullDown::PDLGetCount(int id) const {
    auto* p = ListOf(Self(), id);
    // A missing list gives -1, which sets it apart from an empty one with 0.
    return p ? p->getItemCount() : -1;
}

void LMacWindowPullDown::PDLSetCurSel(int id, int index) {
    auto* p = ListOf(Self(), id);
    if (p && p->getItemCount() > 0) p->selectAtIndex(index);
}

void LMacWindowPullDown::PDLSetCurSel(int id, const char* text) {
    if (auto* p = ListOf(Self(), id)) p->selectWithTitle(text);
}

int LMacWindowPullDown::PDLGetCurSel(int id) const {
    auto* p = ListOf(Self(), id);
    return p ? p->getSelectedItem() : -1;
}

// The buffer must have room for 260 bytes. It is emptied first, so a missing list or selection
// yields an empty text. The full title is copied, not the shortened one.
char* LMacWindowPullDown::PDLGetText(int id, char* buffer) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    auto* p = ListOf(Self(), id);
    if (p && p->getSelectedItem() >= 0) utf8strlcpy(buffer, p->getItemTitleAtIndex(p->getSelectedItem()).c_str(), 260);
    return buffer;
}

char* LMacWindowPullDown::PDLGetText(int id, int index, char* buffer) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    auto* p = ListOf(Self(), id);
    // An index without an entry copies an empty title.
    if (p && p->getItemCount() > 0) utf8strlcpy(buffer, p->getItemTitleAtIndex(index).c_str(), 260);
    return buffer;
}

int LMacWindowPullDown::PDLGetInt(int id) const {
    char buf[260];
    // Leading digits count and the rest is ignored, so "48000 Hz" gives 48000. No selection or a
    // text without a leading number gives 0.
    return std::atoi(PDLGetText(id, buf));
}

int LMacWindowPullDown::PDLFindString(int id, const char* text) const {
    auto* p = ListOf(Self(), id);
    return p ? p->findItem(text) : -1;
}

void LMacWindowPullDown::PDLSetItemData(int id, int index, unsigned long data) {
    auto* p = ListOf(Self(), id);
    if (p && p->getItemCount() > 0) p->setItemData(data, index);
}

unsigned long LMacWindowPullDown::PDLGetItemData(int id, int index) const {
    auto* p = ListOf(Self(), id);
    return p && p->getItemCount() > 0 ? p->getItemDataAtIndex(index) : 0;
}

int LMacWindowPullDown::PDLFindItemData(int id, unsigned long data) const {
    auto* p = ListOf(Self(), id);
    return p ? p->findItemWithData(data) : -1;
}

void LMacWindowPullDown::HandlePDLSelChange(int id, int command) {
    // A negative command silences selection changes, since handleSelection sends only values from
    // 0 up.
    if (auto* p = ListOf(Self(), id)) p->selectionChangeCommand = command;
}

// The device's index is used directly as the entry index, which requires a list filled in the
// order of PDLFillSoundPlayDevice.
void LMacWindowPullDown::PDLSetSoundPlayDevice(int id, LSoundPlayDevice& device) { PDLSetCurSel(id, device.nIndex); }

LSoundPlayDevice LMacWindowPullDown::PDLGetSoundPlayDevice(int id, bool) const {
    // With nothing selected, the device is built with index -1.
    return LSoundPlayDevice(PDLGetCurSel(id), 0, 0);
}

void LMacWindowPullDown::PDLFillSoundPlayDevice(int id, bool, bool, bool) {
    PDLClear(id);
    // The default device takes entry 0, so the first device with a UID becomes entry 1.
    PDLAddString(id, kDefaultPlaybackDeviceName);
    // Devices without a UID get no list index, so they get no entry: entry index = list index.
    LSoundPlayDeviceList list;
    for (LSoundPlayDeviceListItem* item = list.head; item; item = item->next)
        if (item->szUID[0]) PDLAddString(id, item->szName[0] ? item->szName : item->szUID);
}

void LSoundRecordDeviceApply(const LWindow& window, int control, LSoundRecordDevice& device) {
    device.nIndex = window.PDLGetCurSel(control);
    device.nChannel = 0;
    // The second channel is 1 if the device has more than one channel; a mono device uses channel
    // 0 for both.
    device.nChannel2 = LSoundRecordDevice::GetListChannelCount(device.nIndex) > 1 ? 1 : 0;
}
