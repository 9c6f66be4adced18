/*
 * Speaks a text into a temporary WAV file on a thread of its own, and picks voices from a table
 * read once from the platform's speech layer. A caller finds an index by locale, turns it into a
 * voice and builds a synthesizer from it. SpeechWrite then names the file at once, while Speak
 * fills it in the background. The end shows through bSucceeded and an optional signal, and bStop
 * is the flag by which other threads end the work early.
 */
#include <llib/devices/lspeechsynthesizer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <llib/core/lfile.h>
#include <llib/sound/lwavefile.h>
#include <platform/speech.h>

namespace {

struct VoiceTable {
    std::vector<std::string> identifiers;
    std::vector<std::string> names;
    std::vector<std::string> languages;
};

const VoiceTable& Voices()
{
    // Built on the first call, which C++ guards against concurrent callers, and not changed
    // afterwards, so pointers into its strings stay good.
    static VoiceTable table = [] {
        VoiceTable t;
        std::vector<pspeech::Voice> voices;
        pspeech::ListVoices(voices);
        for (const auto& v : voices) {
            t.identifiers.push_back(v.identifier);
            t.names.push_back(v.name);
            t.languages.push_back(v.language);
        }
        return t;
    }();
    return table;
}

// Copies at most 259 bytes without cutting a UTF-8 sequence.
void CopyText(char* out, const std::string& text)
{
    size_t n = text.size() < 259 ? text.size() : 259;
    // A continuation byte at the cut means a character straddles it. With a two-byte character at
    // bytes 258 and 259, n steps from 259 to 258 and the whole character is left out.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

void LSpeechSynthesizerVoice::SpeakerNameGet(char* out) const
{
    out[0] = 0;
    if (!pIdentifier) return;
    const VoiceTable& t = Voices();
    for (size_t i = 0; i < t.identifiers.size(); ++i)
        if (t.identifiers[i] == pIdentifier) {
            CopyText(out, t.names[i]);
            return;
        }
}

LSpeechSynthesizer::LSpeechSynthesizer(LSpeechSynthesizerVoice& voice, const char* text)
{
    if (voice.IsValid() && text && *text) {
        bCanSpeak = true;
        pText = text;
        pVoice = voice.GetIdentifier();
    }
}

LSpeechSynthesizer::~LSpeechSynthesizer()
{
    // The thread uses this object's members, so it must end before they go; setting bStop first
    // shortens the wait.
    bStop = true;
    if (thSpeak.joinable()) thSpeak.join();
}

bool LSpeechSynthesizer::SpeechWrite(LFilePath& path)
{
    path[0] = 0;
    // The thread stays joinable after it finishes, until the destructor joins it, so one object
    // writes one file at most.
    if (!bCanSpeak || thSpeak.joinable()) return false;
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return false;
    char name[kLFilePathSize];
    if (snprintf(name, sizeof name, "%s/0XXXXXX.wav", folder) >= int(sizeof name)) return false;
    int fd = mkstemps(name, 4);  // private (0600), never an existing file or link
    if (fd < 0) return false;
    close(fd);
    snprintf(path, sizeof path, "%s", name);
    bStop = false;
    bSucceeded = false;
    thSpeak = std::thread(&LSpeechSynthesizer::Speak, this, std::string(name));
    return true;
}

void LSpeechSynthesizer::Speak(std::string path)
{
    LSoundSink sink;
    bool haveSink = false;
    int rate = 0;
    std::vector<float> block;
    int result = pspeech::Synthesize(pVoice, pText, rate, [&](const short* samples, int count) {
        if (bStop) return false;
        if (!haveSink) {
            // Opened only at the first block, because the sample rate comes from Synthesize and is
            // 0 before it runs.
            sink = LWaveFile::OpenSinkPCM(path.c_str(), rate, 1, 16, 0);
            haveSink = true;
        }
        if (sink.IsError()) return false;
        block.resize(size_t(count));
        for (int i = 0; i < count; ++i) block[size_t(i)] = float(samples[i]) / 32768.0f;
        // Blocks of at most 8192 frames, as every sink takes them.
        for (int at = 0; at < count; at += 8192)
            sink->Write(block.data() + at, count - at < 8192 ? count - at : 8192);
        return !sink.IsError();
    });
    // Nothing to say (only blanks) still gives a file of the synthesiser's format.
    if (result == 0 && !haveSink) sink = LWaveFile::OpenSinkPCM(path.c_str(), rate > 0 ? rate : 22050, 1, 16, 0);
    bool ok = result == 0 && !sink.IsError();
    sink.Close();  // finishes the file's header
    // Set after the header is finished and before the signal, so a woken waiter finds both result
    // and file complete.
    bSucceeded = ok;
    if (signalDone.IsValid()) signalDone.Set();
}

void LSpeechSynthesizer::SpeechStop() { bStop = true; }

// Call before SpeechWrite, since the thread reads signalDone when it ends.
void LSpeechSynthesizer::SpeechDoneSignalObjectSet(LSignalObject& signal) { signalDone = signal.Ref(); }

const std::vector<std::string>& LSpeechSynthesizer::VoicesGet() { return Voices().identifiers; }

LSpeechSynthesizerVoice LSpeechSynthesizer::VoiceGet(int index)
{
    const auto& ids = Voices().identifiers;
    if (index < 0 || size_t(index) >= ids.size()) return LSpeechSynthesizerVoice();
    return LSpeechSynthesizerVoice(ids[size_t(index)].c_str());
}

int LSpeechSynthesizer::VoicesCountGet() { return int(Voices().identifiers.size()); }

int LSpeechSynthesizer::VoiceIndexForLocale(const char* locale)
{
    // "en_GB.UTF-8@euro" -> "en-gb", then the language alone, "en".
    std::string wanted = locale ? locale : "";
    wanted = wanted.substr(0, wanted.find_first_of(".@"));
    for (char& c : wanted) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "C.UTF-8" has become "c" here and names no language, so it counts as American English.
    if (wanted.empty() || wanted == "c" || wanted == "posix") wanted = "en-us";
    const auto& languages = Voices().languages;
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i] == wanted) return int(i);
    const std::string base = wanted.substr(0, wanted.find('-'));
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].substr(0, languages[i].find('-')) == base) return int(i);
    // With no match the first voice is taken; if there are no voices, VoiceGet(0) returns a
    // default-constructed one.
    return 0;
}

int LSpeechSynthesizer::VoiceIndexOfUser()
{
    // The first variable that is set and not empty decides, even if no voice matches it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = getenv(name); v && *v) return VoiceIndexForLocale(v);
    return VoiceIndexForLocale(nullptr);
}
