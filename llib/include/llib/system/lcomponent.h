// Optional components: the FFmpeg libraries, the MP3 encoder, zlib and the zip tool.
//
// A component is asked for by name ("zlib1x64", "ffmpeg24bx64", "mp3el5x64", "infozip3", ...). On
// this system the well-known components are the installed shared libraries and programs of the
// distribution, found by their sonames (zlib: libz.so.1; FFmpeg: libavformat, libavcodec, libavutil,
// libswresample and libswscale of the major versions the build found, e.g. libavformat.so.59 on
// Debian 12; LAME: libmp3lame.so.0) and bound at run time
// with dlopen. Any other component is a file placed in the components folder, from the bundle's
// "resources/components" folder at start-up. Nothing is ever downloaded: a missing component is
// reported softly, with the package that would provide it.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>

namespace platform::ui {
class View;
}

// The components folder, $XDG_DATA_HOME/Tolvik Software/Components (0700), created with its parents
// when missing; true when it exists afterwards.
bool LComponentGetFolder(LFilePath& path);
// The bundle's "resources/components" folder (it need not exist).
void LComponentGetBundlesComponentsFolder(LFilePath& path);

// True when the component is available; path (260 bytes) receives the file its user opens (for
// FFmpeg: libavcodec; for the zip tool: /usr/bin/unzip), or the failed candidate.
bool LComponentIsComponentInstalled(const char* name, LFilePath& path);
// The same; never downloads.
bool LComponentGetPath(const char* name, LFilePath& path);
// True when the component is available. A missing one is not fetched from anywhere: the job fails
// (result 2) with a message naming the component, and the caller decides what to tell the user.
bool LComponentGetPathDownload(LProcessInterface& work, const char* name, LFilePath& path);
bool LComponentGetPathDownload(const char* name, LFilePath& path);
// The form called from a window. Nothing is ever downloaded, so no progress dialog over the parent
// is needed: the answer comes at once.
bool LComponentGetPathDownload(const char* name, LFilePath& path, platform::ui::View* parent);

// The installed file of a shared library known by its soname ("libz.so.1"), as the dynamic linker
// finds it, into path; false when the library is not installed.
bool LComponentFindSharedLibrary(const char* soname, LFilePath& path);

// The job record of an installation: the component's name and the caller's path buffer.
struct LProcessDownloadAndInstallComponent {
    const char* szName;
    LFilePath* szPath;
};

// The job record of a version query.
struct LProcessCheckForComponentUpdate {
    double dVersion = 0;
    const char* szName = nullptr;
};

// Holds the machine-wide lock "com.tolviksoftware.LProcessDownloadAndInstallComponent" for its life,
// so only one process installs a component at a time.
class LProcessDownloadAndInstallComponentScopedMutex {
public:
    LProcessDownloadAndInstallComponentScopedMutex();
    ~LProcessDownloadAndInstallComponentScopedMutex();
    LProcessDownloadAndInstallComponentScopedMutex(const LProcessDownloadAndInstallComponentScopedMutex&) = delete;
    LProcessDownloadAndInstallComponentScopedMutex& operator=(const LProcessDownloadAndInstallComponentScopedMutex&) = delete;

private:
    void* pLock;
};

// 0 when the component is available (after waiting for any other process installing one), 2 when it
// is not installed; 1 when a stop was requested.
LProcessResult Process(LProcessInterface& work, LProcessDownloadAndInstallComponent& record);
LProcessResult ProcessDownloadAndInstallComponent(LProcessInterface& work, const char* name, const char* unused,
                                                  bool unusedFlag);

// The version a server announces for a component: the body's decimal number after "version=".
// Asked over https only; a failure leaves the version 0 and passes the result on (2 without network).
LProcessResult Process(LProcessInterface& work, LProcessCheckForComponentUpdate& record);
// Reads "version=<number>" out of a reply body; false when the body has no such text.
bool LComponentParseVersionReply(const char* body, double& version);
// Records a version in the shared settings section "ComponentVersions" under the name, as "%.2f".
bool LComponentStoreVersion(const char* name, double version);
// Asks the server for the component's version and records it (nothing changes when the query fails).
void LComponentSetVersionNumberInSettingsFromWebsiteHack(const char* name);

// Placing components: 0 when the target exists afterwards, else 2.
LProcessResult LComponentInstallNormalComponent(const char* name, const char* file);
LProcessResult LComponentInstallUnzippedComponent(const char* name, const char* folder);
LProcessResult LComponentInstallZipComponentOptionallyDeleteZipFile(const char* name, const char* zip, bool deleteZip);

// Start-up steps: copy the bundle's components that are not installed yet; make every component
// readable and executable by its owner without opening anything to other users.
void LComponentInstallBundledComponentsFromResourcesFolder();
void LComponentSetPermissionsForAllComponents();

// Files below the folder (recursively) that lack one of the three execute bits.
int LComponentGetCountOfFilesWithNoExecutePermission(const char* folder);
// True when the folder has no entry other than dot entries and "__MACOSX".
bool LFolderIsEmpty(const char* folder);

// A zip archive, extracted by /usr/bin/unzip (run with an argument vector, no shell).
class LZipFile {
public:
    LZipFile(const char* zip, bool flag);
    ~LZipFile();
    void Clear();
    // Extracts every entry into the folder, overwriting; true when unzip exited with status 0.
    bool ExtractAllFiles(const char* folder);

private:
    LFilePath szZip = {};
    LFilePath szFolder = {};
    bool bFlag = false;
};
bool LZipFileExtractAllFiles(const char* zip, const char* folder);
