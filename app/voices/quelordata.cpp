/*
 * Keeps the voices and categories in two lists and carries changes between them and the files on
 * disk. LoadCategories has to run before LoadVoices, since user voices are checked against the
 * listed categories as they come in. The path of a voice's file is worked out from its current
 * name and built-in flag rather than stored, so it must be taken before either changes or the
 * voice is deleted. The methods that delete voices leave one selected as long as voices remain.
 */
#include "quelordata.h"

#include <cstring>
#include <strings.h>
#include <string>
#include <unistd.h>

namespace {

// folder + "/" + name + extension when it fits a 260-byte path; a path that would be cut could
// name another file, so it is refused (out empty, false).
bool JoinPath(char* out, const char* folder, const char* name, const char* extension)
{
    out[0] = 0;
    if (!folder || !folder[0]) return false;
    std::string p = folder;
    if (p.back() != '/') p += '/';
    p += name;
    p += extension;
    if (p.size() >= kLFilePathSize) return false;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return true;
}

// The sort hands over pointers to item pointers. A name starting with byte 0xC3 reads as -61 and
// comes before "A" at 65. The id settles equal names, so the order does not depend on how the sort
// treats ties.
int CompareVoices(const void* a, const void* b)
{
    const VVoice* x = *static_cast<VVoice* const*>(a);
    const VVoice* y = *static_cast<VVoice* const*>(b);
    signed char cx = (signed char)x->szName[0];
    signed char cy = (signed char)y->szName[0];
    if (cx != cy) return cx < cy ? -1 : 1;
    int c = std::strcmp(x->szName, y->szName);
    if (c != 0) return c;
    return x->nID < y->nID ? -1 : (x->nID > y->nID ? 1 : 0);
}

}  // namespace

VQuelorData::~VQuelorData()
{
    categories.Clear();
    voices.Clear();
}

void VQuelorData::GetSharedVoicesFolder(LFilePath& out)
{
    char shared[kLFilePathSize];
    LFile::GetSharedDataFolderApp(shared);
    if (!JoinPath(out, shared, kVVoicesFolderName, "")) out[0] = 0;
}

void VQuelorData::GetUserVoicesFolder(LFilePath& out) { LFile::GetUserDataFolderApp(out); }

void VQuelorData::LoadCategories()
{
    categories.Clear();
    char folder[kLFilePathSize];
    char path[kLFilePathSize];
    GetSharedVoicesFolder(folder);
    if (!JoinPath(path, folder, kVCategoriesFileName, "")) return;
    LInputStreamFile in;
    if (!in.Open(path)) return;
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(in, kVCategoriesFileType)) return;
    LListAddIterator<VCategory> out(categories);
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it.IsValid(); it.Next()) {
        if (it.GetId() != VSDF_ID_CATEGORY || it.Current().type != LSDF_TYPE_CONTAINER) continue;
        VCategory* c = new VCategory;
        c->LoadFromSDF(reader, it.Current());
        out.Add(c);
    }
}

bool VQuelorData::SaveCategories()
{
    char folder[kLFilePathSize];
    char path[kLFilePathSize];
    if (!LFile::GetSharedDataFolderAppSubFolder(kVVoicesFolderName, folder)) return false;
    if (!JoinPath(path, folder, kVCategoriesFileName, "")) return false;
    return VReplaceFileSDF(path, kVCategoriesFileType, [&](LSDFWriter<LOutputStreamFile>& w) {
        for (const VCategory* c = categories.head; c; c = c->next) {
            // Just the one-name path "Custom" is left out; ListCategory makes it again when a
            // voice needs it. A deeper path ending in "Custom" is written.
            if (c->IsSingle(kVCategoryCustom)) continue;
            if (!w.StartContainer(VSDF_ID_CATEGORY) || !c->SaveToSDF(w) || !w.EndContainer(VSDF_ID_CATEGORY))
                return false;
        }
        return true;
    });
}

void VQuelorData::LoadVoicesFrom(const char* folder, bool userFolder)
{
    // The iterator refuses a missing folder and a path that is not a folder.
    LFile::FolderIterator it;
    if (!folder[0] || !it.Open(folder, "*.quelor")) return;
    do {
        // continue jumps to the it.Next() test at the bottom, so a skipped entry still moves the
        // iterator on.
        if (it.IsFolder()) continue;
        char name[kLFilePathSize];
        char path[kLFilePathSize];
        LFile::GetFileNameFromPath(name, it.GetFileName());
        it.GetFilePath(path);
        VVoice* voice = new VVoice(name);
        voice->LoadFromSDF(path);
        if (userFolder) {
            if (voice->bBuiltIn) {
                delete voice;  // user files cannot add shipped voices
                continue;
            }
            // Shipped voices keep an unlisted category; a user voice is moved to "Custom", which
            // is listed on first need. The move is in memory: the voice is not marked dirty and
            // its file keeps the old path.
            if (!TestIfCategoryExists(voice->category)) {
                voice->category = VCategory(kVCategoryCustom);
                ListCategory(voice->category);
            }
        }
        voices.AddHead(voice);
    } while (it.Next());
}

void VQuelorData::LoadVoices()
{
    // Reloaded voices are new objects with new ids and no selection, so earlier pointers and ids
    // no longer lead to them.
    voices.Clear();
    char folder[kLFilePathSize];
    GetSharedVoicesFolder(folder);
    LoadVoicesFrom(folder, false);
    GetUserVoicesFolder(folder);
    LoadVoicesFrom(folder, true);
    SortVoices();
}

void VQuelorData::SortVoices() { voices.Sort(CompareVoices); }

bool VQuelorData::GetVoiceFilePath(const VVoice* voice, char* out) const
{
    out[0] = 0;
    // A name with a "/" could point outside the folder, and DeleteVoice unlinks the path that
    // comes from here.
    if (!voice || !VVoice::IsNameUsableAsFileName(voice->szName)) return false;
    char folder[kLFilePathSize];
    if (voice->bBuiltIn)
        GetSharedVoicesFolder(folder);
    else
        GetUserVoicesFolder(folder);
    return JoinPath(out, folder, voice->szName, kVVoiceExtension);
}

bool VQuelorData::SaveVoice(VVoice* voice)
{
    if (!voice || !VVoice::IsNameUsableAsFileName(voice->szName)) return false;
    char folder[kLFilePathSize];
    char path[kLFilePathSize];
    GetUserVoicesFolder(folder);
    if (!JoinPath(path, folder, voice->szName, kVVoiceExtension)) return false;
    return voice->_SaveToSDF(path);
}

bool VQuelorData::SaveVoices()
{
    bool all = true;
    for (VVoice* v = voices.head; v; v = v->next)
        if (v->bDirty && !v->bBuiltIn && !SaveVoice(v)) all = false;
    return all;
}

bool VQuelorData::IsAnyVoiceDirty() const
{
    for (const VVoice* v = voices.head; v; v = v->next)
        if (v->bDirty && !v->bBuiltIn) return true;
    return false;
}

VVoice* VQuelorData::GetVoice(const char* name) const
{
    if (!name) return nullptr;
    for (VVoice* v = voices.head; v; v = v->next)
        if (std::strcmp(v->szName, name) == 0) return v;
    return nullptr;
}

// There is no early exit, because each voice's flag has to be rewritten to clear the old
// selection. Names that differ just in case are all selected, and a null name deselects everything
// and gives false.
bool VQuelorData::SelectVoice(const char* name)
{
    bool any = false;
    for (VVoice* v = voices.head; v; v = v->next) {
        v->bSelected = name && strcasecmp(v->szName, name) == 0;
        any = any || v->bSelected;
    }
    return any;
}

bool VQuelorData::SelectVoice(unsigned int id)
{
    bool any = false;
    for (VVoice* v = voices.head; v; v = v->next) {
        v->bSelected = v->nID == id;
        any = any || v->bSelected;
    }
    return any;
}

bool VQuelorData::SelectVoice(const VVoice* voice)
{
    bool any = false;
    for (VVoice* v = voices.head; v; v = v->next) {
        v->bSelected = v == voice;
        any = any || v->bSelected;
    }
    return any;
}

void VQuelorData::SelectAfterDelete(uint64_t position)
{
    if (voices.IsEmpty()) return;
    VVoiceSelected selected;
    if (LListHelper::GetItemByCondition(voices, selected)) return;
    // position is where the deleted voice stood, so the voice after it is there now: after
    // deleting index 2 of 5, the old index 3 sits at 2. When nothing is found there, the last
    // voice is taken.
    VVoice* v = voices.GetAt(position);
    if (!v) v = voices.Last();
    SelectVoice(v);
}

void VQuelorData::DeleteVoice(unsigned int id)
{
    uint64_t position = 0;
    VVoice* found = nullptr;
    for (VVoice* v = voices.head; v; v = v->next, ++position) {
        if (v->nID == id) {
            found = v;
            break;
        }
    }
    if (found) {
        char path[kLFilePathSize];
        // The path is built while the voice still exists. A voice that was never saved has no
        // file, so a failed unlink does not stop the deletion.
        if (GetVoiceFilePath(found, path)) ::unlink(path);
        voices.Delete(found);
    }
    SelectAfterDelete(position);
}

void VQuelorData::DeleteVoicesUnderCategory(VCategory& category)
{
    // The category may be a voice's own path: work on a copy so deleting that voice cannot pull it
    // away under the loop.
    VCategory wanted(category);
    // Each round starts again from the head, because the deleted voice's next link went with it.
    for (;;) {
        VVoice* found = nullptr;
        for (VVoice* v = voices.head; v && !found; v = v->next)
            if (v->category == wanted) found = v;
        if (!found) break;
        char path[kLFilePathSize];
        if (GetVoiceFilePath(found, path)) ::unlink(path);
        voices.Delete(found);
    }
    SelectAfterDelete(~0ULL);
}

void VQuelorData::DeleteCategory(VCategory& category)
{
    for (VCategory* c = categories.head; c; c = c->next) {
        if (*c == category) {
            // c is gone after this, and so is category if it was the listed one, so the loop must
            // end here.
            categories.Delete(c);
            return;
        }
    }
}

VCategory* VQuelorData::GetFirstSubCategory(const VCategory& category) const
{
    size_t depth = category.GetDepth();
    // For {"People"} the wanted depth is 2: {"People", "Female"} fits, {"People", "Female", "Old"}
    // at depth 3 does not.
    for (VCategory* c = categories.head; c; c = c->next)
        if (c->GetDepth() == depth + 1 && c->BeginsWith(category)) return c;
    return nullptr;
}

bool VQuelorData::TestIfCategoryExists(const VCategory& category) const
{
    for (const VCategory* c = categories.head; c; c = c->next)
        if (*c == category) return true;
    return false;
}

void VQuelorData::ListCategory(const VCategory& category)
{
    if (!category.IsEmpty() && !TestIfCategoryExists(category)) categories.AddTail(new VCategory(category));
}

void VQuelorData::UpdateCategoryName(VCategory& category, const char* newName)
{
    size_t n = category.GetDepth();
    if (n == 0 || !newName) return;
    // The given category may be one of the listed ones and is renamed with them: compare against a
    // copy taken before anything changes.
    VCategory old(category);
    // BeginsWith guarantees at least n names, so GetAt(n - 1) exists. Renaming {"People",
    // "Female"} to "Women" has n = 2 and changes index 1, so {"People", "Female", "Old"} becomes
    // {"People", "Women", "Old"}.
    for (VCategory* c = categories.head; c; c = c->next)
        if (c->BeginsWith(old)) VCopyName(c->path.GetAt(n - 1)->szName, newName);
    for (VVoice* v = voices.head; v; v = v->next) {
        if (v->category.BeginsWith(old)) {
            VCopyName(v->category.path.GetAt(n - 1)->szName, newName);
            v->bDirty = true;
        }
    }
}
