// The voice data: the list of voices and the list of categories, their files, and the selection,
// deletion and renaming the application's windows carry out. Main thread only.
//
// Shipped voices live in the shared data folder's "Voices" sub-folder together with the categories
// file "categories.quelorcat"; the user's own voices live in the user data folder.
#pragma once

#include <llib/core/llist.h>

#include "quelorcategory.h"
#include "voice.h"

constexpr const char* kVVoiceExtension = ".quelor";
constexpr const char* kVCategoriesFileName = "categories.quelorcat";
constexpr const char* kVVoicesFolderName = "Voices";

class VQuelorData {
public:
    LList<VVoice> voices;
    LList<VCategory> categories;

    VQuelorData() = default;
    ~VQuelorData();
    VQuelorData(const VQuelorData&) = delete;
    VQuelorData& operator=(const VQuelorData&) = delete;

    // Replaces the category list from the categories file; a missing or foreign file leaves it empty.
    void LoadCategories();
    // Replaces the voice list from the shared voices folder and the user data folder, then sorts it.
    // User voices whose category is not listed fall into "Custom"; a user file that claims to be a
    // shipped voice is dropped.
    void LoadVoices();

    // Writes the voice into the user data folder as its name + ".quelor", whatever its flags. False
    // (the voice stays dirty) when the name cannot be a file name or the file could not be written.
    bool SaveVoice(VVoice* voice);
    // Writes every dirty user voice; false when any of them failed (those stay dirty).
    bool SaveVoices();
    bool IsAnyVoiceDirty() const;
    // Rewrites the categories file with every category except "Custom"; false when it failed.
    bool SaveCategories();

    // The voice's file: in the shared voices folder for a shipped voice, else in the user data
    // folder. Empty for a null voice or a name that cannot be a file name; false then.
    bool GetVoiceFilePath(const VVoice* voice, char* out) const;
    // The first voice with exactly this name (case-sensitive), or null.
    VVoice* GetVoice(const char* name) const;

    // Mark the matching voices selected and every other voice not; true when one matched. By name
    // the comparison ignores case.
    bool SelectVoice(const char* name);
    bool SelectVoice(unsigned int id);
    bool SelectVoice(const VVoice* voice);

    // Deletes the voice with the id and its file; when then no voice is selected, selects the one
    // that followed it (or the last voice).
    void DeleteVoice(unsigned int id);
    // Deletes every voice whose path equals the category, with their files; when then no voice is
    // selected, selects the last voice.
    void DeleteVoicesUnderCategory(VCategory& category);
    // Removes the first category equal to the given one from the list.
    void DeleteCategory(VCategory& category);
    // The first listed category whose path is the given path plus exactly one more name, or null.
    VCategory* GetFirstSubCategory(const VCategory& category) const;
    bool TestIfCategoryExists(const VCategory& category) const;
    // Appends the category to the list when it is not listed yet, so that the tree shows it (and
    // the voices in it) at once.
    void ListCategory(const VCategory& category);
    // Renames the category's deepest name in it and in every category and voice below it; those
    // voices become dirty.
    void UpdateCategoryName(VCategory& category, const char* newName);

    // The folders (not created): the shared voices folder and the user data folder.
    static void GetSharedVoicesFolder(LFilePath& out);
    static void GetUserVoicesFolder(LFilePath& out);

    // Orders the voice list by the first byte of the name as a signed byte (names starting with
    // UTF-8 letters first, capitals before small letters); names with the same first byte follow
    // byte order.
    void SortVoices();

private:
    void LoadVoicesFrom(const char* folder, bool userFolder);
    void SelectAfterDelete(uint64_t position);
};
