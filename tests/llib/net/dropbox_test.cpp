// ctest-labels: net acceptance
// The cloud storage base and the Dropbox client against a python3 HTTPS stand-in on 127.0.0.1 (a
// test CA made by openssl): browser sign-in through the "tolvik.quelor:" receiver, the account
// check, uploads in one request and as a session checked by sha256 on the stand-in, paged
// listings, and the error summaries the stand-in sends.
#include <llib/data/lsettings.h>
#include <llib/net/ldropbox.h>
#include <llib/net/lhttp.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cloudfixture.h"
#include "testsupport.h"

namespace {

// Keeps the last error text so that tests can compare it. A call that succeeds does not clear it,
// so a test that reuses the object empties it first where an older text could mislead.
struct ErrorPi : LProcessInterfaceVoid {
    std::string error;
    void SetError(const char* text) override { error = text; }
};

// A service that overrides only what it must: every optional operation keeps the base's failure.
class BareCloud : public LCloud {
public:
    // The service type is just a value for GetServiceType to hand back; no request is made for it.
    BareCloud() : LCloud(LCloudServiceGoogleDrive) {}
    using LCloud::GetFileList;
    // The required operations all give 0, so a 2 from this class can only come from the base's own
    // default.
    LProcessResult TestAuthorizationStatus(LProcessInterface&, LCloudAuthResult&, LCloudAuthScope) override { return 0; }
    LProcessResult AuthorizeApplication(LProcessInterface&, LCloudAuthScope) override { return 0; }
    void DeAuthorizeApplication() override {}
    LProcessResult UploadFile(LProcessInterface&, const char*, const char*, char*, bool, char*) override { return 0; }
    LProcessResult DownloadFile(LProcessInterface&, const char*, const char*, unsigned, const char*) override {
        return 0;
    }
    LProcessResult Delete(LProcessInterface&, const char*, unsigned) override { return 0; }
    LProcessResult TestFileExists(LProcessInterface&, const char*) override { return 0; }
    // Declaring this overload hides the base's version with a key and a value. The using
    // declaration at the top of the class keeps that one callable, and the test needs it.
    LProcessResult GetFileList(LProcessInterface&, const char*, LList<LCloudFile>&) override { return 0; }
};

// Prints the paths, not the names, in list order. A folder gets a slash after its path, so a
// listing reads "/Takes/ /big.wav /b.wav " with a space at the end.
std::string Names(const LList<LCloudFile>& list) {
    std::string out;
    for (const LCloudFile* f = list.head; f; f = f->next) out += std::string(f->path) + (f->folder ? "/ " : " ");
    return out;
}

}  // namespace

TEST(CloudBase, OrderSerialsAndDefaultsThatFail) {
    LList<LCloudFile> list;
    // The counter is shared by the whole program, so the test works from its present value instead
    // of expecting 1.
    const int32_t first = LCloudFile::uNextID;
    EXPECT_GE(first, 1);
    list.AddOrdered(new LCloudFile("a", "a", false, 1, ""));
    list.AddOrdered(new LCloudFile("B", "B", false, 1, ""));
    list.AddOrdered(new LCloudFile("z", "z", true, 0, ""));
    list.AddOrdered(new LCloudFile("a2", "a", false, 2, "x"));
    list.AddOrdered(new LCloudFile("Y", "Y", true, 0, ""));
    // Folders come before files, and each group is in byte order: the capital B (0x42) sorts
    // before a (0x61), which an order that ignores case would turn round.
    EXPECT_EQ(Names(list), "Y/ z/ B a a ");
    // Equal paths keep their arrival order; serials rise by one per entry and are never 0.
    EXPECT_STREQ(list.head->next->next->next->name, "a");
    EXPECT_STREQ(list.head->next->next->next->next->name, "a2");
    // The head is Y, the fifth entry made, so its serial is first + 4. Sorting moves entries but
    // leaves their serials alone.
    EXPECT_EQ(list.head->serial, first + 4);
    EXPECT_EQ(LCloudFile::uNextID, first + 5);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());

    BareCloud bare;
    LDropBox dropbox;
    EXPECT_FALSE(bare.IsSharingLinkSupported());
    EXPECT_FALSE(dropbox.IsSharingLinkSupported());
    LProcessInterfaceVoid pi;
    char link[260] = "old";
    LCloudFile entry("n", "/n", false, 0, "");
    LList<LCloudFile> files;
    LList<LCloudShareMember> members;
    // The failing default still empties the caller's buffer, so no old link can be taken for a new
    // one.
    EXPECT_EQ(bare.CreateSharingLink(pi, "/a", link), 2);
    EXPECT_STREQ(link, "");
    // A braced list is evaluated from left to right, so the index in a failure message counts
    // these calls from 0: "operation 4" is CopyFile.
    const std::vector<LProcessResult> results = {
        bare.TestFolderExists(pi, "/a"), bare.GetFileList(pi, "/", files, "k", "v"), bare.GetSharedFileList(pi, files),
        bare.GetSharedFileList(pi, files, "k", "v"), bare.CopyFile(pi, "/a", "/b"), bare.MoveFile(pi, "/a", "/b"),
        bare.MoveFolder(pi, "/a", "/b"), bare.CreateFolder(pi, "/a"), bare.ShareFolder(pi, "/a", "m@x", "", true),
        bare.UnshareFolder(pi, "/a", "m@x"), bare.MountSharedFolder(pi, entry, "/t"),
        bare.GetSharedFolderMembers(pi, "/a", members), bare.AddProperty(pi, entry, "k", "v"),
        bare.AddFileProperty(pi, "/a", "k", "v"), bare.AddFolderProperty(pi, "/a", "k", "v"),
        bare.CreateShortcut(pi, entry, "/t"), bare.CreateFileShortcut(pi, "/a", "/t"),
        bare.CreateFolderShortcut(pi, "/a", "/t")};
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], 2) << "operation " << i;
    // The failing defaults leave the lists they were given untouched, so both are still empty.
    EXPECT_TRUE(files.IsEmpty());
    EXPECT_TRUE(members.IsEmpty());
    EXPECT_EQ(bare.GetServiceType(), LCloudServiceGoogleDrive);
    EXPECT_EQ(dropbox.GetServiceType(), LCloudServiceDropbox);
}

TEST(DropboxConventions, RemotePathsAndHeaderArguments) {
    // The service names its root with an empty path, so "/" and "" both become "". Other paths get
    // a leading slash if they lack one.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/", ""}, {"", ""}, {"/a/b.wav", "/a/b.wav"}, {"a/b.wav", "/a/b.wav"}, {"x", "/x"}};
    for (const Case& c : cases) {
        // Filled beforehand, so that an empty result proves the buffer was written.
        char out[260] = "junk";
        LDropBox::RemotePathSanitize(out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char out[260];
    std::string longPath(400, 'a');
    LDropBox::RemotePathSanitize(out, longPath.c_str());
    // The added slash and the first 258 letters make 259 characters, and the closing null fills
    // the 260-byte buffer. A longer path is cut here without a failure.
    EXPECT_EQ(strlen(out), 259u);
    // Header values are ASCII: every character above 0x7E becomes a \u escape (a surrogate pair
    // beyond the basic plane); the rest of the JSON text is left as it is.
    EXPECT_EQ(LDropBox::HeaderSafeJSON("{\"path\":\"/Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xA4.wav\"}"),
              "{\"path\":\"/Gr\\u00fc\\u00dfe \\u20ac \\ud83c\\udfa4.wav\"}");
    // The backslashes and quotes belong to JSON text that is already escaped. Escaping them again
    // would change the value that the service reads.
    EXPECT_EQ(LDropBox::HeaderSafeJSON("plain \\\"x\\\""), "plain \\\"x\\\"");
}

TEST(DropboxConventions, ErrorSummaries) {
    LProcessInterfaceVoid pi;
    // A reply that parses gives 0 even without a usable summary, and the summary is then emptied;
    // a number counts as no text. A reply that is empty or not JSON gives 2 and leaves the
    // caller's buffer alone.
    struct Case {
        const char* reply;
        LProcessResult result;
        const char* summary;
    } cases[] = {{"{\"error_summary\":\"path/not_found/..\"}", 0, "path/not_found/.."},
                 {"{}", 0, ""},
                 {"{\"error_summary\":7}", 0, ""},
                 {"", 2, "unchanged"},
                 {"not json", 2, "unchanged"}};
    for (const Case& c : cases) {
        char summary[260] = "unchanged";
        LStringLongTemplate<char> reply(c.reply);
        EXPECT_EQ(LDropBox::GetErrorSummary(pi, reply, summary), c.result) << c.reply;
        EXPECT_STREQ(summary, c.summary) << c.reply;
    }
}

namespace {
// No token is stored here, as the tests need different ones. Each stores its own before the client
// loads it, or starts without any.
class DropboxStandIn : public cloudtest::CloudStandIn {
protected:
    void SetUp() override { Start("dropbox_server.py", "DropboxV2", {"AuthHost", "APIHost", "ContentHost"}); }
};
}  // namespace

TEST_F(DropboxStandIn, SignInStoresTheTokenEncipheredAndChecksTheState) {
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    // A missing token reads as an empty string, not as null, so it can be compared directly.
    EXPECT_STREQ(box.GetAccessToken(), "");
    ErrorPi pi;
    browserSuffix.clear();
    stateReplacement.clear();
    // The call returns once the test browser has fetched the page and handed the redirect to the
    // scheme receiver. That happens on another thread, and the token is in place when the call
    // ends.
    ASSERT_EQ(box.AuthorizeApplication(pi, LCloudAuthScopeAppFiles), 0) << pi.error;
    EXPECT_STREQ(box.GetAccessToken(), "good-token");
    // The page was asked for with our client id, redirect address and a fresh state.
    EXPECT_EQ(Query("q=entries[0]['query']\nprint(q['response_type'],q['client_id'],q['redirect_uri'],len(q['state']))"),
              "token kqpfo8rahnc2lez tolvik.quelor:dropboxauth 32\n");
    // Stored enciphered under "__Token": the settings file never holds the token's text.
    std::string plist = qtest::ReadFile(std::string(getenv("XDG_CONFIG_HOME")) + "/com.tolviksoftware.quelor.plist");
    EXPECT_NE(plist.find("__Token"), std::string::npos);
    EXPECT_EQ(plist.find("good-token"), std::string::npos);
    // A second client has nothing but the settings to read from, so this shows that the stored
    // form can be deciphered again.
    LDropBox again;
    again.SetAccessTokenFromRegistry();
    EXPECT_STREQ(again.GetAccessToken(), "good-token");

    // A declined sign-in gives 1 and keeps the token; a reply with another state is refused.
    browserSuffix = "&deny=1";
    // Declining gives 1, apart from the 2 of a failure, so a caller can tell a user's no from an
    // error.
    EXPECT_EQ(box.AuthorizeApplication(pi, LCloudAuthScopeAppFiles), 1);
    EXPECT_STREQ(box.GetAccessToken(), "good-token");
    browserSuffix.clear();
    // It has 32 characters like the real state, so the reply can be refused only for its value and
    // not for its length.
    stateReplacement = "0123456789abcdef0123456789abcdef";
    // Emptied so that the text compared below must come from this attempt.
    pi.error.clear();
    EXPECT_EQ(box.AuthorizeApplication(pi, LCloudAuthScopeAppFiles), 2);
    EXPECT_EQ(pi.error, "Couldn't parse access token from response.");
    stateReplacement.clear();

    box.DeAuthorizeApplication();
    EXPECT_STREQ(box.GetAccessToken(), "");
    // Signing out clears the stored token and the one in `box`. The other client holds its own
    // copy until it loads the settings again.
    again.SetAccessTokenFromRegistry();
    EXPECT_STREQ(again.GetAccessToken(), "");
}

TEST_F(DropboxStandIn, AccountCheckGivesItsThreeStatuses) {
    // The result alone cannot tell a refused token from a broken check, as both give 2; the status
    // does, with 2 for the first and 1 for the second. An empty token counts as refused.
    struct Case {
        const char* token;
        LProcessResult result;
        int32_t status;
    } cases[] = {{"good-token", 0, 0}, {"refused-token", 2, 2}, {"broken-token", 2, 1}, {"", 2, 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", c.token));
        LDropBox box;
        box.SetAccessTokenFromRegistry();
        LProcessInterfaceVoid pi;
        LCloudAuthResult result;
        // 9 is none of the three statuses, so a call that does not set the field is noticed.
        result.status = 9;
        EXPECT_EQ(box.TestAuthorizationStatus(pi, result, LCloudAuthScopeAppFiles), c.result) << c.token;
        EXPECT_EQ(result.status, c.status) << c.token;
    }
    // An empty token sends nothing.
    EXPECT_EQ(Query("print(len(entries))"), "3\n");
}

TEST_F(DropboxStandIn, SmallUploadSendsTheFileAndEscapesTheArgument) {
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    std::string local = dir / "take.wav";
    std::string data;
    for (int i = 0; i < 100000; ++i) data += char(i * 7);
    qtest::WriteFile(local, data);
    ErrorPi pi;
    // The path lacks its leading slash, which the client adds. The literal is split before the "e"
    // because a hex escape would otherwise read it as one more digit.
    ASSERT_EQ(box.UploadFile(pi, "Aufnahmen/Gr\xC3\xBC\xC3\x9F" "e.wav", local.c_str(), nullptr, true, nullptr), 0);
    qtest::RunResult sum = qtest::Run({"sha256sum", local});
    EXPECT_EQ(Query("e=[x for x in entries if 'stored' in x][0]\nprint(e['stored'],e['sha256'],e['mode'])"),
              "/Aufnahmen/Gr\xC3\xBC\xC3\x9F" "e.wav " + sum.out.substr(0, 64) + " overwrite\n");
    EXPECT_NE(Query("print([x['raw_arg'] for x in entries if x.get('raw_arg')][0])").find("Gr\\u00fc\\u00dfe.wav"),
              std::string::npos);

    // A refused upload leaves the provider's summary with the service; other modes are asked.
    char rev[] = "015f";
    // Without overwriting, the revision decides the mode: given one, the client asks for an update
    // of exactly that revision; given null, as in the next upload, it asks for "add".
    EXPECT_EQ(box.UploadFile(pi, "/conflict.wav", local.c_str(), nullptr, false, rev), 2);
    EXPECT_STREQ(box.GetLastErrorSummary(), "path/conflict/file/..");
    EXPECT_EQ(box.UploadFile(pi, "/add.wav", local.c_str(), nullptr, false, nullptr), 0);
    // An overwrite sends no autorename. The other two switch it off, so a clash comes back as an
    // error instead of a file under another name.
    EXPECT_EQ(Query("for x in entries:\n  if x.get('path')=='/2/files/upload': print(json.dumps(x['arg'],sort_keys=True))"),
              "{\"mode\": \"overwrite\", \"path\": \"/Aufnahmen/Gr\\u00fc\\u00dfe.wav\"}\n"
              "{\"autorename\": false, \"mode\": {\".tag\": \"update\", \"update\": \"015f\"}, \"path\": \"/conflict.wav\"}\n"
              "{\"autorename\": false, \"mode\": \"add\", \"path\": \"/add.wav\"}\n");
    EXPECT_EQ(box.UploadFile(pi, "/missing.wav", (dir / "none.wav").c_str(), nullptr, true, nullptr), 2);
}

TEST_F(DropboxStandIn, LargeUploadGoesAsASessionReassembledWhole) {
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    // Two whole parts and one byte: start, append and finish. Sparse, with marks at the seams.
    const uint64_t size = 2 * LDropBox::kPartSize + 1;
    std::string local = dir / "long.wav";
    int fd = open(local.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the file of over 300 MB takes little disk space and
    // reads as zeros between the marks.
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    // The mark at kPartSize - 3 crosses the first seam with one byte, which the next mark then
    // overwrites, so the bytes around the seam are "QLR" and "QLR!". At size - 1 only one byte is
    // written, as four would lengthen the file and change the number of parts.
    for (uint64_t at : {uint64_t(0), LDropBox::kPartSize - 3, LDropBox::kPartSize, size - 1})
        ASSERT_EQ(pwrite(fd, "QLR!", size_t(at + 4 > size ? size - at : 4), off_t(at)), ssize_t(at + 4 > size ? size - at : 4));
    close(fd);
    ErrorPi pi;
    ASSERT_EQ(box.UploadFile(pi, "/long.wav", local.c_str(), nullptr, false, nullptr), 0) << pi.error;
    qtest::RunResult sum = qtest::Run({"sha256sum", local});
    // Each offset is the number of bytes sent before that request: 157286400 after the first part
    // and 314572800 after the second. The finish carries the one byte left over, and the name and
    // mode travel with it alone.
    EXPECT_EQ(Query("for x in entries:\n"
                    "  if x.get('path','').startswith('/2/files/upload_session'):\n"
                    "    print(x['path'].rsplit('/',1)[1],x['headers']['Content-Length'],json.dumps(x['arg'],sort_keys=True))\n"
                    "  if 'stored' in x: print(x['stored'],x['size'],x['sha256'],x['mode'])"),
              "start 157286400 {\"close\": false}\n"
              "append_v2 157286400 {\"close\": false, \"cursor\": {\"offset\": 157286400, \"session_id\": \"sess1\"}}\n"
              "finish 1 {\"commit\": {\"autorename\": false, \"mode\": \"add\", \"mute\": false, \"path\": \"/long.wav\"}, "
              "\"cursor\": {\"offset\": 314572800, \"session_id\": \"sess1\"}}\n"
              "/long.wav 314572801 " + sum.out.substr(0, 64) + " add\n");
}

TEST_F(DropboxStandIn, ListingFollowsHasMoreAndSkipsWhatItCannotShow) {
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    LProcessInterfaceVoid pi;
    LList<LCloudFile> entries;
    // An entry from before, to show that a listing replaces the content of the list and does not
    // add to it.
    entries.AddTail(new LCloudFile("old", "/old", false, 1, ""));
    ASSERT_EQ(box.GetFileList(pi, "/", entries), 0);
    // The entries keep the order in which the service sent them; sorted by bytes, /b.wav would
    // come before /big.wav.
    EXPECT_EQ(Names(entries), "/Takes/ /big.wav /b.wav ");
    ASSERT_EQ(entries.Count(), 3u);
    EXPECT_EQ(entries.GetAt(1)->size, 5000000000ull);
    EXPECT_EQ(entries.GetAt(2)->size, 1000u);
    // The root goes out as an empty path. The second request carries nothing but the cursor from
    // the first reply.
    EXPECT_EQ(Query("print([(x['path'],x['body']) for x in entries if x.get('body') is not None])"),
              "[('/2/files/list_folder', {'path': ''}), ('/2/files/list_folder/continue', {'cursor': 'page2'})]\n");
    // More pages promised without a cursor: a failure with nothing listed.
    EXPECT_EQ(box.GetFileList(pi, "cutcursor", entries), 2);
    // The three entries of the earlier listing are gone too, so after a failure the list does not
    // show another folder's content.
    EXPECT_TRUE(entries.IsEmpty());
}

TEST_F(DropboxStandIn, ExistenceAndFileOperations) {
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    ErrorPi pi;
    EXPECT_EQ(box.TestFileExists(pi, "/gone.wav"), 2);
    // Takes is a folder and still gives 0: the check asks whether something exists at the path,
    // not what kind it is.
    EXPECT_EQ(box.TestFileExists(pi, "Takes"), 0);
    EXPECT_EQ(box.TestFolderExists(pi, "/a.wav"), 0);
    EXPECT_EQ(box.TestFileExists(pi, "/nothing"), 2);
    EXPECT_EQ(box.CopyFile(pi, "/a.wav", "b.wav"), 0);
    // Still empty after the two paths that were not found. Absence is told by the result 2 and
    // sets no error text, unlike the refused operation that follows.
    EXPECT_EQ(pi.error, "");
    EXPECT_EQ(box.CreateFolder(pi, "/taken"), 2);
    EXPECT_EQ(pi.error, "to/conflict/folder/");
    EXPECT_EQ(box.MoveFolder(pi, "/x", "/y"), 0);
    char link[260] = "old";
    EXPECT_EQ(box.CreateSharingLink(pi, "/a.wav", link), 0);
    EXPECT_STREQ(link, "https://share.example.test/s/abc");
    // The filter on "v2" leaves out the existence checks and the sharing link. "b.wav" went out as
    // "/b.wav", so both paths of a copy are completed.
    EXPECT_EQ(Query("for x in entries:\n  if x.get('body') is not None and 'v2' in x['path']: print(x['path'],json.dumps(x['body'],sort_keys=True))"),
              "/2/files/copy_v2 {\"from_path\": \"/a.wav\", \"to_path\": \"/b.wav\"}\n"
              "/2/files/create_folder_v2 {\"path\": \"/taken\"}\n"
              "/2/files/move_v2 {\"from_path\": \"/x\", \"to_path\": \"/y\"}\n");
}

TEST_F(DropboxStandIn, SharedFoldersListShareAndMembers) {
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    LProcessInterfaceVoid pi;
    LList<LCloudFile> shared;
    ASSERT_EQ(box.GetSharedFileList(pi, shared), 0);
    std::string listed;
    // Shared folders are listed with a name and an id but an empty path, which is why each piece
    // ends in a bare colon. Later calls have to use the id.
    for (LCloudFile* f = shared.head; f; f = f->next) listed += std::string(f->name) + ":" + f->id + ":" + f->path + " ";
    EXPECT_EQ(listed, "Band:sf-band: Choir:sf-choir: ");
    // Already shared: only the member is added; not yet shared: shared first.
    EXPECT_EQ(box.ShareFolder(pi, "/Shared", "a@example.test", "hello", true), 0);
    // The last argument picks the access: true gave "viewer" for the first member, and false gives
    // "editor" here. The id "sf-new" comes from the reply to the sharing request, so that request
    // has to finish before the member is added.
    EXPECT_EQ(box.ShareFolder(pi, "Plain", "b@example.test", "", false), 0);
    EXPECT_EQ(box.UnshareFolder(pi, "/Shared", "a@example.test"), 0);
    // Mounting takes an id and no target, and the folder turns up in the root under its own name.
    // A second request then moves /Band to the path asked for.
    EXPECT_EQ(box.MountSharedFolder(pi, *shared.head, "/Music/Band"), 0);
    // In python `and` binds tighter than `or`, so this takes the sharing requests except the
    // listings, plus the move from the files side.
    EXPECT_EQ(Query("for x in entries:\n"
                    "  if x.get('path','').startswith('/2/sharing/') and 'list' not in x['path'] or x.get('path')=='/2/files/move_v2':\n"
                    "    print(x['path'],json.dumps(x['body'],sort_keys=True))"),
              "/2/sharing/add_folder_member {\"custom_message\": \"hello\", \"members\": [{\"access_level\": \"viewer\", "
              "\"member\": {\".tag\": \"email\", \"email\": \"a@example.test\"}}], \"shared_folder_id\": \"sf-1\"}\n"
              "/2/sharing/share_folder {\"path\": \"/Plain\"}\n"
              "/2/sharing/add_folder_member {\"custom_message\": \"\", \"members\": [{\"access_level\": \"editor\", "
              "\"member\": {\".tag\": \"email\", \"email\": \"b@example.test\"}}], \"shared_folder_id\": \"sf-new\"}\n"
              "/2/sharing/remove_folder_member {\"leave_a_copy\": false, \"member\": {\".tag\": \"email\", \"email\": "
              "\"a@example.test\"}, \"shared_folder_id\": \"sf-1\"}\n"
              "/2/sharing/mount_folder {\"shared_folder_id\": \"sf-band\"}\n"
              "/2/files/move_v2 {\"from_path\": \"/Band\", \"to_path\": \"/Music/Band\"}\n");
    // Cleared only now, as the mount above still used the first entry.
    shared.Clear();

    LList<LCloudShareMember> members;
    ASSERT_EQ(box.GetSharedFolderMembers(pi, "/Shared", members), 0);
    std::string order;
    for (LCloudShareMember* m = members.head; m; m = m->next) order += std::string(m->email) + "=" + std::to_string(m->accessLevel) + " ";
    // Members are put in order of rising access level, 0 to 2, so the one with level 0 stands
    // first.
    EXPECT_EQ(order, "own@example.test=0 ed@example.test=1 inv@example.test=1 v1@example.test=2 v2@example.test=2 ");
    // A folder that is not shared: 2, and the list stays as it was.
    EXPECT_EQ(box.GetSharedFolderMembers(pi, "/Plain", members), 2);
    EXPECT_EQ(members.Count(), 5u);
    members.Clear();
}
