// The main dialog's window furniture: menus, toolbar, status and info bars, the log control, the
// loading dialog, alerts and global hot keys. Kept apart from the dialog's logic so the logic reads
// the same whichever window classes carry it.
#pragma once

class MainDialog;

// Menus and toolbar tabs from their tables.
void BarsInit(MainDialog& dialog);
// The log control under the panels.
void BarsAddLog(MainDialog& dialog);
// Help links and device notifications, the last steps of the window's start.
void BarsInitLate(MainDialog& dialog);
void BarsSetCaption(MainDialog& dialog);
// Lays the tabbed toolbar out across the window from `top`; its height.
int BarsLayoutToolBar(MainDialog& dialog, int width, int top);
void BarsLayoutLog(MainDialog& dialog, int x, int y, int w, int h);
void BarsDestroy(MainDialog& dialog);

// The progress dialog shown while the virtual device loads.
void BarsOpenLoading(MainDialog& dialog, const char* caption);
void BarsLoadingStatus(MainDialog& dialog, const char* text);
void BarsCloseLoading(MainDialog& dialog);

// A one-button alert over the main window.
void BarsAlert(MainDialog& dialog, const char* text, const char* title);
// The unsaved-voice question at exit: MainDialog::kAnswerYes, kAnswerNo or kAnswerCancel, with
// the "for all unsaved voices" box in `all`.
int BarsAskUnsavedVoice(MainDialog& dialog, const char* voiceName, bool& all);

// Global hot keys of the voices (packed key, as stored).
void BarsRegisterHotKey(MainDialog& dialog, unsigned id, unsigned key);
void BarsUnregisterHotKey(MainDialog& dialog, unsigned id);

// A name prompt over the main window: `text` (260 bytes) shown and changed; true on OK.
bool BarsPromptName(MainDialog& dialog, char* text, const char* caption, const char* label, const char* helpTopic);
// A tip on a toolbar item with its heading.
void BarsBubbleTipOnToolBarItem(MainDialog& dialog, int id, const char* text, const char* heading);
