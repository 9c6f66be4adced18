// The two small settings dialogs of the recordings browser, both kept in the settings section
// "FindPlay": the default recordings folder, and the slow and fast speeds of variable-speed
// playback. Fixed-size, built without a generated layout; control commands other than OK and
// Cancel go to the parent window (which answers "..." by choosing a folder into the input).
#pragma once

#include <llib/ui/dialogs/ldialog.h>

// The settings section and keys.
inline constexpr const char* kFindPlaySection = "FindPlay";
inline constexpr const char* kFindPlayFolderKey = "DefaultRecordFolder";
inline constexpr const char* kFindPlaySlowKey = "SlowSpeed";
inline constexpr const char* kFindPlayFastKey = "FastSpeed";

// What both dialogs share: opening over a parent and passing commands on.
class LFindPlayOptionDialog : public LDialog {
public:
    using LDialog::LayoutControls;
    // Runs the dialog modally over the parent, at most the parent's width / 1.1 and height / 1.2.
    bool Open(NSViewHandle parent);
    // The size (pixels) for a parent of that size and the character cell.
    static void SizeFor(int parentWidth, int parentHeight, float charWidth, float charHeight, int& w, int& h);
    void EvWindowReady() override;
    void Command(int id, int notifyCode) override;
    virtual void LayoutControls(int w, int h) = 0;
};

class LOutputDialog : public LFindPlayOptionDialog {
public:
    enum : int { kIdLabel = 1050, kIdFolder = 209, kIdBrowse = 210 };
    void InitDialog() override;
    // Stores the folder only when it exists; closes either way.
    bool CmOk() override;
    void LayoutControls(int w, int h) override;
    // The folder stored, or the shared data folder's "Recordings" by default.
    static std::string StoredFolder();
};

class LPlayOptionsDialog : public LFindPlayOptionDialog {
public:
    enum : int { kIdSlowLabel = 265, kIdSlow = 266, kIdFastLabel = 268, kIdFast = 269 };
    void InitDialog() override;
    // Stores both speeds as entered ("%d", no range check).
    bool CmOk() override;
    void LayoutControls(int w, int h) override;
};
