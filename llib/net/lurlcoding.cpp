/*
 * Encodes and decodes URL text and delivers addresses of the program's own scheme to whoever waits
 * for them. A LURISchemeHandlerScope registers its name in the shared handler list; Invoke decodes
 * an address, looks up its name and calls the registered callback, which stores the text and sets
 * the signal that WaitForInvocation waits for. The list is guarded by one mutex, which stays
 * locked while a callback runs.
 */
#include <llib/net/lurlcoding.h>

#include <llib/core/llog.h>

#include <poll.h>

#include <cstring>

LURISchemeHandler LURISchemeHandler::instance;

void LURIEncodeToWriterDirect(LStringLongTemplateWriter<char>& writer, char c) {
    // Through a signed char, bytes from 0x80 up would be negative and the shift below would index
    // outside the digit table. As unsigned, 0xC3 becomes "%C3". A plus sign is escaped as "%2B",
    // which matters because Decode reads a bare plus as a space.
    unsigned char u = (unsigned char)c;
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '!' ||
                 u == '-' || u == '.' || u == '_' || u == '~';
    if (plain) {
        writer.Put(c);
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    writer.Put('%');
    writer.Put(kHex[u >> 4]);
    writer.Put(kHex[u & 15]);
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The one decoder behind every overload; stops(c) says whether a raw character ends the text.
template <class Writer, class Stops>
size_t Decode(Writer& writer, const char* text, Stops stops) {
    if (!text) return 0;
    size_t i = 0;
    // Stop characters are compared before decoding, so with '&' as the stop an escaped "%26" puts
    // an ampersand into the text without ending it. The returned index counts raw characters, not
    // decoded ones.
    while (text[i] != 0 && !stops(text[i])) {
        char c = text[i];
        if (c == '+') {
            writer.Put(' ');
            ++i;
        } else if (c == '%') {
            // An escape cut off by the end of the text is dropped but counted as consumed: "ab%"
            // returns 3 and "ab%4" returns 4, both writing "ab".
            if (text[i + 1] == 0) return i + 1;
            if (text[i + 2] == 0) return i + 2;
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            // A character that is no hex digit counts as 0, so "%4G" gives 0x40, an '@'.
            int byte = (hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo);
            // Zero bytes are left out, since "%00" would otherwise end the decoded text early for
            // anyone reading it as a string.
            if (byte != 0) writer.Put(char(byte));
            i += 3;
        } else {
            writer.Put(c);
            ++i;
        }
    }
    return i;
}

}  // namespace

size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text) {
    return Decode(writer, text, [](char) { return false; });
}

size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text,
                                const char* stopCharacters) {
    return Decode(writer, text, [stopCharacters](char c) { return strchr(stopCharacters, c) != nullptr; });
}

size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text, char stop) {
    return Decode(writer, text, [stop](char c) { return c == stop; });
}

LURISchemeHandler::~LURISchemeHandler() {
    while (pFirst) {
        Node* next = pFirst->next;
        delete pFirst;
        pFirst = next;
    }
}

// Adding a name that is already listed replaces its callback and context, so the newest
// registration gets the calls.
void LURISchemeHandler::ScriptAdd(const char* name, void (*callback)(const char*, long), long context) {
    std::lock_guard<std::recursive_mutex> lock(iMutex);
    for (Node* n = pFirst; n; n = n->next) {
        if (strcmp(n->name, name) == 0) {
            n->data = ScriptData{callback, context};
            return;
        }
    }
    Node* node = new Node{};
    snprintf(node->name, sizeof node->name, "%s", name);
    node->data = ScriptData{callback, context};
    node->next = pFirst;
    pFirst = node;
}

void LURISchemeHandler::ScriptRemove(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(iMutex);
    for (Node** link = &pFirst; *link; link = &(*link)->next) {
        if (strcmp((*link)->name, name) == 0) {
            Node* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

void LURISchemeHandler::Invoke(const char* url) {
    if (!url) return;
    const char* colon = strchr(url, ':');
    const char* rest = colon ? colon + 1 : url;
    if (rest[0] == '/' && rest[1] == '/') rest += 2;
    // Decoded once, into a fixed buffer: a value is never decoded a second time.
    char decoded[260];
    LFixedLengthStringWriterTemplate<char> writer(decoded, sizeof decoded - 1);
    LURIDecodeToWriterDirect(writer, rest);
    decoded[writer.position] = 0;
    char name[260];
    size_t n = strcspn(decoded, "?#");
    memcpy(name, decoded, n);
    name[n] = 0;
    if (n > 0 && name[n - 1] == '/') name[--n] = 0;
    // What follows the name may carry a sign-in code: the log names only the address's name.
    if (n == 0) {
        LOG("Address of the program's scheme ignored: it names no handler");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(iMutex);
    for (Node* node = pFirst; node; node = node->next) {
        if (strcmp(node->name, name) == 0) {
            // The mutex is recursive, so a callback may add or remove handlers on this thread. The
            // node is not touched again after the call, so a callback may even remove its own.
            if (node->data.callback) node->data.callback(decoded, node->data.context);
            return;
        }
    }
    LOGF("Address of the program's scheme ignored: nothing waits for \"%.64s\"", name);
}

LURISchemeHandlerScope::LURISchemeHandlerScope(const char* name) {
    snprintf(aName, sizeof aName, "%s", name ? name : "");
    // The object's address is the context, so the scope must stay at that address while
    // registered. On Linux a long is wide enough for a pointer.
    LURISchemeHandler::instance.ScriptAdd(aName, &LURISchemeHandlerScope::Script, long(this));
}

// Removal waits for the handler's mutex, so a callback running on another thread finishes before
// iText and iSignal are destroyed.
LURISchemeHandlerScope::~LURISchemeHandlerScope() { LURISchemeHandler::instance.ScriptRemove(aName); }

void LURISchemeHandlerScope::Script(const char* text, long context) {
    auto* scope = reinterpret_cast<LURISchemeHandlerScope*>(context);
    scope->iText = LStringLongTemplate<char>(text);
    // Set comes after the text is stored, so a thread woken by the signal finds it complete.
    scope->iSignal.Set();
}

namespace {
bool Readable(LSignalObjectRef s) {
    pollfd p{s.GetReadDescriptor(), POLLIN, 0};
    // A time-out of 0 makes this a mere look at the signal, without waiting.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
}  // namespace

LProcessResult LURISchemeHandlerScope::WaitForInvocation(LProcessInterface& pi, LSignalObject* extraCancel) {
    pi.SetProgressIndeterminateOn();
    pi.SetStatus("Waiting for redirect from web browser", 0);
    pi.SetStatus("Click Cancel if there is a problem in the browser.", 1);
    LProcessResult result;
    if (!extraCancel) {
        result = pi.ProcessWaitSignalForever(iSignal.Ref());
    } else {
        LSignalObjectGroup group;
        group.Add(iSignal.Ref());
        group.Add(extraCancel->Ref());
        pi.ProcessWaitSignalObjectGroupForever(group);
        // Cancel is tested first and therefore wins when both signals are set. If neither is set,
        // the wait ended for another reason and the result is Failed.
        if (Readable(extraCancel->Ref()))
            result = LProcessResultStopped;
        else if (Readable(iSignal.Ref()))
            result = LProcessResultDone;
        else
            result = LProcessResultFailed;
    }
    pi.SetProgressIndeterminateOff();
    return result;
}
