/*
 * Drives espeak-ng as a synchronous library: synthesis runs on the calling thread and hands blocks
 * of samples to a callback, which forwards them to the caller's sink. Both public functions take
 * the same lock and start the library on first use. The sink and the stop flag are globals set for
 * the length of one synthesis, so the lock must cover all of it.
 */
#include <platform/speech.h>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <mutex>

namespace pspeech {
namespace {

std::mutex gLock;  // the synthesiser keeps global state
// gStarted records the attempt and gUsable its success, so a failed start is not tried again and
// later calls fail at once.
bool gStarted = false;
bool gUsable = false;
const std::function<bool(const short*, int)>* gSink = nullptr;
bool gStopped = false;

int Callback(short* samples, int count, espeak_EVENT*)
{
    // Returning 1 tells espeak-ng to stop and 0 to go on. A call without samples, as at the end of
    // the speech, goes on without reaching the sink.
    if (!gSink) return 1;
    if (samples && count > 0 && !(*gSink)(samples, count)) {
        gStopped = true;
        return 1;
    }
    return 0;
}

// Under gLock.
bool Start()
{
    if (gStarted) return gUsable;
    gStarted = true;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK) {
        espeak_ng_ClearErrorContext(&context);
        return false;
    }
    if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return false;
    espeak_SetSynthCallback(Callback);
    gUsable = true;
    return true;
}

}  // namespace

bool ListVoices(std::vector<Voice>& voices)
{
    std::lock_guard<std::mutex> lock(gLock);
    voices.clear();
    if (!Start()) return false;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE* v = *list;
        Voice voice;
        voice.identifier = v->identifier ? v->identifier : "";
        voice.name = v->name ? v->name : "";
        // languages: pairs of a priority byte and a text, ended by an empty text.
        if (v->languages && v->languages[0]) voice.language = v->languages + 1;
        voices.push_back(std::move(voice));
    }
    return true;
}

int Synthesize(const std::string& identifier, const std::string& text, int& rate,
               const std::function<bool(const short*, int)>& sink)
{
    std::lock_guard<std::mutex> lock(gLock);
    rate = 0;
    if (!Start() || text.empty() || identifier.empty()) return 2;
    if (espeak_ng_SetVoiceByFile(identifier.c_str()) != ENS_OK &&
        espeak_ng_SetVoiceByName(identifier.c_str()) != ENS_OK)
        return 2;
    rate = espeak_ng_GetSampleRate();
    // The pointer is valid because synthesis ends before this function returns. The sink runs
    // under gLock and must not call back into this module.
    gSink = &sink;
    gStopped = false;
    espeak_ng_STATUS status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                                   espeakCHARS_UTF8, nullptr, nullptr);
    gSink = nullptr;
    // Tested before the status, so a stop asked for by the sink gives 1 whatever espeak-ng
    // reports.
    if (gStopped) return 1;
    return status == ENS_OK ? 0 : 2;
}

}  // namespace pspeech
