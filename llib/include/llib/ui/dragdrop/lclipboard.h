// Reading the clipboard by type, its text and the files copied to it, and a monitor that tells its
// owner when another copy is made (by this program or any other).
//
// The clipboard is the X CLIPBOARD selection; types are X targets. The readers may be called from
// any thread: the work is done on the main thread (the toolkit serves the clipboard only there)
// while the caller waits, so a thread must not read while the main thread waits for it.
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lstring.h>

// Types of text, in the order the readers try them.
inline constexpr const char* kClipboardTypeUTF8 = "UTF8_STRING";
inline constexpr const char* kClipboardTypeLatin1 = "STRING";  // bytes copied as they are
inline constexpr const char* kClipboardTypeUTF16 = "text/plain;charset=utf-16";
// A list of file URLs, one per line.
inline constexpr const char* kClipboardTypeURIList = "text/uri-list";

class LMacPasteBoard {
public:
    ~LMacPasteBoard();
    // Takes the clipboard as it is now: its types and the count of its items (one owner offers
    // one item). True when the clipboard has an owner.
    bool CreateClipboardPasteBoard();
    // The data of the first item that carries `type`, into `bytes` (its count set); without
    // `bytes` only tests. False with no item, no such type, or data that cannot be read.
    bool PasteAppleFormat(const char* type, LSizedArray<unsigned char>* bytes);
    // One item (1-based): false for an empty type or an item that is not there; with `testOnly`
    // true when the item offers the type, else whether its data could be read into `data`.
    bool PasteAppleFormat(int item, const char* type, LSizedArray<unsigned char>* data, bool testOnly);

    bool created = false;
    int itemCount = 0;

private:
    bool Offers(const char* type) const;
    LStringListTemplate<char> types_;
};

// The process's clipboard reader, synchronised with the clipboard; null when nobody owns it.
LMacPasteBoard* LClipboardGetOrCreatePasteboard();

class LClipboard {
public:
    static bool HasAppleFormat(const char* type);
    // Latin-1 text, UTF-8 text or UTF-16 text (asked in that order).
    static bool HasText();
    // The clipboard's text (UTF-8 first, then Latin-1 bytes unchanged, then UTF-16 converted), up
    // to its first zero byte; empty when it holds none.
    static void PasteText(LStringLongTemplate<char>& text);
    // The local paths of the files copied to the clipboard (a URI list), in the order offered;
    // false (and the list empty) when none.
    static bool PasteFilePaths(LStringListTemplate<char>& paths);
};
bool LClipboardHasText();
bool LClipboardPasteText(LStringLongTemplate<char>& text);

// Decodes a URI list (text/uri-list): the local path of each file:// line (comments and other
// schemes are skipped, %xx decoded, a path with a zero byte dropped), each whole: one longer than a
// path (4095 bytes) is dropped, never cut.
void LParseURIList(const char* data, size_t length, LStringListTemplate<char>& paths);

// Told of each change of the clipboard.
class LClipboardListener {
public:
    virtual ~LClipboardListener() = default;
    virtual void EvClipboardChanged() = 0;
};

// Watches the clipboard for its owner: each copy seen calls the listener once. Main thread.
class LCocoaPasteBoard {
public:
    explicit LCocoaPasteBoard(LClipboardListener* mainWindow);
    ~LCocoaPasteBoard();
    LCocoaPasteBoard(const LCocoaPasteBoard&) = delete;
    LCocoaPasteBoard& operator=(const LCocoaPasteBoard&) = delete;
    // Starts watching (once).
    void scheduleEventMonitorHandle();
    // Calls the listener when the clipboard's change count differs from the one last seen.
    void checkForChangesInPasteboard();

private:
    LClipboardListener* mainWindow_;
    unsigned long changeCount_ = 0;
    int watch_ = 0;
};
