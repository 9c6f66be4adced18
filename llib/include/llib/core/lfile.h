// Files, folders and paths: descriptors locked with timed advisory locks, line and buffered reading,
// byte-stream files, the folder iterator with wildcard patterns, whole-tree folder operations, file
// copying, the program's standard folders and the path-string helpers.
//
// Paths are UTF-8 strings of at most 4095 bytes in LFilePath (PATH_MAX) buffers. When a path is taken apart both
// "/" and "\" count as separators; "/" is inserted when one is built. Nothing here throws: results
// are booleans or small codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>


// Size of every path buffer handed to these functions: PATH_MAX, the longest path the system
// opens (4095 bytes and the terminator). The functions that write a path take an LFilePath by
// reference, so a smaller buffer does not compile.
constexpr size_t kLFilePathSize = 4096;
using LFilePath = char[kLFilePathSize];

// Lock timeouts in milliseconds.
constexpr unsigned int kLFileLockTimeoutDefault = 1000;

// Takes an advisory flock lock (LOCK_SH or LOCK_EX; the non-blocking flag is always added), waiting
// for a busy lock with pauses that start at timeout/32 + 1 ms and double while they stay below the
// timeout. 0 when the lock is held, -1 when it could not be had (or for descriptor -1).
int flocktimed(int fd, int operation, unsigned int timeoutMs);

// ---------------------------------------------------------------------------------------------------
// Descriptors

// A reader over a descriptor it does not own.
class LReadFileRef {
public:
    int fd = -1;

    LReadFileRef() = default;
    explicit LReadFileRef(int descriptor) : fd(descriptor) {}

    bool IsOpen() const { return fd >= 0; }

    // One text line without its end. CR, LF, CR LF and LF CR end a line; bytes beyond size - 1 are
    // dropped. False only at the end of the file with nothing read (or without a file).
    bool ReadLine(char* buffer, size_t size);
    // The same into a growable string (emptied and given 260 bytes first, grown fourfold); bytes
    // beyond 512 MiB are dropped.
    bool ReadLine(LStringLongTemplate<char>& line);

    // Reads up to n bytes (fewer only at the end of the file or on an error); the count read.
    size_t Read(void* bytes, size_t n);
    // True when exactly n bytes were read.
    bool ReadExact(void* bytes, size_t n) { return Read(bytes, n) == n; }
    // Reads up to `size` bytes into out (size + 1 bytes) and terminates them; the bytes are kept
    // as read, so a text read in pieces joins up again even where a piece ends inside a character.
    // The count read; with no file or a failed read, out is empty and the count 0.
    size_t ReadStringUTF8(char* out, unsigned long size);
    // Absolute and relative moves of the file position; false when the system refuses.
    bool Seek(int64_t offset);
    bool SeekOffset(int64_t delta);
    // The file position, -1 without a file.
    int64_t GetPosition() const;
    // The file's size in bytes, -1 without a file.
    int64_t GetFileSize() const;
};

// A writer over a descriptor it does not own.
class LWriteFileRef {
public:
    int fd = -1;

    LWriteFileRef() = default;
    explicit LWriteFileRef(int descriptor) : fd(descriptor) {}

    bool IsOpen() const { return fd >= 0; }

    // True when every byte was written; without a file, true only for n == 0.
    bool Write(const void* bytes, size_t n);
    // The text without its terminator; true when every byte was written (without a file: true only
    // for the empty text).
    bool WriteString(const char* text);
    bool WriteStringUTF8(const char* text) { return WriteString(text); }
    // All of the string's bytes, zero bytes too; the same result as above.
    bool WriteString(const LStringLongTemplate<char>& text);
    // The text and "\n".
    void WriteLineLF(const char* text);
    // The text and CR LF; true when every byte was written.
    bool WriteLineCRLF(const char* text);

    bool Seek(int64_t offset);
    int64_t GetPosition() const;
    int64_t GetFileSize() const;
    // Cuts or extends the file to `size` bytes.
    bool SetFileSize(int64_t size);
};

// A file opened for reading under a shared lock; owns its descriptor.
class LReadFile : public LReadFileRef {
public:
    LReadFile() = default;
    // Opens at once (see Open); IsOpen() tells whether it worked.
    explicit LReadFile(const char* path, unsigned int timeoutMs = kLFileLockTimeoutDefault) {
        Open(path, timeoutMs);
    }
    ~LReadFile() { Close(); }
    LReadFile(const LReadFile&) = delete;
    LReadFile& operator=(const LReadFile&) = delete;
    // Takes over the other reader's descriptor, leaving it without one.
    LReadFile(LReadFile&& other) noexcept : LReadFileRef(other.fd) { other.fd = -1; }
    LReadFile& operator=(LReadFile&& other) noexcept;

    // Read-only, close-on-exec, then a shared lock waited for up to timeoutMs. Without the lock
    // the descriptor is closed and the object stays without a file. Closes a file held before.
    bool Open(const char* path, unsigned int timeoutMs = kLFileLockTimeoutDefault);
    void Close();
};

// A file opened for writing under an exclusive lock; owns its descriptor.
class LWriteFile : public LWriteFileRef {
public:
    LWriteFile() = default;
    explicit LWriteFile(const char* path, unsigned int timeoutMs = kLFileLockTimeoutDefault) {
        Open(path, timeoutMs);
    }
    ~LWriteFile() { Close(); }
    LWriteFile(const LWriteFile&) = delete;
    LWriteFile& operator=(const LWriteFile&) = delete;
    LWriteFile(LWriteFile&& other) noexcept : LWriteFileRef(other.fd) { other.fd = -1; }
    LWriteFile& operator=(LWriteFile&& other) noexcept;

    // Read-write with creation (0644 before the umask), close-on-exec, an exclusive lock waited for
    // up to timeoutMs, and only then truncation to 0 bytes. Without the lock nothing is changed,
    // the descriptor is closed and the object stays without a file.
    bool Open(const char* path, unsigned int timeoutMs = kLFileLockTimeoutDefault);
    void Close();
};

// Buffered reading through a descriptor it is given (and does not own).
class LReadFileBuffered {
public:
    static constexpr size_t kBufferSize = 8192;

    int fd = -1;

    LReadFileBuffered() = default;
    explicit LReadFileBuffered(int descriptor) : fd(descriptor) {}

    // Serves from the buffer; with the buffer empty and more than 256 bytes still wanted reads
    // straight from the file, otherwise refills the buffer. The bytes delivered.
    size_t Read(void* bytes, size_t n);
    // A line ends at LF, or at CR (an LF right after it is consumed too); bytes beyond size - 1 are
    // dropped. False only at the end of the file with nothing read.
    bool ReadLine(char* buffer, size_t size);
    // Moves by delta from the logical position and empties the buffer.
    bool SeekOffset64(int64_t delta);
    // The logical position: the file position less the unread buffered bytes (0 when unknown).
    int64_t GetPosition() const;
    // Forgets the buffered bytes (after the caller moved the descriptor itself).
    void DropBuffer() { position = length = 0; }

    unsigned char buffer[kBufferSize];
    size_t position = 0;  // next unread byte in the buffer
    size_t length = 0;    // bytes in the buffer

private:
    bool Fill();
};

// Byte stream written to a file (the chunk-file writer and the audio file writers use it).
class LOutputStreamFile {
public:
    int fd = -1;

    LOutputStreamFile() = default;
    virtual ~LOutputStreamFile();
    LOutputStreamFile(const LOutputStreamFile&) = delete;
    LOutputStreamFile& operator=(const LOutputStreamFile&) = delete;

    // Creates or truncates the file for reading and writing (0644 before the umask, close-on-exec)
    // under an exclusive lock taken without waiting; fails at once, without truncating, when
    // another descriptor holds a lock on it.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd >= 0; }

    // Writes at the current position; the bytes written (0 without a file or on an error).
    size_t Write(const void* bytes, size_t n);
    // The current offset (0 when the system cannot tell).
    int64_t GetPosition() const;
    // Moves to an absolute offset; nothing for a negative offset or without a file.
    void SetPosition(int64_t offset);
};

// Byte stream read from a file through an 8192-byte buffer.
class LInputStreamFile {
public:
    LInputStreamFile() = default;
    virtual ~LInputStreamFile();
    LInputStreamFile(const LInputStreamFile&) = delete;
    LInputStreamFile& operator=(const LInputStreamFile&) = delete;

    // Read-only under a shared lock taken without waiting, close-on-exec; fails at once when another
    // descriptor holds an exclusive lock.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return reader.fd >= 0; }

    size_t Read(void* bytes, size_t n) { return reader.Read(bytes, n); }
    // Moves by delta (may be negative) from the logical position.
    void Skip(int64_t delta) { reader.SeekOffset64(delta); }
    // The logical position: file offset - buffered length + buffer position.
    int64_t GetPosition() const { return reader.GetPosition(); }
    // Moves to an absolute offset; nothing for a negative offset.
    void SetPosition(int64_t offset);
    // The file's size in bytes, -1 without a file.
    int64_t GetFileSize() const;

    LReadFileBuffered reader;
};

// Writes n bytes in pieces of 10240, asking the job whether to stop before each piece and reporting
// progress (written / n) after it: 0 all written, 1 stopped, 2 short write.
LProcessResult LProcessFileWrite(LProcessInterface& job, LWriteFileRef& file, const void* bytes, size_t n);
// Reads n bytes the same way: 0 all read, 1 stopped, 2 the file ended or failed first.
LProcessResult LProcessFileRead(LProcessInterface& job, LReadFileRef& file, void* bytes, size_t n);

// Formats with the library's printf engine and writes the text to the file: the formatted length,
// or -1 when not all of it could be written (as the C library's fprintf reports a failed write).
int fprintf(LWriteFileRef file, const char* format, ...);

// The stream hooks through which the chunk-file reader and writer use the file streams.
inline bool LSDFStreamIsOpen(LOutputStreamFile& s) { return s.IsOpen(); }
inline unsigned long long LSDFStreamWrite(LOutputStreamFile& s, const void* bytes, unsigned long long n) {
    return s.Write(bytes, n);
}
inline long long LSDFStreamGetPosition(LOutputStreamFile& s) { return s.IsOpen() ? s.GetPosition() : -1; }
inline bool LSDFStreamSetPosition(LOutputStreamFile& s, long long position) {
    if (!s.IsOpen() || position < 0) return false;
    s.SetPosition(position);
    return s.GetPosition() == position;
}
inline bool LSDFStreamIsOpen(LInputStreamFile& s) { return s.IsOpen(); }
inline unsigned long long LSDFStreamRead(LInputStreamFile& s, void* bytes, unsigned long long n) {
    return s.Read(bytes, n);
}
inline bool LSDFStreamSkip(LInputStreamFile& s, unsigned long long n) {
    if (!s.IsOpen() || n > static_cast<unsigned long long>(INT64_MAX)) return false;  // forward only
    s.Skip(static_cast<int64_t>(n));
    return true;
}
inline long long LSDFStreamGetPosition(LInputStreamFile& s) { return s.IsOpen() ? s.GetPosition() : -1; }
inline long long LSDFStreamGetSize(LInputStreamFile& s) { return s.GetFileSize(); }

// ---------------------------------------------------------------------------------------------------
// Name validation codes of LFileOrFolderNameValidate.
enum : int {
    kLFileNameValid = 0,
    kLFileNameEmpty = 1,
    kLFileNameTooLong = 2,
    kLFileNameTrailingSpaceOrPeriod = 3,  // not produced by the validator
    kLFileNameLeadingPeriod = 4,
    kLFileNameControlCharacter = 5,
    kLFileNameSeparator = 6,
    kLFileNameReserved = 7,  // not produced by the validator
};

// 0 when the name can be a file or folder name, else the code of the first rule it breaks.
int LFileOrFolderNameValidate(const char* name);

// ---------------------------------------------------------------------------------------------------
// Static path, folder and file helpers.
class LFile {
public:
    LFile() = delete;

    // --- existence and locks
    // True when anything exists at the path (a file passes the folder test and a folder the file
    // test); the empty path is false.
    static bool TestFolderExists(const char* path);
    static bool TestFileExists(const char* path);
    // True when another descriptor holds a lock on the file.
    static bool TestFileShareWriteBlocked(const char* path);

    // --- folder trees
    // Creates the missing parents and then the folder (0755 before the umask). True only when the
    // last mkdir succeeded: an existing folder gives false.
    static bool CreateFolderTree(const char* path);
    // Deletes everything below the folder and the folder. Symbolic links are removed, never
    // followed; a path that names a file or a link deletes nothing. True when the folder was removed.
    static bool DeleteFolderTree(const char* path);
    // As DeleteFolderTree, but first lifts what keeps entries from being deleted: the immutable and
    // append-only attributes where the system lets us, and missing owner rights on folders.
    static bool DeleteFolderTreeAlways(const char* path);
    // Deletes the non-folder entries directly in the folder (sub-folders stay), then tries to remove
    // the folder; true when it was removed.
    static bool DeleteFolderAndFiles(const char* path);
    // Copies a file; symbolic links are copied as links, never followed. An existing target is
    // replaced atomically through a temporary copy next to it. True on success.
    static bool CopyFile(const char* source, const char* target);
    // Copies a folder's files and sub-folders below the target (created when missing).
    static void CopyFolderFiles(const char* source, const char* target);
    // Gives the owner full access to the path and, for a folder, to everything below it; takes away
    // write access for other users. (Folders are per user here, so this is the access all users of
    // the program need.)
    static void SetFolderSecurityAllAccess(const char* path);

    // --- the program's folders (each writes its path into an LFilePath)
    // $XDG_CACHE_HOME/quelor (0700), created when missing; true when it exists.
    static bool GetTempFolder(LFilePath& path);
    // $XDG_DATA_HOME (the user's application data folder).
    static void GetUserDataFolder(LFilePath& path);
    // The program's user data folder $XDG_DATA_HOME/Quelor, created (0700) when missing. The name
    // of the second form is not used.
    static void GetUserDataFolderApp(LFilePath& path);
    static void GetUserDataFolderApp(LFilePath& path, const char* name) { (void)name; GetUserDataFolderApp(path); }
    // A sub-folder of the program's user data folder, created (0700) when missing; true when it exists.
    static bool GetUserDataFolderAppSubFolder(const char* name, LFilePath& path);
    // The shared data folder: the "Shared" sub-folder of the user data folder.
    static void GetSharedDataFolderApp(LFilePath& path);
    // A sub-folder of the shared data folder; when created it gets SetFolderSecurityAllAccess.
    static bool GetSharedDataFolderAppSubFolder(const char* name, LFilePath& path);
    // The user's standard folders (XDG user directories, else the named folder in the home folder,
    // created when missing).
    static void GetUserDocumentsFolder(LFilePath& path);
    static void GetUserMusicFolder(LFilePath& path);
    static void GetUserDownloadFolder(LFilePath& path);
    static void GetUserDesktopFolder(LFilePath& path);
    static void GetUserApplicationsFolder(LFilePath& path);
    // The bundle's help pages: the resources folder followed by "/help".
    static void GetHelpFolder(LFilePath& path);

    // --- volumes and unique names
    // The mount point of the volume that holds the path; when that cannot be found the leading
    // "X:\" of a drive path, "/" for an absolute path, or the empty text.
    static void GetHumanReadableDriveFromPath(LFilePath& out, const char* path);
    // folder/name+extension when nothing exists there, else the first free folder/name_N+extension
    // (N = 0, 1, ...). False (and `out` empty) when no free name fits in 4095 bytes.
    static bool MakeUniqueOrderedFilePath(LFilePath& out, const char* folder, const char* name,
                                          const char* extension);
    // Resolves a relative path against a base folder ("./" and "../" steps); an absolute relative
    // path ("/...", "\...", or "x:" before its first separator) is taken as it is.
    static void MakeAbsoluteFilePath(LFilePath& out, const char* base, const char* relative,
                                     const char* extension);

    // --- names
    // Empties the message, validates; on failure copies the rule's message (when message is given,
    // 260 bytes) and returns false.
    static bool IsFileValid(const char* name, char* message);
    // Copies a name without control characters, leading dots, ":", "\" and "/"; at most 4095 bytes.
    // True when something is left.
    static bool PreprocessName(const char* name, LFilePath& out);
    // Puts a backslash before each character that stays special inside a double-quoted shell
    // argument ("$", "`", "\" and the double quote); at most 4095 bytes, never ending inside an
    // escape.
    static void EscapeFilePath(const char* path, LFilePath& out);
    // Wildcard match: "*" any run (also none), "?" one byte, anything else itself; case-sensitive.
    static bool IsMatch(const char* pattern, const char* name);
    // Shortens a text to n UTF-8 characters with "..." in the middle (out holds n + 1 bytes; the
    // result never takes more than n bytes).
    static void CompactFilePath(char* out, const char* text, unsigned long n);

    // --- path pieces (each writes at most 4095 bytes and a terminator; out may be the input)
    static void _MakeFilePath(LFilePath& out, const char* folder, const char* name, const char* extension);
    static void _GetFolderFromPath(LFilePath& out, const char* path);
    static void _GetBaseFolderFromPath(LFilePath& out, const char* path);
    static void _GetFileFromPath(LFilePath& out, const char* path);
    static void _GetFileExtensionFromPath(LFilePath& out, const char* path);
    static void _GetFileNameFromPath(LFilePath& out, const char* path);
    static void _ApplyNewFileExtension(LFilePath& out, const char* path, const char* extension);

    static void MakeFilePath(LFilePath& out, const char* folder, const char* name, const char* extension) {
        _MakeFilePath(out, folder, name, extension);
    }
    static void GetFolderFromPath(LFilePath& out, const char* path) { _GetFolderFromPath(out, path); }
    static void GetFileFromPath(LFilePath& out, const char* path) { _GetFileFromPath(out, path); }
    static void GetFileExtensionFromPath(LFilePath& out, const char* path) { _GetFileExtensionFromPath(out, path); }
    static void GetFileNameFromPath(LFilePath& out, const char* path) { _GetFileNameFromPath(out, path); }
    static void ApplyNewFileExtension(LFilePath& out, const char* path, const char* extension) {
        _ApplyNewFileExtension(out, path, extension);
    }

    // Iterates the entries of a folder whose (lower-cased) names match a (lower-cased) pattern.
    // ".", ".." and names starting with "__MACOSX" are never accepted.
    class FolderIterator {
    public:
        FolderIterator() = default;
        virtual ~FolderIterator();
        FolderIterator(const FolderIterator&) = delete;
        FolderIterator& operator=(const FolderIterator&) = delete;

        // A path naming a regular file iterates its folder with the file's name as pattern; any
        // other path is taken as a folder with pattern "*". False when the folder is missing or is
        // not a folder, or when no entry is accepted.
        bool Open(const char* path);
        bool Open(const char* folder, const char* pattern);
        // Moves to the next accepted entry; false at the end (the folder is then closed).
        bool Next();
        bool GetNextFile() { return Next(); }
        bool _GetNextFile() { return Next(); }
        void Close();

        // The current entry's name ("" when there is none).
        const char* GetFileName() const { return name_; }
        // The current entry's full path (folder joined with the name).
        void GetFilePath(LFilePath& out) const;
        // True when the current entry is a folder (a link to a folder is not one).
        bool IsFolder() const;
        // Tests a name against the pattern as the iterator does.
        bool Matches(const char* name) { return _Matches(name); }

        char folder[kLFilePathSize] = {};
        char pattern[kLFilePathSize] = {};

    protected:
        virtual bool _Matches(const char* name);

    private:
        void* dir_ = nullptr;  // DIR*
        char name_[256] = {};
        unsigned char type_ = 0;
    };

    // Accepts every name, "." and ".." included (its users skip those two).
    class FolderIteratorAllFiles : public FolderIterator {
    protected:
        bool _Matches(const char* name) override;
    };
};

// ---------------------------------------------------------------------------------------------------
// A lock file "<path with extension .lck>" held with an exclusive lock for the life of the object.
class LLockFile {
public:
    LLockFile() = default;
    ~LLockFile() { Unlock(); }
    LLockFile(const LLockFile&) = delete;
    LLockFile& operator=(const LLockFile&) = delete;

    // Releases a lock file held before, then creates the lock file (0600) and takes its lock without
    // waiting. False only when another holder has the lock; any other failure counts as success
    // (the caller goes on without a lock).
    bool Lock(const char* path);
    // Closes and deletes the lock file when one is held.
    void Unlock();
    bool IsHolding() const { return fd >= 0; }

    int fd = -1;
    char path[kLFilePathSize] = {};
};

// ---------------------------------------------------------------------------------------------------
// Copy with progress, as a job: Process(job, LProcessCopyFile{source, target}) returns 0 done,
// 1 stopped, 2 failed. Status line 0 is "Copy File", line 1 the target's name shortened to 50
// characters. The source is read under a shared lock and the target written under an exclusive
// one (1000 ms each); a copy that is stopped or fails midway deletes its partial target. The target
// takes the source's modification time (whole seconds).
struct LProcessCopyFile {
    const char* source = nullptr;
    const char* target = nullptr;
};
LProcessResult Process(LProcessInterface& job, const LProcessCopyFile& copy);

// ---------------------------------------------------------------------------------------------------
// Standard folders.

// Standard folder kinds (the codes the rest of the program passes around).
enum : unsigned int {
    kLFolderApplications = 1,
    kLFolderDocuments = 9,
    kLFolderDesktop = 12,
    kLFolderCaches = 13,
    kLFolderApplicationSupport = 14,
    kLFolderDownloads = 15,
    kLFolderMovies = 17,
    kLFolderMusic = 18,
    kLFolderPictures = 19,
};

// Writes the user's standard folder of that kind into the LFilePath: the folder the system
// names for it ($XDG_CACHE_HOME, $XDG_DATA_HOME, or the XDG user directory), returned unchanged;
// when it names none, the home folder joined with subPath, created (0700) when missing.
void GetUserSpecialFolder(LFilePath& path, unsigned int kind, const char* subPath);

// The folder of the program's bundled resources: ../share/quelor beside the running program, or,
// for a program in the build tree, the source tree's data/ folder; cut to size - 1 bytes; empty
// when it is not known.
void LGetBundleFolder(char* path, unsigned long size);

// The current user's home folder ($HOME, else the user database) and login name (always the user
// database entry of the real user id, never the environment), cut to size - 1 bytes; empty when
// unknown.
void LGetUserHomeFolder(char* path, unsigned long size);
void LGetUserName(char* name, unsigned long size);
