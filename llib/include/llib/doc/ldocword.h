// The Word 97-2003 (".doc") reader: text, formatting, fields, tables, lists and pictures of the
// main document as the flat element list of LDocument.
#pragma once

#include <cstdint>

#include <llib/core/lprocess.h>
#include <llib/doc/ldocument.h>

// Reads the document at path. False with a message in error (260 bytes) when the file is not a
// compound file ("File is not a valid .doc file"), is locked by another process ("File is in use
// by other applications") or is an older or unknown Word format ("Unsupported Word Version");
// false with error untouched when the document holds no text. A stop request ends the reading
// with true and the elements read so far.
bool LDocLoadDoc(const char* path, LDocument& document, char* error, LProcessInterface& process);

// The same over the bytes of a compound file in memory (the fuzz harness uses it).
bool LDocLoadDocFromMemory(const unsigned char* bytes, uint64_t size, LDocument& document, char* error,
                           LProcessInterface& process);

// The font name to use for a name found in a document ("MS Sans Serif" is "Microsoft Sans Serif").
const char* LDocNormalizeFontName(const char* name);

// True when another process holds a lock on the file (an open asking for an exclusive lock without
// waiting fails with EAGAIN).
bool LDocTestFileShareReadBlocked(const char* path);
