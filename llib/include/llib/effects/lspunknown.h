// The placeholder for an effect type this build has no class for: it keeps the effect's record
// byte for byte, passes audio through untouched and writes the record back when the chain is
// saved, so that no voice loses an effect.
#pragma once

#include <llib/effects/lsoundprocess.h>

class LSPUnknown : public LSoundProcess {
public:
    int nType;
    LList<LSDFUnknownChunk> kept;

    explicit LSPUnknown(int type) : nType(type) {}
    ~LSPUnknown() override;

    LSoundSource OpenSource(LSoundSource& input) override { return input; }
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return nType; }
    // Same type and a deep copy of the kept chunks; enabled, kept value 0.
    LSoundProcess* GetNewCopy() const override;
    void GetPresetsName(int index, char* out) override;
    // Writes the kept chunks in their order. A disabled flag changed since loading is written into
    // the kept base record (or a base record is put first when the record had none).
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    // Keeps every chunk of the record; reads the disabled flag and the kept value from the kept
    // base record.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;

private:
    // The disabled flag as the kept base record says it (false when there is none).
    bool bStoredDisabled = false;
};
