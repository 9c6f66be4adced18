// Speech synthesis: the installed voices and text spoken into memory as 16-bit mono samples. The
// synthesiser is one per process; calls from several threads take turns.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pspeech {

struct Voice {
    std::string identifier;  // the voice file's name, such as "gmw/en" (what selects the voice)
    std::string name;        // its display name, such as "English (Great Britain)"
    std::string language;    // its first language, such as "en-gb"
};

// Every voice the synthesiser offers, in its own order (variants left out). False when the
// synthesiser cannot start.
bool ListVoices(std::vector<Voice>& voices);

// Speaks the text (UTF-8) with the voice named by identifier. Samples arrive in blocks through
// `sink`, which returns false to stop. `rate` receives the sample rate before the first block.
// 0 when spoken to the end, 1 when stopped, 2 when the voice or the synthesiser failed.
int Synthesize(const std::string& identifier, const std::string& text, int& rate,
               const std::function<bool(const short* samples, int count)>& sink);

}  // namespace pspeech
