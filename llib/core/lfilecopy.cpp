// Long file work under the process interface: piece-wise writing and the copy job.
#include <llib/core/lfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Moves n bytes in pieces of 10240 through `move` (true when the whole piece went), asking the job
// whether to stop before each piece and reporting the share done after it.
template <class Move>
LProcessResult InPieces(LProcessInterface& job, size_t n, Move move) {
    // For n = 25000 the pieces are 10240, 10240 and 4520, reported as 0.4096, 0.8192 and 1.0. With
    // n = 0 the loop is skipped, so nothing is divided by zero and the result is Done without a
    // progress report.
    constexpr size_t kPiece = 10240;
    size_t done = 0;
    while (done < n) {
        if (job.IsToStop()) return LProcessResultStopped;
        size_t piece = n - done < kPiece ? n - done : kPiece;
        if (!move(done, piece)) return LProcessResultFailed;
        done += piece;
        job.SetProgress(static_cast<double>(done) / static_cast<double>(n));
    }
    return LProcessResultDone;
}

}  // namespace

// Pieces written before a stop or a failure stay in the file; unlike the copy job below, nothing
// is undone here.
LProcessResult LProcessFileWrite(LProcessInterface& job, LWriteFileRef& file, const void* bytes, size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    return InPieces(job, n, [&](size_t at, size_t piece) { return file.Write(p + at, piece); });
}

// The buffer must hold n bytes; after a stop or a failure only its beginning has been filled.
LProcessResult LProcessFileRead(LProcessInterface& job, LReadFileRef& file, void* bytes, size_t n) {
    auto* p = static_cast<unsigned char*>(bytes);
    return InPieces(job, n, [&](size_t at, size_t piece) { return file.ReadExact(p + at, piece); });
}

LProcessResult Process(LProcessInterface& job, const LProcessCopyFile& copy) {
    constexpr size_t kBlock = 32768;
    const char* source = copy.source ? copy.source : "";
    const char* target = copy.target ? copy.target : "";

    job.SetStatus("Copy File", 0);
    char name[kLFilePathSize], shortName[64];
    LFile::_GetFileFromPath(name, target);
    LFile::CompactFilePath(shortName, name, 50);
    job.SetStatus(shortName, 1);
    job.SetProgress(0.0);

    char folder[kLFilePathSize];
    LFile::_GetFolderFromPath(folder, target);
    // An empty folder text fails here too, since TestFolderExists rejects it.
    if (!LFile::TestFolderExists(folder)) return LProcessResultFailed;

    // The source comes first, so one that cannot be opened leaves an existing target untouched.
    LReadFile in(source);
    if (!in.IsOpen()) return LProcessResultFailed;
    LWriteFile out(target);
    if (!out.IsOpen()) return LProcessResultFailed;

    struct stat st;
    if (fstat(in.fd, &st) != 0) return LProcessResultFailed;
    // The size is taken once: bytes appended to the source during the copy are not carried over.
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    std::vector<unsigned char> buffer(kBlock);
    uint64_t copied = 0;
    double reported = 0.0;
    LProcessResult result = LProcessResultDone;
    while (copied < size) {
        if (job.IsToStop()) {
            result = LProcessResultStopped;
            break;
        }
        size_t want = size - copied < kBlock ? static_cast<size_t>(size - copied) : kBlock;
        // A short read counts as a failure, because want never exceeds what the source held at the
        // start.
        if (in.Read(buffer.data(), want) != want || !out.Write(buffer.data(), want)) {
            result = LProcessResultFailed;
            break;
        }
        copied += want;
        double progress = static_cast<double>(copied) / static_cast<double>(size);
        // Reports only steps of at least one percent. A 10 MiB file has 320 blocks, so three
        // blocks (0.0094) stay silent and the fourth (0.0125) is reported.
        if (progress - reported >= 0.01) {
            job.SetProgress(progress);
            reported = progress;
        }
    }
    // A stopped or failed copy leaves no partial target behind.
    if (result != LProcessResultDone) {
        in.Close();
        out.Close();
        unlink(target);
        return result;
    }

    // The target keeps its own access time and takes the source's modification time.
    timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 0}};
    // This has to follow the last write, since writing sets the modification time anew. Fractions
    // of a second are dropped.
    futimens(out.fd, times);
    // The loop may end less than one percent after its last report, and an empty source never
    // enters it, so the end is reported here.
    job.SetProgress(1.0);
    return LProcessResultDone;
}
