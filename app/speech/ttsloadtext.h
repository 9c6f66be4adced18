// Loading the text to speak from a document: the reader is chosen by the file's extension (in any
// letter case; ".htm" is HTML), its element list flattened to plain text. Runs on the main thread
// under a progress dialog ("Convert to Simple Text").
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>

// The work item: the document's path and the text it gives.
struct LoadTextData {
    const char* path = nullptr;
    LStringLongTemplate<char>* text = nullptr;
};

// The document kinds the loader reads, by extension.
enum class VTTSDocumentKind { kNone, kText, kRichText, kHtml, kWord, kWordX, kPdf };

// The kind of the path's extension (compared without regard to case); kNone for any other.
VTTSDocumentKind VTTSDocumentKindOf(const char* path);

// The open panel's filter list (name, patterns), the documents the loader reads.
extern const char kVTTSLoadTextFilter[];

// Reads the document into *d.text: 0 done (also when it held no readable text, which is reported
// through SetError), 1 stopped, 2 failed with the reader's message reported. The text is replaced
// only when the result is 0.
LProcessResult Process(LProcessInterface& pi, LoadTextData& d);
