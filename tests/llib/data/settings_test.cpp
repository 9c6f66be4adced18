// ctest-labels: core acceptance
// The settings store: keys, plain and typed values, enciphered values, records and lists, the
// shared settings file, other applications' domains, and concurrent writers. The files it writes
// are checked with python3's plistlib and xmllint.
#include <llib/data/lsettings.h>

#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lbase64.h>
#include <llib/core/lblowfish.h>
#include <llib/data/lxml.h>

#include "testsupport.h"

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target does not. A failure for
// another reason also reads as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string ConfigFolder(const qtest::ScopedHome& home) { return home.path() + "/.config"; }
std::string DomainFile(const qtest::ScopedHome& home) {
    return ConfigFolder(home) + "/com.tolviksoftware.quelor.plist";
}
std::string SharedFile(const qtest::ScopedHome& home) {
    return home.path() + "/.local/share/Quelor/Shared/SharedSettings.xml";
}

std::string Get(const char* section, const char* name, const char* def = "<none>") {
    LStringLongTemplate<char> out;
    _LUserSettingGetString(section, name, def, out);
    return out.c_str();
}

// The domain's keys in the order of the file.
std::vector<std::string> FileKeys() {
    LStringListTemplate<char> list;
    // This order matters to callers that compare positions: FindRecordAndSubRecords uses the index
    // from _LSettingFindRecord directly as an index into this list.
    LSettingDomainGetKeys(kLSettingDomain, kLSettingCurrentUser, list);
    std::vector<std::string> keys;
    for (size_t i = 0; i < list.GetCount(); ++i) keys.push_back(list[i]);
    return keys;
}

// Sorting frees the expected lists from the order of writing. The order is by byte value, so
// uppercase letters come before lowercase ones and "A/" before "A/B/".
std::vector<std::string> Keys() {
    std::vector<std::string> keys = FileKeys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The domain file as python3's plistlib sees it: sorted "key=value" lines, values JSON-quoted.
std::string PythonView(const std::string& path) {
    // The path travels as sys.argv[1] rather than inside the script text, so it needs no quoting.
    // Text values print in double quotes and integers without, so a changed type shows up in the
    // comparison.
    auto r = qtest::Run({"python3", "-c",
                         "import plistlib,sys,json\n"
                         "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                         "for k in sorted(d): print(k+'='+json.dumps(d[k]))\n",
                         path});
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string. After a failure the caller still gets the output and
    // compares it.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// A folder that cannot be opened gives an empty list. readdir promises no order, hence the sort
// before callers compare with a fixed list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The separating slash is added only when the section does not already end in one: "Lists/" and
// "X" give "Lists/X". An empty section still gets it, which gives "/X".
TEST(SettingsKeys, FullKeyNames) {
    struct Case {
        const char* section;
        const char* name;
        const char* key;
    } cases[] = {
        {"Audio", "Device", "Audio/Device"},
        {"Lists/", "X", "Lists/X"},
        {"A/B", "C", "A/B/C"},
        {"Win\\Pos", "X", "Win\\Pos/X"},  // a backslash is an ordinary character
        {"MiXed", "Case", "MiXed/Case"},
        {"", "X", "/X"},
    };
    for (const Case& c : cases) {
        // Room for the longest key, 519 bytes, and its terminator.
        char key[520];
        _LSettingGetFullKeyName(key, c.section, c.name);
        EXPECT_STREQ(key, c.key);
    }
    // Cut at 519 bytes, never inside a character.
    std::string section = std::string(516, 's');
    char key[520];
    _LSettingGetFullKeyName(key, section.c_str(), "\xE2\x82\xAC");
    // 516 bytes of section and the slash make 517. The euro sign takes three bytes and would need
    // 520, so it is dropped whole. A plain cut at 519 would have left two of its three bytes.
    EXPECT_EQ(std::strlen(key), 517u);
}

TEST(SettingsValues, SetGetAndTheFileOutsideReadersSee) {
    qtest::ScopedHome home;
    char out[260];
    // For a missing value the getter returns false and still fills the buffer with the default, so
    // callers may use the buffer without looking at the result.
    EXPECT_FALSE(_LUserSettingGetString("Audio", "Device", "dflt", out));
    EXPECT_STREQ(out, "dflt");
    EXPECT_FALSE(LUserSettingTestExists("Audio", "Device"));

    ASSERT_TRUE(LUserSettingSetString("Audio", "Device", "alsa_input.usb-Mic"));
    ASSERT_TRUE(LUserSettingSetString("Lists/", "X", "x"));
    // Covers the characters XML treats specially and the line ends. An XML parser turns a raw CR
    // LF into a single LF, so the CR has to be written in a form that survives parsing.
    ASSERT_TRUE(LUserSettingSetString("Text", "Odd", "a & b <c> \"d\" 'e'\ttab\nline\r\nCRLF \xE2\x82\xAC"));
    ASSERT_TRUE(LUserSettingSetString("Text", "Empty", ""));
    ASSERT_TRUE(LUserSettingSetString("Text", "Blanks", "  x  "));
    ASSERT_TRUE(LUserSettingSetString("Audio", "Device", "replaced"));

    EXPECT_TRUE(_LUserSettingGetString("Audio", "Device", "dflt", out));
    EXPECT_STREQ(out, "replaced");
    EXPECT_TRUE(LUserSettingTestExists("Audio", "Device"));
    EXPECT_FALSE(LUserSettingTestExists("audio", "device"));  // keys keep their case
    EXPECT_EQ(Get("Text", "Odd"), "a & b <c> \"d\" 'e'\ttab\nline\r\nCRLF \xE2\x82\xAC");
    // A stored empty string is a value of its own: it reads as "", not as the default.
    EXPECT_EQ(Get("Text", "Empty"), "");
    EXPECT_EQ(Get("Text", "Blanks"), "  x  ");

    EXPECT_EQ(PythonView(DomainFile(home)),
              "Audio/Device=\"replaced\"\n"
              "Lists/X=\"x\"\n"
              "Text/Blanks=\"  x  \"\n"
              "Text/Empty=\"\"\n"
              "Text/Odd=\"a & b <c> \\\"d\\\" 'e'\\ttab\\nline\\r\\nCRLF \\u20ac\"\n");

    struct stat st;
    ASSERT_EQ(stat(DomainFile(home).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others. The folder needs the execute bit as well, hence 0700 below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(ConfigFolder(home).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the file and its lock are left: no temporary files.
    EXPECT_EQ(FilesIn(ConfigFolder(home)),
              (std::vector<std::string>{"com.tolviksoftware.quelor.plist", "com.tolviksoftware.quelor.plist.lock"}));
}

TEST(SettingsValues, ValuesWrittenByOthersAreRead) {
    qtest::ScopedHome home;
    // No setting has been written in this home yet, so the script creates the preferences folder
    // itself before it writes the file.
    auto r = qtest::Run({"python3", "-c",
                         "import plistlib,sys,os\n"
                         "os.makedirs(os.path.dirname(sys.argv[1]),exist_ok=True)\n"
                         "plistlib.dump({'Opt/Name':'from python','Opt/Num':5},open(sys.argv[1],'wb'))\n",
                         DomainFile(home)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Get("Opt", "Name"), "from python");
    EXPECT_EQ(Get("Opt", "Num"), "<none>");  // a value that is not text reads as absent
    ASSERT_TRUE(LUserSettingSetString("Opt", "More", "1"));
    // Storing one key must carry the others over unchanged, even a value the text getter does not
    // return: Opt/Num is still the integer 5, not the text "5".
    EXPECT_EQ(PythonView(DomainFile(home)), "Opt/More=\"1\"\nOpt/Name=\"from python\"\nOpt/Num=5\n");
}

// A value is read whole into a growable string; into a 260-byte buffer it comes whole or not at all
// (the default stands in, as for a missing value), never cut to a path that names another file.
TEST(SettingsValues, FixedBuffersNeverCutGrowableStringsReadWhole) {
    qtest::ScopedHome home;
    const std::string longDefault(300, 'd');
    struct Case {
        size_t bytes;
        // A 260-byte buffer holds 259 bytes and the terminator, so 259 is the last length that
        // fits and 260 the first that does not.
        bool fits;
    } cases[] = {{1, true}, {259, true}, {260, false}, {300, false}, {4000, false}};
    for (const auto& c : cases) {
        // The slash counts as one of the bytes, so c.bytes must be at least 1; with 0 the
        // subtraction would wrap round to a huge length.
        std::string value = "/" + std::string(c.bytes - 1, 'v');
        ASSERT_TRUE(LUserSettingSetString("S", "Long", value.c_str()));
        // Filled beforehand, so that an untouched buffer would show as "junk" instead of passing
        // for the default or an empty result.
        char out[260] = "junk";
        EXPECT_EQ(_LUserSettingGetString("S", "Long", "/default", out), c.fits) << c.bytes;
        EXPECT_EQ(std::string(out), c.fits ? value : "/default") << c.bytes;
        // The default has 300 bytes and does not fit either. When the value is also too long, the
        // buffer must end up empty, because a shortened default could name another file just as a
        // shortened value could.
        EXPECT_EQ(_LUserSettingGetString("S", "Long", longDefault.c_str(), out), c.fits) << c.bytes;
        EXPECT_EQ(std::string(out), c.fits ? value : "") << c.bytes;  // a default too long is not cut either
        EXPECT_EQ(Get("S", "Long"), value) << c.bytes;                 // the growable form: whole

        ASSERT_TRUE(LUserSettingSetPassword("S", "Secret", value.c_str()));
        // The password getter follows the same whole-or-nothing rule but ignores its default, so a
        // value that does not fit leaves an empty buffer.
        EXPECT_EQ(LUserSettingGetPassword("S", "Secret", "unused", out), c.fits) << c.bytes;
        EXPECT_EQ(std::string(out), c.fits ? value : "") << c.bytes;
    }
    // A long value of characters of several bytes is not cut inside one or beside one.
    std::string longValue = std::string(258, 'a') + "\xC3\xBC" + "tail";
    // The text has 258 + 2 + 4 = 264 bytes. The two-byte character fills bytes 259 and 260, so a
    // cut to 259 bytes would split it and a cut just before it would leave 258. Neither may
    // happen: the buffer stays empty.
    ASSERT_TRUE(LUserSettingSetString("S", "Long", longValue.c_str()));
    char out[260];
    EXPECT_FALSE(_LUserSettingGetString("S", "Long", "", out));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Get("S", "Long"), longValue);
}

// The getters read a number from the start of the text and ignore the rest. An absent or empty
// value gives the default, but text without a number gives 0: "abc" reads as 0, not -1. Integers
// stop at the point or exponent, so "1e3" is 1 as int and 1000 as double. Numbers out of range are
// held at the limit of the type: 99999999999 reads as 2147483647 as int and whole as long.
TEST(SettingsValues, TypedGetters) {
    qtest::ScopedHome home;
    struct Case {
        const char* text;  // null: not stored
        int asInt;
        long asLong;
        double asDouble;
    } cases[] = {
        {nullptr, -1, -1, -1.5},
        {"", -1, -1, -1.5},
        {"12abc", 12, 12, 12},
        {"  42", 42, 42, 42},
        {"-7", -7, -7, -7},
        {"2.75", 2, 2, 2.75},
        {"1e3", 1, 1, 1000},
        {"abc", 0, 0, 0},
        {"99999999999", 2147483647, 99999999999L, 99999999999.0},
        {"-99999999999", -2147483647 - 1, -99999999999L, -99999999999.0},
        {"99999999999999999999999", 2147483647, 9223372036854775807L, 1e23},
    };
    for (const Case& c : cases) {
        // Removes the value of the previous case; without this the null case would read old text
        // instead of an absent value.
        LUserSettingDeleteItem("T", "V");
        // The braces keep the if and else inside the ASSERT macro from pairing with this if.
        if (c.text) { ASSERT_TRUE(LUserSettingSetString("T", "V", c.text)); }
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(LUserSettingGet<int>("T", "V", -1), c.asInt);
        EXPECT_EQ(LUserSettingGet<long>("T", "V", -1), c.asLong);
        EXPECT_DOUBLE_EQ(LUserSettingGet<double>("T", "V", -1.5), c.asDouble);
        EXPECT_FLOAT_EQ(LUserSettingGet<float>("T", "V", -1.5f), float(c.asDouble));
    }
}

TEST(SettingsValues, DecimalPointDoesNotFollowTheLocale) {
    qtest::ScopedHome home;
    // With a null locale setlocale only reports the current one. Its result may be overwritten by
    // the next call, so the name is copied before the locale is changed.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    std::string oldLocPath = getenv("LOCPATH") ? getenv("LOCPATH") : "";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && qtest::HaveProgram("localedef")) {
        // No such locale installed: build one into a private folder.
        std::string folder = home.path() + "/locales";
        mkdir(folder.c_str(), 0700);
        qtest::Run({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
        // glibc searches the folder in LOCPATH for locales, so it has to be set before the second
        // setlocale call.
        setenv("LOCPATH", folder.c_str(), 1);
        setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Goes by the decimal point in force rather than by the results above, since building or
    // loading the locale may have failed.
    bool comma = std::strcmp(localeconv()->decimal_point, ",") == 0;
    if (comma) {
        // These are EXPECTs on purpose: an ASSERT would return at once and leave the changed
        // locale and LOCPATH to the tests that follow.
        EXPECT_TRUE(LUserSettingSetString("T", "D", "0.25"));
        // The C library's strtod obeys the locale: with a decimal comma it would stop at the point
        // in "0.25" and return 0.
        EXPECT_EQ(LUserSettingGet<double>("T", "D", 0), 0.25);
        EXPECT_EQ(LUserSettingGet<float>("T", "D", 0), 0.25f);
    }
    setlocale(LC_NUMERIC, saved.c_str());
    if (oldLocPath.empty()) unsetenv("LOCPATH");
    else setenv("LOCPATH", oldLocPath.c_str(), 1);
    // Comes last because GTEST_SKIP returns from the test, and the locale and LOCPATH must be
    // restored by then.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
}

TEST(SettingsValues, DeleteItemAndSection) {
    qtest::ScopedHome home;
    for (const char* key : {"Opt/", "Opt/x", "opt/x", "OPT/Sub/y", "Options/x", "Op/x", "Other/Opt/x"}) {
        // Splits at the first slash: "Opt/" becomes section "Opt" with an empty name, and
        // "OPT/Sub/y" becomes section "OPT" with the name "Sub/y".
        const char* slash = std::strchr(key, '/');
        std::string section(key, size_t(slash - key));
        ASSERT_TRUE(LUserSettingSetString(section.c_str(), slash + 1, "v"));
    }
    ASSERT_TRUE(LUserSettingSetString("Opt", "y", "v"));
    ASSERT_TRUE(LUserSettingSetPassword("Opt", "y", "secret"));
    // One call removes both forms of the item: the plain value under "Opt/y" and the enciphered
    // one under "Opt/__y".
    ASSERT_TRUE(LUserSettingDeleteItem("Opt", "y"));
    EXPECT_FALSE(LUserSettingTestExists("Opt", "y"));
    EXPECT_FALSE(LUserSettingTestExists("Opt", "__y"));

    ASSERT_TRUE(_LSettingDeleteSection(kLSettingCurrentUser, "Opt"));
    // The section is matched without case and as a whole first component. So "Opt/", "Opt/x",
    // "opt/x" and "OPT/Sub/y" go, while "Options/x" and "Op/x" stay, as does "Other/Opt/x", where
    // Opt is not at the start.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"Op/x", "Options/x", "Other/Opt/x"}));
    // Nothing to remove: no write at all.
    struct stat before, after;
    ASSERT_EQ(stat(DomainFile(home).c_str(), &before), 0);
    EXPECT_TRUE(LUserSettingDeleteSection("Nothing"));
    ASSERT_EQ(stat(DomainFile(home).c_str(), &after), 0);
    // Replacing the file by a new one would give it another inode number, so equal numbers show
    // that the old file is still in place. Deleting a section that does not exist still counts as
    // success.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(SettingsValues, KeyTests) {
    qtest::ScopedHome home;
    ASSERT_TRUE(LUserSettingSetString("Rec/", "", "Rec"));  // a record's marker "Rec/"
    ASSERT_TRUE(LUserSettingSetString("Plain", "k", "v"));
    EXPECT_TRUE(LUserSettingTestKeyExists("Rec"));  // through its marker
    EXPECT_TRUE(LUserSettingTestKeyExists("Plain/k"));
    // "Plain" has a value below it but no marker "Plain/", and a value alone does not make its
    // section a key.
    EXPECT_FALSE(LUserSettingTestKeyExists("Plain"));
    // This form does not try the marker: it looks for "Rec" as given, and only "Rec/" is stored.
    // The full path form below finds it because the slash is part of its argument.
    EXPECT_FALSE(_LSettingTestKeyExists(kLSettingCurrentUser, "Rec"));
    EXPECT_TRUE(LUserSettingTestKeyFullPathExists(kLSettingCurrentUser, "Rec/"));
}

// ---- Enciphered values

TEST(SettingsPasswords, StoredForm) {
    qtest::ScopedHome home;
    struct Case {
        const char* text;
        // The text and its terminator are padded with zeros to whole 8-byte blocks, then encoded.
        // Seven characters make 8 bytes, which is 12 Base64 characters with one "=". Eight
        // characters need 9 bytes, padded to 16, which is 24 characters with "==". An empty text
        // is stored as empty.
        size_t length;   // of the stored Base64 text
        const char* tail;
    } cases[] = {
        {"1234567", 12, "="},    // 8 bytes
        {"12345678", 24, "=="},  // 16 bytes: the terminator always goes in
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LUserSettingSetPassword("Account", "Token", c.text));
        // The enciphered form lies under the item's name with two underscores in front, apart from
        // any plain value of that name.
        std::string stored = Get("Account", "__Token");
        EXPECT_EQ(stored.size(), c.length) << c.text;
        EXPECT_EQ(stored.substr(stored.size() - std::strlen(c.tail)), c.tail) << c.text;
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(Get("Account", "Token"), "<none>");  // nothing in the clear
        char out[260];
        LUserSettingGetPassword("Account", "Token", "unused", out);
        EXPECT_STREQ(out, c.text);
    }
    // The enciphered bytes are Blowfish with the built-in pass phrase over the zero-padded text.
    unsigned char block[8] = {'1', '2', '3', '4', '5', '6', '7', 0};
    // The cipher is rebuilt by hand to pin the stored format: a change of the phrase, the padding
    // or the encoding would make values already on disk unreadable. This home holds no pass phrase
    // setting, so the built-in one applies.
    LBlowFish cipher("tarbelomquistrn47");
    cipher.Encode(block, 8);
    LStringLongTemplate<char> expected;
    LBase64Encode(block, 8, expected, 0);
    LUserSettingSetPassword("Account", "Token", "1234567");
    EXPECT_EQ(Get("Account", "__Token"), expected.c_str());
}

TEST(SettingsPasswords, LongValuesAbsentValuesAndThePassPhraseSetting) {
    qtest::ScopedHome home;
    // 200 + 3 + 4 = 207 bytes and the terminator make 208, exactly 26 blocks. That is 280 Base64
    // characters, well over one line of 76, so the stored text must contain line breaks.
    std::string text(200, 'p');
    text += "\xE2\x82\xAC end";
    LStringLongTemplate<char> in(text.c_str());
    ASSERT_TRUE(LUserSettingSetPassword("A", "Long", in));
    std::string stored = Get("A", "__Long");
    EXPECT_NE(stored.find("\r\n"), std::string::npos);  // CR LF after every 76 characters survives the file
    LStringLongTemplate<char> out;
    EXPECT_TRUE(LUserSettingGetPassword("A", "Long", "", out));
    EXPECT_EQ(std::string(out.c_str()), text);

    char fixed[260] = "junk";
    EXPECT_FALSE(LUserSettingGetPassword("A", "Never", "the default is not used", fixed));
    // The buffer held "junk" before the call, so an absent password is seen to clear it rather
    // than leave it alone.
    EXPECT_STREQ(fixed, "");

    // The pass phrase is a setting; values enciphered under another one do not decipher to the text.
    ASSERT_TRUE(LUserSettingSetString(kLSettingPassPhraseSection, kLSettingPassPhraseName, "another phrase"));
    // The result is true even under the wrong phrase: it tells that a stored value was read, not
    // that the text is the one once set. Callers cannot use it to detect a changed phrase.
    EXPECT_TRUE(LUserSettingGetPassword("A", "Long", "", out));
    EXPECT_NE(std::string(out.c_str()), text);
    ASSERT_TRUE(LUserSettingSetPassword("A", "New", "fresh"));
    EXPECT_TRUE(LUserSettingGetPassword("A", "New", "", out));
    EXPECT_STREQ(out.c_str(), "fresh");
    // Changing the phrase does not encipher existing values again. With the setting gone the
    // built-in phrase is back in force, and the first value reads correctly once more.
    LUserSettingDeleteItem(kLSettingPassPhraseSection, kLSettingPassPhraseName);
    EXPECT_TRUE(LUserSettingGetPassword("A", "Long", "", out));
    EXPECT_EQ(std::string(out.c_str()), text);
}

TEST(SettingsPasswords, CorruptValuesStayInsideTheirBuffer) {
    qtest::ScopedHome home;
    // Deciphered bytes without any zero byte, and texts of every small length.
    const char* inputs[] = {"////////////", "A", "AB", "ABC=", "!!!!", "QUJDREVGR0g=", "\r\n"};
    for (const char* input : inputs) {
        char buffer[32];
        // The bytes behind the text stay 'Z'. The longest input takes 13 bytes with its
        // terminator, so a 'Z' lost from the last byte means that the in-place call wrote far past
        // its text.
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, input);
        LSettingDecrypt(buffer);
        // The result replaces the input in the same memory, so it must never be longer than the
        // input. The caller has promised no more room than that.
        EXPECT_LE(std::strlen(buffer), std::strlen(input)) << input;
        EXPECT_EQ(buffer[31], 'Z');
    }
    std::string big(8000, 'Q');  // more than the 4096-byte work area of the fixed form
    std::vector<char> buffer(big.begin(), big.end());
    // The vector was filled from the characters alone, so the terminator has to be added before
    // the data can be used as a C string.
    buffer.push_back(0);
    LSettingDecrypt(buffer.data());
    EXPECT_LE(std::strlen(buffer.data()), big.size());
    // A null pointer must be accepted and ignored; the cast gives it the type of the in-place
    // form.
    LSettingDecrypt(static_cast<char*>(nullptr));
}

// ---- Records and lists

TEST(SettingsRecords, PrimaryKeysAndParentMarkers) {
    qtest::ScopedHome home;
    struct Case {
        const char* path;
        const char* last;
    } names[] = {{"A/B/C", "C"}, {"A/B/C/", "C"}, {"C", "C"}, {"", ""}, {"/", ""}};
    for (const Case& c : names) {
        char out[260];
        // Takes the last component of the path and ignores one slash at the end. A path without
        // any component gives an empty string.
        _LSettingMakePrimaryKeyFromPath(out, c.path);
        EXPECT_STREQ(out, c.last) << c.path;
    }
    EXPECT_TRUE(_LSettingMakeParentKeyPath(kLSettingCurrentUser, "A/B/C"));
    // Only the parents get markers, not "A/B/C" itself. Each marker is a key ending in a slash
    // whose value is the last component of its path, so "A/B/" holds "B".
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A/", "A/B/"}));
    EXPECT_EQ(Get("A/", ""), "A");
    EXPECT_EQ(Get("A/B/", ""), "B");
    EXPECT_TRUE(_LSettingMakeParentKeyPath(kLSettingCurrentUser, "/X//Y/Z/"));
    // The leading slash is dropped, but the doubled one stays part of the keys, which gives "X//".
    // Because the path ends in a slash, Z counts as a parent too and gets its own marker.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A/", "A/B/", "X//", "X//Y/", "X//Y/Z/"}));
    EXPECT_EQ(Get("X//", ""), "X");
    EXPECT_EQ(Get("X//Y/", ""), "Y");
    // Existing markers keep their value.
    ASSERT_TRUE(LUserSettingSetString("A/", "", "kept"));
    EXPECT_TRUE(_LSettingMakeParentKeyPath(kLSettingCurrentUser, "A/B/D"));
    EXPECT_EQ(Get("A/", ""), "kept");
}

TEST(SettingsRecords, ListsCreateRecordsAndEnumerateThem) {
    qtest::ScopedHome home;
    LSettingsListTemplate<LUserSettingsRecord> list;
    std::strcpy(list.path, "Presets");
    LUserSettingsRecord r1, r3;
    r1.user = r3.user = kLSettingCurrentUser;
    std::strcpy(r1.path, "Presets/1/");
    std::strcpy(r3.path, "Presets/3/");
    // Storing a field through a record also writes the markers of the record and its parents,
    // which is what makes the record visible to the list.
    ASSERT_TRUE(r1.SetString("Name", "one"));
    ASSERT_TRUE(r3.SetString("Name", "three"));

    LUserSettingsRecord fresh;
    // The new record takes the lowest free number: 1 and 3 are in use, so it becomes 2. The call
    // fills in the name and path of the object and leaves the store as it is.
    ASSERT_TRUE(list.CreateNewRecord(fresh));
    EXPECT_STREQ(fresh.name, "2");
    EXPECT_STREQ(fresh.path, "Presets/2/");
    EXPECT_FALSE(LUserSettingTestKeyExists("Presets/2"));  // markers come with the first value
    ASSERT_TRUE(fresh.SetString("Name", "two"));
    EXPECT_EQ(Get("Presets/2/", ""), "2");
    EXPECT_EQ(Get("Presets/", ""), "Presets");
    char out[260];
    EXPECT_TRUE(fresh.GetString("Name", out));
    EXPECT_STREQ(out, "two");
    EXPECT_FALSE(fresh.GetString("Missing", "d", out));
    EXPECT_STREQ(out, "d");

    std::strcpy(list.path, "Presets/");  // the same list, path with its slash
    ASSERT_TRUE(list.CreateNewRecord(fresh));
    // With 1, 2 and 3 in use the next number is 4. The slash already at the end of the list path
    // must not be doubled.
    EXPECT_STREQ(fresh.path, "Presets/4/");

    std::vector<std::string> seen;
    for (LSettingsListIteratorTemplate<LUserSettingsRecord> it(list); it.IsValid(); it.Next()) {
        // Each entry is built as name@path=value, so one comparison checks the iterator's order,
        // its record paths and the access to values through its record.
        seen.push_back(std::string(it.record.name) + "@" + it.record.path);
        char name[260];
        it.record.GetString("Name", name);
        seen.back() += "=" + std::string(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1@Presets/1/=one", "2@Presets/2/=two", "3@Presets/3/=three"}));

    EXPECT_TRUE(r1.DeleteField("Name"));
    EXPECT_FALSE(r1.GetString("Name", out));
}

TEST(SettingsRecords, ChildrenInCaseInsensitiveOrder) {
    qtest::ScopedHome home;
    // Written in an order that is neither byte order nor the order of the children.
    for (const char* key : {"L/b/x", "L/c/", "L/A/y", "L/B/z", "L/", "Other/q", "Lx/a"}) {
        // Splits at the last slash here and keeps it in the section, so "L/c/" becomes the section
        // "L/c/" with an empty name, the marker of a record.
        const char* slash = std::strrchr(key, '/');
        std::string section(key, size_t(slash - key + 1));
        ASSERT_TRUE(LUserSettingSetString(section.c_str(), slash + 1, "v"));
    }
    std::vector<std::string> children;
    char child[260];
    std::string after;
    // The search keeps no state between calls: an empty string asks for the first child, and each
    // child found is passed back to get the next one. It ends when no child sorts after the last.
    // Comparing without case is also what skips the second spelling of "b".
    while (_LSettingPlistGetNextKey(kLSettingCurrentUser, "L/", after.c_str(), child)) {
        children.push_back(child);
        after = child;
    }
    // "b" and "B" differ only in case: one of them appears.
    ASSERT_EQ(children.size(), 3u);
    // Neither the marker "L/" nor the key "Lx/a" adds a child: the first has nothing after the
    // prefix, and the second does not begin with "L/".
    EXPECT_EQ(children[0], "A");
    EXPECT_TRUE(children[1] == "b" || children[1] == "B");
    EXPECT_EQ(children[2], "c");
    EXPECT_TRUE(_LSettingPlistGetNextKey(kLSettingCurrentUser, "l/", "", child));  // prefix without case
    EXPECT_STREQ(child, "A");
    EXPECT_FALSE(_LSettingPlistGetNextKey(kLSettingCurrentUser, "None/", "", child));
    // When nothing is found the buffer is emptied, so the name from the call before does not
    // linger.
    EXPECT_STREQ(child, "");
}

TEST(SettingsRecords, FindRecordAndSubRecords) {
    qtest::ScopedHome home;
    LUserSettingsRecord r;
    std::strcpy(r.path, "Voices/7/");
    ASSERT_TRUE(r.SetString("Name", "v"));
    LUserSettingsRecord effect;
    std::strcpy(effect.path, "Voices/7/Effects/1/");
    ASSERT_TRUE(effect.SetString("Gain", "3"));  // its markers name it as a child of Effects
    ASSERT_TRUE(LUserSettingSetString("Voices/7/Flat/", "", "x"));     // only a marker: no child
    ASSERT_TRUE(LUserSettingSetString("Voices/7/Deep/a/b", "", "x"));  // two levels: no direct child

    // A sub-record counts as existing when a marker lies directly below it, here
    // "Voices/7/Effects/1/". Its own marker is not enough, as Flat shows, and neither is a marker
    // two levels down, as under Deep.
    EXPECT_TRUE(r.TestSubRecordExists("Effects"));
    EXPECT_TRUE(r.TestSubRecordExists("effects"));  // compared without case
    EXPECT_FALSE(r.TestSubRecordExists("Flat"));
    EXPECT_FALSE(r.TestSubRecordExists("Deep"));
    EXPECT_FALSE(r.TestSubRecordExists("Name"));

    char out[260];
    // The index goes both ways: it tells where in the file's key order to start and comes back as
    // the position of the match. It must be advanced by one before the search goes on.
    unsigned long index = 0;
    ASSERT_TRUE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Voices/7", "Effects"));
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(FileKeys()[index], "Voices/7/Effects/1/");
    ++index;  // "Voices/7/Effects/1/Gain" is no direct child
    EXPECT_FALSE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Voices/7", "Effects"));
    index = 0;
    // With an empty last argument the search looks for records directly below the path itself. The
    // path may be given with or without its final slash.
    ASSERT_TRUE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Voices/", ""));
    EXPECT_STREQ(out, "7");
}

// ---- The shared settings file

TEST(SharedSettings, SetGetAndWellFormedFile) {
    qtest::ScopedHome home;
    char out[260];
    EXPECT_FALSE(_LSharedSettingGetString("Distributor", "Name", "Tolvik Software", out));
    EXPECT_STREQ(out, "Tolvik Software");
    ASSERT_TRUE(LSharedSettingSetString("Distributor", "Name", "first"));
    ASSERT_TRUE(LSharedSettingSetString("Distributor", "Name", "A & B <\"quoted\">"));
    ASSERT_TRUE(LSharedSettingSetString("Software", "Count", "12"));
    // Distributor already exists, so Url has to join it although Software was created in between.
    // The order checks below depend on that.
    ASSERT_TRUE(LSharedSettingSetString("Distributor", "Url", "x"));
    EXPECT_TRUE(_LSharedSettingGetString("Distributor", "Name", "", out));
    EXPECT_STREQ(out, "A & B <\"quoted\">");
    EXPECT_EQ(LSharedSettingGet<int>("Software", "Count", 5), 12);
    EXPECT_EQ(LSharedSettingGet<int>("Software", "Missing", 5), 5);

    std::string text = qtest::ReadFile(SharedFile(home));
    // No other section has a Name, so a second "<Name" anywhere in the text would mean that
    // setting the value again added an element instead of replacing the first.
    size_t first = text.find("<Name");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("<Name", first + 1), std::string::npos);  // one element, second value
    EXPECT_LT(text.find("<Distributor"), text.find("<Software"));  // sections in order of creation

    // Several top-level sections: well-formed once wrapped in a root element.
    std::string wrapped = home.path() + "/wrapped.xml";
    // An XML document may have only one top-level element, and this file has one for each section.
    // The tools therefore get it inside an added root.
    qtest::WriteFile(wrapped, "<root>\n" + text + "</root>\n");
    auto r = qtest::Run({"xmllint", "--noout", wrapped});
    EXPECT_EQ(r.status, 0) << r.err << text;
    auto py = qtest::Run({"python3", "-c",
                          "import sys,xml.etree.ElementTree as E\n"
                          "r=E.fromstring('<root>'+open(sys.argv[1]).read()+'</root>')\n"
                          "for s in r:\n"
                          "  for n in s: print(s.tag+'/'+n.tag+'='+n.get('value'))\n",
                          SharedFile(home)});
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "Distributor/Name=A & B <\"quoted\">\nDistributor/Url=x\nSoftware/Count=12\n");

    struct stat st;
    ASSERT_EQ(stat(SharedFile(home).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home.path() + "/.local/share/Quelor/Shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SharedSettings, NamesThatAreNoElementNamesAreRefused) {
    qtest::ScopedHome home;
    for (const char* bad : {"", "Two words", "1st", "a<b", "a/b", "x\"y"}) {
        // Sections and names become XML element names, so each bad string is tried in both places:
        // empty, with a blank, beginning with a digit, or with a markup character. Unlike in the
        // plain settings, a slash in a section is refused.
        EXPECT_FALSE(LSharedSettingSetString(bad, "Name", "v")) << bad;
        EXPECT_FALSE(LSharedSettingSetString("Section", bad, "v")) << bad;
    }
    // The names are checked before anything is written, so a refused call does not even create the
    // file.
    EXPECT_FALSE(Exists(SharedFile(home)));
}

TEST(SharedSettings, LoadAndSaveWholeDocuments) {
    qtest::ScopedHome home;
    LXMLDocument document;
    EXPECT_TRUE(LSharedSettingsLoad(document));  // missing file: empty document
    EXPECT_EQ(document.children.head, nullptr);
    // AddElement returns the new element, so the chain nests them: the section, the key within it,
    // and the value as an attribute. The string getter below reads the same layout.
    document.AddElement("Sec")->AddElement("Key")->SetAttribute("value", "v");
    ASSERT_TRUE(LSharedSettingsSave(document));
    LXMLDocument back;
    ASSERT_TRUE(LSharedSettingsLoad(back));
    ASSERT_NE(back.GetElement("Sec"), nullptr);
    char out[260];
    EXPECT_TRUE(_LSharedSettingGetString("Sec", "Key", "", out));
    EXPECT_STREQ(out, "v");
}

TEST(SharedSettings, AnUnreadableFileIsKeptAside) {
    qtest::ScopedHome home;
    ASSERT_TRUE(LSharedSettingSetString("A", "B", "1"));
    // Section A is complete and the text breaks off inside a tag of section C, so there is
    // something to recover before the damage.
    std::string broken = "<A>\n\t<B value=\"1\"/>\n</A>\n<C><D value=\"lost?\"";
    qtest::WriteFile(SharedFile(home), broken);
    // The write copes with the damaged file in one step: the old text goes byte for byte to the
    // ".bad" file, and the new file keeps what could be read before the break, so A/B is still 1.
    ASSERT_TRUE(LSharedSettingSetString("A", "E", "2"));
    EXPECT_EQ(qtest::ReadFile(SharedFile(home) + ".bad"), broken);
    char out[260];
    EXPECT_TRUE(_LSharedSettingGetString("A", "B", "", out));
    EXPECT_STREQ(out, "1");
}

// ---- Domains

TEST(SettingsDomains, OtherApplications) {
    qtest::ScopedHome home;
    ASSERT_TRUE(LSettingForApplicationSetString("MyRecorder", "Settings", "Path", "/x"));
    ASSERT_TRUE(LSettingForApplicationSetBool("MyRecorder", "Settings", "On", true));
    ASSERT_TRUE(LSettingForApplicationSetBool("MyRecorder", "Settings", "Off", false));
    // The application name is lowercased in the file name, which is why "MYRECORDER" below reaches
    // the same file. Booleans are stored as the texts "1" and "0".
    EXPECT_EQ(PythonView(ConfigFolder(home) + "/com.tolviksoftware.myrecorder.plist"),
              "Settings/Off=\"0\"\nSettings/On=\"1\"\nSettings/Path=\"/x\"\n");
    LStringLongTemplate<char> out;
    EXPECT_TRUE(_LSettingForApplicationGetString(kLSettingCurrentUser, "MYRECORDER", "Settings", "Path", "", out));
    EXPECT_STREQ(out.c_str(), "/x");
    EXPECT_FALSE(LUserSettingTestExists("Settings", "Path"));  // our own domain is untouched

    // An application name cannot lead out of the preferences folder.
    EXPECT_FALSE(LSettingForApplicationSetString("../../escape", "S", "N", "v"));
    // A slash alone is enough for a refusal, even without any dots in the name.
    EXPECT_FALSE(LSettingForApplicationSetString("a/b", "S", "N", "v"));
    EXPECT_FALSE(Exists(home.path() + "/escape.plist"));
}

TEST(SettingsDomains, OtherUsersAreOutOfReach) {
    qtest::ScopedHome home;
    EXPECT_FALSE(_LSettingSetString("nobody-of-this-name", "S", "N", "v"));
    char out[260];
    EXPECT_FALSE(_LSettingGetString("nobody-of-this-name", "S", "N", "d", out));
    EXPECT_STREQ(out, "d");
    // The refused write must not fall back to the current user's domain, so no file appears there
    // either.
    EXPECT_FALSE(Exists(DomainFile(home)));
}

TEST(SettingsDomains, AnUnreadableDomainFileIsKeptAside) {
    qtest::ScopedHome home;
    ASSERT_TRUE(LUserSettingSetString("S", "A", "1"));
    qtest::WriteFile(DomainFile(home), "<plist><dict><key>S/A</key><string>1</string>");
    // Although the entry for S/A is whole, the file is cut off before its closing tags and is
    // rejected entirely. Here nothing is recovered, unlike in the shared settings file.
    EXPECT_EQ(Get("S", "A"), "<none>");
    // The first write after the damage moves the old text aside and starts a new file, so storing
    // settings goes on working.
    ASSERT_TRUE(LUserSettingSetString("S", "B", "2"));
    EXPECT_EQ(qtest::ReadFile(DomainFile(home) + ".bad"), "<plist><dict><key>S/A</key><string>1</string>");
    EXPECT_EQ(Get("S", "B"), "2");
}

TEST(SettingsDomains, AFailedWriteLosesNothing) {
    qtest::ScopedHome home;
    ASSERT_TRUE(LUserSettingSetString("S", "Old", "kept"));
    std::string before = qtest::ReadFile(DomainFile(home));
    // Files may not grow past a few bytes: the new text cannot be written.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that the settings code can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
    // again, and the restore below would fail.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked after the limit is restored: an ASSERT failing here would
    // leave the limit in force, and gtest's own output might go to a file it applies to.
    bool written = LUserSettingSetString("S", "New", std::string(500, 'n').c_str());
    bool sharedWritten = LSharedSettingSetString("S", "New", std::string(500, 'n').c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    EXPECT_FALSE(sharedWritten);
    // The file must still hold its old text to the byte, so the new text may not be written over
    // it before it is complete. The folder listing below shows that the failed attempt leaves no
    // temporary file.
    EXPECT_EQ(qtest::ReadFile(DomainFile(home)), before);
    EXPECT_EQ(Get("S", "Old"), "kept");
    EXPECT_EQ(FilesIn(ConfigFolder(home)),
              (std::vector<std::string>{"com.tolviksoftware.quelor.plist", "com.tolviksoftware.quelor.plist.lock"}));
}

TEST(SettingsConcurrency, TwoProcessesAndSeveralThreadsLoseNoUpdate) {
    qtest::ScopedHome home;
    constexpr int kProcesses = 2, kThreads = 4, kWrites = 20;
    auto work = [](int process) {
        std::vector<std::thread> threads;
        bool ok = true;
        for (int t = 0; t < kThreads; ++t) {
            // The process and thread numbers are captured by value, because t changes while the
            // threads run. ok is shared by reference and stays alive because work joins all
            // threads before it returns.
            threads.emplace_back([process, t, &ok] {
                for (int i = 0; i < kWrites; ++i) {
                    char section[32], name[32], value[32];
                    std::snprintf(section, sizeof section, "P%d", process);
                    // Process, thread and round together make each key unique, so no write
                    // replaces another. An update lost between two writers shows up later as a
                    // missing key.
                    std::snprintf(name, sizeof name, "T%dW%d", t, i);
                    std::snprintf(value, sizeof value, "%d.%d.%d", process, t, i);
                    if (!LUserSettingSetString(section, name, value)) ok = false;
                    if (i % 5 == 0) {
                        // Shared settings take the same path through the lock.
                        std::snprintf(name, sizeof name, "T%dW%d", t, i);
                        if (!LSharedSettingSetString(section, name, value)) ok = false;
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
        return ok;
    };
    // The fork comes before this test starts any thread, since a child process gets only the
    // thread that called fork. Both processes then write to the same two files at once.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the parent, so it does not carry on as a second test run. Its outcome travels in the exit
    // status.
    if (child == 0) _exit(work(1) ? 0 : 1);
    bool ok = work(0);
    int status = 0;
    // The checks below must wait until the child has finished, or its keys might still be on their
    // way.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    // The exit status means something only if the child ended normally, so WIFEXITED is asked
    // first; a child killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> keys = Keys();
    // 2 processes, 4 threads and 20 writes make 160 keys. Plain keys get no markers, so the count
    // is exact.
    EXPECT_EQ(keys.size(), size_t(kProcesses * kThreads * kWrites));
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kWrites; ++i) {
                char section[32], name[32], value[32];
                std::snprintf(section, sizeof section, "P%d", p);
                std::snprintf(name, sizeof name, "T%dW%d", t, i);
                std::snprintf(value, sizeof value, "%d.%d.%d", p, t, i);
                EXPECT_EQ(Get(section, name), value);
                // The same rounds as in the writers, 0, 5, 10 and 15, so 2 * 4 * 4 = 32 shared
                // values are checked.
                if (i % 5 == 0) {
                    char out[260];
                    EXPECT_TRUE(_LSharedSettingGetString(section, name, "", out)) << section << "/" << name;
                    EXPECT_STREQ(out, value);
                }
            }
    // The file is still one python3 can read.
    auto r = qtest::Run({"python3", "-c", "import plistlib,sys\nprint(len(plistlib.load(open(sys.argv[1],'rb'))))",
                         DomainFile(home)});
    EXPECT_EQ(r.out, std::to_string(kProcesses * kThreads * kWrites) + "\n");
}

}  // namespace
