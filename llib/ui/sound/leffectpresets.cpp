// The effect dialog base and the user's own effect presets.
#include <llib/ui/sound/leffectdialogs.h>

#include <llib/data/lsettings.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lprompt.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The extra argument is ignored here, so the pExtraText that CmSavePreset passes along has no
// effect while this default prompt is installed.
bool PromptName(NSViewHandle parent, char* name, const char* extra)
{
    (void)extra;
    return LTextEditValid(name, "Enter User Preset Name", parent, "Please provide a preset name.", "User Preset:", nullptr,
                          "Input preset name here", "Save");
}

bool Ask(NSViewHandle parent, const char* text, const char* title, const char* yes, const char* no)
{
    return LAlertWithButtonText::DisplayYesNo(parent, text, title, yes, no);
}

void Tell(NSViewHandle parent, const char* text, const char* title)
{
    LAlert alert(parent, text, title);
    alert.Run();
}

std::string Number(int k) { return std::to_string(k); }

}  // namespace

// Each question or message the preset code puts to the user goes through one of these three
// replaceable pointers. Another function can take the place of a dialog as long as it keeps the
// signature and, for the prompt, fills the caller's 260-byte name buffer.
bool (*LSndEffectPresetHandler::pPromptName)(NSViewHandle, char*, const char*) = PromptName;
bool (*LSndEffectPresetHandler::pAsk)(NSViewHandle, const char*, const char*, const char*, const char*) = Ask;
void (*LSndEffectPresetHandler::pTell)(NSViewHandle, const char*, const char*) = Tell;

// ---------------------------------------------------------------------------------------------
// Dialog base

void LSoundEffectsDialogBase::SetOkButtonText(const char* text)
{
    // Null becomes an empty label, and text longer than szOkText is cut. The text is only stored
    // here and reaches the button when InitDialog runs, so it has to be set before that.
    std::snprintf(szOkText, sizeof szOkText, "%s", text ? text : "");
}

void LSoundEffectsDialogBase::InitDialog() { SetText(kCmdOk, szOkText); }

// ---------------------------------------------------------------------------------------------
// Names and keys

std::string LSndEffectPresetHandler::EncodeName(const char* name)
{
    // Percent-encodes byte by byte, so "My Pad 50%" becomes "My%20Pad%2050%25". Backslash and
    // slash are escaped too, which keeps a preset name from adding levels to the settings path;
    // GetParentSection relies on that.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p) {
        const unsigned char c = *p;
        // The loop stops at the zero byte, so strchr never gets to match its own terminator here.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr("!-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // With the terminator, 259 characters fill a 260-byte buffer. An escaped byte takes three
    // characters, so 87 such bytes (261 characters) already reach the cut.
    if (out.size() > 259) out.resize(259);
    return out;
}

std::string LSndEffectPresetHandler::DecodeName(const char* text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // The tests run left to right and hex() rejects the terminator, so a '%' near the end of
        // the text never causes a read past it. An incomplete escape is copied as it stands.
        if (*p == '%' && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
            out += static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
            // Together with the loop's own step this passes all three characters: "%41" gives 4 *
            // 16 + 1 = 65, the letter A.
            p += 2;
        } else if (*p == '+') {
            out += ' ';
        } else {
            out += *p;
        }
    }
    return out;
}

// The buffer at out must hold at least 260 bytes. Effect "Reverb" with preset "My Pad" gives
// EffectPresets\Reverb\My%20Pad. An empty result means there is no usable key, and callers must
// test for it before touching the settings.
void LSndEffectPresetHandler::GetPresetKeyName(char* out, const char* presetName) const
{
    out[0] = 0;
    if (!szEffectName[0]) return;
    // A key that does not fit is refused (left empty): cut, it would name another preset's section.
    if (std::snprintf(out, 260, "EffectPresets\\%s\\%s", szEffectName, EncodeName(presetName).c_str()) >= 260) out[0] = 0;
}

// Built from the current szPresetName, so that field must name the right preset before any value
// is saved or read.
std::string LSndEffectPresetHandler::PresetSection() const
{
    char key[260];
    GetPresetKeyName(key, szPresetName);
    return key;
}

std::string LSndEffectPresetHandler::GetParentSection() const
{
    std::string key = PresetSection();
    // Cuts at the separator before the preset name. This also works while szPresetName is empty:
    // the key then ends in a backslash, and the part before it is still the effect's own section.
    const size_t cut = key.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

bool LSndEffectPresetHandler::HasList() { return pWindow && GetPresetPDL() > 0; }

// ---------------------------------------------------------------------------------------------
// The list

void LSndEffectPresetHandler::LoadUserPresetNames()
{
    // Appends to the end of the list, so it belongs after the built-in presets are in and before
    // PresetPDLInsertAddDeleteItems adds the two commands, which must stay last.
    const std::string parent = GetParentSection();
    if (parent.empty()) return;
    const int count = LUserSettingGet<int>(parent.c_str(), "PresetCount", 0);
    if (count <= 0 || !HasList()) return;
    const int list = GetPresetPDL();
    if (pWindow->PDLGetCount(list) > 0) pWindow->PDLAddSeparator(list, pWindow->PDLGetCount(list) - 1);
    for (int k = 0; k < count; ++k) {
        char value[1024] = {};
        LUserSettingGetString(parent.c_str(), Number(k).c_str(), "", value);
        // Stored names are in encoded form and are decoded for display. Empty entries are skipped.
        if (value[0]) pWindow->PDLAddString(list, DecodeName(value).c_str());
    }
}

void LSndEffectPresetHandler::PresetPDLInsertAddDeleteItems()
{
    if (!HasList()) return;
    // These two must remain the last entries, in this order: the other methods recognise them by
    // position, at count - 2 and count - 1, not by their text.
    pWindow->PDLAddString(GetPresetPDL(), "Save Preset...");
    pWindow->PDLAddString(GetPresetPDL(), "Delete Preset");
    UpdatePDLSeparators();
}

// Rebuilds the separators from scratch, because inserting or deleting a preset moves the group
// borders. With 5 built-in presets, 2 user presets and the 2 commands there are 9 entries, and the
// separators go at 4 and 6.
void LSndEffectPresetHandler::UpdatePDLSeparators()
{
    if (!HasList()) return;
    const int list = GetPresetPDL();
    pWindow->PDLClearSeparators(list);
    pWindow->PDLAddSeparator(list, GetNonUserPresetCount() - 1);
    const std::string parent = GetParentSection();
    // Without user presets, count - 3 is the last built-in entry, which already has its separator.
    if (!parent.empty() && LUserSettingGet<int>(parent.c_str(), "PresetCount", 0) > 0)
        pWindow->PDLAddSeparator(list, pWindow->PDLGetCount(list) - 3);
}

// Runs a command if one of the last two entries is selected. Any other selection is only
// remembered in nSelectedIndex, which the save and delete commands later use to find the preset
// that was chosen before the command.
void LSndEffectPresetHandler::CmPresetPerformAction()
{
    if (!HasList()) return;
    const int list = GetPresetPDL();
    const int n = pWindow->PDLGetCount(list), s = pWindow->PDLGetCurSel(list);
    if (s == n - 2) {
        CmSavePreset();
    } else if (s == n - 1) {
        CmRemovePreset();
    } else {
        nSelectedIndex = s;
        return;
    }
    UpdatePDLSeparators();
}

void LSndEffectPresetHandler::EvUserPresetSelected()
{
    if (!HasList()) return;
    const int list = GetPresetPDL();
    nSelectedIndex = pWindow->PDLGetCurSel(list);
    char text[260] = {};
    pWindow->PDLGetText(list, nSelectedIndex, text);
    LoadUserPreset(text);
}

void LSndEffectPresetHandler::CmSavePreset()
{
    if (!HasList()) return;
    szPresetName[0] = 0;
    char name[260] = {};
    if (pPromptName(pWindow->GetHandle(), name, pExtraText) && name[0]) {
        // The name must be in place before AddUserPreset, which reads it for the duplicate check,
        // the list entry and the stored name.
        std::snprintf(szPresetName, sizeof szPresetName, "%s", name);
        // Registration comes before saving the values: when a preset is overwritten, AddUserPreset
        // deletes its old section, which would take freshly written values with it.
        if (AddUserPreset()) {
            SaveUserPreset();
            pWindow->EnableControls();
            return;
        }
    }
    // Reached on cancel, an empty name or a refused one. It moves the selection off the command
    // and back to the previous preset.
    pWindow->PDLSetCurSel(GetPresetPDL(), nSelectedIndex);
}

bool LSndEffectPresetHandler::AddUserPreset()
{
    if (!HasList()) return false;
    const int list = GetPresetPDL();
    const int builtIn = GetNonUserPresetCount();
    const int found = pWindow->PDLFindString(list, szPresetName);
    // Indexes below builtIn are the supplied presets, and their names are refused outright.
    if (found >= 0 && found < builtIn) {
        char text[700];
        std::snprintf(text, sizeof text, "You are not allowed to have a user preset name '%s' same as %s's given preset name",
                      szPresetName, "Quelor");
        pTell(pWindow->GetHandle(), text, "Quelor");
        return false;
    }
    // User presets lie between the built-in ones and the two commands. Overwriting removes the old
    // entry and its stored data, then continues as for a new preset.
    if (found >= builtIn && found < pWindow->PDLGetCount(list) - 2) {
        char text[700];
        std::snprintf(text, sizeof text, "'%s'  already exists. Do you want to overwrite it?", szPresetName);
        if (!pAsk(pWindow->GetHandle(), text, "Preset Already Exists", "Overwrite", "No")) return false;
        pWindow->PDLDeleteItem(list, found);
        DeleteUserPresetInfo(szPresetName);
    }
    // Counted after the possible deletion above. This is the index of "Save Preset...", so the new
    // name lands just before the commands: with 9 entries it goes in at 7.
    const int at = pWindow->PDLGetCount(list) - 2;
    pWindow->PDLInsertString(list, at, szPresetName);
    pWindow->PDLSetCurSel(list, at);
    nSelectedIndex = at;
    const std::string parent = GetParentSection();
    // Without a settings key the preset exists in the list only, and the call still counts as a
    // success.
    if (parent.empty()) return true;
    // Must be read after DeleteUserPresetInfo, which lowers it. Names are stored under the keys 0
    // to count - 1, so with a count of 2 the new name goes under "2" and the count becomes 3.
    const int count = LUserSettingGet<int>(parent.c_str(), "PresetCount", 0);
    LUserSettingSetString(parent.c_str(), "PresetCount", Number(count + 1).c_str());
    LUserSettingSetString(parent.c_str(), Number(count).c_str(), EncodeName(szPresetName).c_str());
    return true;
}

void LSndEffectPresetHandler::CmRemovePreset()
{
    if (!HasList()) return;
    const int list = GetPresetPDL();
    // The selection is on the delete command at this point; this returns it to the remembered
    // preset, which is the one to be deleted.
    pWindow->PDLSetCurSel(list, nSelectedIndex);
    if (nSelectedIndex < GetNonUserPresetCount()) {
        pTell(pWindow->GetHandle(),
              "You can't delete the 'Quelor' Preset. You are only allowed to delete the user-defined presets.",
              "Delete Not Permitted");
        return;
    }
    char name[260] = {};
    pWindow->PDLGetText(list, nSelectedIndex, name);
    char text[400];
    std::snprintf(text, sizeof text, "Delete preset '%s'?", name);
    if (!pAsk(pWindow->GetHandle(), text, "Delete Preset", "Delete Preset", "Cancel")) return;
    // Keeps the index for the list deletion below, since nSelectedIndex is reset to the first
    // entry that becomes selected afterwards.
    const int entry = nSelectedIndex;
    nSelectedIndex = 0;
    DeleteUserPresetInfo(name);
    pWindow->PDLDeleteItem(list, entry);
    pWindow->PDLSetCurSel(list, 0);
    szPresetName[0] = 0;
}

// Removes the name from the numbered list and deletes the preset's own section. Returns false,
// with nothing changed, if there is no key or the name isn't stored.
bool LSndEffectPresetHandler::DeleteUserPresetInfo(const char* name)
{
    const std::string parent = GetParentSection();
    if (parent.empty()) return false;
    const std::string encoded = EncodeName(name);
    const int count = LUserSettingGet<int>(parent.c_str(), "PresetCount", 0);
    int found = -1;
    for (int k = 0; k < count && found < 0; ++k) {
        char value[1024] = {};
        LUserSettingGetString(parent.c_str(), Number(k).c_str(), "", value);
        // Compares the encoded forms without regard to case, so "pad" also finds "Pad".
        if (strcasecmp(value, encoded.c_str()) == 0) found = k;
    }
    if (found < 0) return false;
    LUserSettingSetString(parent.c_str(), "PresetCount", Number(count - 1).c_str());
    // Closes the gap, because LoadUserPresetNames reads the keys 0 to count - 1. With 4 names and
    // found at 1, entry 2 moves to 1 and 3 to 2, and the leftover key "3" is deleted after the
    // loop.
    for (int j = found + 1; j < count; ++j) {
        char value[1024] = {};
        LUserSettingGetString(parent.c_str(), Number(j).c_str(), "", value);
        LUserSettingSetString(parent.c_str(), Number(j - 1).c_str(), value);
    }
    LUserSettingDeleteItem(parent.c_str(), Number(count - 1).c_str());
    char section[260];
    GetPresetKeyName(section, name);
    if (section[0]) LUserSettingDeleteSection(section);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Values

void LSndEffectPresetHandler::SaveEffectPresetInfo(const char* name, int value)
{
    // As in the other overloads, nothing is written when there is no valid section.
    const std::string section = PresetSection();
    if (!section.empty()) LUserSettingSetString(section.c_str(), name, Number(value).c_str());
}

void LSndEffectPresetHandler::SaveEffectPresetInfo(const char* name, float value)
{
    const std::string section = PresetSection();
    if (section.empty()) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", value);
    LUserSettingSetString(section.c_str(), name, text);
}

namespace {

template <class T, class Format>
void SaveArray(const std::string& section, const char* name, const T* values, int count, Format format)
{
    if (section.empty()) return;
    const std::string base = name;
    LUserSettingSetString(section.c_str(), (base + "_Count").c_str(), std::to_string(count).c_str());
    for (int i = 0; i < count; ++i)
        LUserSettingSetString(section.c_str(), (base + "_" + std::to_string(i)).c_str(), format(values[i]).c_str());
}

template <class T, class Parse>
void ReadArray(const std::string& section, const char* name, T* values, int capacity, int& count, Parse parse)
{
    count = 0;
    if (section.empty() || !values || capacity <= 0) return;
    const std::string base = name;
    const int stored = LUserSettingGet<int>(section.c_str(), (base + "_Count").c_str(), 0);
    // Protects the caller's array from a stored count that doesn't fit: 10 with a capacity of 8
    // reads 8 elements, and a negative one reads none.
    count = std::clamp(stored, 0, capacity);
    for (int i = 0; i < count; ++i) {
        char text[128] = {};
        const bool found = LUserSettingGetString(section.c_str(), (base + "_" + std::to_string(i)).c_str(), "", text) && text[0];
        // A missing or empty element is passed on as null, which tells parse to supply the
        // default.
        values[i] = parse(found ? text : nullptr);
    }
}

std::string Float8(double v)
{
    // The largest float has 39 digits before the point, so with sign, point, eight decimals and
    // terminator it needs 50 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", v);
    return text;
}

}  // namespace

void LSndEffectPresetHandler::SaveEffectPresetInfo(const char* name, const int* values, int count)
{
    SaveArray(PresetSection(), name, values, count, [](int v) { return std::to_string(v); });
}

void LSndEffectPresetHandler::SaveEffectPresetInfo(const char* name, const double* values, int count)
{
    // Doubles are stored as whole thousandths, cut toward zero: 1.2345 is written as 1234 and read
    // back as 1.234. The scaled value must fit an int, which limits the range to about plus or
    // minus 2.1 million.
    SaveArray(PresetSection(), name, values, count, [](double v) { return std::to_string(static_cast<int>(v * 1000)); });
}

void LSndEffectPresetHandler::SaveEffectPresetInfo(const char* name, const float* values, int count)
{
    SaveArray(PresetSection(), name, values, count, [](float v) { return Float8(v); });
}

int LSndEffectPresetHandler::GetEffectPresetInt(const char* name, int defaultValue) const
{
    const std::string section = PresetSection();
    if (section.empty()) return defaultValue;
    return LUserSettingGet<int>(section.c_str(), name, defaultValue);
}

void LSndEffectPresetHandler::GetEffectPresetInfo(const char* name, int* values, int capacity, int& count,
                                                  int defaultValue) const
{
    ReadArray(PresetSection(), name, values, capacity, count,
              [defaultValue](const char* text) { return text ? std::atoi(text) : defaultValue; });
}

void LSndEffectPresetHandler::GetEffectPresetInfo(const char* name, double* values, int capacity, int& count,
                                                  double defaultValue) const
{
    // The default goes through the same scaling as stored values, so it too loses anything finer
    // than a thousandth.
    const int stored = static_cast<int>(defaultValue * 1000);
    ReadArray(PresetSection(), name, values, capacity, count,
              [stored](const char* text) { return (text ? std::atoi(text) : stored) / 1000.0; });
}

void LSndEffectPresetHandler::GetEffectPresetInfo(const char* name, float* values, int capacity, int& count,
                                                  float defaultValue) const
{
    ReadArray(PresetSection(), name, values, capacity, count,
              [defaultValue](const char* text) { return text ? std::strtof(text, nullptr) : defaultValue; });
}
