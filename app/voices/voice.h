// A voice: a named effect chain with its category. Each voice is one file named after it with the
// extension ".quelor"; the name itself is never stored inside the file.
#pragma once

#include <llib/core/llist.h>
#include <llib/effects/lsoundprocess.h>

#include "quelorcategory.h"

struct VVoiceGuiData {
    // Id of the next voice constructed; every voice takes one, so ids never repeat in a process.
    static unsigned int uLastID;
};

class VVoice {
public:
    bool bDirty = false;     // unsaved changes
    bool bSelected = false;  // the current voice
    unsigned int nID = 0;
    VVoice* next = nullptr;
    char szName[260] = {};
    VCategory category;
    bool bBuiltIn = false;      // one of the shipped voices
    LSoundProcessMulti chain;   // the effects in order; owned

    // A voice with the next id, the name (cut to 259 bytes), clear flags, an empty category path
    // and an empty chain.
    explicit VVoice(const char* name);
    ~VVoice();
    VVoice(const VVoice&) = delete;
    VVoice& operator=(const VVoice&) = delete;

    // Reads a voice file into this voice: the chain, the category path and the built-in byte; the
    // name becomes the file's name without folder and extension and the voice is no longer dirty.
    // A file that cannot be opened or is not a voice file leaves chain, category and flag as they
    // were. False in that case.
    bool LoadFromSDF(const char* path);

    // Writes this voice to a voice file (chain, then category path). The file is written beside the
    // target under a temporary name, flushed and renamed over it, so a reader sees the old file or
    // the new one. True when the whole file is in place; only then is the dirty flag cleared.
    bool SaveToSDF(const char* path) { return _SaveToSDF(path); }
    bool _SaveToSDF(const char* path);
    // The same with the built-in byte after the category: the form of the shipped voice files.
    bool SaveStockToSDF(const char* path);

    // True when the name can be a file name: not empty, not too long, no "/", "\" or ":", no
    // leading ".", no control characters. Only such names are ever turned into file paths.
    static bool IsNameUsableAsFileName(const char* name);

private:
    bool Write(const char* path, bool builtIn);
};

// True for the voice whose selected flag is set (finds the current voice with
// LListHelper::GetItemByCondition).
class VVoiceSelected : public LListItemSearchCondition<VVoice> {
public:
    bool IsItemSatisfyCondition(const VVoice* voice) override { return voice && voice->bSelected; }
};

// Writes the bytes of an SDF file through a writer callback to a temporary file next to `path`,
// flushes it and renames it over `path`. The file is 0600 less the umask, whatever the old one
// allowed; temporaries that killed saves of the same file left are removed first. False (the old
// file untouched, no temporary left) when anything failed.
template <class Fill>
bool VReplaceFileSDF(const char* path, unsigned int fileType, Fill fill);

// Implementation detail of VReplaceFileSDF: the temporary file's descriptor and name.
namespace vfile_detail {
int OpenTemp(const char* path, char* tempPath, size_t tempSize);
bool Finish(int fd, const char* tempPath, const char* path, bool ok);
}  // namespace vfile_detail

template <class Fill>
bool VReplaceFileSDF(const char* path, unsigned int fileType, Fill fill)
{
    char temp[4096];
    LOutputStreamFile out;
    out.fd = vfile_detail::OpenTemp(path, temp, sizeof temp);
    if (out.fd < 0) return false;
    bool ok;
    {
        LSDFWriter<LOutputStreamFile> writer;
        ok = writer.Open(out, fileType, kVFileVersion) && fill(writer) && writer.Close();
    }
    int fd = out.fd;
    out.fd = -1;  // Finish closes it
    return vfile_detail::Finish(fd, temp, path, ok);
}
