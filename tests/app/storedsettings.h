// The program's settings file as an outside reader (python3's plistlib) sees it.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace apptest {

// Every text value of the settings file by its key ("Section/Name"); empty when there is no file.
inline std::map<std::string, std::string> StoredSettings()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    const std::string folder = config && config[0] ? std::string(config) : std::string(getenv("HOME")) + "/.config";
    const auto r = qtest::Run({"python3", "-c",
                               "import plistlib,sys\n"
                               "try:\n d=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "except FileNotFoundError:\n d={}\n"
                               "for k,v in d.items():\n"
                               " if isinstance(v,str): sys.stdout.write(k+'\\t'+v+'\\n')\n",
                               folder + "/com.tolviksoftware.quelor.plist"});
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

}  // namespace apptest
