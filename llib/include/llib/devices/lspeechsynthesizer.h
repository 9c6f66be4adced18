// Text to speech: the installed voices, and a text spoken with one of them into a temporary WAV
// file (16-bit mono) that the caller then reads as a sound source. Speaking runs on a thread of its
// own; a signal object can be told when it is done.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/lsignal.h>

class LSpeechSynthesizerVoice {
public:
    LSpeechSynthesizerVoice() = default;
    explicit LSpeechSynthesizerVoice(const char* identifier) : pIdentifier(identifier) {}

    bool IsValid() const { return pIdentifier != nullptr; }
    // The voice's display name, at most 259 bytes (never half a character); empty for no voice.
    void SpeakerNameGet(char* out) const;
    const char* GetIdentifier() const { return pIdentifier; }

private:
    const char* pIdentifier = nullptr;  // points into the process-wide voice list
};

class LSpeechSynthesizer {
public:
    // Can speak only when the voice is valid and the text is neither null nor empty. The text is not
    // copied: it must outlive the synthesiser.
    LSpeechSynthesizer(LSpeechSynthesizerVoice& voice, const char* text);
    // Stops speaking and waits for the speaking thread.
    ~LSpeechSynthesizer();
    LSpeechSynthesizer(const LSpeechSynthesizer&) = delete;
    LSpeechSynthesizer& operator=(const LSpeechSynthesizer&) = delete;

    // Makes a new private file "0XXXXXX.wav" in the temporary folder, its path into `path` (260
    // bytes), and starts speaking into it; true when speaking started. A synthesiser that cannot
    // speak returns false at once and makes no file (path empty).
    bool SpeechWrite(LFilePath& path);
    void SpeechStop();
    // The signal is set once speaking ended (finished, stopped or failed). Set it before SpeechWrite.
    void SpeechDoneSignalObjectSet(LSignalObject& signal);
    // After the done signal: true when the whole text was spoken into the file.
    bool SpeechSucceeded() const { return bSucceeded.load(); }

    // The installed voices, read once per process and kept.
    static const std::vector<std::string>& VoicesGet();
    static LSpeechSynthesizerVoice VoiceGet(int index);
    static int VoicesCountGet();
    // The voice of a locale ("de_DE.UTF-8"): the one of its language and country, else of its
    // language, else the first; "C" and no locale mean American English. VoiceIndexOfUser asks the
    // environment's locale (LC_ALL, LC_MESSAGES, LANG).
    static int VoiceIndexForLocale(const char* locale);
    static int VoiceIndexOfUser();

private:
    void Speak(std::string path);

    bool bCanSpeak = false;
    const char* pText = nullptr;
    const char* pVoice = nullptr;
    LSignalObjectRef signalDone;
    std::thread thSpeak;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bSucceeded{false};
};
