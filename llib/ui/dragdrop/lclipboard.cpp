// Clipboard readers over the X clipboard stand-in.
#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>
#include <llib/ui/dragdrop/lclipboard.h>

#include <platform/uiclipboard.h>

#include <cstring>
#include <vector>

namespace clip = platform::ui::clipboard;

LMacPasteBoard::~LMacPasteBoard() = default;

bool LMacPasteBoard::CreateClipboardPasteBoard() {
    types_.Clear();
    for (const auto& t : clip::Types()) types_.Add(t.c_str());
    created = true;
    // X gives one owner with one set of types: one item, or none without an owner.
    itemCount = types_.count ? 1 : 0;
    return itemCount > 0;
}

bool LMacPasteBoard::Offers(const char* type) const {
    return type && *type && types_.Find(type) >= 0;
}

bool LMacPasteBoard::PasteAppleFormat(int item, const char* type, LSizedArray<unsigned char>* data, bool testOnly) {
    if (!created || !type || !*type || item < 1 || item > itemCount) return false;
    if (!Offers(type)) return false;
    if (testOnly) return true;
    std::vector<unsigned char> bytes;
    if (!clip::Read(type, bytes) || !data) return false;
    if (!data->SetArrayCapacityLarge(bytes.size()) && !bytes.empty()) return false;
    if (!bytes.empty()) std::memcpy(data->data, bytes.data(), bytes.size());
    return true;
}

bool LMacPasteBoard::PasteAppleFormat(const char* type, LSizedArray<unsigned char>* bytes) {
    for (int i = 1; i <= itemCount; ++i) {
        if (!PasteAppleFormat(i, type, nullptr, true)) continue;
        return bytes ? PasteAppleFormat(i, type, bytes, false) : true;
    }
    return false;
}

LMacPasteBoard* LClipboardGetOrCreatePasteboard() {
    static LMacPasteBoard* board = new LMacPasteBoard;
    return board->CreateClipboardPasteBoard() ? board : nullptr;
}

bool LClipboard::HasAppleFormat(const char* type) {
    LMacPasteBoard* board = LClipboardGetOrCreatePasteboard();
    return board && board->PasteAppleFormat(type, nullptr);
}

bool LClipboard::HasText() {
    LMacPasteBoard* board = LClipboardGetOrCreatePasteboard();
    if (!board) return false;
    for (const char* type : {kClipboardTypeLatin1, kClipboardTypeUTF8, kClipboardTypeUTF16})
        if (board->PasteAppleFormat(type, nullptr)) return true;
    return false;
}

void LClipboard::PasteText(LStringLongTemplate<char>& text) {
    text = "";
    LMacPasteBoard* board = LClipboardGetOrCreatePasteboard();
    if (!board) return;
    LSizedArray<unsigned char> bytes;
    if (board->PasteAppleFormat(kClipboardTypeUTF8, &bytes) || board->PasteAppleFormat(kClipboardTypeLatin1, &bytes)) {
        // The text ends at its first zero byte.
        text.Append(reinterpret_cast<const char*>(bytes.data), strnlen(reinterpret_cast<const char*>(bytes.data), bytes.count));
        return;
    }
    if (board->PasteAppleFormat(kClipboardTypeUTF16, &bytes)) {
        size_t units = bytes.count / 2;
        size_t i = 0;
        // A byte-order mark says which end comes first; without one the order is this machine's.
        bool big = false;
        auto unit = [&](size_t k) {
            unsigned a = bytes.data[2 * k], b = bytes.data[2 * k + 1];
            return big ? (a << 8 | b) : (b << 8 | a);
        };
        if (units && (unit(0) == 0xFFFE)) big = true;
        if (units && unit(0) == 0xFEFF) i = 1;
        for (; i < units; ++i) {
            uint32_t c = unit(i);
            if (c == 0) break;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            LAppendUTF8(text, c);
        }
    }
}

bool LClipboard::PasteFilePaths(LStringListTemplate<char>& paths) {
    paths.Clear();
    LMacPasteBoard* board = LClipboardGetOrCreatePasteboard();
    LSizedArray<unsigned char> bytes;
    if (!board || !board->PasteAppleFormat(kClipboardTypeURIList, &bytes)) return false;
    LParseURIList(reinterpret_cast<const char*>(bytes.data), bytes.count, paths);
    return paths.count > 0;
}

bool LClipboardHasText() { return LClipboard::HasText(); }

bool LClipboardPasteText(LStringLongTemplate<char>& text) {
    LClipboard::PasteText(text);
    return !text.IsEmpty();
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

void LParseURIList(const char* data, size_t length, LStringListTemplate<char>& paths) {
    size_t pos = 0;
    while (data && pos < length) {
        size_t end = pos;
        while (end < length && data[end] != '\n' && data[end] != '\r') ++end;
        const char* line = data + pos;
        size_t n = end - pos;
        pos = end + 1;
        if (n == 0 || line[0] == '#') continue;
        // file:///path or file://localhost/path
        const char* prefixes[] = {"file://localhost/", "file:///"};
        size_t start = 0;
        for (const char* p : prefixes) {
            size_t k = strlen(p);
            if (n >= k && strncmp(line, p, k) == 0) {
                start = k - 1;  // keep the path's leading slash
                break;
            }
        }
        if (!start) continue;
        LFilePath path;
        size_t out = 0;
        bool bad = false;
        for (size_t i = start; i < n && !bad; ++i) {
            char c = line[i];
            if (c == '%') {
                int hi = i + 2 < n ? HexValue(line[i + 1]) : -1, lo = i + 2 < n ? HexValue(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    bad = true;
                    break;
                }
                c = char(hi * 16 + lo);
                i += 2;
                if (c == 0) bad = true;
            }
            if (out + 1 >= sizeof(path)) {  // longer than a path: left out, never cut
                bad = true;
                break;
            }
            path[out++] = c;
        }
        if (bad) continue;
        path[out] = 0;
        paths.Add(path);
    }
}

LCocoaPasteBoard::LCocoaPasteBoard(LClipboardListener* mainWindow) : mainWindow_(mainWindow) {}

LCocoaPasteBoard::~LCocoaPasteBoard() {
    mainWindow_ = nullptr;
    if (watch_) clip::Unwatch(watch_);
}

void LCocoaPasteBoard::scheduleEventMonitorHandle() {
    // The X server reports each change of the clipboard's owner: no need to poll on mouse presses.
    if (watch_) return;
    watch_ = clip::Watch([this] { checkForChangesInPasteboard(); });
}

void LCocoaPasteBoard::checkForChangesInPasteboard() {
    unsigned long count = clip::ChangeCount();
    if (count == changeCount_) return;
    changeCount_ = count;
    if (mainWindow_) mainWindow_->EvClipboardChanged();
}
