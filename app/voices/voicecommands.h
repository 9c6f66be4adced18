// The voice and category commands of the main window: new, save, save as new, rename, edit,
// delete, export and import voices; new, rename and delete categories; and the rules they share
// (which names are accepted, which categories are the stock ones, the complaint when no voice is
// selected).
//
// The commands work on the voice data and reach the window only through VVoiceCommandsHost: the
// name prompts, alerts and questions, the voice tree and detail panel, the engine, the effect-chain
// window, the toolbar's tips and the file panels. The main window is the host; a test can be one.
//
// Every write and delete of a voice or categories file that fails is reported to the user, and a
// voice whose new file could not be written keeps its old file and name. Main thread only.
#pragma once

#include "quelordata.h"

// What the commands need of the window that runs them.
class VVoiceCommandsHost {
public:
    // A name prompt: shows `text` (a 260-byte buffer) and lets the user change it; true on OK.
    virtual bool PromptName(char* text, const char* caption, const char* label, const char* helpTopic) = 0;
    // A message with the one button "OK".
    virtual void Alert(const char* text, const char* title) = 0;
    // A question with two buttons; true for the first. `warning` asks with the warning style.
    virtual bool Ask(const char* text, const char* title, const char* yes, const char* no, bool warning) = 0;

    // The category selected in the voice tree (empty when a voice or nothing is selected).
    virtual void GetSelectedCategory(VCategory* category) = 0;
    virtual void VoiceTreeUpdate() = 0;
    virtual void DetailShowVoice(VVoice* voice) = 0;

    // The engine: its current voice, stopping it, and stop-then-start at its running format.
    virtual void EngineSetVoice(VVoice* voice) = 0;
    virtual void EngineStop() = 0;
    virtual void EngineRestart() = 0;
    // Selects the voice, makes it the engine's voice (restarting it) and shows it.
    virtual void VoiceListChanged(VVoice* voice) = 0;

    // The effect-chain window.
    virtual bool IsEffectChainWindowOpen() = 0;
    virtual void OpenEffectChainWindow(VVoice* voice) = 0;
    // Gives the open window another voice (its caption and chain, the first effect selected).
    virtual void EffectChainWindowShowVoice(VVoice* voice) = 0;
    virtual void EffectChainWindowClose() = 0;

    // The toolbar: whether an item is enabled, and the tips of refused commands.
    virtual bool IsToolBarItemEnabled(int id) = 0;
    virtual void BubbleTipOnVoiceTree(const char* text) = 0;
    virtual void BubbleTipOnToolBarItem(int id, const char* text, const char* heading) = 0;

    // File panels (whole paths): the voice file to import, and where to export a voice (the
    // buffer starts with the voice's name).
    virtual bool BrowseImportVoice(LFilePath& path) = 0;
    virtual bool BrowseExportVoice(LFilePath& path) = 0;

protected:
    ~VVoiceCommandsHost() = default;
};

class VVoiceCommands {
public:
    // Toolbar items the commands look at.
    enum : int { kItemSave = 101, kItemEdit = 110, kItemDelete = 111, kTabVoice = 2101 };

    VVoiceCommands(VQuelorData& data, VVoiceCommandsHost& host) : data(data), host(host) {}

    // Trims the name in place, then refuses an empty name, a name with one of \ / : * ? and the
    // name of any voice (ignoring case), each with its alert. True when the name may be used.
    bool ValidateName(char* name);
    // The selected voice; with none, an alert that names the action, and null.
    VVoice* GetCurrentVoiceWithAlert(const char* action);
    // True for the stock categories (compared by the deepest name, case included).
    static bool IsDefaultCategory(const VCategory& category);

    void VoiceNew();
    void SaveFile();
    void SaveAsNew();
    void VoiceRename();
    void VoiceEdit();
    void VoiceDelete();
    void ExportVoice();
    void ImportVoice();
    void CategoryNew();
    void CategoryRename();
    void CategoryDelete();

private:
    // Deletes every voice of the category (with their files), the categories directly under it
    // first, then the category.
    void DeleteCategoryTree(VCategory& category);
    // After a voice or category was deleted: show the voice selected now, or none.
    void AfterDelete();
    // The user voices folder joined with name + ".quelor"; false when it does not fit.
    static bool UserVoicePath(const char* name, LFilePath& path);
    void ReportVoiceNotSaved(const char* name);
    void SaveCategoriesOrReport();

    VQuelorData& data;
    VVoiceCommandsHost& host;
};
