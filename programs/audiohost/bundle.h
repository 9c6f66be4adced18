// Plug-in bundles of the audio host: a folder "<name>.driver" whose Contents/Info.plist names the
// shared object (Contents/<LVADExecutableFolder>/<CFBundleExecutable>) and, under CFPlugInTypes,
// the factories for the audio-server plug-in type, whose functions CFPlugInFactories names.
#pragma once

#include <string>
#include <vector>

#include <llib/vdevice/lvadinterface.h>

namespace audiohost {

struct LoadedBundle {
    std::string path;          // the bundle folder
    std::string identifier;    // CFBundleIdentifier
    void* handle = nullptr;    // dlopen handle, kept open for the life of the host
    LVADDriverRef driver = nullptr;
};

// The plug-in folder: $XDG_DATA_HOME/quelor/Plug-Ins/HAL (XDG_DATA_HOME defaults to ~/.local/share).
std::string PlugInFolder();

// Loads one bundle: reads its information list, dlopens the shared object, calls the factory for
// the plug-in type and asks the result for the driver interface. False with `why` on any failure
// (the shared object is closed again then).
bool LoadBundle(const std::string& bundlePath, LoadedBundle& out, std::string& why);

// The bundles ("*.driver" folders) of a folder, by name.
std::vector<std::string> ListBundles(const std::string& folder);

}  // namespace audiohost
