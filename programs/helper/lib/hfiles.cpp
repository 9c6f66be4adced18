/*
 * Reads, writes, copies and deletes files and folders for the helper. Whole-file saves end in
 * HWriteFileAtomic, which fills a temporary file and renames it over the target; LSaveText and
 * LSaveAppendText first take a lock through OpenLockedForSave. The folder walks recurse into
 * subfolders, and those given an LProcessInterface pass a stop back up as LProcessResultStopped.
 * The buffered-reader functions rely on the file position lying just after the buffered bytes, so
 * a peek or seek has to keep the two in step.
 */
#include "hfiles.h"

#include <llib/core/lcharset.h>
#include <llib/core/lstring.h>
#include <llib/core/ltextload.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

bool LWriteStringLenUTF8(LWriteFileRef& file, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > 0xFFFFFFFFu)
        return false;
    unsigned char head[5];
    size_t headSize = 1;
    // Lengths up to 254 take one byte. From 255 on, the byte 255 announces four length bytes,
    // lowest first: 300 is written as FF 2C 01 00 00, and 255 itself as FF FF 00 00 00.
    if (n < 255) {
        head[0] = (unsigned char)n;
    } else {
        head[0] = 255;
        for (int i = 0; i < 4; ++i)
            head[1 + i] = (unsigned char)(n >> (8 * i));
        headSize = 5;
    }
    return file.Write(head, headSize) && file.Write(text, n);
}

bool LReadStringLenUTF8(LReadFileRef& file, char* out)
{
    out[0] = 0;
    unsigned char head[4];
    if (!file.ReadExact(head, 1))
        return false;
    unsigned long long n = head[0];
    if (n == 255) {
        if (!file.ReadExact(head, 4))
            return false;
        // The top byte is widened before its shift, since in a 32-bit int a value of 128 or more
        // would reach the sign bit.
        n = head[0] | head[1] << 8 | head[2] << 16 | (unsigned long long)head[3] << 24;
    }
    // The caller's buffer must hold 260 bytes. A stored length of 300 keeps 259 and leaves 41 to
    // skip, so that the next read starts at the next item.
    size_t keep = n < 259 ? size_t(n) : 259;
    if (!file.ReadExact(out, keep)) {
        out[0] = 0;
        return false;
    }
    out[LUTF8CompleteLength(out, keep)] = 0;
    // Past the rest, which must be there: a length beyond the end of the file is damage.
    int64_t position = file.GetPosition(), size = file.GetFileSize();
    // A seek beyond the end of a file can succeed, so the remaining size is compared first.
    if (n > keep) {
        if (position < 0 || size < 0 || (unsigned long long)(size - position) < n - keep) {
            out[0] = 0;
            return false;
        }
        file.SeekOffset(int64_t(n - keep));
    }
    return true;
}

// Doubling pauses that start at a 128th of the timeout, rounded up, and together stay below it.
// For 1000 they are 8, 16, 32, 64, 128 and 256, 504 in all; 512 no longer fits in the 496 left.
// Timeouts 0 and 1 give none. The sum is made in 64 bits so that a large timeout does not wrap.
std::vector<unsigned> LDeleteFolderTreeWaits(unsigned int timeout)
{
    std::vector<unsigned> waits;
    unsigned long long left = timeout, wait = (timeout + 127ULL) / 128;
    while (wait > 0 && wait < left) {
        waits.push_back(unsigned(wait));
        left -= wait;
        wait *= 2;
    }
    return waits;
}

bool LDeleteFolderTreeTimed(const char* path, unsigned int timeout)
{
    if (!path || !path[0])
        return false;
    if (LFile::DeleteFolderTree(path))
        return true;
    // Only the folder itself is retried, and only while it is busy; another error, such as a
    // folder that is not empty, ends the wait at once.
    for (unsigned wait : LDeleteFolderTreeWaits(timeout)) {
        if (rmdir(path) == 0)
            return true;
        if (errno != EBUSY)
            return false;
        struct timespec ts = {time_t(wait / 1000), long(wait % 1000) * 1000000L};
        // An interrupted sleep leaves the remaining time in ts, so the loop sleeps just the rest.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    // The try after the last pause, and the only rmdir here when there were no pauses.
    return rmdir(path) == 0;
}

unsigned long long LGetFolderSizeBytes(const char* path, bool recursive)
{
    DIR* dir = opendir(path);
    if (!dir)
        return 0;
    unsigned long long total = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        std::string child = std::string(path) + "/" + entry->d_name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0)
            continue;
        // lstat decides what is a folder, so a link to a folder is neither entered nor counted and
        // cannot lead the recursion in a circle. A link to a file counts with its target's size.
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                total += LGetFolderSizeBytes(child.c_str(), true);
        } else if (stat(child.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            total += (unsigned long long)st.st_size;
        }
    }
    closedir(dir);
    return total;
}

void LDeleteOldFiles(const char* folder, const char* pattern, int days)
{
    // With 0 days the limit would be the present moment and nearly everything would count as old.
    if (days <= 0 || !folder)
        return;
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    time_t limit = time(nullptr) - time_t(days) * 86400;
    while (struct dirent* entry = readdir(dir)) {
        if (pattern && fnmatch(pattern, entry->d_name, 0) != 0)
            continue;
        struct statx sx;
        long long born = 0;
        if (statx(dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0)
            born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
        if (born < limit)
            unlinkat(dirfd(dir), entry->d_name, 0);  // fails on folders, which stay
    }
    closedir(dir);
}

bool LLoadTextAsUTF16(const char* path, LStringLongTemplate<char>& out)
{
    LStringLongTemplate<char> raw;
    if (!LLoadText(path, raw))
        return false;
    // The extra zero unit ends the text, because LCopyFromUnicode gets no length. An odd last byte
    // is dropped: 7 bytes give 3 units.
    std::vector<unsigned short> units(size_t(raw.len) / 2 + 1, 0);
    std::memcpy(units.data(), raw.c_str(), size_t(raw.len) / 2 * 2);
    LStringLongTemplate<char> text;
    LCopyFromUnicode(text, units.data());
    out = std::move(text);
    return true;
}

bool LLoadTextUnicode(const char* path, LStringLongTemplate<char>& out)
{
    unsigned char mark[2] = {0, 0};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file of fewer than two bytes counts as unmarked, and unmarked text is taken as UTF-16 in
    // the machine's byte order.
    bool marked = read(fd, mark, 2) == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF));
    close(fd);
    return marked ? LLoadTextAutoChar(path, out) : LLoadTextAsUTF16(path, out);
}

bool LSaveTextAsUnicodeBOM(const char* path, const LStringLongTemplate<char>& text)
{
    LStringLongTemplate<unsigned short> units;
    LCopyUnicodeFromUTF8(units, text);
    std::string bytes = "\xFF\xFE";
    // Low byte first, to match the mark FF FE on any machine: 'A' becomes 41 00.
    for (uint64_t i = 0; i < units.len; ++i) {
        bytes += char(units.c_str()[i] & 0xFF);
        bytes += char(units.c_str()[i] >> 8);
    }
    return HWriteFileAtomic(path, bytes.data(), bytes.size());
}

bool HWriteFileAtomic(const char* path, const void* bytes, size_t n)
{
    // The temporary file lies beside the target because rename replaces a file in one step only
    // within a file system. The saved file has mkostemp's mode 0600.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    LWriteFileRef file(fd);
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    bool ok = file.Write(bytes, n) && fsync(fd) == 0;
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

namespace {

// The entries of a folder other than "." and "..".
size_t CountEntries(const char* path)
{
    size_t count = 0;
    LFile::FolderIteratorAllFiles it;
    // A folder that cannot be opened counts as 0, which the callers treat as empty.
    if (it.Open(path, "*")) {
        do {
            const char* name = it.GetFileName();
            if (std::strcmp(name, ".") && std::strcmp(name, ".."))
                ++count;
        } while (it.Next());
    }
    return count;
}

// Reads until n bytes came, the file ended or an error other than an interruption; the bytes read.
size_t ReadFull(int fd, unsigned char* to, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, to + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

bool IsDotEntry(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

}  // namespace

LProcessResult LDeleteFolderContents(LProcessInterface& process, const char* path, long age)
{
    struct stat st;
    // lstat refuses a link to a folder, so contents elsewhere are not deleted through it.
    if (!path || !*path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return LProcessResultFailed;
    process.SetStatus("Please wait...", 0);
    if (process.IsToStop())
        return LProcessResultStopped;
    size_t count = CountEntries(path);
    if (count == 0)
        return LProcessResultDone;
    double step = 1.0 / double(count), progress = 0;
    // age is in seconds: with 3600, files changed within the last hour stay.
    time_t limit = time(nullptr) - time_t(age);
    LFile::FolderIteratorAllFiles it;
    if (!it.Open(path, "*"))
        return LProcessResultDone;
    do {
        if (IsDotEntry(it.GetFileName()))
            continue;
        if (process.IsToStop())
            return LProcessResultStopped;
        char child[kLFilePathSize];
        it.GetFilePath(child);
        if (lstat(child, &st) == 0 && S_ISDIR(st.st_mode)) {
            LProcessInterfaceSubProcess sub(process, progress, step);
            // Only a stop ends the walk. A subfolder that fails, for instance because it keeps a
            // recent file, does not hold up its neighbours.
            if (LDeleteFolderTree(sub, child, age) == LProcessResultStopped)
                return LProcessResultStopped;
        } else {
            // A link is removed itself, never followed; an unreadable entry is tried all the same.
            bool exists = lstat(child, &st) == 0;
            if (!exists || st.st_mtime <= limit)
                unlink(child);
        }
        progress += step;
        process.SetProgress(progress);
    } while (it.Next());
    return LProcessResultDone;
}

LProcessResult LDeleteFolderTree(LProcessInterface& process, const char* path, long age)
{
    LProcessResult r = LDeleteFolderContents(process, path, age);
    if (r != LProcessResultDone)
        return r;
    // rmdir removes only an empty folder, so a file kept for its age makes the result Failed
    // although the contents step returned Done.
    return rmdir(path) == 0 ? LProcessResultDone : LProcessResultFailed;
}

LProcessResult Process(LProcessInterface& process, const LProcessCopyFolder& copy)
{
    if (!copy.source || !copy.destination || !LFile::TestFolderExists(copy.source))
        return LProcessResultFailed;
    size_t count = CountEntries(copy.source);
    LFile::FolderIteratorAllFiles it;
    if (count == 0 || !it.Open(copy.source, "*"))
        return LProcessResultDone;
    size_t i = 0;
    do {
        const char* name = it.GetFileName();
        if (IsDotEntry(name))
            continue;
        char from[kLFilePathSize], to[kLFilePathSize];
        LFile::MakeAbsoluteFilePath(from, copy.source, name, "");
        LFile::MakeAbsoluteFilePath(to, copy.destination, name, "");
        // Each entry gets an equal share of the progress: the third of four runs from 0.5 to 0.75,
        // and a subfolder divides that share again.
        LProcessInterfaceSubProcess sub(process, double(i) / double(count), 1.0 / double(count));
        LProcessResult r;
        if (it.IsFolder()) {
            LFile::CreateFolderTree(to);
            r = Process(sub, LProcessCopyFolder{from, to});
        } else {
            r = Process(sub, LProcessCopyFile{from, to});
        }
        // Unlike the deletion, the copy ends at the first failure; what was copied before it
        // stays.
        if (r != LProcessResultDone)
            return r;
        ++i;
    } while (it.Next());
    return LProcessResultDone;
}

LProcessResult Process(LProcessInterface& process, LFileProcessGetFilePathsFromSubFolders& data)
{
    LFile::FolderIteratorAllFiles it;
    if (!data.folder || !it.Open(data.folder, "*"))
        return LProcessResultDone;
    unsigned files = 0;
    do {
        const char* name = it.GetFileName();
        if (IsDotEntry(name))
            continue;
        // This applies to folders as well, so nothing below a hidden folder is visited.
        if (!data.includeHidden && (name[0] == '.' || !std::strncmp(name, "__MACOSX", 8)))
            continue;
        char path[kLFilePathSize];
        it.GetFilePath(path);
        if (it.IsFolder()) {
            // data.folder is lent to the recursion and points into this round's local path, so it
            // must be put back before any return or the next round.
            const char* folder = data.folder;
            data.folder = path;
            LProcessResult r = Process(process, data);
            data.folder = folder;
            if (r == LProcessResultStopped)
                return r;
            continue;
        }
        // files is local to each folder, so the stop is asked for at its 1st, 21st, 41st file and
        // so on.
        if (files++ % 20 == 0 && process.IsToStop())
            return LProcessResultStopped;
        bool take = !data.extensions || !data.extensions[0];
        if (!take) {
            char ext[kLFilePathSize];
            LFile::_GetFileExtensionFromPath(ext, path);
            // Only the file's extension is lowered; the listed ones must already be in lower case
            // to match.
            for (char* c = ext; *c; ++c)
                *c = char(std::tolower((unsigned char)*c));
            for (const char* const* e = data.extensions; *e && !take; ++e)
                take = std::strcmp(ext, *e) == 0;
        }
        if (take)
            data.paths.Add(path);
    } while (it.Next());
    return LProcessResultDone;
}

size_t LReadFileBufferedPeek(LReadFileBuffered& reader, void* out, size_t size)
{
    unsigned char* to = static_cast<unsigned char*>(out);
    size_t buffered = reader.length - reader.position;
    if (buffered == 0) {
        // Nothing buffered: the peeked bytes become the buffer and the file stays after them.
        if (reader.fd < 0)
            return 0;
        reader.position = reader.length = 0;
        // With nothing buffered, a peek gives at most kBufferSize bytes, however many were asked
        // for.
        size_t want = size < LReadFileBuffered::kBufferSize ? size : LReadFileBuffered::kBufferSize;
        reader.length = ReadFull(reader.fd, reader.buffer, want);
        std::memcpy(to, reader.buffer, reader.length);
        return reader.length;
    }
    size_t n = buffered < size ? buffered : size;
    std::memcpy(to, reader.buffer + reader.position, n);
    if (n == size || reader.fd < 0)
        return n;
    // Past the buffer: read on, then put the file back where it was.
    off_t where = lseek(reader.fd, 0, SEEK_CUR);
    // A pipe cannot be put back, so only the bytes already buffered are given.
    if (where < 0)
        return n;
    // With 10 bytes buffered and 16 asked for, 6 come from the file, and the seek back leaves
    // buffer and position as they were.
    n += ReadFull(reader.fd, to + n, size - n);
    lseek(reader.fd, where, SEEK_SET);
    return n;
}

unsigned long long LReadFileBufferedGetFileSizeBytes64(const LReadFileBuffered& reader)
{
    struct stat st;
    if (reader.fd < 0 || fstat(reader.fd, &st) != 0)
        return 0;
    return (unsigned long long)st.st_size;
}

int LReadFileBufferedSeek64(LReadFileBuffered& reader, unsigned long long offset)
{
    if (reader.fd >= 0 && (long long)offset >= 0)
        lseek(reader.fd, off_t(offset), SEEK_SET);
    // The buffered bytes belong to the old position and would otherwise be read first.
    reader.DropBuffer();
    return 0;
}

bool LSetFileAttributeTextEncodingUTF8(const char* path)
{
    static const char kValue[] = "utf-8;134217984";
    // The value is stored without its terminator, and a link is not followed.
    return path && lsetxattr(path, "user.com.apple.TextEncoding", kValue, sizeof kValue - 1, 0) == 0;
}

namespace {

// Opens the file for the save (O_APPEND for an append, created 0600 when missing) and takes its
// exclusive lock within 500 ms; -1 without it.
int OpenLockedForSave(const char* path, bool append)
{
    // No O_TRUNC: the old text must survive until the replace, or the append, has succeeded.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0), 0600);
    if (fd < 0 && !append && errno == ELOOP)
        return -2;  // a link: the atomic replace puts a file in its place without following it
    if (fd >= 0 && flocktimed(fd, LOCK_EX, 500) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool LSaveText(const char* path, const char* text, size_t n)
{
    if (!path || !*path)
        return false;
    int fd = OpenLockedForSave(path, false);
    // -2 passes this test, so a link is replaced without a lock. The descriptor stays open over
    // the replace because closing it gives up the lock.
    bool ok = fd != -1 && HWriteFileAtomic(path, text ? text : "", text ? n : 0);
    if (fd >= 0)
        close(fd);
    // Set after the replace, since the new file does not inherit the old one's attributes. Its
    // failure does not change the result.
    LSetFileAttributeTextEncodingUTF8(path);
    return ok;
}

bool LSaveAppendText(const char* path, const char* text, size_t n)
{
    if (!path || !*path)
        return false;
    int fd = OpenLockedForSave(path, true);
    bool ok = false;
    if (fd >= 0) {
        struct stat st;
        // The size is taken under the lock, so a failed write can be cut back to it. When it is
        // unknown, nothing is written.
        off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
        LWriteFileRef file(fd);
        ok = before >= 0 && (n == 0 || file.Write(text, n));
        if (!ok && before >= 0 && ftruncate(fd, before) != 0) {
            // Nothing more can be done: the partial text stays.
        }
        close(fd);
    }
    LSetFileAttributeTextEncodingUTF8(path);
    return ok;
}
