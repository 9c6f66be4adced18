// A loopback stand-in of the maker's component host serving one notification file, with the
// component host setting pointed at it. The requests it saw are in its log.
#pragma once

#include <llib/data/lsettings.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../llib/net/netfixture.h"
#include "testsupport.h"

struct MakerNotificationsStandIn {
    // `endless`: the reply's head only, then its body for ever (a host gone wrong or hostile).
    explicit MakerNotificationsStandIn(const std::string& file, bool endless = false)
    {
        mkdir((dir / "r").c_str(), 0700);
        if (endless)
            qtest::WriteFile(dir / "r/quelor.txt.endless", "HTTP/1.0 200 OK\r\n\r\n");
        else
            qtest::WriteFile(dir / "r/quelor.txt",
                             "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n" + file);
        // The list is fetched over TLS: the stand-in's certificate comes from a test CA that this
        // process, and the programs it starts, trust.
        pki.Issue("component", "localhost", "subjectAltName=DNS:localhost");
        pki.Trust();
        server = std::make_unique<nettest::LoopbackServer>(
            std::vector<std::string>{"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                     std::to_string(port), dir / "log", dir / "r", pki.dir / "component.pem",
                                     pki.dir / "component.key"},
            port, true);
        LUserSettingSetString("Settings", "ComponentHost", ("localhost:" + std::to_string(port)).c_str());
    }
    bool ready() const { return server->ready(); }
    std::string Requests() const { return qtest::ReadFile(dir / "log"); }

    nettest::TestPki pki;
    qtest::TempDir dir;
    const unsigned short port = nettest::FreePort();
    std::unique_ptr<nettest::LoopbackServer> server;
};
