// Text to speech as a sound source: a job that speaks a text with one installed voice into a
// 16-bit WAV file, and a source that runs that job on its own thread and then plays the file.
#pragma once

#include <string>

#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>
#include <llib/sound/lsoundstream.h>

// The number of installed voices.
int TTSGetNumSpeakers();
// The display name of a voice (260 bytes, emptied first); false for an index outside the list.
bool TTSGetDictSpeakerName(int index, char* name);

// The synthesis job: the text (UTF-8), the WAV file it writes and the voice's index. The
// completion signal is set at every ending of the job.
struct LTTS {
    std::string text;
    char* szPath = nullptr;  // the output path, owned by the caller
    int nVoice = 0;
    LSignalObjectRef signalDone;
};

// Speaks the text into a temporary file, then writes it as 16-bit PCM WAV at the record's path.
// 0 done, 1 stopped (the temporary file is removed), 2 failed with one of the messages:
// "Can't get text to generate speech", "Invalid voice index.", "Failed to create a temporary AIFF
// file.", "Failed to synthesize speech. Make sure the selected voice's language supports the
// text's language.", "Failed to open the AIFF file.".
LProcessResult Process(LProcessInterface& work, LTTS& job);

// Speaks the text with the voice on a thread of its own and returns a source playing the result,
// once the speech is ready or after the wait limit (60 s; a synthesis still running then gives a
// silent source). The source's temporary WAV file is removed when the source goes.
LSoundSource OpenTTSSoundSource(const char* text, int voice);

// How long OpenTTSSoundSource waits for the speech, in milliseconds (0 restores 60 s). For tests.
void TTSSetWaitLimit(unsigned int milliseconds);
