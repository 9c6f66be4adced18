// URL coding of form values and query strings, and the receiver of the "tolvik.quelor:" addresses
// a browser opens at the end of a web sign-in.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>
#include <llib/core/lstring.h>

#include <cstddef>
#include <mutex>

// Appends c as is when it is an ASCII letter, a digit or one of ! - . _ ~; otherwise as '%' and two
// upper-case hexadecimal digits.
void LURIEncodeToWriterDirect(LStringLongTemplateWriter<char>& writer, char c);

// Decoders: '+' is a blank, "%XY" the byte XY (a first digit that is not hexadecimal counts as 0, a
// second one adds nothing), a decoded 0 byte is dropped, an escape cut by the end of the text gives
// nothing. Each returns the count of source characters consumed. They do not terminate the text.
// Decodes to the end of the text.
size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text);
// Stops before the first raw NUL or stop character (an encoded stop character does not stop).
size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text,
                                const char* stopCharacters);
size_t LURIDecodeToWriterDirect(LStringLongTemplateWriter<char>& writer, const char* text, char stop);
// (The fixed-buffer decoder is in llib/core/lstring.h.)

// Registry of named callbacks for redirects to our URL scheme. Invoke is called with every such
// address the system hands the application.
class LURISchemeHandler {
public:
    struct ScriptData {
        void (*callback)(const char* text, long context) = nullptr;
        long context = 0;
    };

    static LURISchemeHandler instance;

    LURISchemeHandler() = default;
    ~LURISchemeHandler();
    LURISchemeHandler(const LURISchemeHandler&) = delete;
    LURISchemeHandler& operator=(const LURISchemeHandler&) = delete;

    // A name already registered gets the new callback; a new name goes to the front.
    void ScriptAdd(const char* name, void (*callback)(const char*, long), long context);
    void ScriptRemove(const char* name);
    // Skips the scheme and a following "//", decodes the rest once (at most 259 characters), takes
    // the text up to '?' or '#' (without a trailing '/') as the name and calls its callback with the
    // whole decoded text. Unknown and empty names are ignored.
    void Invoke(const char* url);

private:
    struct Node {
        Node* next;
        char name[260];
        ScriptData data;
    };
    Node* pFirst = nullptr;
    std::recursive_mutex iMutex;
};

// A named wait for one redirect; registered from construction to destruction.
class LURISchemeHandlerScope {
public:
    explicit LURISchemeHandlerScope(const char* name);
    ~LURISchemeHandlerScope();
    LURISchemeHandlerScope(const LURISchemeHandlerScope&) = delete;
    LURISchemeHandlerScope& operator=(const LURISchemeHandlerScope&) = delete;

    static void Script(const char* text, long context);
    // 0 when the redirect came, 1 when stopped (or the extra cancel signal came), 2 otherwise.
    LProcessResult WaitForInvocation(LProcessInterface& pi, LSignalObject* extraCancel);

    const char* GetText() const { return iText.data ? iText.data : ""; }

private:
    char aName[260];
    LSignalObject iSignal;
    LStringLongTemplate<char> iText;
};
