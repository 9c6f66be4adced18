// The speech synthesis thread (see the header).
#include "ttsthread.h"

#include <llib/audiofile/ltts.h>

#include <cstring>
#include <string>

size_t VTTSChunkLength(const char* text, size_t length, size_t index, int words)
{
    if (!text || index >= length) return 0;
    size_t j = 0;
    int spaces = 0;
    while (spaces < words) {
        if (index + j + 1 < length && text[index + j + 1] == ' ') ++spaces;
        ++j;
        if (index + j >= length) break;
    }
    return j;
}

VOpenTTSThread::VOpenTTSThread() { player.pNotify = this; }

VOpenTTSThread::~VOpenTTSThread()
{
    StopThreadNow();
    QueuedNotifyDataHandlerDestroy();
    ThreadQueuedNotifyDestroy();
    player.Stop();
    player.pNotify = nullptr;
}

void VOpenTTSThread::Notify()
{
    if (notifyTarget) notifyTarget->openttsntf();
}

void VOpenTTSThread::PausePlayer()
{
    player.GetBackend().Pause();
    spntfPause(player.nNotifyID);
}

void VOpenTTSThread::ResumePlayer()
{
    if (!player.IsStarted()) return;
    player.GetBackend().Play();
}

void VOpenTTSThread::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long lengthOrIntData)
{
    switch (code) {
    case kMsgVoice: voiceIndex = static_cast<int>(static_cast<long>(lengthOrIntData)); break;
    case kMsgStart:
        idle = false;
        Start(kPriority);
        break;
    case kMsgStop:
        player.Stop();
        Notify();
        break;
    case kMsgText:
    case kMsgPrefix: {
        // A NUL-terminated copy of the bytes (the window sends the terminating NUL with the text).
        LStringLongTemplate<char>& target = code == kMsgText ? text : prefix;
        const char* bytes = static_cast<const char*>(data);
        size_t n = bytes ? lengthOrIntData : 0;
        if (n && bytes[n - 1] == 0) n = strnlen(bytes, n);
        target = std::string(bytes ? bytes : "", n).c_str();
        break;
    }
    case kMsgResume:
        if (IsRunning()) {
            ResumePlayer();
            Notify();
        } else {
            idle = false;
            Start(kPriority);
        }
        break;
    case kMsgPause:
        PausePlayer();
        Notify();
        break;
    case kMsgTextPointer: {
        const char* pointer = reinterpret_cast<const char*>(lengthOrIntData);
        text = pointer ? pointer : "";
        break;
    }
    case kMsgStopOnDestroy: player.Stop(); break;
    default: break;
    }
}

void VOpenTTSThread::spntfStop(long)
{
    // The chunk has been played (or the player was stopped): the worker goes on.
    playedSignal.Set();
}

void VOpenTTSThread::EvNotify()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (chunkReady) {
        LSoundSource source = chunkSource;
        if (preview && previewChain && source.IsOK()) {
            LSoundSource wrapped = previewChain(source);
            if (wrapped.IsOK()) source = wrapped;
        }
        started = player.Start(source, 0);
        // After the start: starting reports the end of the previous chunk, which must not count
        // for this one. The chunk's own end is reported later, on a later turn of the main loop.
        playedSignal.Reset();
        if (started) {
            ++chunksPlayed;
            Notify();
        }
        chunkReady = false;
        chunkSource.Close();
        chunkSignal.Set();
        return;
    }
    if (finished) {
        idle = true;
        player.Stop();
        finished = false;
    }
}

void VOpenTTSThread::ThreadFunction()
{
    if (idle) return;
    const std::string whole(text.c_str(), text.Length());
    const std::string before(prefix.c_str(), prefix.Length());
    size_t index = 0;
    for (;;) {
        if (idle || IsToStop()) break;
        synthesizing = true;
        const size_t j = VTTSChunkLength(whole.c_str(), whole.size(), index, wordsPerChunk);
        const std::string chunk = before + whole.substr(index < whole.size() ? index : whole.size(), j);
        LSoundSource source = OpenTTSSoundSource(chunk.c_str(), voiceIndex);
        synthesizing = false;
        if (idle || IsToStop()) break;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            chunkSource = source;
            chunkReady = true;
        }
        source.Close();
        PostQueueNotify();
        if (ProcessWaitSignalForever(chunkSignal.Ref()) == LProcessWaitStop) break;
        bool ok;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            chunkSignal.Reset();
            ok = started;
        }
        if (!ok) break;
        index += j + 1;
        // Until the player has played the chunk (a paused player is still playing): the player's
        // stop report wakes this wait, and so does a stop request.
        if (ProcessWaitSignalForever(playedSignal.Ref()) == LProcessWaitStop) break;
        if (index >= whole.size()) break;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (chunkReady) {
            chunkReady = false;
            chunkSource.Close();
        }
        finished = true;
    }
    PostQueueNotify();
}
