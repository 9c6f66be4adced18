// Backing up recordings: each one copied unchanged or re-encoded (MP3 at a constant bit rate,
// CD-quality WAV or GSM 6.10 WAV) into a folder, or staged with an HTML index page for the disc
// burner program, which is handed the list of staged files.
//
// Settings, section "Backup" (strings): "CompressCD" ("1" burn a disc), "CompressFolder" (the
// destination folder), "Compression" (the format index below), "HideBackupMessage".
#pragma once

#include <string>
#include <vector>

#include <llib/core/lprocess.h>

// The format texts, by the "Compression" index.
extern const char* const kBackupFormatNames[6];

struct LBackupItem {
    std::string path;
};

class LCompressFile {
public:
    LCompressFile() = default;
    std::vector<LBackupItem> items;  // the recordings, in order

    // Writes the index page (UTF-8) linking the items' file names; false when it cannot be written.
    static bool CreateIndexHtml(const char* path, const std::vector<LBackupItem>& items);
};

// The backup job. 0 done, 1 stopped, 2 failed with a message through the interface.
LProcessResult Process(LProcessInterface& work, LCompressFile& job);

// The burner program (its absolute path, or a name searched in PATH): "daskerburn" unless the
// setting "Backup"/"BurnerProgram" names another.
std::string LBackupBurnerProgram();
