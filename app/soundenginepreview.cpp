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

namespace {

constexpr long long kRecordForever = 216000000;
constexpr signed char kRecordStartLevel = -15;

// The index starts at -1, so a lookup that leaves it alone hands -1 to the device constructor; the
// id is required by the lookup and then dropped.
LSoundRecordDevice VirtualDevice()
{
    int index = -1;
    unsigned id = 0;
    LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, index, id);
    return LSoundRecordDevice(index, 0, 0);
}

// Paths are cut at 259 characters, as every fixed path buffer of the program.
void CopyCut(char* out, const char* in)
{
    // A 300-character path is copied up to byte 258 and ended at out[259], so `out` must hold 260
    // bytes.
    const size_t n = strnlen(in, 259);
    std::memcpy(out, in, n);
    out[n] = 0;
}

void SendOneLevel(VSoundEngineNotify* notify, signed char level)
{
    if (!notify) return;
    LDBMultiChannel<LdB<signed char> > levels;
    levels.nChannels = 1;
    levels.Set(0, level);
    notify->vsentfLevel(levels);
}

}  // namespace

// The ring is emptied before its sink is opened, and the recorder starts last, once its device,
// its notify target and the reading end of the ring are in place.
void VSoundEngine::PreviewStartLive()
{
    LOG("Quelor is starting in Preview mode...");
    previewRing.GetBase()->Reset();
    LSoundSink sink = previewRing.OpenSink();
    previewRecorder.SetDevice(VirtualDevice());
    previewRecorder.pNotify = this;
    previewRecorder.nNotifyID = 0;
    SelectMonitorDevice();
    if (!previewSource.IsOK()) previewSource = previewRing.OpenSource();
    previewRecorder.Start(sink, 0, LdB<signed char>(kRecordStartLevel), kRecordForever, LSoundRecorder::kFlagRecordAtOnce);
}

void VSoundEngine::PreviewStartSpeakListen()
{
    char path[260];
    CreatePreviewFilePath(path);
    // The sink is a member because it must outlive this call: PreviewStop closes it, after which
    // PreviewPlay can open the finished file by its remembered path.
    previewSink = LWaveFile::OpenSinkPCM(path, 44100, 2, 16, 0);
    previewRecorder.SetDevice(VirtualDevice());
    previewRecorder.pNotify = this;
    previewRecorder.nNotifyID = 0;
    previewRecorder.Start(previewSink, 0, LdB<signed char>(kRecordStartLevel), kRecordForever,
                          LSoundRecorder::kFlagRecordAtOnce);
}

// Each user stops before its stream closes: the player before the ring's source, the recorder
// before the file's sink.
void VSoundEngine::PreviewStop()
{
    monitorPlayer.Stop();
    previewSource.Close();
    previewRecorder.Stop();
    previewSink.Close();
}

// Returns false when no preview path has been made yet or when the file cannot be opened.
bool VSoundEngine::PreviewPlay()
{
    if (!szPreviewFilePath[0]) return false;
    LSoundSource file = LWaveFile::OpenSource(szPreviewFilePath);
    if (!file.IsOK()) return false;
    return monitorPlayer.Start(file, 0);
}

void VSoundEngine::CreatePreviewFilePath(char* out) { CreatePreviewFilePath(out, std::time(nullptr)); }

// In record mode the local time names the file, so 5 March 2024, 14:07:09 gives "2024-03-05
// 14-07-09.wav"; otherwise the fixed name makes a later preview use the same path again. The path
// goes both to the caller and to szPreviewFilePath.
void VSoundEngine::CreatePreviewFilePath(char* out, time_t moment)
{
    char folder[260];
    LFile::GetUserDataFolderApp(folder);
    char recording[600];
    std::snprintf(recording, sizeof recording, "%s/Recording", folder);
    LFile::CreateFolderTree(recording);

    char name[260] = "vocalpreview";
    if (bRecordMode) {
        struct tm t = {};
        localtime_r(&moment, &t);
        char date[32], time[32];
        std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        std::snprintf(time, sizeof time, "%.2d-%.2d-%.2d", t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(name, sizeof name, "%s %s", date, time);
    }
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%s.wav", recording, name);
    CopyCut(out, path);
    CopyCut(szPreviewFilePath, path);
}

// While the monitor player runs, the recorder's position is held back from the preview time
// display.
void VSoundEngine::srntfTime(LSoundTime position, long)
{
    if (!monitorPlayer.IsStarted()) sender.NotifyData(kEventPreviewTime, static_cast<long>(position));
}

// Player levels pass on only after the recorder has stopped. Two channels at -20 and -12 are sent
// as one level of -12; channels past the second are ignored, and no channels give -127.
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

// The meter drops to -127 only if no recording is running, but the stop itself is passed on in
// both cases.
void VSoundEngine::spntfStop(long id)
{
    if (previewRecorder.GetState() == LSoundRecorder::kStateStopped) SendOneLevel(pNotify, -127);
    if (pPlayerStopNotify) pPlayerStopNotify->spntfStop(id);
}
