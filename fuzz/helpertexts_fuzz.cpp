// ctest-labels: core
// The helper library's readers of outside text: sound times and levels, comma-separated fields,
// enciphered Base64 texts, length-prefixed strings in a file, date texts, folder paths, relative
// paths and text in other character sets. The first byte picks the reader; the rest is its input.
#include "hcharsets.h"
#include "hdates.h"
#include "hfiles.h"
#include "hpaths.h"
#include "hsoundtext.h"
#include "htext.h"

#include <llib/core/lblowfish.h>
#include <llib/core/lstring.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned pick = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* t = text.c_str();  // stops at an embedded zero, as the C-string readers do
    switch (pick % 9) {
    case 0: {
        LSoundTime time = LSoundTimeFromText(t);
        char out[64];
        for (int f = 0; f <= int(LSoundTimeForm::Text0); ++f)
            LSoundTimeGetText(time, LSoundTimeForm(f), out);
        LSoundTimeIsValid(t, pick & 8);
        (void)LdBFromText(t);
        break;
    }
    case 1: {
        size_t position = 0;
        char field[16];
        for (int i = 0; i < 64 && t[position]; ++i) {
            size_t before = position;
            GetCSVListItem(t, position, field, sizeof field);
            if (position == before)
                break;  // a line end: the caller moves on
        }
        break;
    }
    case 2: {
        static LBlowFish cipher("fuzz key");
        LStringLongTemplate<char> plain;
        cipher.StringDecodeBase64(plain, t);
        char fixed[260];
        cipher.StringDecodeBase64(fixed, t);
        break;
    }
    case 3: {
        int fd = memfd_create("strings", MFD_CLOEXEC);
        if (fd < 0)
            break;
        if (write(fd, text.data(), text.size()) == ssize_t(text.size())) {
            lseek(fd, 0, SEEK_SET);
            LReadFileRef file(fd);
            char out[260];
            for (int i = 0; i < 64 && LReadStringLenUTF8(file, out); ++i) {
            }
        }
        close(fd);
        break;
    }
    case 4: {
        time_t moment = 0;
        LDateTimeExtra::SetTextDate(moment, t, int(pick >> 3) % 3);
        LDateTimeExtra::SetDateTimeUTC(moment, t);
        LDateTimeExtra::SetDateTimeNoon(moment, t);
        LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS(t);
        LDateTimeExtra::ValidateDateYYYYHMMHDD(t);
        LDateTimeExtra::DateFormatOrderOf(t);
        break;
    }
    case 5: {
        char message[260];
        LFileExtra::IsFolderValid(t, message);
        break;
    }
    case 6: {
        // Two paths split at the first newline, each as long as a path buffer allows.
        size_t split = text.find('\n');
        std::string base = text.substr(0, split).substr(0, 259);
        std::string path = split == std::string::npos ? std::string() : text.substr(split + 1).substr(0, 259);
        char out[260];
        LFileExtra::GetRelativePathFromAbsolutePath(out, base.c_str(), path.c_str());
        if (!base.empty())
            LFileExtra::MakeRelativeFilePath(out, base.c_str(), path.c_str());
        break;
    }
    case 8: {
        static const char* const kSets[] = {"SHIFT-JIS", "ISO-2022-JP", "GB18030", "BIG5", "WINDOWS-1252", "UTF-8"};
        const char* set = kSets[(pick >> 4) % 6];
        char out[64];
        LCopyIconvFixedLength(out, t, sizeof out, "UTF-8", set);
        LStringLongTemplate<char> grown;
        LCopyIconvGrowable(grown, t, 8, set, "UTF-8");
        LCopyFromSpecificCodePage(932, out, t, sizeof out);
        break;
    }
    default: {
        char out[260];
        LStringFindTextField(t, "<", ">", out, sizeof out);
        LStringRemoveJPStyleAmpersand(out, t, sizeof out);
        std::string query = text.substr(0, 200);
        query.resize(std::strlen(query.c_str()));
        std::vector<char> q(query.begin(), query.end());
        q.push_back(0);
        LRemoveHTTPItem("a", q.data());
        break;
    }
    }
    return 0;
}
