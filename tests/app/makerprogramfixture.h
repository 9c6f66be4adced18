// What the maker's end-to-end tests with the real program share: the web pages the program opens
// recorded by a desktop handler of https addresses in the private home (the desktop's own way of
// opening a page, through GIO), a private folder first in PATH where a test installs the maker's
// programs, and the program's controls found through the accessibility tree and clicked with
// xdotool.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"

namespace makerrun {

// The private home's handler of http and https addresses: each address opened is one line of
// `pages`.
class PageRecorder {
public:
    explicit PageRecorder(const std::string& home) : pages(home + "/pages.txt")
    {
        const std::string bin = home + "/recorder";
        mkdir(bin.c_str(), 0700);
        const std::string script = bin + "/record-page";
        qtest::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + pages + "'\n");
        chmod(script.c_str(), 0700);
        const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
        qtest::Run({"mkdir", "-p", apps});
        qtest::WriteFile(apps + "/pagerecorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Page recorder\nExec=" + script +
                             " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        qtest::WriteFile(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/https=pagerecorder.desktop\n"
                         "x-scheme-handler/http=pagerecorder.desktop\n");
    }
    std::vector<std::string> Pages() const
    {
        std::vector<std::string> out;
        std::istringstream in(qtest::ReadFile(pages));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    const std::string pages;
};

// A folder first in PATH for the programs the program starts; programs of the maker are installed
// there as their packages would be (the build key lower-cased).
class PrivateBin {
public:
    explicit PrivateBin(const std::string& home) : dir(home + "/bin")
    {
        mkdir(dir.c_str(), 0700);
        const char* old = getenv("PATH");
        path = dir + ":" + (old ? old : "/usr/bin:/bin");
    }
    void Install(std::string key) const
    {
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        qtest::WriteFile(dir + "/" + key, "#!/bin/sh\nexit 0\n");
        chmod((dir + "/" + key).c_str(), 0700);
    }
    const std::string dir;
    std::string path;
};

// The accessibility tree of one process (tests/app/makera11y.py).
inline qtest::RunResult A11y(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUELOR_SOURCE_DIR) + "/tests/app/makera11y.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qtest::Run(argv);
}

// Clicks the middle of the showing control `role` named `name` of the process, once it is there.
inline bool ClickNamed(pid_t pid, const std::string& role, const std::string& name)
{
    int x = -1, y = -1;
    if (!qtest::WaitUntil([&] {
            std::istringstream at(A11y({"where", std::to_string(pid), role, name}).out);
            return static_cast<bool>(at >> x >> y);
        }))
        return false;
    guitest::Click(x, y);
    return true;
}

inline bool Enabled(pid_t pid, const std::string& role, const std::string& name)
{
    return A11y({"enabled", std::to_string(pid), role, name}).status == 0;
}

inline std::vector<std::string> Names(pid_t pid, const std::string& role)
{
    std::vector<std::string> out;
    std::istringstream in(A11y({"names", std::to_string(pid), role}).out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The window titled exactly `title` of the process once it is on the display; 0 when none came.
inline unsigned long WaitForWindowOf(pid_t pid, const std::string& title, int ms = qtest::kReadyMs)
{
    unsigned long xid = 0;
    qtest::WaitUntil(
        [&] {
            const auto r =
                qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
            xid = std::strtoul(r.out.c_str(), nullptr, 10);
            return xid != 0;
        },
        ms);
    return xid;
}

// The processes running the program whose command line is exactly `argv`.
inline std::vector<pid_t> ProcessesWithArguments(const std::vector<std::string>& argv)
{
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
        if (args == argv) out.push_back(pid);
    }
    closedir(d);
    return out;
}

}  // namespace makerrun
