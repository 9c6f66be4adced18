/*
 * Carries out the user's voice and category commands: asks through host, changes the lists in
 * data, writes the files and then has the windows and the engine follow. Name prompts repeat until
 * a name is accepted or the user cancels. Commands that delete stop the engine and take its voice
 * away first; AfterDelete then hands over the voice that is selected next. A failed save is
 * reported and the change stays in memory, except that renaming a voice is undone and a failed
 * SaveAsNew adds no voice.
 */
#include "voicecommands.h"

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mainwindow/voicepanel.h"

namespace {

constexpr const char* kInvalidCharacters = "\\/:*?";
constexpr const char* kDefaultCategories[] = {"People",  "Fantasy",   "Sci-Fi", "Strange & Silly",
                                              "Effects", "Locations", "Custom"};
constexpr const char* kNewVoiceCaption = "New Voice Name";
constexpr const char* kNewVoiceLabel = "Enter a name for this new voice:";
constexpr const char* kVoiceExistsSaveAs = "The Voice name '%s' already exists, Please provide a different Voice name.";
constexpr const char* kVoiceExistsTitle = "Voice Name Already Exists";
constexpr const char* kNoVoiceNameTitle = "No Voice Name Provided";

bool HasInvalidCharacter(const char* name) { return std::strpbrk(name, kInvalidCharacters) != nullptr; }

void CopyName(char* out, const char* name) { VCopyName(out, name); }

}  // namespace

bool VVoiceCommands::UserVoicePath(const char* name, LFilePath& path)
{
    char folder[kLFilePathSize];
    VQuelorData::GetUserVoicesFolder(folder);
    const int n = std::snprintf(path, kLFilePathSize, "%s/%s%s", folder, name, kVVoiceExtension);
    // snprintf returns the length the whole path would have had, so a result of kLFilePathSize or
    // more means it was cut and might name another file.
    return n > 0 && n < (int)kLFilePathSize;
}

void VVoiceCommands::ReportVoiceNotSaved(const char* name)
{
    char text[600];
    std::snprintf(text, sizeof text,
                  "The Voice '%s' could not be saved. Its changes are kept until you save it again or quit.", name);
    host.Alert(text, "Voice Not Saved");
}

void VVoiceCommands::SaveCategoriesOrReport()
{
    if (!data.SaveCategories())
        host.Alert("The categories could not be saved. They are kept until Quelor quits.", "Categories Not Saved");
}

// Trims the caller's own buffer, so blanks alone count as no name and the accepted name is the
// trimmed one. A refusal is explained to the user here, and the callers just prompt again with the
// text still in the buffer.
bool VVoiceCommands::ValidateName(char* name)
{
    LStringTrim(name);
    if (!name[0]) {
        host.Alert("You must provide a name", "No name provided");
        return false;
    }
    if (HasInvalidCharacter(name)) {
        host.Alert("That name contains invalid characters. You must choose a name without any of the following "
                   "characters: / \\\\ * ? : ",
                   "Invalid characters");
        return false;
    }
    if (VFindVoiceNoCase(data, name)) {
        char text[600];
        std::snprintf(text, sizeof text, "The Voice name '%s' already exists. Please provide a different Voice name.",
                      name);
        host.Alert(text, kVoiceExistsTitle);
        return false;
    }
    return true;
}

VVoice* VVoiceCommands::GetCurrentVoiceWithAlert(const char* action)
{
    if (VVoice* voice = VGetSelectedVoice(data)) return voice;
    char text[300];
    std::snprintf(text, sizeof text, "Please select a Voice to %s.", action);
    host.Alert(text, "No Voice is Selected");
    return nullptr;
}

bool VVoiceCommands::IsDefaultCategory(const VCategory& category)
{
    // GetName leaves the buffer alone for an empty path; zeroed, it matches no default name.
    char name[260] = {};
    category.GetName(name);
    for (const char* d : kDefaultCategories)
        if (std::strcmp(name, d) == 0) return true;
    return false;
}

void VVoiceCommands::VoiceNew()
{
    char name[260] = {};
    do {
        if (!host.PromptName(name, kNewVoiceCaption, kNewVoiceLabel, "creating")) return;
    } while (!ValidateName(name));

    VCategory category;
    host.GetSelectedCategory(&category);
    if (category.IsEmpty()) {
        // "Custom" may not be listed yet (it is made when a voice first needs it): the new voice
        // shows under it at once.
        category.AddSubCategoryBottom(kVCategoryCustom);
        data.ListCategory(category);
    }

    VVoice* voice = new VVoice(name);
    voice->bDirty = true;
    LListCopy(voice->category.path, category.path);
    data.voices.AddHead(voice);

    // ValidateName found no voice with this name in any case, so the search by name selects the
    // new one alone.
    data.SelectVoice(voice->szName);
    host.VoiceTreeUpdate();
    host.DetailShowVoice(voice);
    host.OpenEffectChainWindow(voice);
    host.EngineSetVoice(voice);
    host.EngineRestart();
}

void VVoiceCommands::SaveFile()
{
    VVoice* voice = VGetSelectedVoice(data);
    if (!voice) {
        if (!host.IsToolBarItemEnabled(kItemSave)) host.BubbleTipOnVoiceTree("Select a voice to save");
        return;
    }
    if (!voice->bDirty) {
        if (!host.IsToolBarItemEnabled(kItemSave))
            host.BubbleTipOnToolBarItem(kItemEdit, "Make edits to a voice in order to save changes", "Edit");
        return;
    }
    // A shipped voice's edits go into a new user voice; its own file is not written here.
    if (voice->bBuiltIn) {
        SaveAsNew();
        return;
    }
    if (!data.SaveVoice(voice)) ReportVoiceNotSaved(voice->szName);
    host.VoiceTreeUpdate();
}

void VVoiceCommands::SaveAsNew()
{
    VVoice* voice = GetCurrentVoiceWithAlert("Save as New Voice");
    if (!voice) return;

    char name[260];
    CopyName(name, voice->szName);
    for (;;) {
        if (!host.PromptName(name, kNewVoiceCaption, kNewVoiceLabel, "creating")) return;
        // The checks run on a trimmed copy, so after a refusal the prompt opens with the text as
        // it was typed.
        char tested[260];
        CopyName(tested, name);
        LStringTrim(tested);
        char message[260] = {};
        char text[600];
        if (!tested[0]) {
            host.Alert("You must provide a name for the new Voice.", kNoVoiceNameTitle);
        } else if (!LFile::IsFileValid(tested, message) || !VVoice::IsNameUsableAsFileName(tested)) {
            host.Alert(message[0] ? message : "That name cannot be used as a file name.", "Invalid File Name");
        } else if (VFindVoiceNoCase(data, tested)) {
            std::snprintf(text, sizeof text, kVoiceExistsSaveAs, tested);
            host.Alert(text, kVoiceExistsTitle);
        } else {
            CopyName(name, tested);
            break;
        }
    }

    char path[kLFilePathSize];
    if (!UserVoicePath(name, path)) {
        ReportVoiceNotSaved(name);
        return;
    }
    // The copy always lands in "Custom". The source voice keeps its own path and its unsaved state:
    // writing the copy says nothing about the source's own file.
    VCategory original(voice->category);
    const bool wasDirty = voice->bDirty;
    // Write takes the category from the voice itself, so it is swapped for the duration of the
    // save. The category and the dirty flag both go back before the result is looked at, so a
    // failed save leaves the source unchanged too.
    voice->category = VCategory(kVCategoryCustom);
    const bool written = voice->SaveToSDF(path);
    voice->category = original;
    voice->bDirty = wasDirty;
    if (!written) {
        ReportVoiceNotSaved(name);
        return;
    }

    // A voice cannot be copied as an object, so the copy is built by reading the file just
    // written; this gives it a chain of its own.
    VVoice* copy = new VVoice(name);
    copy->LoadFromSDF(path);
    CopyName(copy->szName, name);
    copy->bDirty = false;
    copy->bSelected = false;
    data.ListCategory(copy->category);
    data.voices.AddHead(copy);

    if (voice->bBuiltIn) {
        // Back to the shipped voice: its edits went into the copy.
        char folder[kLFilePathSize], stock[kLFilePathSize];
        VQuelorData::GetSharedVoicesFolder(folder);
        if (std::snprintf(stock, sizeof stock, "%s/%s%s", folder, voice->szName, kVVoiceExtension) <
            (int)sizeof stock) {
            char keep[260];
            CopyName(keep, voice->szName);
            // If the shipped file cannot be read, the voice keeps its edits and its dirty flag.
            if (voice->LoadFromSDF(stock)) CopyName(voice->szName, keep);
        }
    }
    host.VoiceTreeUpdate();
}

void VVoiceCommands::VoiceRename()
{
    VVoice* voice = GetCurrentVoiceWithAlert("Rename the Voice Name");
    if (!voice || voice->bBuiltIn) return;
    char name[260];
    CopyName(name, voice->szName);
    do {
        if (!host.PromptName(name, "Rename Voice", "Enter a name for this voice:", "creating")) return;
    } while (!ValidateName(name));

    char oldName[260], oldPath[kLFilePathSize], newPath[kLFilePathSize];
    CopyName(oldName, voice->szName);
    // The old path is worked out before the name changes. A voice that was never saved has no
    // file, so renaming it touches memory alone.
    const bool hadFile = UserVoicePath(oldName, oldPath) && access(oldPath, F_OK) == 0;
    // SaveVoice builds the file name from szName, so the new name has to be in place first.
    CopyName(voice->szName, name);
    if (hadFile) {
        // The old file goes only once the new one is whole; otherwise the voice keeps its old name.
        const bool wasDirty = voice->bDirty;
        // This save also writes any other unsaved edits of the voice. When the new path is too
        // long, SaveVoice is not tried.
        if (!UserVoicePath(name, newPath) || !data.SaveVoice(voice)) {
            CopyName(voice->szName, oldName);
            voice->bDirty = wasDirty;
            ReportVoiceNotSaved(name);
            host.VoiceTreeUpdate();
            return;
        }
        // The new file is complete by now, so a leftover old file is reported and the rename
        // stands.
        if (unlink(oldPath) != 0) {
            char text[600];
            std::snprintf(text, sizeof text, "The old file of the Voice '%s' could not be removed.", oldName);
            host.Alert(text, "Voice Renamed");
        }
    }
    host.VoiceTreeUpdate();
}

void VVoiceCommands::VoiceEdit()
{
    VVoice* voice = VGetSelectedVoice(data);
    if (voice) {
        host.OpenEffectChainWindow(voice);
        return;
    }
    if (!host.IsToolBarItemEnabled(kItemEdit)) host.BubbleTipOnVoiceTree("Select a voice to edit");
}

void VVoiceCommands::AfterDelete()
{
    // The delete methods of data have already moved the selection. This passes it on to the tree,
    // the detail view, the engine and an open chain window, which may still show the deleted
    // voice.
    VVoice* selected = VGetSelectedVoice(data);
    if (selected) {
        host.VoiceTreeUpdate();
        host.DetailShowVoice(selected);
        host.EngineSetVoice(selected);
        if (host.IsEffectChainWindowOpen()) host.EffectChainWindowShowVoice(selected);
        host.EngineRestart();
        return;
    }
    if (host.IsEffectChainWindowOpen()) host.EffectChainWindowClose();
    host.VoiceTreeUpdate();
    host.DetailShowVoice(nullptr);
    host.EngineSetVoice(nullptr);
}

void VVoiceCommands::VoiceDelete()
{
    VVoice* voice = VGetSelectedVoice(data);
    if (!voice) {
        if (!host.IsToolBarItemEnabled(kItemDelete)) host.BubbleTipOnVoiceTree("Select a voice to delete");
        return;
    }
    if (voice->bBuiltIn) {
        if (!host.IsToolBarItemEnabled(kItemDelete))
            host.BubbleTipOnToolBarItem(kItemDelete, "Default voice cannot be deleted", nullptr);
        return;
    }
    if (!host.Ask("Are you sure you want to delete this voice? This can't be undone.", "Delete the voice?",
                  "Yes, delete the voice", "No, keep the voice", false))
        return;
    host.EngineStop();
    // The engine must not hold the voice that goes.
    host.EngineSetVoice(nullptr);
    data.DeleteVoice(voice->nID);
    AfterDelete();
}

void VVoiceCommands::ExportVoice()
{
    VVoice* voice = GetCurrentVoiceWithAlert("Export");
    if (!voice) return;
    char path[kLFilePathSize];
    CopyName(path, voice->szName);
    if (!host.BrowseExportVoice(path)) return;
    // Writing a copy elsewhere says nothing about the voice's own file.
    const bool wasDirty = voice->bDirty;
    // The file carries no built-in byte, so an exported shipped voice reads back as a user voice.
    const bool written = voice->SaveToSDF(path);
    voice->bDirty = wasDirty;
    if (!written) {
        const std::string text = std::string("The Voice could not be exported to '") + path + "'.";
        host.Alert(text.c_str(), "Export Failed");
    }
}

void VVoiceCommands::ImportVoice()
{
    char path[kLFilePathSize] = {};
    if (!host.BrowseImportVoice(path)) return;

    // The file's name without folder and extension.
    char fileName[260];
    const char* base = std::strrchr(path, '/');
    CopyName(fileName, base ? base + 1 : path);
    // Just the last extension goes: "My.Voice.quelor" gives "My.Voice", and a name without a dot
    // stays as it is.
    if (char* dot = std::strrchr(fileName, '.')) *dot = 0;

    // The voice belongs to this method until AddHead, so every return before that deletes it.
    VVoice* voice = new VVoice(fileName);
    if (!voice->LoadFromSDF(path)) {
        delete voice;
        host.Alert("That file is not a Quelor voice file, or it could not be read.", "Import Voice");
        return;
    }
    char name[260];
    CopyName(name, fileName);
    for (;;) {
        if (!host.PromptName(name, "Import Voice Name", kNewVoiceLabel, "creating")) {
            delete voice;
            return;
        }
        LStringTrim(name);
        char text[600];
        if (!name[0]) {
            host.Alert("You must provide a name for the Voice.", kNoVoiceNameTitle);
        } else if (VFindVoiceNoCase(data, name)) {
            std::snprintf(text, sizeof text, kVoiceExistsSaveAs, name);
            host.Alert(text, kVoiceExistsTitle);
        } else {
            break;
        }
        CopyName(name, fileName);
    }

    // A new name puts the voice into the selected category. Keeping the file's name, whatever the
    // case, keeps the category stored in the file: importing Robot.quelor as "robot" goes this
    // second way, and a category not yet listed is added and saved.
    if (strcasecmp(name, fileName) != 0) {
        VCategory category;
        host.GetSelectedCategory(&category);
        if (category.IsEmpty()) {
            category.AddSubCategoryBottom(kVCategoryCustom);
            data.ListCategory(category);
        }
        voice->category = category;
    } else if (!voice->category.IsEmpty() && !data.TestIfCategoryExists(voice->category)) {
        data.categories.AddTail(new VCategory(voice->category));
        SaveCategoriesOrReport();
    }
    CopyName(voice->szName, name);
    // Import turns even a shipped file into a user voice, which can be renamed, deleted and saved
    // in the user folder.
    voice->bBuiltIn = false;
    const bool saved = data.SaveVoice(voice);
    // LoadFromSDF cleared the flag; set again, it lets SaveVoices and the save command try once
    // more.
    if (!saved) voice->bDirty = true;
    data.voices.AddHead(voice);
    host.VoiceListChanged(voice);
    host.VoiceTreeUpdate();
    if (!saved) ReportVoiceNotSaved(name);
}

void VVoiceCommands::CategoryNew()
{
    char name[260] = {};
    for (;;) {
        if (!host.PromptName(name, "New Category Name", "Enter a name for this new category:", "creating")) break;
        if (!ValidateName(name)) continue;
        bool exists = false;
        for (VCategory* c = data.categories.head; c && !exists; c = c->next) {
            char existing[260] = {};
            c->GetName(existing);
            // The deepest name of every listed category is compared, at whatever level: with
            // {"People", "Female"} listed, a new "female" is refused.
            exists = strcasecmp(existing, name) == 0;
        }
        if (!exists) {
            data.categories.AddTail(new VCategory(name));
            break;
        }
        char text[600];
        std::snprintf(text, sizeof text,
                      "The category name '%s' already exists. Please provide a different category name.", name);
        host.Alert(text, "Category Name Already Exists");
    }
    SaveCategoriesOrReport();
    host.VoiceTreeUpdate();
}

void VVoiceCommands::CategoryRename()
{
    VCategory selected;
    host.GetSelectedCategory(&selected);
    char name[260] = {};
    selected.GetName(name);
    if (!name[0]) return;
    do {
        if (!host.PromptName(name, "Rename", "Enter a new name for this category:", "creating")) return;
    } while (!ValidateName(name));
    data.UpdateCategoryName(selected, name);
    SaveCategoriesOrReport();
    // Voice files store the full path, so the affected voices are saved along with the category
    // list. Otherwise the next load would find their old category unlisted and move them to
    // "Custom".
    if (!data.SaveVoices()) host.Alert("Some Voices of the category could not be saved. Their changes are kept until "
                                       "you save them again or quit.",
                                       "Voice Not Saved");
    host.VoiceTreeUpdate();
}

void VVoiceCommands::DeleteCategoryTree(VCategory& category)
{
    // For {"People"} with {"People", "Female"} below it, the voices of "People" go first, then the
    // voices and the entry of "Female", and the entry of "People" last. The loop ends because each
    // inner call finishes by removing its category from the list, so GetFirstSubCategory moves on
    // to the next one.
    data.DeleteVoicesUnderCategory(category);
    // Copies: deleting a category frees it.
    while (VCategory* sub = data.GetFirstSubCategory(category)) {
        VCategory copy(*sub);
        DeleteCategoryTree(copy);
    }
    data.DeleteCategory(category);
}

void VVoiceCommands::CategoryDelete()
{
    if (!host.Ask("This action will also delete any voices inside this category. Are you sure you want to proceed?",
                  "Delete Category?", "Yes, delete the category", "No, don't delete anything", true))
        return;
    // The engine has to let go of its voice before any voice is freed, as the one it holds may be
    // in this category.
    host.EngineStop();
    host.EngineSetVoice(nullptr);
    VCategory selected;
    host.GetSelectedCategory(&selected);
    for (VCategory* c = data.categories.head; c; c = c->next) {
        if (*c == selected) {
            VCategory copy(*c);
            DeleteCategoryTree(copy);
            // c was deleted with the tree, so the loop cannot go on from it.
            break;
        }
    }
    SaveCategoriesOrReport();
    AfterDelete();
}
