// Voice categories: a category is a path of names from the top level down ("People", "Female").
// The category list and every voice hold such paths; the voice tree groups voices by them.
#pragma once

#include <cstddef>

#include <llib/core/lfile.h>
#include <llib/core/llist.h>
#include <llib/data/lsdf.h>

// Chunk ids of the voice and categories files.
enum : unsigned short {
    VSDF_ID_CHAIN = 1000,     // container: the effect chain
    VSDF_ID_CATEGORY = 1002,  // container: a category path
    VSDF_ID_NAME = 1003,      // string: one name of a path
    VSDF_ID_BUILTIN = 1004,   // one byte: non-zero for a shipped voice
};

// File types of the voice file and of the categories file.
constexpr unsigned int kVVoiceFileType = 12;
constexpr unsigned int kVCategoriesFileType = 27;
constexpr unsigned short kVFileVersion = 1;

// Deepest a stored path may be; names beyond it are passed over when a file is read. Real trees
// are two or three levels deep, and the bound keeps a hostile file from growing a path without end.
constexpr size_t kVCategoryMaxDepth = 64;

// One name of a category path.
struct VString {
    VString* next = nullptr;
    char szName[260] = {};

    VString() = default;
    explicit VString(const char* name);
    VString(const VString& other);
    VString& operator=(const VString& other);
};

// Copies a name into a 260-byte buffer, cut to at most 259 bytes without splitting a UTF-8
// character.
void VCopyName(char* out, const char* name);

class VCategory {
public:
    VCategory* next = nullptr;
    LList<VString> path;  // top level first

    VCategory() = default;
    // A one-name path.
    explicit VCategory(const char* name);
    VCategory(const VCategory& other);
    VCategory& operator=(const VCategory& other);

    // Inserts a name at the front of the path (walking from a tree node up to its ancestors).
    void AddSubCategory(const VString& name) { AddSubCategory(name.szName); }
    void AddSubCategory(const char* name);
    // Appends a name at the end of the path.
    void AddSubCategoryBottom(const VString& name) { AddSubCategoryBottom(name.szName); }
    void AddSubCategoryBottom(const char* name);
    // Copies the deepest name into a 260-byte buffer; nothing is written for an empty path.
    void GetName(char* out) const;

    size_t GetDepth() const { return (size_t)path.Count(); }
    bool IsEmpty() const { return path.IsEmpty(); }
    // True when the path is exactly the one name given.
    bool IsSingle(const char* name) const;
    // True when this path's first names equal every name of `prefix`, in order (case-sensitive).
    bool BeginsWith(const VCategory& prefix) const;

    // Same length and equal names in order (byte comparison).
    bool operator==(const VCategory& other) const;
    bool operator!=(const VCategory& other) const { return !(*this == other); }

    // Writes one string chunk per name, top first, at the writer's current level.
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
    // Empties the path, then appends the text of every name chunk inside the container, in file
    // order; other chunks are passed over.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunk<LInputStreamFile>& container);
};

// The path list is copied name by name.
void LListCopy(LList<VString>& destination, const LList<VString>& source);

// The built-in top categories, in the order the voice tree shows them, and the category that
// voices without a known category fall back to.
extern const char* const kVTopCategories[6];
constexpr const char* kVCategoryCustom = "Custom";
