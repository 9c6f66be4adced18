#include "soundengine.h"

#include "backgroundnoisesetup.h"
#include "finiteloopsource.h"
#include "outputguard.h"
#include "spmute.h"
#include "voices/voice.h"

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinstaller.h>
#include <llib/sound/lconvertchannels.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lspnoisegateadvanced.h>
#include <llib/sound/lwavefile.h>

#include <platform/audio.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr char kAudio[] = "Audio";
constexpr char kRecorderKey[] = "Recorder";
constexpr int kLiveMicrophoneFrames = 256;
constexpr char kPlayerKey[] = "Player";
// Set while the system default input is switched to the virtual device; a start that finds it set
// without having switched it itself follows a run that died before giving the default back.
constexpr char kDefaultSwitchedKey[] = "InputDefaultSwitched";
constexpr char kDefaultSoundOut[] = "[Default Sound Out]";
constexpr long long kRecordForever = 216000000;
constexpr signed char kRecordStartLevel = -15;
constexpr int kVoicePitchShifterType = 24;

int SettingDB(const char* section, const char* key, int fallback)
{
    return std::clamp(LUserSettingGet<int>(section, key, fallback), -127, 127);
}

LSoundPlayDevice StoredPlayDevice()
{
    LStringLongTemplate<char> name;  // whole: a name cut short could match another device
    LUserSettingGetString(kAudio, kPlayerKey, "", name);
    const char* stored = std::strcmp(name.c_str(), kDefaultSoundOut) == 0 ? kDefaultPlaybackDeviceName : name.c_str();
    return LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex(stored), 0, 0);
}

// The microphone's sink on the native road: each block goes into the input ring, and the chain
// reads on at once, on the capture callback's own thread.
class VDrivingSink : public LSoundSinkBase {
public:
    VDrivingSink(const LSoundSink& ring, VProcessThread& pump)
        : LSoundSinkBase(ring->GetSampleRate(), ring->GetChannels()), ringSink(ring), driven(pump)
    {
    }
    void Write(const float* samples, long long frames) override
    {
        ringSink->Write(samples, frames);
        nFramesWritten += frames;
        driven.Drive();
    }

private:
    LSoundSink ringSink;
    VProcessThread& driven;
};

// The chain's sink on the native road: the engine's own device node while it is published, else
// the plug-in's link (the audio host's node then carries the device). Real-time: one load and one
// call a block. The engine changes the node only while no microphone writes.
class VDeviceNodeSink : public LSoundSinkBase {
public:
    VDeviceNodeSink(const LSoundSink& link, const std::atomic<platform::audio::SourceNode*>& node)
        : LSoundSinkBase(link->GetSampleRate(), link->GetChannels()), linkSink(link), deviceNode(node)
    {
    }
    void Write(const float* samples, long long frames) override
    {
        nFramesWritten += frames;
        platform::audio::SourceNode* node = deviceNode.load(std::memory_order_acquire);
        if (node && node->Published() && GetChannels() == 2)
            node->Write(samples, static_cast<std::size_t>(frames));
        else
            linkSink->Write(samples, frames);
    }

private:
    LSoundSink linkSink;
    const std::atomic<platform::audio::SourceNode*>& deviceNode;
};

constexpr unsigned kRepublishMs = 500;

}  // namespace

VSoundEngine::VSoundEngine()
    : processThread(*this),
      inputRing(44100, 2, kSoundMaxAmplitudeUnknown),
      previewRing(44100, 2, kSoundMaxAmplitudeUnknown),
      liveMixer(false),
      fileMixer(false)
{
    sender.handler.store(this);
    monitorPlayer.pNotify = this;
    monitorPlayer.nNotifyID = reinterpret_cast<long>(this);
}

VSoundEngine::~VSoundEngine()
{
    link.SetNotify(nullptr);
    Stop();
    PreviewStop();
    liveMixer.SetOutputChannels(2);
    fileMixer.SetOutputChannels(2);
    platform::runloop::Cancel(republishWatch);
    // The node goes before the default input is given back: the audio host publishes the device
    // again under the same name.
    DropDevice();
    RestoreSystemDefaultInput();
    QueuedNotifyDataHandlerDestroy();
}

bool VSoundEngine::PublishesDevice() const { return deviceNode && deviceNode->Published(); }

void VSoundEngine::PublishDevice(bool logFailure)
{
    if (!bNativeRoad || PublishesDevice()) return;
    platform::audio::SourceNodeParams p;
    p.nodeName = kLVADDeviceNodeName;
    p.description = kLVADDeviceName;
    p.iconName = "audio-input-microphone";
    p.rate = nNativeRate;
    p.onRunning = [this](bool running) { sender.NotifyData(running ? kEventNodeRecordStart : kEventNodeRecordStop); };
    p.onLost = [this] { sender.NotifyData(kEventNodeLost); };
    std::string why;
    auto node = platform::audio::PublishSourceNode(p, why);
    if (!node) {
        if (logFailure)
            LOGF("engine: the application does not publish the device itself (%s); the audio host's node carries it",
                 why.c_str());
        return;
    }
    deviceNode = std::move(node);
    nDeviceNodeRate = nNativeRate;
    pDeviceNode.store(deviceNode.get(), std::memory_order_release);
    LOGF("engine: the device is node %u of the application: the microphone's cycle runs the voice's chain and the "
         "device in the same graph cycle",
         deviceNode->NodeId());
}

void VSoundEngine::ScheduleRepublish()
{
    platform::runloop::Cancel(republishWatch);
    republishWatch = platform::runloop::AddTimer(kRepublishMs, [this] {
        republishWatch = 0;
        PublishDevice(false);
        if (!PublishesDevice()) ScheduleRepublish();
    });
}

void VSoundEngine::DropDevice()
{
    // No microphone writes into the node or runs on its connection from here on.
    micRecorder.Stop();
    processThread.DrivenInputEnded();
    micRecorder.GetBackend().SetDrives(nullptr);
    pDeviceNode.store(nullptr, std::memory_order_release);
    deviceNode.reset();
    bNodeRecording = false;
}

void VSoundEngine::RecordingChanged(bool node, bool recording)
{
    const bool before = bLinkRecording || bNodeRecording;
    (node ? bNodeRecording : bLinkRecording) = recording;
    const bool now = bLinkRecording || bNodeRecording;
    if (now != before) EvQueuedNotifyData(now ? kEventRecordStart : kEventRecordStop, nullptr, 0);
    // A microphone opened before the node was there drives nothing: a recording of the node takes
    // one that drives it.
    else if (node && recording && micRecorder.GetBackend().Drives() != deviceNode)
        EvQueuedNotifyData(kEventRecordStart, nullptr, 0);
}

void VSoundEngine::SelectMonitorDevice() { monitorPlayer.SetDevice(StoredPlayDevice()); }

bool VSoundEngine::Start(int rate, unsigned char channels)
{
    if (!monitorPlayer.IsStarted() && !bLivePreview) SelectMonitorDevice();
    if (rate == 0 || channels == 0) {
        rate = kDefaultRate;
        channels = kDefaultChannels;
    }
    // The road first: on PipeWire it runs at the graph's rate, the rate the audio host gives the
    // device from the same server, whatever the caller asked. The PulseAudio road's ring runs at
    // 44100 Hz as it always has.
    ChooseRoad();
    if (bNativeRoad) rate = nNativeRate;
    FollowRoadRate(bNativeRoad ? nNativeRate : kDefaultRate);

    auto fail = [this] {
        if (pNotify) pNotify->vsentfError(kStreamStateDriverFailed);
        return false;
    };

    // A default input left on the virtual device by a run that died goes back first, so that the
    // link remembers the user's real input and not the virtual device.
    if (!bDefaultInputSwitched && LUserSettingGet<int>(kAudio, kDefaultSwitchedKey, 0) != 0) {
        LOG("Quelor: the default input of an earlier run is given back");
        LVADRestoreDefaultInput();
        LUserSettingDeleteItem(kAudio, kDefaultSwitchedKey);
    }
    if (!link.Connect(kLVADDriverName)) return fail();
    if (!bDefaultInputSwitched) {
        bDefaultInputSwitched = true;
        LUserSettingSetString(kAudio, kDefaultSwitchedKey, "1");
    }
    link.SetNotify(this);

    if (!inputSource.IsOK()) inputSource = inputRing.OpenSource();
    if (!inputSource.IsOK()) return fail();
    // The microphone's side of the ring is attached before the chain is built: effects that hold a
    // cushion for live input (the voice pitch shifter) ask whether their input is live when they
    // are opened, and one opened on a ring with no writer yet would read ahead of the microphone
    // and wait for it inside the chain for the whole run.
    if (inputRingSink.IsError()) inputRingSink = inputRing.OpenSink();
    // With the pump stopped, a fresh tee starts where the input is now.
    if (!IsStarted()) liveTee.reset();

    // A node published at another rate than the road's now (the graph's rate changed while the
    // road was stopped) goes, and one at the road's rate takes its place.
    if (deviceNode && nDeviceNodeRate != nNativeRate && !IsStarted()) DropDevice();
    if (bNativeRoad && !republishWatch) PublishDevice();
    if (outputSink.IsError()) {
        LSoundSink linkSink = LFilterDriverSink::OpenSink(rate, channels, kLVADDriverName, link);
        outputSink = bNativeRoad && !linkSink.IsError() ? LSoundSink(new VDeviceNodeSink(linkSink, pDeviceNode)) : linkSink;
    }

    LSoundSource chain = BuildPumpChain(liveMixer);
    if (outputSink->GetChannels() == 1) outputSink = LSinkConvertChannels::OpenSink(outputSink, 2);

    {
        std::lock_guard<LLockObject> lk(processThread.mtx);
        processThread.source = chain;
        processThread.sink = outputSink;
    }
    processThread.SetState(kStreamStateUnknown);
    processThread.SetLevel(-127);
    if (bNativeRoad) return processThread.BeginDriven() || fail();
    // The pump carries live audio: real-time where the system grants it, else the best nice level.
    processThread.Start(LThread::kPriorityTimeCritical);
    return true;
}

void VSoundEngine::ChooseRoad()
{
    // The road follows the server that answers, as the audio host's does: on PipeWire the device
    // is a node the graph drives, and the microphone a stream of the same graph.
    const std::string server = platform::audio::ServerName();
    bNativeRoad = server.find("PipeWire") != std::string::npos;
    // The graph's rate is asked at every start: a road that stopped follows a graph whose rate
    // changed (a running road keeps its rate until it stops; the audio host follows at the
    // server's restart).
    int graphRate = 0;
    const int nativeRate = bNativeRoad && !IsStarted() ? LVADNativeRoadRate(&graphRate) : nNativeRate;
    if (server == sRoadServer && nativeRate == nNativeRate) return;
    sRoadServer = server;
    nNativeRate = nativeRate;
    if (bNativeRoad)
        LOGF("engine: the sound server is \"%s\": the microphone is a native PipeWire stream and the voice's chain runs "
             "in its callback, at the graph's quantum and at %d Hz (the graph's rate: %d Hz)",
             server.c_str(), nNativeRate, graphRate);
    else
        LOGF("engine: the sound server is \"%s\": the microphone is a PulseAudio stream and the voice's chain runs on "
             "the pump thread",
             server.c_str());
}

void VSoundEngine::FollowRoadRate(int rate)
{
    if (rate <= 0 || RoadRate() == rate || IsStarted()) return;
    // Everything made on the ring goes with it: the microphone writing into it, its reading side
    // (a source an owner set in its place stays) and the chains' tee; the device sink carries the
    // rate it was made at.
    micRecorder.Stop();
    if (dynamic_cast<LSinkToSourceSource*>(inputSource.Get())) inputSource.Close();
    liveTee.reset();
    inputRingSink.Close();
    inputRing = LSinkToSource(rate, 2, kSoundMaxAmplitudeUnknown);
    if (!outputSink.IsError() && outputSink->GetSampleRate() != rate) outputSink.Close();
}

void VSoundEngine::Stop()
{
    processThread.EndDriven();
    processThread.StopThreadNow();
    processThread.CloseChain();
}

void VSoundEngine::RestoreSystemDefaultInput()
{
    if (!bDefaultInputSwitched && LUserSettingGet<int>(kAudio, kDefaultSwitchedKey, 0) == 0) return;
    LVADRestoreDefaultInput();
    LUserSettingDeleteItem(kAudio, kDefaultSwitchedKey);
    bDefaultInputSwitched = false;
}

LSoundSource VSoundEngine::LiveInput(VInputTap** tap)
{
    if (!liveTee || liveTee->GetInput().Get() != inputSource.Get()) liveTee = VInputTee::Create(inputSource);
    if (!liveTee) return inputSource;
    LSoundSource reader = liveTee->OpenTap();
    if (tap) *tap = static_cast<VInputTap*>(reader.Get());
    return reader;
}

LSoundSource VSoundEngine::BuildPumpChain(LAudioMixer& mixer, VInputTap** tap)
{
    LSoundSource chain = BuildChainOver(LiveInput(tap), mixer, true);
    if (chain->GetChannels() == 1) chain = LSPConvChannels(2).OpenSource(chain);
    return chain;
}

void VSoundEngine::SwapChain()
{
    if (!IsStarted()) {
        LSoundSource chain = BuildPumpChain(liveMixer);
        std::lock_guard<LLockObject> lk(processThread.mtx);
        processThread.source = chain;
        return;
    }
    // The running chain may be reading the live mixer (or the mixer of an earlier swap), so the
    // new chain gets a mixer of its own; it travels with the chain and is freed with it.
    auto mixer = std::make_unique<LAudioMixer>(false);
    VInputTap* tap = nullptr;
    LSoundSource chain = BuildPumpChain(*mixer, &tap);
    processThread.Offer(chain, std::move(mixer), tap);
}

void VSoundEngine::SelectVoice(VVoice* voice)
{
    pCurrentVoice = voice;
    // The running pump keeps going: the new voice's chain is handed to it and cross-faded in, so
    // a switch neither starts a thread nor leaves a hole in what the device carries.
    if (IsStarted()) SwapChain();
}

LSoundSource VSoundEngine::OpenBackground(bool live, long long voiceEnd)
{
    LStringLongTemplate<char> path;  // whole: a path cut short names another file
    LUserSettingGetString("BackgroundNoise", "BackgroundNoiseFile", "", path);
    // A ".wav" or ".mp3" (any letter case); any other file is left out, as one that does not open.
    bool opened = false;
    LSoundSource file = path.c_str()[0] ? LBackgroundNoiseSource::OpenFile(path.c_str(), opened) : LSoundSource();

    if (live && nBackgroundResumeMs != 0) {
        if (bBackgroundResume) {
            if (opened && file.IsOK()) {
                const int rate = file->GetSampleRate() > 0 ? file->GetSampleRate() : 44100;
                const long long length = LSoundConvertSamplesToMS64(file->GetEndSample(), rate);
                // However long the engine ran, the sound resumes where its loop is now.
                if (length > 0) nBackgroundResumeMs %= length;
                file->Seek(LSoundConvertMSToSamples64(nBackgroundResumeMs, rate));
            }
            bBackgroundResume = false;
        } else {
            nBackgroundResumeMs = 0;
        }
    }
    if (!opened || !file.IsOK()) return LSoundSource();

    const signed char stored = static_cast<signed char>(LUserSettingGet<int>("BackgroundNoise", "BackgroundNoiseVolume", 0) & 0xff);
    LSPGain gain(LdB<signed char>(stored == -128 ? -127 : stored).GetGain());
    LSoundSource background = gain.OpenSource(file);
    // A mono sound is heard on both sides.
    if (background->GetChannels() == 1) background = LSPConvChannels(2).OpenSource(background);
    if (live) return LBackgroundNoiseSource::OpenSource(background);
    return VFiniteLoopSource::OpenSource(background, 0, background->GetEndSample(), voiceEnd);
}

LSoundSource VSoundEngine::BuildChainOver(LSoundSource chain, LAudioMixer& mixer, bool live)
{
    if (pCurrentVoice) {
        if (bMute) {
            VSPMute mute;
            chain = mute.OpenSource(chain);
        } else if (!bBypass) {
            chain = pCurrentVoice->chain.OpenSource(chain);
            if (bNoiseReduction) {
                LSPNoiseGateAdvanced gate;
                gate.threshold = LdB<signed char>(static_cast<signed char>(SettingDB("NoiseGate", "Threshold", -30)));
                gate.attenuation = LdB<signed char>(static_cast<signed char>(SettingDB("NoiseGate", "Attenuate", -127)));
                gate.holdTime = LUserSettingGet<int>("NoiseGate", "Hold", 200);
                gate.releaseTime = LUserSettingGet<int>("NoiseGate", "Release", 0);
                gate.attackTime = LUserSettingGet<int>("NoiseGate", "Attack", 0);
                chain = gate.OpenSource(chain);
            }
            if (bBackgroundNoise) {
                LSoundSource background = OpenBackground(live, chain->GetEndSample());
                if (background.IsOK()) {
                    mixer.Clear();
                    mixer.SetOutputChannels(2);
                    mixer.nSampleRate = chain->GetSampleRate();
                    mixer.AddSource(background, 0);
                    mixer.AddSource(chain, 1);
                    mixer.AddChannelDesignation(0, 0, 0);
                    mixer.AddChannelDesignation(0, 1, 1);
                    mixer.AddChannelDesignation(1, 0, 0);
                    mixer.AddChannelDesignation(1, 1, 1);
                    chain = mixer.OpenSource();
                }
            }
        }
    }
    LSPGain master(outputVolume.GetGain());
    chain = master.OpenSource(chain);
    // The level is the chain's own, measured before the limiter: a voice too loud for the virtual
    // device shows over 0 dB, which is what the warning about the output level looks for.
    // No limiter here: the live pump runs one of its own over the mixed output of the chains it
    // reads (a chain swapped in would otherwise start with its look-ahead empty), and a file's pump
    // or player limits a file's chain (by blocks, looking far ahead).
    return VSRCOutputGuard::OpenSource(chain, live ? &fChainPeak : nullptr);
}

LSoundSource VSoundEngine::BuildEffectChain()
{
    return BuildChainOver(LiveInput(), liveMixer, true);
}

LSoundSource VSoundEngine::BuildEffectChainPreviewFile(LSoundSource& file)
{
    file = BuildChainOver(file, fileMixer, false);
    return file;
}

bool VSoundEngine::DoesChainContainVoicePitchShifter()
{
    if (!pCurrentVoice) return false;
    for (LSoundProcess* p = pCurrentVoice->chain.head; p; p = p->next)
        if (static_cast<int>(p->GetSoundProcessType()) == kVoicePitchShifterType) return true;
    return false;
}

LSoundRecordDevice VSoundEngine::GetRealRecordDevice()
{
    LSoundRecordDevice device = LSettingGetSoundRecordDevice(kAudio, kRecorderKey);
    char name[260] = {};
    device.GetDisplayName(name);
    if (std::strcmp(name, kLVADDeviceName) != 0) return device;

    LList<LSoundRecordDeviceListItem> list;
    LSoundRecordDevice::GetSoundRecordDeviceList(list);
    int index = 0;
    for (LSoundRecordDeviceListItem* item = list.head; item; item = item->next) {
        if (!item->szUID[0]) continue;  // only devices with an identifier have an index
        if (std::strcmp(item->szName, kLVADDeviceName) != 0) {
            LUserSettingSetString(kAudio, kRecorderKey, item->szUID);
            LUserSettingSetString(kAudio, "RecorderChannel", "0");
            return LSoundRecordDevice(index, 0, 0);
        }
        ++index;
    }
    return device;
}

void VSoundEngine::SetQuelorDeviceSystemDefault()
{
    int index = -1;
    unsigned id = 0;
    if (LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, index, id) && index >= 0 &&
        index < LSoundRecordDevice::GetListDeviceCount())
        LSoundRecordDevice::SetDefaultInputDevice(id);
}

void VSoundEngine::SetStreamState(enStreamState state)
{
    if (!pNotify) return;
    switch (state) {
    case kStreamStateIdle: {
        pNotify->vsentfIdle();
        LDBMultiChannel<LdB<signed char> > levels;
        levels.nChannels = 1;
        levels.Set(0, -127);
        pNotify->vsentfLevel(levels);
        break;
    }
    case kStreamStateActive:
    case kStreamStatePreviewActive:
        pNotify->vsentfActive(state, pCurrentVoice, bBackgroundNoise);
        break;
    case kStreamStateError:
    case kStreamStateNoAudio:
        pNotify->vsentfError(state);
        break;
    case kStreamStateWaiting:
        pNotify->vsentfWaiting();
        break;
    default:
        break;
    }
}

void VSoundEngine::fdntfVolumeChanged(LdB<signed char> level) { GetRealRecordDevice().SetVolumeSystemWide(level); }

void VSoundEngine::fdntfMuteChanged(bool muted) { GetRealRecordDevice().SetMuted(muted); }

void VSoundEngine::fdntfRecordStart() { sender.NotifyData(kEventLinkRecordStart); }

void VSoundEngine::fdntfRecordStop() { sender.NotifyData(kEventLinkRecordStop); }

void VSoundEngine::fdntfHelperLost() { sender.NotifyData(kEventHelperLost); }

void VSoundEngine::StartMicrophone()
{
    micRecorder.SetDevice(GetRealRecordDevice());
    // The smallest buffer the audio layer takes: the microphone's buffer length is waited out in full
    // before the voice can touch its first sample.
    micRecorder.GetBackend().SetFramesPerBuffer(kLiveMicrophoneFrames);
    if (inputRingSink.IsError()) inputRingSink = inputRing.OpenSink();
    // The microphone's capture callback writes into the ring itself (no thread wake-up per buffer
    // between the device and the pump); it must never wait there, so a ring the pump has left full
    // drops what finds no room.
    inputRing.GetBase()->bWriterNeverWaits.store(true);
    // On the native road the microphone's callback runs the chain itself, right after its block is in
    // the ring: one real-time thread, the graph's, and no wake-up of ours per block.
    micRecorder.GetBackend().SetNativeOnPipeWire(bNativeRoad);
    micRecorder.GetBackend().SetDrives(bNativeRoad && PublishesDevice() ? deviceNode : nullptr);
    LSoundSink sink = processThread.IsDriven() ? LSoundSink(new VDrivingSink(inputRingSink, processThread)) : inputRingSink;
    micRecorder.Start(sink, 0, LdB<signed char>(kRecordStartLevel), kRecordForever,
                      LSoundRecorder::kFlagRecordAtOnce | LSoundRecorder::kFlagDirect);
}

void VSoundEngine::EvQueuedNotifyData(unsigned int code, const void*, unsigned long value)
{
    switch (code) {
    case kEventRecordStart:
        // The microphone first, and under the running pump: starting the pump again would ask the
        // device and the server a round of questions first, with the recording waiting. A fresh
        // chain then takes over (cross-faded), so the last recording's echoes stay out of this one.
        processThread.InputEnded(false);
        if (!IsStarted()) {
            Start(link.nSampleRate, link.nChannels);
            StartMicrophone();
        } else {
            StartMicrophone();
            SwapChain();
        }
        break;
    case kEventRecordStop:
        micRecorder.Stop();
        // Idle as soon as the input left in the ring is played, not after the pump's usual wait.
        processThread.InputEnded(true);
        processThread.DrivenInputEnded();
        break;
    case kEventHelperLost:
        // The application watches the helper as the helper watches the audio host: a helper that
        // ended (killed, crashed) is replaced at once and learns the endpoint again, so a host that
        // ends after it is still started again and the device does not stay silent.
        if (!link.IsHelperLost()) break;
        LOG("virtual device: the helper service ended; starting a new one");
        if (link.Connect(kLVADDriverName) && !link.IsHelperLost())
            LOG("virtual device: the new helper service runs");
        else
            LOGERROR("virtual device: the helper service could not be started again");
        break;
    case kEventLinkRecordStart:
    case kEventLinkRecordStop:
        RecordingChanged(false, code == kEventLinkRecordStart);
        break;
    case kEventNodeRecordStart:
    case kEventNodeRecordStop:
        RecordingChanged(true, code == kEventNodeRecordStart);
        break;
    case kEventNodeLost: {
        // The server went, and the microphone on the node's connection with it. The chain writes to
        // the plug-in's link meanwhile, and the node is published again once PipeWire answers.
        if (!deviceNode || deviceNode->Published()) break;
        LOG("engine: the sound server closed the device's connection; it is published again once the server is back");
        const bool wasRecording = bLinkRecording || bNodeRecording;
        DropDevice();
        if (wasRecording && !bLinkRecording) EvQueuedNotifyData(kEventRecordStop, nullptr, 0);
        ScheduleRepublish();
        break;
    }
    case kEventPreviewTime:
        if (static_cast<long long>(static_cast<long>(value)) > kLivePreviewDelayMs && bPreview && bLivePreview &&
            !monitorPlayer.IsStarted())
            monitorPlayer.Start(previewSource, 0);
        break;
    default:
        break;
    }
}
