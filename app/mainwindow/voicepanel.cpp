#include "voicepanel.h"

VVoice* VFindVoiceNoCase(const VQuelorData& data, const char* name)
{
    if (!name) return nullptr;
    for (VVoice* voice = data.voices.head; voice; voice = voice->next)
        if (strcasecmp(voice->szName, name) == 0) return voice;
    return nullptr;
}

VVoice* VGetSelectedVoice(const VQuelorData& data)
{
    for (VVoice* voice = data.voices.head; voice; voice = voice->next)
        if (voice->bSelected) return voice;
    return nullptr;
}
