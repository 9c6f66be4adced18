// Combo boxes: the entries, their numbers past separators, typed text joining the list, the
// numeric mode, and the window's CB functions.
#include <llib/ui/controls/lcombobox.h>

#include <llib/core/lcharset.h>
#include <llib/core/lstring.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/uicombo.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ui = platform::ui;
using ui::Rect;

namespace {

// Keeps each combo box as a native view with an LCocoaComboBoxImpl stored on it, whose manager
// owns the list in arrItems and pushes it to the view after each change. Native events reach the
// manager through handlers set in Create, and the manager turns them into window commands. The CB
// functions go the other way: they find the manager by control id and do nothing, or return a
// neutral value, when there is none. Two numberings are in use: a position counts separators and
// matches the native list, while an item number skips them, with positionOfItem and itemOfPosition
// converting between the two.
const char kComboKey = 0;

void CopyOut(char* out, const std::string& text) {
    // The limit is fixed, so any buffer that reaches this function must have room for 260 bytes.
    if (out) utf8strlcpy(out, text.c_str(), 260);
}

}  // namespace

// ---- Number formatter

bool LCocoaComboBoxNumberFormatter::isPartialStringValid(const std::string& text, bool deletion, std::string* error) {
    // An empty text passes so that the field can be cleared.
    if (text.empty() || deletion) return true;
    // The whole text must be an unsigned 64-bit decimal number: digits only, nothing skipped.
    std::uint64_t v = 0;
    bool ok = true;
    for (char c : text) {
        // The limit is tested before the multiplication, so v never wraps. With v at
        // 1844674407370955161, a next digit 5 gives exactly the 64-bit maximum and passes; for 6
        // the bound drops to 1844674407370955160 and the text is refused. The digit tests come
        // first, so the subtraction only sees 0 to 9.
        if (c < '0' || c > '9' || v > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10) {
            ok = false;
            break;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok && error) *error = kError;
    return ok;
}

// ---- The view

NSViewHandle LCocoaComboBoxImpl::Create(int id, const Rect& frame, LMacWindow* window) {
    NSViewHandle v = ui::CreateComboBox(frame);
    auto impl = std::make_shared<LCocoaComboBoxImpl>();
    LCocoaComboBoxImpl* self = impl.get();
    impl->view = v;
    impl->pWindow = window;
    impl->manager = std::make_shared<LCocoaComboBoxManager>(self, window);
    // The view holds the shared pointer under the address of kComboKey; once Create returns, that
    // is what keeps the impl alive. The handlers below capture the bare self pointer and depend on
    // it.
    v->SetObject(&kComboKey, impl);
    self->setID(id);
    ui::ComboHandlers h;
    h.chosen = [self](ui::View&, int position) {
        // The local copy of the shared pointer keeps the manager alive until the call returns,
        // even if the command it sends leads to the combo letting go of it.
        if (auto m = self->manager) m->comboBoxSelectionDidChange(position);
    };
    h.textChanged = [self](ui::View&) {
        if (auto m = self->manager) m->textDidChange();
    };
    h.focusChanged = [self](ui::View&, bool focused) {
        if (auto m = self->manager) m->focusChanged(focused);
    };
    h.popupShown = [self](ui::View&, bool open) {
        if (auto m = self->manager) m->comboBoxPopupShown(open);
    };
    h.acceptText = [self](ui::View&, const std::string& proposed) {
        auto m = self->manager;
        // Without a manager there is no rule to apply, so the edit is let through.
        return !m || m->acceptText(proposed);
    };
    ui::ComboSetHandlers(v, std::move(h));
    return v;
}

LCocoaComboBoxImpl* LCocoaComboBoxImpl::Of(NSViewHandle view) {
    // The pointer is borrowed from the view's own reference, so it must not be kept longer than
    // the view keeps the object.
    return view ? static_cast<LCocoaComboBoxImpl*>(view->GetObject(&kComboKey).get()) : nullptr;
}

void LCocoaComboBoxImpl::setID(int id) { view->SetTag(id); }

void LCocoaComboBoxImpl::setPrompt(const char* text) { ui::ComboSetPrompt(view, text ? text : ""); }

// A null text counts as empty, which removes the selected characters.
void LCocoaComboBoxImpl::pasteTextOverSelection(const char* text) { ui::ComboReplaceSelection(view, text ? text : ""); }

void LCocoaComboBoxImpl::selectTextFromIndex(int first, int last) {
    const bool had = ui::ComboHasFocus(view);
    ui::Window* w = view->GetWindow();
    ui::View* previous = w ? w->FocusView() : nullptr;
    if (!had) ui::ComboFocus(view);
    // The last index is inclusive here while the platform call takes an end past it: 2 and 4
    // become 2 and 5, selecting three characters.
    ui::ComboSelectText(view, first, last + 1);
    // The focus goes back where it was; the selection stays in the field.
    if (!had && previous && previous != view) previous->Focus();
}

// ---- The manager

void LCocoaComboBoxManager::reload() {
    std::shared_ptr<LCocoaComboBoxItemModel> chosen;
    const int sel = ui::ComboSelected(cmbBox->view);
    if (sel >= 0 && sel < static_cast<int>(arrItems.size())) chosen = arrItems[sel];
    std::vector<ui::ComboEntry> entries;
    // A separator is told by its text alone, the same test as in isSeparatorAt, so the native list
    // and the numbering agree.
    for (const auto& it : arrItems) entries.push_back(ui::ComboEntry{it->text, it->text == kSeparatorText});
    ui::ComboSetEntries(cmbBox->view, entries);
    if (!chosen) return;
    for (std::size_t i = 0; i < arrItems.size(); ++i)
        if (arrItems[i] == chosen) {
            // Choosing writes the entry's title into the field: keep what the field held.
            const std::string text = ui::ComboText(cmbBox->view);
            ui::ComboSelect(cmbBox->view, static_cast<int>(i));
            ui::ComboSetText(cmbBox->view, text);
        }
}

// Takes over the item and returns its position with separators counted: after "A" and a separator,
// a new entry gets 2, although its item number is 1.
int LCocoaComboBoxManager::append(std::shared_ptr<LCocoaComboBoxItemModel> item) {
    arrItems.push_back(std::move(item));
    reload();
    return static_cast<int>(arrItems.size()) - 1;
}

int LCocoaComboBoxManager::addItem(const char* text) {
    if (cmbBox->isExtended) return addItem(text, 0);
    // Texts are unique in the list: adding one that is present returns the position of the
    // existing entry and changes nothing.
    const int existing = getItemWithText(text);
    if (existing >= 0) return existing;
    auto item = std::make_shared<LCocoaComboBoxItemModel>();
    item->text = text ? text : "";
    return append(std::move(item));
}

int LCocoaComboBoxManager::addItem(const char* text, std::uint64_t data) {
    const int existing = getItemWithText(text);
    // The existing entry keeps the data it has; the data passed in is not stored.
    if (existing >= 0) return existing;
    auto item = std::make_shared<LCocoaComboBoxItemModel>();
    item->text = text ? text : "";
    item->data = data;
    return append(std::move(item));
}

int LCocoaComboBoxManager::addItem(const char* text, std::uint64_t data, int image, int selectedImage) {
    const int existing = getItemWithText(text);
    if (existing >= 0) return existing;
    // Only an extended combo has entries that can carry an image. The duplicate test runs first,
    // so a text already present still returns its position.
    if (image > 0 && !cmbBox->isExtended) return -1;
    return append(makeItem(text, data, image, selectedImage));
}

std::shared_ptr<LCocoaComboBoxItemModel> LCocoaComboBoxManager::makeItem(const char* text, std::uint64_t data, int image,
                                                                         int selectedImage) const {
    std::shared_ptr<LCocoaComboBoxItemModel> item;
    if (cmbBox->isExtended) {
        auto ext = std::make_shared<LCocoaComboBoxExtendedItemModel>();
        // No image list is ever given to a combo here: the indexes are kept for when one is.
        ext->image = image;
        ext->imageSelected = selectedImage;
        item = ext;
    } else {
        item = std::make_shared<LCocoaComboBoxItemModel>();
    }
    item->text = text ? text : "";
    item->data = data;
    return item;
}

int LCocoaComboBoxManager::insertItem(const char* text, int position) {
    // The duplicate test precedes the range test, so a known text returns its present position,
    // and is not moved, even for a negative position.
    const int existing = getItemWithText(text);
    if (existing >= 0) return existing;
    if (position < 0) return -1;
    // A position at or past the end becomes an append, which keeps the insert below within the
    // vector.
    if (position >= static_cast<int>(arrItems.size())) return addItem(text);
    auto item = std::make_shared<LCocoaComboBoxItemModel>();
    item->text = text ? text : "";
    arrItems.insert(arrItems.begin() + position, std::move(item));
    reloadAndSelectItem(position);
    return position;
}

int LCocoaComboBoxManager::insertItem(const char* text, int position, std::uint64_t data, int image, int selectedImage) {
    const int existing = getItemWithText(text);
    if (existing >= 0) return existing;
    if (position < 0 || (image >= 1 && !cmbBox->isExtended)) return -1;
    if (position >= static_cast<int>(arrItems.size())) return addItem(text, data, image, selectedImage);
    arrItems.insert(arrItems.begin() + position, makeItem(text, data, image, selectedImage));
    reloadAndSelectItem(position);
    return position;
}

void LCocoaComboBoxManager::addSeparator() {
    // Every separator is an entry of its own (never merged with an earlier one as a duplicate
    // text would be), so the count of entries that are not separators stays right.
    auto item = std::make_shared<LCocoaComboBoxItemModel>();
    item->text = kSeparatorText;
    arrItems.push_back(std::move(item));
    ++nSeparators;
    reload();
}

void LCocoaComboBoxManager::reloadAndSelectItem(int position) {
    reload();
    // Selects the given position only when nothing is selected after the reload, so an existing
    // choice is not overridden.
    if (ui::ComboSelected(cmbBox->view) < 0 && position >= 0 && position < static_cast<int>(arrItems.size()))
        ui::ComboSelect(cmbBox->view, position);
}

void LCocoaComboBoxManager::deleteItemAtIndex(int n) {
    // The argument is an item number, so a separator can never be the one erased and nSeparators
    // needs no change.
    const int p = positionOfItem(n);
    if (p < 0) return;
    arrItems.erase(arrItems.begin() + p);
    reload();
}

void LCocoaComboBoxManager::deleteAllItems() {
    arrItems.clear();
    // The separators went with the list, so their count must be reset in the same step.
    nSeparators = 0;
    reload();
}

// Returns a position, separators counted, of the first entry whose text matches exactly, or -1.
// Null is looked up as the empty text.
int LCocoaComboBoxManager::getItemWithText(const char* text) const {
    const std::string want = text ? text : "";
    for (std::size_t i = 0; i < arrItems.size(); ++i)
        if (arrItems[i]->text == want) return static_cast<int>(i);
    return -1;
}

bool LCocoaComboBoxManager::isSeparatorAt(int position) const {
    return position >= 0 && position < static_cast<int>(arrItems.size()) && arrItems[position]->text == kSeparatorText;
}

// Turns an item number into a position by counting n down over the entries that are not
// separators. In "A", separator, "B", "C", item 1 passes "A", skips the separator and ends at
// position 2. Returns -1 when n is negative or too large.
int LCocoaComboBoxManager::positionOfItem(int n) const {
    if (n < 0) return -1;
    for (int p = 0; p < static_cast<int>(arrItems.size()); ++p) {
        if (isSeparatorAt(p)) continue;
        if (n-- == 0) return p;
    }
    return -1;
}

// The reverse of positionOfItem: it counts the entries before the position that are not
// separators, so position 2 of "A", separator, "B" is item 1. A separator or a position out of
// range, including the -1 of no selection, gives -1.
int LCocoaComboBoxManager::itemOfPosition(int position) const {
    if (position < 0 || position >= static_cast<int>(arrItems.size()) || isSeparatorAt(position)) return -1;
    int n = 0;
    for (int p = 0; p < position; ++p) n += !isSeparatorAt(p);
    return n;
}

char* LCocoaComboBoxManager::getItemText(char* buffer, int n, bool skipSeparators) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    // With skipSeparators n is an item number, otherwise it is a position as it stands. The buffer
    // is already empty, so an n out of range leaves an empty string.
    const int p = skipSeparators ? positionOfItem(n) : n;
    if (p >= 0 && p < static_cast<int>(arrItems.size())) CopyOut(buffer, arrItems[p]->text);
    return buffer;
}

std::uint64_t LCocoaComboBoxManager::getItemDataAtIndex(int n) const {
    const int p = positionOfItem(n);
    // A missing item reads as 0, which a caller cannot tell from a stored 0.
    return p >= 0 ? arrItems[p]->data : 0;
}

void LCocoaComboBoxManager::setItemData(std::uint64_t data, int n) {
    const int p = positionOfItem(n);
    if (p >= 0) arrItems[p]->data = data;
}

int LCocoaComboBoxManager::findItemWithData(std::uint64_t data) const {
    // Every entry takes part, whatever its data: -1 is a value like any other, not "none".
    for (int p = 0; p < static_cast<int>(arrItems.size()); ++p)
        if (!isSeparatorAt(p) && arrItems[p]->data == data) return itemOfPosition(p);
    return -1;
}

char* LCocoaComboBoxManager::getCurrentText(char* buffer) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    CopyOut(buffer, ui::ComboText(cmbBox->view));
    return buffer;
}

void LCocoaComboBoxManager::setCurrentText(const char* text) { ui::ComboSetText(cmbBox->view, text ? text : ""); }

void LCocoaComboBoxManager::selectItemWithText(const char* text) {
    const int p = getItemWithText(text);
    if (p >= 0) ui::ComboSelect(cmbBox->view, p);
}

void LCocoaComboBoxManager::selectItemAtIndex(int n) {
    const int p = positionOfItem(n);
    if (p < 0) return;
    // reload leaves the order of arrItems alone, so the position worked out above still holds
    // afterwards.
    reload();
    ui::ComboSelect(cmbBox->view, p);
    ui::ComboSetText(cmbBox->view, arrItems[p]->text);
}

int LCocoaComboBoxManager::getSelecteditem() const { return itemOfPosition(ui::ComboSelected(cmbBox->view)); }

void LCocoaComboBoxManager::comboBoxSelectionDidChange(int) {
    // A negative command means none is set. The new position is not passed on; the receiver has to
    // ask for the selection itself.
    if (selectionChangeCommand >= 0 && pWindow)
        LViewSendCommand(cmbBox->view, selectionChangeCommand, static_cast<LWindow*>(pWindow));
}

void LCocoaComboBoxManager::comboBoxPopupShown(bool open) {
    // The flag is set before the command goes out and whether or not one is set, because
    // focusChanged relies on it.
    bPopupMenuOpen = open;
    if (open && dropdownCommand >= 0 && pWindow) LViewSendCommand(cmbBox->view, dropdownCommand, static_cast<LWindow*>(pWindow));
}

void LCocoaComboBoxManager::textDidChange() {
    if (!pWindow) return;
    // The tip may be the one acceptText raised for a refused edit; a change that went through
    // makes it stale.
    pWindow->BubbleTipHide();
    LViewSendCommandWithKey(cmbBox->view, &keyCmdTextChanged, static_cast<LWindow*>(pWindow));
}

void LCocoaComboBoxManager::focusChanged(bool focused) {
    if (!pWindow) return;
    if (focused) {
        LViewSendCommandWithKey(cmbBox->view, &keyCmdTextFocusSet, static_cast<LWindow*>(pWindow));
        return;
    }
    // Opening the list takes the focus from the field; that ends no edit.
    if (bPopupMenuOpen) return;
    // The command goes out before the typed text joins the list, so its receiver still sees the
    // entries as they were during the edit.
    LViewSendCommandWithKey(cmbBox->view, &keyCmdTextFocusLost, static_cast<LWindow*>(pWindow));
    handleEndEditing();
}

void LCocoaComboBoxManager::handleEndEditing() {
    const std::string text = ui::ComboText(cmbBox->view);
    // addItem ignores a text already listed, so leaving the field repeatedly with the same text
    // adds it once.
    if (!text.empty()) addItem(text.c_str());
}

bool LCocoaComboBoxManager::acceptText(const std::string& proposed) {
    if (!cmbBox->bNumeric) return true;
    std::string error;
    // The proposed text is checked whole and never flagged as a deletion, so a shortened text must
    // also be a valid number, unless it is empty.
    if (LCocoaComboBoxNumberFormatter::isPartialStringValid(proposed, false, &error)) return true;
    if (pWindow && !error.empty()) pWindow->BubbleTipShow(pWindow->bubbleTip, cmbBox->view->Tag(), error.c_str(), 0, nullptr);
    return false;
}

// ---- The window's combo functions

LMacWindow& LMacWindowCombo::Self() { return static_cast<LMacWindow&>(*this); }
// The cast holds only while the object really is an LMacWindow, so this base must not be used on
// its own.
const LMacWindow& LMacWindowCombo::Self() const { return static_cast<const LMacWindow&>(*this); }

namespace {

// Returns a borrowed pointer, or null when the id has no control or the control has no combo
// object.
LCocoaComboBoxManager* ComboManagerOf(const LMacWindow& w, int id) {
    LCocoaComboBoxImpl* c = LCocoaComboBoxImpl::Of(w.GetControlHandle(id));
    return c ? c->manager.get() : nullptr;
}

}  // namespace

NSViewHandle LMacWindowCombo::AddComboBox(int id, int x, int y, int width) {
    LMacWindow& w = Self();
    const bool dark = w.IsDarkThemeEnabled();
    const double height = dark ? 21 : 24;
    // Every edge on the nearest backing pixel.
    const double s = w.GetBackingScaleFactor() > 0 ? w.GetBackingScaleFactor() : 1;
    auto align = [s](double v) { return std::round(v * s) / s; };
    const double left = align(x), top = align(y);
    // The size is the difference of two rounded edges, not a rounded size, so the far edges also
    // land on pixels. At a scale of 1.5, x 1 and width 1 give edges at pixels 2 and 3, one pixel
    // apart.
    const Rect frame{left, top, align(x + width) - left, align(y + height) - top};
    NSViewHandle v = LCocoaComboBoxImpl::Create(id, frame, &w);
    // The parent must take the view before the reference from Create is released, since v is still
    // used below and returned.
    w.hWnd->AddSubview(v);
    v->Release();
    if (dark) LViewEnableDarkTheme(v, true);
    return v;
}

int LMacWindowCombo::CBAddString(int id, const char* text) {
    auto* m = ComboManagerOf(Self(), id);
    return m ? m->addItem(text) : -1;
}

void LMacWindowCombo::CBAddSeparator(int id) {
    if (auto* m = ComboManagerOf(Self(), id)) m->addSeparator();
}

void LMacWindowCombo::CBPromptSet(int id, const char* text) {
    if (auto* m = ComboManagerOf(Self(), id)) m->cmbBox->setPrompt(text);
}

int LMacWindowCombo::CBGetCount(int id) const {
    auto* m = ComboManagerOf(Self(), id);
    return m ? m->getItemCount() : 0;
}

char* LMacWindowCombo::CBGetItemText(int id, int n, char* out) const {
    if (!out) return out;
    out[0] = 0;
    if (auto* m = ComboManagerOf(Self(), id)) m->getItemText(out, n, true);
    return out;
}

char* LMacWindowCombo::CBGetText(int id, char* out) const {
    if (!out) return out;
    out[0] = 0;
    if (auto* m = ComboManagerOf(Self(), id)) m->getCurrentText(out);
    return out;
}

char* LMacWindowCombo::CBGetTextAndTrim(int id, char* out) const { return LStringTrim(CBGetText(id, out)); }

void LMacWindowCombo::CBSetText(int id, const char* text) {
    auto* m = ComboManagerOf(Self(), id);
    if (!m) return;
    char now[260];
    // Setting the text the field already shows stops here, without touching the text or the
    // selection.
    if (std::strcmp(CBGetText(id, now), text ? text : "") == 0) return;
    m->setCurrentText(text);
    // A text that matches an entry also selects it, so the list and the field agree.
    const int n = CBFindString(id, text);
    if (n >= 0) CBSetCurSel(id, n);
}

// Searches by item number and returns one, unlike getItemWithText, whose result counts separators.
// The comparison is exact, including case.
int LMacWindowCombo::CBFindString(int id, const char* text) const {
    auto* m = ComboManagerOf(Self(), id);
    if (!m) return -1;
    const char* want = text ? text : "";
    char item[260];
    for (int n = 0; n < m->getItemCount(); ++n)
        if (std::strcmp(m->getItemText(item, n, true), want) == 0) return n;
    return -1;
}

void LMacWindowCombo::CBSetCurSel(int id, int n) {
    if (auto* m = ComboManagerOf(Self(), id)) m->selectItemAtIndex(n);
}

int LMacWindowCombo::CBGetCurSel(int id) const {
    auto* m = ComboManagerOf(Self(), id);
    return m ? m->getSelecteditem() : -1;
}

void LMacWindowCombo::CBFill(int id, const char* const* texts) {
    auto* m = ComboManagerOf(Self(), id);
    // The array must end with a null pointer. Texts already listed are not added again, and a null
    // array adds nothing.
    for (; m && texts && *texts; ++texts) m->addItem(*texts);
}

void LMacWindowCombo::CBSetItemData(int id, int n, std::uint64_t data) {
    if (auto* m = ComboManagerOf(Self(), id)) m->setItemData(data, n);
}

std::uint64_t LMacWindowCombo::CBGetItemData(int id, int n) const {
    auto* m = ComboManagerOf(Self(), id);
    return m ? m->getItemDataAtIndex(n) : 0;
}

int LMacWindowCombo::CBFindItemData(int id, std::uint64_t data) const {
    auto* m = ComboManagerOf(Self(), id);
    // Several items may share the same data; the first one's item number is returned, and -1 means
    // no match.
    return m ? m->findItemWithData(data) : -1;
}

void LMacWindowCombo::CBSetNumeric(int id, bool numeric) {
    if (auto* m = ComboManagerOf(Self(), id)) m->cmbBox->setIsNumeric(numeric);
}

void LMacWindowCombo::HandleCBSelChange(int id, int command) {
    // Only stores the command; comboBoxSelectionDidChange sends it later, and a negative value
    // turns the notice off.
    if (auto* m = ComboManagerOf(Self(), id)) m->selectionChangeCommand = command;
}
