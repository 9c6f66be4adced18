/*
 * Keeps a category as a linked list of names, top level first, with copying, comparing and reading
 * and writing of the path. Text that comes in as a name goes through VCopyName, so it fits the
 * fixed buffer and is not cut inside a character. Copies are deep: a path holds its own names and
 * shares none with another path.
 */
#include "quelorcategory.h"

#include <cstring>

const char* const kVTopCategories[6] = {"People", "Fantasy", "Sci-Fi", "Strange & Silly", "Effects", "Locations"};

void VCopyName(char* out, const char* name)
{
    if (!out) return;
    if (!name) name = "";
    size_t n = std::strlen(name);
    if (n > 259) {
        // A three-byte character at bytes 258 to 260 makes name[259] a continuation byte, so n
        // drops to 258 and the whole character is left out.
        n = 259;
        // Never end inside a UTF-8 sequence: step back over continuation bytes to a lead byte.
        while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) --n;
    }
    std::memmove(out, name, n);
    out[n] = 0;
}

VString::VString(const char* name) { VCopyName(szName, name); }
VString::VString(const VString& other) { std::memcpy(szName, other.szName, sizeof szName); }
// The link is left alone, so assigning to a name inside a list does not tear the list.
VString& VString::operator=(const VString& other)
{
    if (this != &other) std::memcpy(szName, other.szName, sizeof szName);
    return *this;
}

void LListCopy(LList<VString>& destination, const LList<VString>& source)
{
    // Clearing the destination would empty the source too if both were the same list.
    if (&destination == &source) return;
    destination.Clear();
    LListAddIterator<VString> out(destination);
    for (const VString* p = source.head; p; p = p->next) out.Add(new VString(*p));
}

VCategory::VCategory(const char* name) { AddSubCategoryBottom(name); }

VCategory::VCategory(const VCategory& other) { LListCopy(path, other.path); }

VCategory& VCategory::operator=(const VCategory& other)
{
    if (this != &other) LListCopy(path, other.path);
    return *this;
}

void VCategory::AddSubCategory(const char* name) { path.AddHead(new VString(name)); }

void VCategory::AddSubCategoryBottom(const char* name) { path.AddTail(new VString(name)); }

void VCategory::GetName(char* out) const
{
    if (const VString* last = path.Last()) std::memcpy(out, last->szName, sizeof last->szName);
}

bool VCategory::IsSingle(const char* name) const
{
    return path.head && !path.head->next && name && std::strcmp(path.head->szName, name) == 0;
}

// An empty prefix matches any path, and a path begins with itself. {"People"} does not begin with
// {"People", "Female"}, because a runs out first.
bool VCategory::BeginsWith(const VCategory& prefix) const
{
    const VString* a = path.head;
    for (const VString* b = prefix.path.head; b; b = b->next, a = a->next)
        if (!a || std::strcmp(a->szName, b->szName) != 0) return false;
    return true;
}

bool VCategory::operator==(const VCategory& other) const
{
    const VString* a = path.head;
    const VString* b = other.path.head;
    for (; a && b; a = a->next, b = b->next)
        if (std::strcmp(a->szName, b->szName) != 0) return false;
    return !a && !b;
}

bool VCategory::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    for (const VString* p = path.head; p; p = p->next)
        if (!writer.WriteString(VSDF_ID_NAME, p->szName)) return false;
    // An empty path writes nothing, so the result is then the writer's state alone.
    return writer.ok;
}

void VCategory::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunk<LInputStreamFile>& container)
{
    path.Clear();
    LListAddIterator<VString> out(path);
    size_t depth = 0;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader, container); it.IsValid(); it.Next()) {
        if (it.GetId() != VSDF_ID_NAME || depth >= kVCategoryMaxDepth) continue;
        char text[LSDF_MAX_STRING + 1];
        if (!it.Current().ReadString(text)) continue;
        out.Add(new VString(text));  // cut to 259 bytes at a character boundary
        ++depth;
    }
}
