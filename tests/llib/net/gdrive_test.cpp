// ctest-labels: net acceptance
// Google sign-in and the Google Drive client against a python3 HTTPS stand-in on 127.0.0.1: the
// code flow with state and proof key through the "tolvik.quelor:" receiver, renewal by an injected
// clock, path resolution with folder creation, multipart/related uploads read back by python3's
// email package, listings, the file management requests, and media downloads redirected over TLS.
#include <llib/net/lgoogledrive.h>

#include <gtest/gtest.h>

#include <string>

#include "cloudfixture.h"

namespace {

// No test changes this value, so expiry times can be compared exactly: a token granted for 3600
// seconds must be stored as 1700003600.
time_t fakeNow = 1700000000;
// A plain function, since it is assigned to the LGoogleAuthNow hook.
time_t FakeClock() { return fakeNow; }

// Keeps the last error text only. Clear it between two calls that should report the same message,
// or the earlier text would satisfy the second check. The text must not be null, because
// std::string cannot be assigned from a null pointer.
struct ErrorPi : LProcessInterfaceVoid {
    std::string error;
    void SetError(const char* text) override { error = text; }
};

// Fixture for the tests that need the server. Query runs a Python snippet over `entries`, the
// requests received so far, and returns what it prints, so expected strings end in a newline. The
// log grows over a test: counts and list positions include requests made by earlier steps.
class DriveStandIn : public cloudtest::CloudStandIn {
protected:
    void SetUp() override {
        Start("gdrive_server.py", "GoogleDrive", {"AuthHost", "APIHost"});
        // Replaces the time source before any token code runs, so expiry checks depend on fakeNow
        // and not on the wall clock.
        LGoogleAuthNow = FakeClock;
    }
    // A signed-in cache as a sign-in leaves it, with `left` seconds of the token remaining.
    void SignedIn(long long left) {
        // A failed ASSERT here leaves this helper only, and the calling test carries on. Each call
        // rewrites all four entries, so a test that wants a different refresh token must set it
        // afterwards.
        ASSERT_TRUE(LUserSettingSetPassword(LGoogleDrive::kSection, "AccessToken", "at-cached"));
        ASSERT_TRUE(LUserSettingSetPassword(LGoogleDrive::kSection, "RefreshToken", "rt-1"));
        // The expiry is an absolute time in seconds, stored as decimal text: with 1199 left,
        // "1700001199".
        ASSERT_TRUE(LUserSettingSetString(LGoogleDrive::kSection, "AccessTokenExpires",
                                          std::to_string(fakeNow + left).c_str()));
        // Identifier 0 is enough for LCloudAuthScopeAppFiles but not for LCloudAuthScopeFull; the
        // status checks below rely on that difference.
        ASSERT_TRUE(LUserSettingSetString(LGoogleDrive::kSection, "Scopes",
                                          LGoogleDrive::ScopeIdentifier(0).c_str()));
    }
    // The default is "", so a deleted entry and an empty one look the same to the caller.
    std::string Password(const char* name) {
        LStringLongTemplate<char> v;
        LUserSettingGetPassword(LGoogleDrive::kSection, name, "", v);
        return v.c_str();
    }
    std::string Plain(const char* name) {
        char v[260] = {};
        LUserSettingGetString(LGoogleDrive::kSection, name, "", v);
        return v;
    }
    // Counts from the start of the test. std::stoi stops at the newline that print adds, and
    // throws if the snippet printed no number.
    int TokenRequests() { return std::stoi(Query("print(sum(1 for x in entries if x['path']=='/o/oauth2/token'))")); }
};

}  // namespace

TEST(GoogleAuthPieces, ScopeCacheAndHashing) {
    // Declared before the first settings call so that it is in force for all of them.
    qtest::ScopedHome home;
    const char* s = "GoogleTestCache";
    EXPECT_FALSE(LGoogleAuthCacheScopesDoesInclude(s, "A"));
    LGoogleAuthCacheScopesAdd(s, "A");
    // Merges into the stored "A": the repeated A is not added twice, giving "A+B+C".
    LGoogleAuthCacheScopesAdd(s, "B+A+C");
    char stored[260] = {};
    LUserSettingGetString(s, "Scopes", "", stored);
    EXPECT_STREQ(stored, "A+B+C");
    // The order of the requested scopes does not matter, but each must be covered: A+D fails
    // because D is missing although A is there.
    EXPECT_TRUE(LGoogleAuthCacheScopesDoesInclude(s, "C+A"));
    EXPECT_FALSE(LGoogleAuthCacheScopesDoesInclude(s, "A+D"));
    // The prefix rule: full access covers the file-level identifier that begins with it.
    LUserSettingSetString(s, "Scopes", "https://h/auth/drive");
    // The value was set directly, replacing A+B+C, so only the prefix match can make this succeed.
    EXPECT_TRUE(LGoogleAuthCacheScopesDoesInclude(s, "https://h/auth/drive.file"));

    // The lengths exercise the 64-byte block handling: nothing but padding, one short block, and
    // 1000 bytes, which is 15 full blocks (960 bytes) plus 40 bytes that still leave room for the
    // padding in block 16.
    struct Case {
        std::string in, hex;
    } cases[] = {{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                 {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                 {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"}};
    for (const Case& c : cases) {
        unsigned char d[32];
        LGoogleAuthSHA256(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), d);
        std::string hex;
        // High half first: 0xba gives 'b' (11), then 'a' (10). The comma joins both appends into
        // one loop body, and the unsigned type keeps the shifted value within 0 to 15.
        for (unsigned char b : d) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
        EXPECT_EQ(hex, c.hex) << c.in.size();
    }
    char folder[260], name[260];
    // A file directly under the root keeps "/" as its folder, while a bare name gets an empty one.
    // A backslash separates just as a slash does.
    struct Split {
        const char *in, *folder, *name;
    } splits[] = {{"/a/b.wav", "/a", "b.wav"}, {"/b.wav", "/", "b.wav"}, {"b.wav", "", "b.wav"}, {"a\\b", "a", "b"}};
    for (const Split& c : splits) {
        LGoogleDrive::SplitPath(c.in, folder, name);
        EXPECT_STREQ(folder, c.folder) << c.in;
        EXPECT_STREQ(name, c.name) << c.in;
    }
    EXPECT_EQ(LGoogleDrive::QueryLiteral("it's \\ x"), "'it\\'s \\\\ x'");
}

TEST_F(DriveStandIn, CodeFlowWithStateAndProofKey) {
    LGoogleDrive drive;
    ErrorPi pi;
    // Runs the whole sign-in; the checks below read its effects from the settings and from the
    // server's log.
    ASSERT_EQ(drive.AuthorizeApplication(pi, LCloudAuthScopeAppFiles), 0) << pi.error;
    EXPECT_EQ(Password("AccessToken"), "at-1");
    EXPECT_EQ(Password("RefreshToken"), "rt-1");
    EXPECT_EQ(Plain("AccessTokenExpires"), std::to_string(fakeNow + 3600));
    EXPECT_EQ(Plain("Scopes"), "https://" + host + "/auth/drive.file");
    // The page got our client id, redirect, scope, state and an S256 challenge; no secret is sent.
    EXPECT_EQ(Query("q=[x for x in entries if x['path']=='/o/oauth2/auth'][0]['query']\n"
                    "print(q['client_id'],q['redirect_uri'],q['response_type'],q['include_granted_scopes'],"
                    "q['code_challenge_method'],len(q['state']))"),
              "403517266018-qm2hs8ltp0wzr6cxa3ndve1ygk7bu5oj.apps.googleusercontent.com tolvik.quelor:googleauth "
              "code true S256 32\n");
    // The list has one item per token request, so "[0]" also proves that there was exactly one
    // exchange.
    EXPECT_EQ(Query("print([x['body'].count('client_secret') for x in entries if x['path']=='/o/oauth2/token'])"),
              "[0]\n");
    // The settings file holds the tokens only enciphered.
    std::string plist = qtest::ReadFile(std::string(getenv("XDG_CONFIG_HOME")) + "/com.tolviksoftware.quelor.plist");
    EXPECT_EQ(plist.find("at-1"), std::string::npos);
    EXPECT_EQ(plist.find("rt-1"), std::string::npos);

    // A redirect with another state, or a refusal, stores nothing.
    drive.DeAuthorizeApplication();
    // As long as a real state, 32 characters, so the value itself has to be compared for this to
    // be rejected. The cache was emptied just before, which lets the later check on AccessToken
    // show that neither failed sign-in stored anything.
    stateReplacement = "ffffffffffffffffffffffffffffffff";
    EXPECT_EQ(LGoogleAuthLogin(pi, LGoogleDrive::kSection, "s"), 2);
    EXPECT_EQ(pi.error, "Couldn't parse access token from response.");
    // Back to the genuine state, so that the refusal alone causes the next failure.
    stateReplacement.clear();
    browserSuffix = "&deny=1";
    // The next failure reports the same text, so a leftover message would hide a missing one.
    pi.error.clear();
    EXPECT_EQ(LGoogleAuthLogin(pi, LGoogleDrive::kSection, "s"), 2);
    EXPECT_EQ(pi.error, "Couldn't parse access token from response.");
    EXPECT_EQ(Password("AccessToken"), "");
    // An exchange whose proof key does not match is refused by the provider.
    EXPECT_EQ(LGoogleAuthCodeExchange(pi, "code1", LGoogleDrive::kSection, "wrong"), 2);
    // This text differs from that of the two failed sign-ins, which shows that it was the token
    // request itself that failed.
    EXPECT_EQ(pi.error, "Unable to post authorization request.");
}

TEST_F(DriveStandIn, RenewsOnlyWhenFewerThanTwentyMinutesRemain) {
    LGoogleDrive drive;
    LProcessInterfaceVoid pi;
    // Exactly 20 minutes left is still enough: the cached token stays and no request goes out. One
    // second less, 1199, triggers the renewal.
    SignedIn(1200);
    ASSERT_EQ(drive.AccessTokenRefreshIfExpired(pi, LCloudAuthScopeAppFiles), 0);
    EXPECT_EQ(TokenRequests(), 0);
    EXPECT_EQ(Password("AccessToken"), "at-cached");
    SignedIn(1199);
    ASSERT_EQ(drive.AccessTokenRefreshIfExpired(pi, LCloudAuthScopeAppFiles), 0);
    EXPECT_EQ(TokenRequests(), 1);
    // Only the start is compared, which is enough to tell a renewed token from "at-cached" and
    // "at-1".
    EXPECT_EQ(Password("AccessToken").substr(0, 4), "at-r");
    EXPECT_EQ(Plain("AccessTokenExpires"), std::to_string(fakeNow + 3600));
    // The refresh token must survive a renewal, or the next one could not be made.
    EXPECT_EQ(Password("RefreshToken"), "rt-1");
    // A refused renewal signs the user out: the whole cache goes.
    SignedIn(0);
    // Has to follow SignedIn, which puts "rt-1" back.
    ASSERT_TRUE(LUserSettingSetPassword(LGoogleDrive::kSection, "RefreshToken", "rt-revoked"));
    EXPECT_EQ(drive.AccessTokenRefreshIfExpired(pi, LCloudAuthScopeAppFiles), 2);
    EXPECT_EQ(Password("AccessToken"), "");
    EXPECT_EQ(Plain("Scopes"), "");
    // The status check asks for a new token whatever the expiry, and never clears the cache.
    SignedIn(5000);
    LCloudAuthResult result;
    // 5000 seconds are far above the 1200 limit, so AccessTokenRefreshIfExpired would have made no
    // request here.
    EXPECT_EQ(drive.TestAuthorizationStatus(pi, result, LCloudAuthScopeAppFiles), 0);
    EXPECT_EQ(result.status, 0);
    // The cached grant is the narrower one. The prefix rule works in one direction only: a stored
    // scope covers longer identifiers, not shorter ones.
    EXPECT_EQ(drive.TestAuthorizationStatus(pi, result, LCloudAuthScopeFull), 2);
    EXPECT_EQ(result.status, 2);
    // Unlike a refused renewal, a failed status check leaves the sign-in in place.
    EXPECT_NE(Plain("Scopes"), "");
}

TEST_F(DriveStandIn, PathsResolveThroughShortcutsAndCreateWhatIsMissing) {
    SignedIn(3600);
    LProcessInterfaceVoid pi;
    char id[260], rev[260];
    // Both "/" and "" mean the root. "/Link" yields the id of the folder it points to, F1, not one
    // of its own. In "/Takes//x" the part after the double slash has no effect, and a missing
    // folder gives 2.
    struct Case {
        const char* path;
        LProcessResult result;
        const char* id;
    } cases[] = {{"/", 0, "root"}, {"", 0, "root"}, {"/Takes", 0, "F1"}, {"/Link", 0, "F1"},
                 {"/a_b", 0, "F2"}, {"/Takes//x", 0, "F1"}, {"/Nope/x", 2, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(LGoogleDrive::GetFolderID(pi, c.path, id, false), c.result) << c.path;
        // The buffer is reused, so the last case also shows that a failure empties it instead of
        // leaving the F1 found before.
        EXPECT_STREQ(id, c.id) << c.path;
    }
    EXPECT_EQ(LGoogleDrive::GetFileID(pi, "/Link/take.wav", id, rev), 0);
    EXPECT_STREQ(id, "file1");
    EXPECT_STREQ(rev, "rev1");
    // The apostrophe must be escaped in the title query for this file to be found.
    EXPECT_EQ(LGoogleDrive::GetFileID(pi, "/it's.wav", id, rev), 0);
    EXPECT_STREQ(id, "file2");
    // A folder does not count as a file here; Delete depends on this failure to fall back to the
    // folder's id.
    EXPECT_EQ(LGoogleDrive::GetFileID(pi, "/Takes", id, rev), 2);
    // Creating: one POST per missing level, each inside the one before.
    ASSERT_EQ(LGoogleDrive::GetFolderID(pi, "/Takes/New \"one\"/Deeper", id, true), 0);
    // Takes exists and is not created again. The first new folder becomes N1 and serves as parent
    // of the second, N2, and the id returned is that of the deepest level.
    EXPECT_STREQ(id, "N2");
    EXPECT_EQ(Query("for x in entries:\n  if x['method']=='POST' and x['path']=='/drive/v2/files': print(x['body'])"),
              "{\"title\":\"New \\\"one\\\"\",\"parents\":[{\"id\":\"F1\"}],\"mimeType\":\"application/vnd.google-apps.folder\"}\n"
              "{\"title\":\"Deeper\",\"parents\":[{\"id\":\"N1\"}],\"mimeType\":\"application/vnd.google-apps.folder\"}\n");
    // Without a token nothing resolves.
    LUserSettingDeleteSection(LGoogleDrive::kSection);
    // Even the root, whose id is fixed, is refused once the token is gone.
    EXPECT_EQ(LGoogleDrive::GetFolderID(pi, "/", id, false), 2);
}

TEST_F(DriveStandIn, UploadIsMultipartRelatedWithTheFileBytes) {
    SignedIn(3600);
    LGoogleDrive drive;
    LProcessInterfaceVoid pi;
    std::string local = dir / "take.WAV";
    std::string data;
    // Binary content on purpose: the first byte is zero and the second is 0x83, so code that
    // treats the file as text would cut or alter it.
    for (int i = 0; i < 100000; ++i) data += char((i * 131) ^ (i >> 5));
    qtest::WriteFile(local, data);
    // Output starts with the 64 hex digits of the digest, followed by the file name; only the
    // digits are compared.
    qtest::RunResult sum = qtest::Run({"sha256sum", local});
    char link[260] = {};
    // Fresh does not exist yet, so the upload creates it first, and the new folder's id N1 appears
    // as the parent in the metadata part.
    ASSERT_EQ(drive.UploadFile(pi, "/Takes/Fresh/take.wav", local.c_str(), link, true, nullptr), 0);
    EXPECT_STREQ(link, "https://drive.example.test/file/d/U2");
    EXPECT_EQ(Query("u=[x for x in entries if x['path'].startswith('/upload')][0]\n"
                    "print(u['method'],u['path'],u['query'],u['length_ok'],u['content_type'])\n"
                    "print(u['parts'][0]['type'],u['parts'][0]['text'].strip())\n"
                    "print(u['parts'][1]['type'],u['parts'][1]['sha256'])"),
              "POST /upload/drive/v2/files {'uploadType': 'multipart', 'supportsAllDrives': 'true'} True "
              "multipart/related; boundary=\"TolvikGoogleDriveBoundaryABCDEF123456\"\n"
              "application/json {\"title\":\"take.wav\",\"parents\":[{\"id\":\"N1\"}]}\n"
              "application/octet-stream " + sum.out.substr(0, 64) + "\n");
    // Uploading again with overwrite replaces the file by its id; a picture goes with its type.
    ASSERT_EQ(drive.UploadFile(pi, "/Takes/Fresh/take.wav", local.c_str(), nullptr, true, nullptr), 0);
    std::string jpg = dir / "cover.JPG";
    // An empty file must still produce a second part and a correct content length.
    qtest::WriteFile(jpg, "");
    // A bare name goes to the root, and the upper-case JPG extension of the local file is still
    // recognised as image/jpeg.
    ASSERT_EQ(drive.UploadFile(pi, "cover.jpg", jpg.c_str(), nullptr, false, nullptr), 0);
    // The slice skips the first upload, already checked above. PUT on U2 shows that the existing
    // file was replaced rather than a second one created beside it.
    EXPECT_EQ(Query("for u in [x for x in entries if x['path'].startswith('/upload')][1:]:\n"
                    "  print(u['method'],u['path'],u['parts'][0]['text'].strip(),u['parts'][1]['type'],u['length_ok'])"),
              "PUT /upload/drive/v2/files/U2 {\"title\":\"take.wav\",\"parents\":[{\"id\":\"N1\"}]} application/octet-stream True\n"
              "POST /upload/drive/v2/files {\"title\":\"cover.jpg\",\"parents\":[{\"id\":\"root\"}]} image/jpeg True\n");
    EXPECT_EQ(drive.UploadFile(pi, "/x.wav", (dir / "none.wav").c_str(), nullptr, true, nullptr), 2);
}

TEST_F(DriveStandIn, ListingsManagementAndDownloads) {
    SignedIn(3600);
    LGoogleDrive drive;
    LProcessInterfaceVoid pi;
    LList<LCloudFile> list;
    ASSERT_EQ(drive.GetFileList(pi, "/", list), 0);
    std::string names;
    // The order is checked too: folders before files, each group in byte order, so "Takes"
    // precedes "a_b". The shortcut to a folder is listed as a folder.
    for (LCloudFile* f = list.head; f; f = f->next) names += std::string(f->path) + (f->folder ? "/" : "") + " ";
    EXPECT_EQ(names, "/Link/ /Takes/ /a_b/ /it's.wav /plain.wav ");
    // Emptied before reuse so that the count below covers /Takes alone.
    list.Clear();
    ASSERT_EQ(drive.GetFileList(pi, "/Takes", list), 0);
    ASSERT_EQ(list.Count(), 1u);
    // More than 32 bits can hold: a size cut to 32 bits would read 1705032704.
    EXPECT_EQ(list.head->size, 6000000000ull);
    EXPECT_STREQ(list.head->path, "/Takes/take.wav");
    EXPECT_STREQ(list.head->id, "file1");
    list.Clear();

    // Media downloads follow a redirect over TLS; one to plain http is refused.
    std::string local = dir / "got.wav";
    ASSERT_EQ(drive.DownloadFile(pi, "/Takes/take.wav", local.c_str(), 0, nullptr), 0);
    EXPECT_EQ(qtest::ReadFile(local), "media bytes of take.wav");
    EXPECT_EQ(drive.DownloadFile(pi, "/plain.wav", (dir / "plain.wav").c_str(), 0, nullptr), 2);
    // Both requests reach the server, as the second download fails only at its redirect. Each
    // names the revision found when the path was resolved.
    EXPECT_EQ(Query("print([(x['query'].get('revisionID'),x['query'].get('alt')) for x in entries if x['query'].get('alt')])"),
              "[('rev1', 'media'), ('rev3', 'media')]\n");

    // Trash (a folder path falls back to the folder's id), copy, move and sharing requests.
    EXPECT_EQ(drive.Delete(pi, "/Takes", 0), 0);
    EXPECT_EQ(drive.CopyFile(pi, "/Takes/take.wav", "/Takes/copy.wav"), 0);
    // A move is a change of parents: the target folder F2 is added and the old one, F1, removed in
    // the same request.
    EXPECT_EQ(drive.MoveFile(pi, "/Takes/take.wav", "/a_b/renamed.wav"), 0);
    EXPECT_EQ(drive.ShareFolder(pi, "/Takes", "friend@example.test", "hi & bye", true), 0);
    // A malformed address fails without a permissions request, so the log below holds just one for
    // F1.
    EXPECT_EQ(drive.ShareFolder(pi, "/Takes", "not an address", "", true), 2);
    // Filled beforehand so that the comparison proves the link was written.
    char link[260] = "old";
    EXPECT_EQ(drive.CreateSharingLink(pi, "/it's.wav", link), 0);
    EXPECT_STREQ(link, "https://drive.example.test/open?id=file2");
    // The trailing slash in the prefix leaves out folder creation, which posts to /drive/v2/files
    // itself. Sorting makes the parameter order predictable. "hi & bye" arrives whole only if its
    // ampersand was percent-encoded; otherwise it would split the query.
    EXPECT_EQ(Query("for x in entries:\n"
                    "  if x['path'].startswith('/drive/v2/files/') and x['method'] in ('POST','PUT'):\n"
                    "    print(x['method'],x['path'],sorted(x['query'].items()),x['body'])"),
              "POST /drive/v2/files/F1/trash [] \n"
              "POST /drive/v2/files/file1/copy [('supportsAllDrives', 'true')] {\"title\":\"copy.wav\",\"parents\":[{\"id\":\"F1\"}]}\n"
              "PUT /drive/v2/files/file1 [('addParents', 'F2'), ('removeParents', 'F1'), ('supportsAllDrives', 'true')] \n"
              "POST /drive/v2/files/F1/permissions [('emailMessage', 'hi & bye'), ('sendNotificationEmail', 'true'), "
              "('supportsAllDrives', 'true')] {\"role\":\"reader\",\"type\":\"user\",\"value\":\"friend@example.test\"}\n"
              "POST /drive/v2/files/file2/permissions [('supportsAllDrives', 'true')] {\"role\":\"reader\",\"type\":\"anyone\",\"value\":\"\"}\n");
    LList<LCloudShareMember> members;
    ASSERT_EQ(drive.GetSharedFolderMembers(pi, "/Takes", members), 0);
    std::string order;
    for (LCloudShareMember* m = members.head; m; m = m->next) order += std::string(m->email) + " ";
    EXPECT_EQ(order, "o@example.test w1@example.test w2@example.test r@example.test ");
    members.Clear();
    // Every request carried the bearer token, and only over TLS.
    EXPECT_EQ(Query("print(all(x['auth'].startswith('Bearer at-') for x in entries if x['path'].startswith('/drive')))"),
              "True\n");
}

TEST_F(DriveStandIn, UnshareMountPropertiesAndShortcuts) {
    SignedIn(3600);
    LGoogleDrive drive;
    LProcessInterfaceVoid pi;
    // Takes two requests: the address is turned into a permission id, then that permission is
    // deleted from the folder. The @ travels as %40 because the address is part of the URL path.
    EXPECT_EQ(drive.UnshareFolder(pi, "/Takes", "friend@example.test"), 0);
    EXPECT_EQ(drive.UnshareFolder(pi, "/Takes", "bad address"), 2);
    LCloudFile shared("Band", "", true, 0, "F2");
    // Only the folder part of the path counts: the shortcut goes into /Takes (F1) but takes its
    // title, Band, from the shared entry.
    EXPECT_EQ(drive.MountSharedFolder(pi, shared, "/Takes/ignored name"), 0);
    EXPECT_EQ(drive.AddFileProperty(pi, "/Takes/take.wav", "quelor", "take 1"), 0);
    // An unknown folder is reported, not created, and no property is posted.
    EXPECT_EQ(drive.AddFolderProperty(pi, "/Nope", "k", "v"), 2);
    // The shortcut's title is the file name without its extension, "take".
    EXPECT_EQ(drive.CreateFileShortcut(pi, "/Takes/take.wav", "/"), 0);
    // Of the GET requests only the permission id lookup is kept, which hides the path lookups that
    // the other calls make.
    EXPECT_EQ(Query("for x in entries:\n"
                    "  if x['method'] in ('POST','DELETE') or 'permissionIds' in x['path']:\n"
                    "    print(x['method'],x['path'],x['body'])"),
              "GET /drive/v2/permissionIds/friend%40example.test \n"
              "DELETE /drive/v2/files/F1/permissions/perm-7 \n"
              "POST /drive/v2/files {\"title\":\"Band\",\"mimeType\":\"application/vnd.google-apps.shortcut\","
              "\"shortcutDetails\":{\"targetId\":\"F2\"},\"parents\":[{\"id\":\"F1\"}]}\n"
              "POST /drive/v2/files/file1/properties {\"key\":\"quelor\",\"value\":\"take 1\",\"visibility\":\"PUBLIC\"}\n"
              "POST /drive/v2/files {\"title\":\"take\",\"mimeType\":\"application/vnd.google-apps.shortcut\","
              "\"shortcutDetails\":{\"targetId\":\"file1\"},\"parents\":[{\"id\":\"root\"}]}\n");
    // Listing by a property: the key and value go in as quoted literals.
    LList<LCloudFile> list;
    EXPECT_EQ(drive.GetFileList(pi, "/", list, "quelor", "it's"), 0);
    list.Clear();
    // The default in get skips requests without a query text, and [0] picks the first one that
    // filters by property.
    EXPECT_EQ(Query("print([x['query']['q'] for x in entries if 'properties' in x['query'].get('q','')][0])"),
              "'root' in parents and trashed=false and properties has { key='quelor' and value='it\\'s' and "
              "visibility='PUBLIC' }\n");
}
