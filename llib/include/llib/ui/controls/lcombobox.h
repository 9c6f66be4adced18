// The combo box control: an editable field with a drop-down list of entries kept by a manager.
// The list never holds two entries with the same text; text the person types joins the list when
// editing ends; separator lines divide the list and are never chosen nor counted as entries.
//
// Positions count every entry, separators included (the platform's list uses them); entry numbers
// count only the entries that are not separators (the window's CB functions use them).
#pragma once

#include <llib/ui/window/lmacwindowlists.h>
#include <platform/ui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LCocoaComboBoxManager;

class LCocoaComboBoxItemModel {
public:
    virtual ~LCocoaComboBoxItemModel() = default;
    std::string text;
    std::uint64_t data = 0;
};

class LCocoaComboBoxExtendedItemModel : public LCocoaComboBoxItemModel {
public:
    int image = -1, imageSelected = -1;
};

// Whether typed text keeps a numeric combo a whole number.
class LCocoaComboBoxNumberFormatter {
public:
    static constexpr const char* kError = "You can only type a number here.";
    // `deletion`: the change only took characters away. Sets `error` when refused.
    static bool isPartialStringValid(const std::string& text, bool deletion, std::string* error);
};

class LCocoaComboBoxImpl {
public:
    // A new combo at `frame` (points), with its manager, attached to the view.
    static NSViewHandle Create(int id, const platform::ui::Rect& frame, LMacWindow* window);
    static LCocoaComboBoxImpl* Of(NSViewHandle view);
    void setID(int id);
    void setIsNumeric(bool numeric) { bNumeric = numeric; }
    bool isNumeric() const { return bNumeric; }
    void setPrompt(const char* text);
    void pasteTextOverSelection(const char* text);
    void selectTextFromIndex(int first, int last);

    NSViewHandle view = nullptr;
    LMacWindow* pWindow = nullptr;
    bool bNumeric = false;
    bool acceptsFirstResponder = true;
    bool isExtended = false;
    std::shared_ptr<LCocoaComboBoxManager> manager;
};

class LCocoaComboBoxManager {
public:
    static constexpr const char* kSeparatorText = "------------------------------";

    LCocoaComboBoxManager(LCocoaComboBoxImpl* combo, LMacWindow* window) : cmbBox(combo), pWindow(window) {}

    int addItem(const char* text);
    int addItem(const char* text, std::uint64_t data);
    int addItem(const char* text, std::uint64_t data, int image, int selectedImage);
    int insertItem(const char* text, int position);
    int insertItem(const char* text, int position, std::uint64_t data, int image, int selectedImage);
    void addSeparator();
    void reloadAndSelectItem(int position);
    void deleteItemAtIndex(int n);
    void deleteAllItems();
    // Position of the first entry with exactly this text (separators included), -1 when none.
    int getItemWithText(const char* text) const;
    int getItemCount() const { return static_cast<int>(arrItems.size()) - nSeparators; }
    char* getItemText(char* buffer, int n, bool skipSeparators) const;
    std::uint64_t getItemDataAtIndex(int n) const;
    void setItemData(std::uint64_t data, int n);
    // The entry number of the first entry that is not a separator whose data equals `data`.
    int findItemWithData(std::uint64_t data) const;
    char* getCurrentText(char* buffer) const;
    void setCurrentText(const char* text);
    void selectItemWithText(const char* text);
    void selectItemAtIndex(int n);
    // The entry number of the selected entry, -1 when none.
    int getSelecteditem() const;
    bool isPopupMenuOpen() const { return bPopupMenuOpen; }

    // Entry number <-> position.
    int positionOfItem(int n) const;
    int itemOfPosition(int position) const;
    bool isSeparatorAt(int position) const;

    // What the platform reports.
    void comboBoxSelectionDidChange(int position);
    void comboBoxPopupShown(bool open);
    void textDidChange();
    void focusChanged(bool focused);
    bool acceptText(const std::string& proposed);
    void handleEndEditing();

    LCocoaComboBoxImpl* cmbBox = nullptr;
    LMacWindow* pWindow = nullptr;
    std::vector<std::shared_ptr<LCocoaComboBoxItemModel>> arrItems;
    int nSeparators = 0;
    bool bPopupMenuOpen = false;
    int dropdownCommand = -1;
    int selectionChangeCommand = -1;

private:
    // Shows the entries again, keeping the chosen one.
    void reload();
    int append(std::shared_ptr<LCocoaComboBoxItemModel> item);
    // A plain entry, or an extended one on an extended combo.
    std::shared_ptr<LCocoaComboBoxItemModel> makeItem(const char* text, std::uint64_t data, int image, int selectedImage) const;
};
