// What the cloud client tests share: a python3 HTTPS stand-in for a provider on 127.0.0.1 (with a
// certificate of a test CA made by openssl), the client's host settings pointed at it, a private
// HOME for the settings, a test browser that follows the sign-in page's redirect to our scheme,
// and python3 queries over the stand-in's request log (one JSON object per line).
#pragma once

#include <llib/data/lsettings.h>
#include <llib/net/lcloud.h>
#include <llib/net/lhttp.h>
#include <llib/net/lurlcoding.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netfixture.h"
#include "testsupport.h"

namespace cloudtest {

class CloudStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki = new nettest::TestPki;
        ASSERT_TRUE(pki->Issue("cloud", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1"));
        pki->Trust();
    }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    // Starts `script` and points the settings `names` of `section` at it.
    void Start(const char* script, const char* section, const std::vector<const char*>& names) {
        port = nettest::FreePort();
        log = dir / "requests.log";
        server = std::make_unique<nettest::LoopbackServer>(
            std::vector<std::string>{"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/" + script,
                                     std::to_string(port), log, pki->dir / "cloud.pem", pki->dir / "cloud.key"},
            port, false);
        ASSERT_TRUE(server->ready());
        host = "127.0.0.1:" + std::to_string(port);
        for (const char* name : names) ASSERT_TRUE(LUserSettingSetString(section, name, host.c_str()));
        browserSuffix.clear();
        stateReplacement.clear();
        LCloudOpenBrowser = &CloudStandIn::Browser;
    }
    void TearDown() override { server.reset(); }

    // Runs a python3 program over the logged requests (a list `entries`); gives what it prints.
    std::string Query(const std::string& program) {
        qtest::RunResult r = qtest::Run(
            {"python3", "-c",
             "import json,os,sys\nentries=[json.loads(l) for l in open(sys.argv[1])] if os.path.exists(sys.argv[1]) "
             "else []\n" + program,
             log});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // The test's browser: fetches the page (with browserSuffix added to its address), takes the
    // redirect's Location (its state replaced when stateReplacement is set) and hands it to the
    // scheme receiver, as the desktop does with a "tolvik.quelor:" address.
    static void Browser(const char* url) {
        std::string page = std::string(url) + browserSuffix;
        std::string replacement = stateReplacement;
        std::thread([page, replacement] {
            LProcessInterfaceVoid pi;
            std::vector<char> buf(65536);
            if (ProcessHTTPSGet(pi, page.c_str(), buf.data(), buf.size(), 20000) != 0) return;
            std::string reply(buf.data());
            size_t at = reply.find("Location: ");
            if (at == std::string::npos) return;
            std::string location = reply.substr(at + 10, reply.find("\r\n", at) - at - 10);
            if (!replacement.empty()) {
                size_t s = location.find("state=");
                location = location.substr(0, s) + "state=" + replacement;
            }
            LURISchemeHandler::instance.Invoke(location.c_str());
        }).detach();
    }

    static inline nettest::TestPki* pki = nullptr;
    static inline std::string browserSuffix;
    static inline std::string stateReplacement;
    qtest::ScopedHome home;  // the settings of each test are its own
    qtest::TempDir dir;
    unsigned short port = 0;
    std::string host;
    std::string log;
    std::unique_ptr<nettest::LoopbackServer> server;
};

}  // namespace cloudtest
