/*
 * Finds plug-in bundles on disk and turns one into a running driver. The folder path feeds the
 * listing, and each path listed can be given to the loader, which checks the information list
 * before any of the bundle's code is mapped. The loader then tries the listed factories in order
 * until one yields a driver interface. No state is kept between calls: results go to the caller.
 */
#include "bundle.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <llib/data/lplist.h>

namespace audiohost {

namespace {

const char kPlugInType[] = "443ABAB8-E7B3-491A-B985-BEB9187030DB";

// A single path component that cannot lead out of the bundle.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.size() < 256;
}

// The pointer belongs to the parsed list, so it must not outlive it. A missing key and a value of
// another kind both give null.
const char* StringOf(const LPlistValue* v) {
    return v && v->kind == LPLIST_STRING ? v->string.c_str() : nullptr;
}

}  // namespace

std::string PlugInFolder() {
    std::string data;
    const char* xdg = getenv("XDG_DATA_HOME");
    // A relative value such as "data" is ignored, as if the variable were unset.
    if (xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = getenv("HOME");
        data = std::string(home ? home : "") + "/.local/share";
    }
    return data + "/quelor/Plug-Ins/HAL";
}

std::vector<std::string> ListBundles(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // The length test comes first because size() - 7 would wrap on shorter names. ".driver"
        // alone (7) is skipped, "a.driver" (8) passes.
        if (name.size() <= 7 || name.compare(name.size() - 7, 7, ".driver") != 0 || name[0] == '.') continue;
        struct stat st;
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(folder + "/" + name);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the result the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

bool LoadBundle(const std::string& bundlePath, LoadedBundle& out, std::string& why) {
    LCFDictionary info;
    const std::string infoPath = bundlePath + "/Contents/Info.plist";
    // The suffix takes 20 characters, so a bundle path may have at most 239.
    if (infoPath.size() > 259 || !info.CreateFromFullPath(infoPath.c_str()) || !info.dictionary) {
        why = "no readable Contents/Info.plist";
        return false;
    }
    const LPlistValue* dict = info.dictionary;
    const char* executable = StringOf(dict->Get("CFBundleExecutable"));
    const char* folder = StringOf(dict->Get("LVADExecutableFolder"));
    if (!executable || !IsPlainName(executable) || (folder && !IsPlainName(folder))) {
        why = "the information list names no usable executable";
        return false;
    }
    const LPlistValue* types = dict->Get("CFPlugInTypes");
    const LPlistValue* factories = dict->Get("CFPlugInFactories");
    const LPlistValue* forType = types && types->kind == LPLIST_DICT ? types->Get(kPlugInType) : nullptr;
    if (!forType || forType->kind != LPLIST_ARRAY || !factories || factories->kind != LPLIST_DICT) {
        why = "the bundle has no factory for the audio-server plug-in type";
        return false;
    }
    const std::string soPath = bundlePath + "/Contents/" + (folder ? folder : "MacOS") + "/" + executable;
    // RTLD_NOW makes a missing symbol fail here rather than in a later call; RTLD_LOCAL keeps one
    // plug-in's symbols from resolving another's.
    void* handle = dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* err = dlerror();
        why = std::string("cannot load ") + soPath + ": " + (err ? err : "?");
        return false;
    }
    for (uint64_t i = 0; i < forType->Count(); ++i) {
        const char* factoryID = StringOf(forType->At(i));
        const char* function = factoryID ? StringOf(factories->Get(factoryID)) : nullptr;
        if (!function) continue;
        auto factory = reinterpret_cast<LVADFactoryFunction>(dlsym(handle, function));
        if (!factory) continue;
        void* made = factory(nullptr, &kLVADPlugInTypeUUID);
        if (!made) continue;
        // The object's first word points to its function table, hence the double indirection.
        auto* table = *static_cast<LVADDriverInterface**>(made);
        void* driver = nullptr;
        if (!table || !table->QueryInterface ||
            table->QueryInterface(made, kLVADDriverInterfaceUUID, &driver) != kLVADNoError || !driver)
            continue;
        // The factory's own reference is not kept: the query added one.
        if (table->Release) table->Release(made);
        // `out` is written only from here on, so a failed load leaves it untouched.
        out.path = bundlePath;
        const char* id = StringOf(dict->Get("CFBundleIdentifier"));
        out.identifier = id ? id : "";
        out.handle = handle;
        out.driver = static_cast<LVADDriverRef>(driver);
        return true;
    }
    dlclose(handle);
    why = "no factory of the bundle made a driver";
    return false;
}

}  // namespace audiohost
