// Previews: the virtual device itself is recorded, so the user hears exactly what other programs
// receive; live into the preview ring and on to the monitor player, or into a file to play back.
#include "soundengine.h"

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The limit passed to both preview recordings, which are meant to run until PreviewStop ends them.
constexpr long long kRecordForever = 216000000;
constexpr signed char kRecordStartLevel = -15;

// Looks the device up by name on each call, so no index is kept from one recording to the next.
LSoundRecordDevice VirtualDevice()
{
    int index = -1;
    unsigned id = 0;
    LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, index, id);
    return LSoundRecordDevice(index, 0, 0);
}

// Wraps one value as a one-channel level set, the form vsentfLevel takes, so a stereo level has to
// be reduced to one number first.
void SendOneLevel(VSoundEngineNotify* notify, signed char level)
{
    if (!notify) return;
    LDBMultiChannel<LdB<signed char> > levels;
    levels.nChannels = 1;
    levels.Set(0, level);
    notify->vsentfLevel(levels);
}

}  // namespace

void VSoundEngine::PreviewStartLive()
{
    LOG("Quelor is starting in Preview mode...");
    // The ring is reset before a sink is opened on it, so that this session does not begin with
    // what the last one left.
    previewRing.GetBase()->Reset();
    LSoundSink sink = previewRing.OpenSink();
    previewRecorder.SetDevice(VirtualDevice());
    previewRecorder.pNotify = this;
    previewRecorder.nNotifyID = 0;
    SelectMonitorDevice();
    // PreviewStop closes this source, so a new one is normally opened here; one that is still good
    // is kept.
    if (!previewSource.IsOK()) previewSource = previewRing.OpenSource();
    previewRecorder.Start(sink, 0, LdB<signed char>(kRecordStartLevel), kRecordForever, LSoundRecorder::kFlagRecordAtOnce);
}

void VSoundEngine::PreviewStartSpeakListen()
{
    LFilePath path;
    CreatePreviewFilePath(path);
    // Held in a member, not a local, so that PreviewStop can close the file once the recorder has
    // stopped writing.
    previewSink = LWaveFile::OpenSinkPCM(path, 44100, 2, 16, 0);
    previewRecorder.SetDevice(VirtualDevice());
    previewRecorder.pNotify = this;
    previewRecorder.nNotifyID = 0;
    previewRecorder.Start(previewSink, 0, LdB<signed char>(kRecordStartLevel), kRecordForever,
                          LSoundRecorder::kFlagRecordAtOnce);
}

// Ends either kind of preview. The order matters: each reader or writer stops before the source or
// sink it uses is closed.
void VSoundEngine::PreviewStop()
{
    monitorPlayer.Stop();
    previewSource.Close();
    previewRecorder.Stop();
    previewSink.Close();
}

// Plays the file named by the last CreatePreviewFilePath call; false when no path is set or the
// file does not open.
bool VSoundEngine::PreviewPlay()
{
    if (!szPreviewFilePath[0]) return false;
    LSoundSource file = LWaveFile::OpenSource(szPreviewFilePath);
    if (!file.IsOK()) return false;
    return monitorPlayer.Start(file, 0);
}

void VSoundEngine::CreatePreviewFilePath(LFilePath& out) { CreatePreviewFilePath(out, std::time(nullptr)); }

void VSoundEngine::CreatePreviewFilePath(LFilePath& out, time_t moment)
{
    LFilePath folder;
    LFile::GetUserDataFolderApp(folder);
    const std::string recording = std::string(folder) + "/Recording";
    LFile::CreateFolderTree(recording.c_str());

    char name[260] = "vocalpreview";
    // Outside record mode the fixed name is reused, so each preview replaces the last. In record
    // mode the start time names the file: 9:05:07 gives "09-05-07" after the date.
    if (bRecordMode) {
        struct tm t = {};
        localtime_r(&moment, &t);
        char date[32], time[32];
        std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        std::snprintf(time, sizeof time, "%.2d-%.2d-%.2d", t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(name, sizeof name, "%s %s", date, time);
    }
    // A path longer than the system opens is refused (no recording), never cut to another file.
    const std::string path = recording + "/" + name + ".wav";
    // n counts the terminator: a 10-character path gives n = 11 and the zero goes to index 10. A
    // path that does not fit gives n = 0, so nothing is copied and the stored path becomes empty,
    // which PreviewPlay refuses.
    const size_t n = path.size() < sizeof szPreviewFilePath ? path.size() + 1 : 0;
    std::memcpy(szPreviewFilePath, path.c_str(), n);
    szPreviewFilePath[n ? n - 1 : 0] = 0;
    std::memcpy(out, szPreviewFilePath, sizeof szPreviewFilePath);
}

void VSoundEngine::srntfTime(LSoundTime position, long)
{
    if (!monitorPlayer.IsStarted()) sender.NotifyData(kEventPreviewTime, static_cast<long>(position));
}

// Ignored while recording. Otherwise the louder of the first two channels is sent, so -20 and -12
// give -12; with no channels the level stays at -127.
void VSoundEngine::spntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long)
{
    if (previewRecorder.GetState() != LSoundRecorder::kStateStopped) return;
    signed char level = -127;
    if (levels.GetChannels() == 1)
        level = levels.Get(0);
    else if (levels.GetChannels() >= 2)
        level = std::max<signed char>(levels.Get(0), levels.Get(1));
    SendOneLevel(pNotify, level);
}

void VSoundEngine::spntfStop(long id)
{
    // Playback has ended, so the meter drops to -127, unless a recording is running. The stop is
    // passed on in both cases.
    if (previewRecorder.GetState() == LSoundRecorder::kStateStopped) SendOneLevel(pNotify, -127);
    if (pPlayerStopNotify) pPlayerStopNotify->spntfStop(id);
}
