// Small helpers the DOCX reader's files share: name matching, attributes, and the elements they
// append most.
#pragma once

#include <strings.h>

#include <cstring>

#include <llib/doc/ldocword.h>
#include <llib/doc/ldocx.h>

namespace ldocx {

constexpr const char* kRelationshipsPart = "word/_rels/document.xml.rels";

constexpr uint32_t H(const char* s) { return LDocxHash(s); }
inline uint32_t Hash(const LXMLElement* e) { return LDocxHash(e->name); }

// An element (not a text node) whose name is exactly this.
inline bool Is(const LXMLElement* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// An attribute's value, "" when it is missing.
inline const char* Attr(const LXMLElement& e, const char* name) { return e.GetAttribute(name, ""); }

// The first child element with this exact name, or null.
inline const LXMLElement* Child(const LXMLElement& e, const char* name)
{
    for (const LXMLElement* c = e.children.head; c; c = c->next)
        if (Is(c, name))
            return c;
    return nullptr;
}

// XML text of a part read with a zero byte after it, past a UTF-8 byte-order mark.
inline const char* SkipMark(const LSizedArray<unsigned char>& bytes)
{
    const char* text = reinterpret_cast<const char*>(bytes.data);
    if (bytes.count >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    return text;
}

// "center", "both", "right", anything else left (compared by hash).
inline int32_t AlignmentTag(const char* value)
{
    switch (LDocxHash(value)) {
    case H("center"): return DOCTAG_ALIGN_CENTER;
    case H("both"): return DOCTAG_ALIGN_JUSTIFY;
    case H("right"): return DOCTAG_ALIGN_RIGHT;
    default: return DOCTAG_ALIGN_LEFT;
    }
}

inline void AddFont(LDocCursor& cursor, int32_t tag, const char* first, const char* second)
{
    auto* data = new LDocElementDataFont;
    LDocSetShortText(data->font, first);
    LDocSetShortText(data->secondFont, second);
    cursor.Add(new LDocElement(tag, data));
}

inline void AddFontSize(LDocCursor& cursor, const char* size)
{
    auto* data = new LDocElementDataFontSize;
    LDocSetShortText(data->size, size);
    cursor.Add(new LDocElement(DOCTAG_FONT_SIZE, data));
}

inline void AddColor(LDocCursor& cursor, int32_t tag, const char* color)
{
    auto* data = new LDocElementDataColor;
    LDocSetShortText(data->color, color);
    cursor.Add(new LDocElement(tag, data));
}

// Brings an on/off format (bold, italic, underline) to `on`: when that differs from `state`, adds
// the format's on tag or the off tag that follows it, and records the new state.
inline void TurnFormat(LDocCursor& cursor, bool& state, bool on, int32_t onTag)
{
    if (on != state) {
        LDocAdd(cursor, on ? onTag : onTag + 1);
        state = on;
    }
}

}  // namespace ldocx
