// XML documents: a small, forgiving reader and an indenting writer.
//
// The reader is not validating: it accepts sloppy input, records the first problem as
// "Ln <line>, Col <column>: <message>" in the caller's 260-byte error buffer, and keeps what it could
// read. Comments ("!--"), character data ("![CDATA[") and DOCTYPE are elements whose name starts with
// "!" and whose one text-node child holds the raw content; the XML declaration is an element named
// "?xml" with its pseudo-attributes as attributes. Whitespace between elements is kept as text
// nodes when loading and dropped when saving, so a file written by the saver loads and saves back
// unchanged. Nesting is limited to LXML_MAX_DEPTH elements.
#pragma once

#include <cstdint>

#include <llib/core/llist.h>
#include <llib/core/lrbtree.h>
#include <llib/core/lstring.h>

class LProcessInterface;
class LWriteFileRef;

// Deepest element nesting the reader builds; deeper elements are kept empty and reported.
constexpr int LXML_MAX_DEPTH = 256;

class LXMLElement {
public:
    LXMLElement* next = nullptr;
    bool keepFormatting = true;
    LHashTableTemplate<char> attributes;  // name -> value, in byte-wise name order
    LList<LXMLElement> children;          // elements and text nodes in document order
    char* name = nullptr;                 // owned; null for a text node
    char* text = nullptr;                 // owned; the text of a text node

    LXMLElement() = default;
    // A named element.
    explicit LXMLElement(const char* elementName);
    // Deep copy: attributes, children, name and text (not the sibling link).
    LXMLElement(const LXMLElement& other);
    LXMLElement& operator=(const LXMLElement&) = delete;
    ~LXMLElement();

    // A new text node holding a copy of the text.
    static LXMLElement* NewText(const char* text);

    void SetName(const char* elementName);
    void SetText(const char* nodeText);
    bool IsText() const { return name == nullptr; }

    // Appends a child (taken over) and returns it.
    LXMLElement* AddChild(LXMLElement* child);
    // Appends a new named child and returns it.
    LXMLElement* AddElement(const char* elementName) { return AddChild(new LXMLElement(elementName)); }

    // The attribute's value, or the default itself when it is missing.
    const char* GetAttribute(const char* attributeName, const char* defaultValue = nullptr) const {
        return attributes.GetParm(attributeName, defaultValue);
    }
    void SetAttribute(const char* attributeName, const char* value) { attributes.SetParm(attributeName, value ? value : ""); }

    // The first child whose name equals the given one exactly (a text node counts as ""), or null.
    LXMLElement* GetElement(const char* elementName);
    const LXMLElement* GetElement(const char* elementName) const;
    // The text of the first text child (or the text of a text node itself); "" when there is none.
    const char* GetText() const;

    // Appends the element as indented text; false when nothing was written.
    bool SaveToBuffer(LStringLongTemplate<char>& out, int depth) const;
    // Appends the element without line breaks or indentation; false when nothing was written.
    bool SaveToBufferNoFormatting(LStringLongTemplate<char>& out) const { return SaveToBuffer(out, -1); }

    // Fields: direct children addressed by name, whose value is their text.
    // The field's value into 260 bytes; the default when the field is missing.
    void GetString(const char* field, const char* defaultValue, char* out) const;
    // strtol base 10 of the value; the default when the field is missing.
    int GetInt(const char* field, int defaultValue) const;
    // Replaces the children of the first child of that name by one text; no field is created.
    void SetString(const char* field, const char* value);
    void SetInt(const char* field, int value);
    // strtod of the value: 0 when the field is missing; with a default, the default when the value
    // is empty. SetFloat writes "%f".
    double GetFloat(const char* field) const;
    double GetFloat(const char* field, double defaultValue) const;
    void SetFloat(const char* field, double value);
    bool TestFieldExists(const char* field) const;
    // Removes the first child of that name and everything below it.
    void DeleteElement(const char* elementName);

    // Visits, in order, the children with a given name.
    class ConstNamedElementIterator {
    public:
        ConstNamedElementIterator(const LXMLElement& parent, const char* elementName);
        const LXMLElement* element;  // the current child, null at the end
        bool IsValid() const { return element != nullptr; }
        bool Next();

    private:
        const char* name_;
    };
    // The same over a mutable element; the current child may be unlinked.
    class NamedElementIterator {
    public:
        NamedElementIterator(LXMLElement& parent, const char* elementName);
        LXMLElement* element;   // the current child, null at the end
        LXMLElement* previous;  // the child before the current one, null when it is the first
        bool IsValid() const { return element != nullptr; }
        bool Next();
        // Unlinks the current child (the caller owns it) and moves to the next with the name.
        LXMLElement* Unlink();

    private:
        LXMLElement* parent_;
        const char* name_;
    };
};

// The document: an unnamed root element whose children are the top-level items.
class LXMLDocument : public LXMLElement {
public:
    LXMLDocument() = default;
    // Loads the file; problems land in the 260-byte error buffer.
    LXMLDocument(const char* path, char* error);

    // 0 loaded (check the error buffer for parse problems), 1 stopped, 2 not loaded.
    int LoadFromFile(LProcessInterface& pi, const char* path, char* error);
    // Parses text already in memory; false when a problem was recorded in the error buffer.
    bool LoadFromBuffer(const char* text, char* error);
    // The same, asking the interface for stop requests while it parses: false when stopped (the
    // error buffer tells parse problems).
    bool LoadFromBuffer(LProcessInterface& pi, const char* text, char* error);
    // The whole document as text.
    void SaveToString(LStringLongTemplate<char>& out) const;
    // Writes every top-level item to the file; true when all bytes were written.
    bool SaveToFileFormatted(LWriteFileRef file) const;
};

// The parser state. `error` is the caller's 260-byte buffer; only the first problem is kept.
template <class T>
class LXMLLoaderTemplate;

template <>
class LXMLLoaderTemplate<char> {
public:
    LXMLLoaderTemplate(const char* text, char* error, LProcessInterface* pi);

    // Parses the content of the root (the whole text); false when stopped.
    bool ParseRoot(LXMLElement& root);

    const char* text;
    char* error;
    uint64_t offset = 0;
    int line = 1;
    int column = 1;
    LProcessInterface* pi;

private:
    int Get();
    int Peek() const { return (unsigned char)text[offset]; }
    bool ParseContent(LXMLElement& element, int depth);
    LXMLElement* BuildElement(LStringLongTemplate<char>& tagName, int terminator, int depth);
    int ReadName(LStringLongTemplate<char>& out, int first, bool tag, bool value = false);
    void ReadEntity(LStringLongTemplate<char>& out);
    void ReadConstruct(LXMLElement& element);
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool CheckStop();

    uint64_t sinceCheck_ = 0;
    bool stopped_ = false;
};
