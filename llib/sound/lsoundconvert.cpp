/*
 * Wraps a source or sink in converters until it has the rate and channel count asked for,
 * replacing the caller's handle. Channels are reduced before the rate conversion and added after
 * it, so the rate converter works on the smaller number.
 */
#include <llib/sound/lsoundconvert.h>

void LSPConvertSourceRateChannels(int rate, unsigned char channels, LSoundSource& source)
{
    if (rate <= 0) rate = 44100;
    if (channels < source->GetChannels()) source = LSPConvChannels(channels).OpenSource(source);
    if (rate != source->GetSampleRate()) source = LSPConvertRate(rate, false).OpenSource(source);
    if (channels != source->GetChannels()) source = LSPConvChannels(channels).OpenSource(source);
}

void LSinkConvertRateChannels(int rate, unsigned char channels, LSoundSink& sink)
{
    if (channels < sink->GetChannels()) sink = LSinkConvertChannels::OpenSink(sink, channels);
    if (rate != sink->GetSampleRate()) sink = LSinkConvertRate(rate).OpenSink(sink, false);
    if (channels != sink->GetChannels()) sink = LSinkConvertChannels::OpenSink(sink, channels);
}
