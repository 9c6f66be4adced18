// One-call conversion of a source or a sink to a given rate and channel count.
#pragma once

#include <llib/sound/lconvertchannels.h>
#include <llib/sound/lconvertrate.h>

// Converts the handle in place: fewer channels first, then the rate (<= 0 means 44100), then more
// channels, so the rate converter always works on the smaller channel count.
void LSPConvertSourceRateChannels(int rate, unsigned char channels, LSoundSource& source);

// Rewraps the sink handle so that it accepts (rate, channels), in the same order.
void LSinkConvertRateChannels(int rate, unsigned char channels, LSoundSink& sink);
