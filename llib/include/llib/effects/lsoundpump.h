// Offline pumps: read a source to its end and write everything into a sink under a process
// interface that shows progress and may stop the work.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

// A job for a source of known length.
struct LPRSourceToSink {
    LPRSourceToSink() = default;
    // Keeps the message pointer (not a copy), shares the source and the sink.
    LPRSourceToSink(const char* text, LSoundSource& input, LSoundSink& output, bool crossMixWanted)
        : source(input), sink(output), message(text), crossMix(crossMixWanted)
    {
    }

    LSoundSource source;
    LSoundSink sink;
    const char* message = "Process Audio";
    LSoundSource crossMixSource;
    bool crossMix = false;
};

// A job for a source that may still grow while it is read.
struct LPRSourceToSinkStreaming {
    const char* path = "";
    LSoundSource source;
    LSoundSink sink;
    long long expectedMs = 0;  // 0: not known
};

// Converts the source to the sink's rate and channels and pumps it in passes of up to ten
// 8192-frame blocks. 0 done, 1 stopped, 2 failed (source or sink unusable, or a failed write).
LProcessResult Process(LProcessInterface& pi, LPRSourceToSink& job);

// Pumps one 8192-frame block a turn, waiting for data while the source is streaming, with a
// "Read h:mm:ss of <path>" status at most every 200 ms.
LProcessResult Process(LProcessInterface& pi, LPRSourceToSinkStreaming& job);
