// The open-any-sound-file dispatcher's own decoding jobs and the steps of its table that run them:
// QCP and AMR through the general media decoder, RCA VOC files through the "devoc" decoder program,
// PC Dart dictations rewritten as TrueSpeech WAV files, and DS2 dictations through our decoder.
#pragma once

#include <cstdint>
#include <string>

#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>

// QCP: decodes the input into a temporary WAV it names in szOutput.
struct LQCPDecodeData : public LGenSourceJob {
    explicit LQCPDecodeData(const char* input) : szInput(input ? input : "") {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput;
    char szOutput[kLFilePathSize] = {};
};

// RCA VOC: the decoder program "devoc" turns a private copy "<name>.voc" into "<name>.wav" beside
// it; szOutput names that WAV.
struct LRCAVOCDecodeData : public LGenSourceJob {
    explicit LRCAVOCDecodeData(const char* input) : szInput(input ? input : "") {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput;
    char szOutput[kLFilePathSize] = {};
};

// PC Dart: the input from byte 1024 on is TrueSpeech data; the output is a WAV file of it.
struct LPCDartDecode : public LGenSourceJob {
    static constexpr int64_t kSkip = 1024;
    LPCDartDecode(const char* input, const char* output) : szInput(input ? input : ""), szOutput(output ? output : "") {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput, szOutput;
};

// AMR: headerless 16-bit little-endian mono samples at the output path, at nSampleRate (8000 for
// AMR-NB; wide-band files keep their own 16000).
struct LAMRDecode : public LGenSourceJob {
    LAMRDecode(const char* input, const char* output) : szInput(input ? input : ""), szOutput(output ? output : "") {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput, szOutput;
    int32_t nSampleRate = 8000;
};

LProcessResult Process(LProcessInterface& work, LQCPDecodeData& job);
LProcessResult Process(LProcessInterface& work, LRCAVOCDecodeData& job);
LProcessResult Process(LProcessInterface& work, LPCDartDecode& job);
LProcessResult Process(LProcessInterface& work, LAMRDecode& job);

// The dispatch table's steps (see LGenSourceStep).
// ".qcp", before the system's services: the QCP job, its WAV.
LProcessResult LGenSourceOpenQCP(LGenSourceContext& context, LSoundSource& source);
// ".voc": the VOC reader; an RCA VOC file (state 5) goes through the RCA VOC job.
LProcessResult LGenSourceOpenVOC(LGenSourceContext& context, LSoundSource& source);
// ".dart": the PC Dart job, then its TrueSpeech WAV through the WAV reader or the media decoder.
LProcessResult LGenSourceDecodePCDart(LGenSourceContext& context, LSoundSource& source);
// ".amr": the AMR job, its samples opened as raw audio.
LProcessResult LGenSourceDecodeAMR(LGenSourceContext& context, LSoundSource& source);
// ".ds2": the DS2 job, its samples opened as raw audio at the rate it reports.
LProcessResult LGenSourceDecodeDS2(LGenSourceContext& context, LSoundSource& source);
