// Text helpers the cloud clients share (private to llib/net): JSON string literals, form fields of
// a sign-in redirect, random hexadecimal text, member look-ups in a JSON reply, and reading a reply
// that runs to the connection's close.
#pragma once

#include <llib/data/ljson.h>
#include <llib/net/lsslsocket.h>

#include <cstddef>
#include <string>

namespace lcloud {

// At most 259 characters of text into a 260-byte buffer.
void CopyCut(char* out, const char* text);
// text as a JSON string literal, quotes included.
std::string J(const char* text);
// The URL-decoded value of key in "a=b&c=d" text; the empty text when it is missing.
std::string FormField(const std::string& form, const char* key);
// `bytes` random bytes as lower-case hexadecimal text.
std::string RandomHex(size_t bytes);
// A member of an object (null for anything else or a missing member).
const LJSONValue* Member(const LJSONValue& object, const char* name);
// A member's text when it is a JSON string, else empty; cut to 259 characters.
std::string Text(const LJSONValue& object, const char* name);
LProcessResult ReadJSON(LProcessInterface& pi, LJSONValue& value, const char* text);
// Reads a whole HTTP reply up to the peer's close (at most `limit` bytes) and parses it.
LProcessResult ReceiveToClose(LProcessInterface& pi, LSSLSocketTCP& socket, int& status, std::string& body,
                              unsigned ms, size_t limit);

}  // namespace lcloud
