/*
 * Builds voices, reads them from their files and writes them back. Saving goes through
 * VReplaceFileSDF: OpenTemp makes a temporary file, the callback in Write fills it, and Finish
 * either puts it in place of the target or removes it. The dirty flag follows the disk: it is
 * cleared after a load or a completed write and left as it was after a failed one.
 */
#include "voice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/prefs.h>

unsigned int VVoiceGuiData::uLastID = 0;

VVoice::VVoice(const char* name) : nID(VVoiceGuiData::uLastID++) { VCopyName(szName, name); }

VVoice::~VVoice()
{
    chain.Clear();
    category.path.Clear();
}

bool VVoice::IsNameUsableAsFileName(const char* name)
{
    if (LFileOrFolderNameValidate(name) != kLFileNameValid) return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p)
        if (*p == 0x7F) return false;
    return true;
}

bool VVoice::LoadFromSDF(const char* path)
{
    if (!path || !path[0]) return false;
    LInputStreamFile in;
    if (!in.Open(path)) return false;
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(in, kVVoiceFileType)) return false;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& chunk = it.Current();
        switch (it.GetId()) {
        case VSDF_ID_CHAIN:
            if (chunk.type == LSDF_TYPE_CONTAINER) {
                // The old effects go once the file brings a chain container; a file without one
                // leaves them in place.
                chain.Clear();
                LSDFReaderChunkIterator<LInputStreamFile> inner(reader, chunk);
                chain.LoadFromSDF(reader, inner);
            }
            break;
        case VSDF_ID_CATEGORY:
            if (chunk.type == LSDF_TYPE_CONTAINER) category.LoadFromSDF(reader, chunk);
            break;
        case VSDF_ID_BUILTIN: {
            unsigned char b = 0;
            // A chunk with no byte to read counts as zero. A file without this chunk leaves the
            // flag as it was.
            bBuiltIn = chunk.Read(&b, 1) == 1 && b != 0;
            break;
        }
        default:
            break;
        }
    }
    char name[kLFilePathSize];
    LFile::GetFileNameFromPath(name, path);
    VCopyName(szName, name);
    bDirty = false;
    return true;
}

// Plain saves leave the built-in byte out, so a shipped voice written this way reads back into a
// new voice as a user voice.
bool VVoice::_SaveToSDF(const char* path) { return Write(path, false); }

bool VVoice::SaveStockToSDF(const char* path) { return Write(path, true); }

bool VVoice::Write(const char* path, bool builtIn)
{
    if (!path || !path[0]) return false;
    bool ok = VReplaceFileSDF(path, kVVoiceFileType, [&](LSDFWriter<LOutputStreamFile>& w) {
        if (!w.StartContainer(VSDF_ID_CHAIN) || !chain.SaveToSDF(w) || !w.EndContainer(VSDF_ID_CHAIN)) return false;
        if (!w.StartContainer(VSDF_ID_CATEGORY) || !category.SaveToSDF(w) || !w.EndContainer(VSDF_ID_CATEGORY))
            return false;
        if (builtIn) {
            const unsigned char one = 1;
            if (!w.WriteBlob(VSDF_ID_BUILTIN, &one, 1)) return false;
        }
        return true;
    });
    // A voice whose file did not reach the disk still has unsaved changes.
    if (ok) bDirty = false;
    return ok;
}

namespace vfile_detail {

int OpenTemp(const char* path, char* tempPath, size_t tempSize)
{
    // Hidden name in the target's folder, so the rename stays on one file system and no folder
    // listing of voices ("*.quelor") ever sees a half-written file.
    char folder[kLFilePathSize];
    char file[kLFilePathSize];
    LFile::GetFolderFromPath(folder, path);
    LFile::GetFileFromPath(file, path);
    std::string temp = folder[0] ? std::string(folder) + "/" : std::string();
    temp += ".";
    temp += file;
    temp += ".XXXXXX";
    if (temp.size() + 1 > tempSize) return -1;
    platform::RemoveStaleTemporaries(temp);  // what killed saves of this file left behind
    // mkostemp replaces the X's in this buffer, which gives the caller the real name to rename or
    // unlink.
    std::memcpy(tempPath, temp.c_str(), temp.size() + 1);
    // mkstemp's 0600 less the umask is the file's final mode: voices are the user's own.
    int fd = mkostemp(tempPath, O_CLOEXEC);
    if (fd < 0) tempPath[0] = 0;
    return fd;
}

bool Finish(int fd, const char* tempPath, const char* path, bool ok)
{
    // The data has to be on disk before the rename; after a crash the name could otherwise lead to
    // an incomplete file.
    if (ok) ok = ::fsync(fd) == 0;
    // Close runs after a failure too, and its own error counts, since a late write error can
    // surface here.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tempPath, path) == 0;
    if (!ok) {
        ::unlink(tempPath);
        return false;
    }
    // The rename itself is durable only once the folder is flushed.
    char folder[kLFilePathSize];
    LFile::GetFolderFromPath(folder, path);
    int dfd = ::open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure to flush the folder does not turn the result
    // into false.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace vfile_detail
