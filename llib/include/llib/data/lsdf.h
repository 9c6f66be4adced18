// SDF: the library's chunked binary file format.
//
// A file is a 12-byte header ("lsdf", format version 1, file type id, content version), one root
// container chunk (id 0, type 0) and the closing magic "lsdf". A chunk is a 12-byte header (id,
// type, 64-bit payload length; all little-endian) and its payload; a container's payload is a
// sequence of chunks. Readers find chunks by id, in any order, and keep the chunks they do not
// understand (`LSDFUnknownChunk`) so that a rewrite puts them back where they were.
//
// The writer and reader are templates over a byte stream. A stream type is made usable by
// overloads of these free functions (found by argument-dependent lookup):
//   output: bool LSDFStreamIsOpen(S&); unsigned long long LSDFStreamWrite(S&, void const*, n);
//           long long LSDFStreamGetPosition(S&) (-1 unknown); bool LSDFStreamSetPosition(S&, pos)
//   input:  unsigned long long LSDFStreamRead(S&, void*, n); bool LSDFStreamSkip(S&, n) (forward);
//           long long LSDFStreamGetPosition(S&); long long LSDFStreamGetSize(S&) (-1 unknown)
// Memory streams are provided below; the file streams provide theirs in their own header.
//
// Reading is defensive: every chunk length is checked against its container and the stream's size
// before anything is allocated or skipped, fixed-size values never read past their chunk, and
// moving to the next chunk always lands on the end of the current one, whatever the caller read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <llib/core/larray.h>
#include <llib/core/llist.h>

// Chunk types.
enum : unsigned short {
    LSDF_TYPE_CONTAINER = 0,
    LSDF_TYPE_BOOL = 1,
    LSDF_TYPE_INT32 = 2,
    LSDF_TYPE_INT64 = 3,
    LSDF_TYPE_FLOAT = 4,
    LSDF_TYPE_STRING = 6,
    LSDF_TYPE_BLOB = 7,
    LSDF_NONE = 0xFFFF,
};

// Size of the file header (magic, format version, file type, content version), of a chunk header,
// and the offset of the root container's first payload byte.
constexpr unsigned LSDF_FILE_HEADER_SIZE = 12;
constexpr unsigned LSDF_CHUNK_HEADER_SIZE = 12;
constexpr unsigned LSDF_ROOT_DATA_START = LSDF_FILE_HEADER_SIZE + LSDF_CHUNK_HEADER_SIZE;
// The most bytes `ReadString` ever keeps, whatever the caller's buffer.
constexpr unsigned LSDF_MAX_STRING = 1560;

// A chunk a reader did not understand, kept with its whole payload so that it can be written back.
struct LSDFUnknownChunk {
    LSDFUnknownChunk* next = nullptr;
    unsigned short id = 0;
    unsigned short type = 0;
    unsigned long long length = 0;
    LSizedArray<unsigned char> payload;
    int order = -1;  // the chunk's index in its container when it was read

    LSDFUnknownChunk() = default;
    LSDFUnknownChunk(const LSDFUnknownChunk&) = delete;
    LSDFUnknownChunk& operator=(const LSDFUnknownChunk&) = delete;
};

// Empties the destination, then appends a deep copy of every kept chunk of the source, in order.
void LListCopy(LList<LSDFUnknownChunk>& destination, LList<LSDFUnknownChunk> const& source);

// Appends a chunk at the end of a kept-chunk list (the list takes it over).
void LSDFAppendUnknownChunk(LList<LSDFUnknownChunk>& list, LSDFUnknownChunk* chunk);

namespace lsdf_detail {
inline void Put16(unsigned char* p, unsigned v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); }
inline void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline void Put64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline unsigned Get16(const unsigned char* p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }
inline uint32_t Get32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline uint64_t Get64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
extern const unsigned char kMagic[4];
}  // namespace lsdf_detail

// ---------------------------------------------------------------------------------------------
// Memory streams: records built or read in memory (tests, fuzzing, records inside other records).

class LSDFMemoryOutputStream {
public:
    LSDFMemoryOutputStream() = default;
    ~LSDFMemoryOutputStream();
    LSDFMemoryOutputStream(const LSDFMemoryOutputStream&) = delete;
    LSDFMemoryOutputStream& operator=(const LSDFMemoryOutputStream&) = delete;

    // Bytes written so far (the stream's length, not its position).
    const unsigned char* GetData() const { return data_; }
    unsigned long long GetSize() const { return size_; }
    // Makes writes fail once the stream would grow beyond `limit` bytes, as a full disk does.
    void SetSizeLimit(unsigned long long limit) { limit_ = limit; }

    unsigned long long Write(const void* bytes, unsigned long long n);
    long long GetPosition() const { return (long long)position_; }
    bool SetPosition(long long position);

private:
    unsigned char* data_ = nullptr;
    unsigned long long size_ = 0;
    unsigned long long capacity_ = 0;
    unsigned long long position_ = 0;
    unsigned long long limit_ = ~0ULL;
};

class LSDFMemoryInputStream {
public:
    // The bytes are not copied; they must outlive the stream.
    LSDFMemoryInputStream(const unsigned char* data, unsigned long long size) : data_(data), size_(size) {}

    unsigned long long Read(void* bytes, unsigned long long n);
    bool Skip(unsigned long long n);
    long long GetPosition() const { return (long long)position_; }
    long long GetSize() const { return (long long)size_; }

private:
    const unsigned char* data_;
    unsigned long long size_;
    unsigned long long position_ = 0;
};

inline bool LSDFStreamIsOpen(LSDFMemoryOutputStream&) { return true; }
inline unsigned long long LSDFStreamWrite(LSDFMemoryOutputStream& s, const void* p, unsigned long long n) {
    return s.Write(p, n);
}
inline long long LSDFStreamGetPosition(LSDFMemoryOutputStream& s) { return s.GetPosition(); }
inline bool LSDFStreamSetPosition(LSDFMemoryOutputStream& s, long long pos) { return s.SetPosition(pos); }

inline unsigned long long LSDFStreamRead(LSDFMemoryInputStream& s, void* p, unsigned long long n) {
    return s.Read(p, n);
}
inline bool LSDFStreamSkip(LSDFMemoryInputStream& s, unsigned long long n) { return s.Skip(n); }
inline long long LSDFStreamGetPosition(LSDFMemoryInputStream& s) { return s.GetPosition(); }
inline long long LSDFStreamGetSize(LSDFMemoryInputStream& s) { return s.GetSize(); }

// ---------------------------------------------------------------------------------------------
// Chunk records.

template <class S>
struct LSDFChunkInfo {
    LSDFChunkInfo* next = nullptr;
    unsigned short id = LSDF_NONE;
    unsigned short type = LSDF_NONE;
    long long dataStart = 0;        // stream offset of the first payload byte
    unsigned long long length = 0;  // payload bytes, header not counted
    int index = -1;                 // position among its container's chunks; -1 before the first
    const LSDFUnknownChunk* pending = nullptr;  // writer: next kept chunk still to be written
};

template <class S>
class LSDFReader;

// A chunk being read: its header and the reader (and so the stream) it comes from.
template <class S>
class LSDFReaderChunk : public LSDFChunkInfo<S> {
public:
    LSDFReader<S>* reader = nullptr;

    // Payload bytes not read yet.
    unsigned long long GetRemaining() const;

    // Reads up to n payload bytes (never past the chunk); the number read.
    unsigned long long Read(void* bytes, unsigned long long n);

    // Reads a string chunk into a buffer of `size` bytes: the text is cut to size - 1 bytes (and to
    // LSDF_MAX_STRING) and always terminated; the rest of the payload is passed over. False (the
    // buffer unchanged) for a chunk that is not a string, or on a short read.
    bool ReadString(char* buffer, size_t size);
    template <size_t N>
    bool ReadString(char (&buffer)[N]) { return ReadString(buffer, N); }

    // Fixed-size values: read from a chunk of the matching type, then on to the chunk's end. A chunk
    // of another type, or one too short for the value, leaves the value as it was (the caller's
    // default) and gives false.
    bool ReadBool(bool& value);
    bool ReadInt(int& value);
    bool ReadInt64(long long& value);
    bool ReadFloat(float& value);

    // The whole (remaining) payload, whatever the chunk's type. A zero-length payload gives an empty
    // array and true; a refused allocation or a short read gives an empty array and false.
    bool ReadData(LSizedArray<unsigned char>& array);

    // Moves the stream to the end of the payload.
    bool Skip();

    unsigned long long End() const { return (unsigned long long)this->dataStart + this->length; }
};

template <class S>
class LSDFReader {
public:
    S* stream = nullptr;
    bool ok = false;
    unsigned short formatVersion = 0;
    unsigned short contentVersion = 0;
    LSDFChunkInfo<S> root;
    long long streamSize = -1;  // bytes in the stream, -1 when it cannot tell

    // Reads and checks the file header and the root chunk's header.
    bool Open(S& s, unsigned int fileType);
    // Reads the chunk header at the stream position. The length is checked against the stream.
    bool StartNextChunk(LSDFChunkInfo<S>& info);
    // Reads the closing magic after the root container.
    bool Close();

    long long GetPosition() { return stream ? LSDFStreamGetPosition(*stream) : -1; }
    // Moves forward to an absolute position; a position behind the current one is a fault.
    bool SkipTo(unsigned long long position);
    bool ReadBytes(void* bytes, unsigned long long n);
};

// Walks the chunks of one container. Positioned on the first chunk at once.
template <class S>
class LSDFReaderChunkIterator {
public:
    LSDFReader<S>* reader;
    LSDFReaderChunk<S> chunk;
    unsigned long long dataStart = 0;
    unsigned long long dataEnd = 0;
    bool valid = false;

    // Walks the root container.
    explicit LSDFReaderChunkIterator(LSDFReader<S>& r);
    // Walks the chunks inside a container chunk; invalid at once when it is not a container.
    LSDFReaderChunkIterator(LSDFReader<S>& r, LSDFReaderChunk<S>& container);

    bool IsValid() const { return valid && reader->ok; }
    LSDFReaderChunk<S>& Current() { return chunk; }
    unsigned short GetId() const { return chunk.id; }
    // Moves to the next chunk (passing over whatever of the current payload was not read).
    bool Next();
    // Keeps the current chunk whole (id, type, payload, index as order) at the end of the list.
    bool KeepChunk(LList<LSDFUnknownChunk>& list);

private:
    bool Step();
};

template <class S>
class LSDFWriter {
public:
    S* stream = nullptr;
    bool ok = false;
    unsigned short contentVersion = 0;
    LSDFChunkInfo<S>* openChunks = nullptr;  // innermost first

    LSDFWriter() = default;
    ~LSDFWriter() { ClearStack(); }
    LSDFWriter(const LSDFWriter&) = delete;
    LSDFWriter& operator=(const LSDFWriter&) = delete;

    bool Open(S& s, unsigned int fileType, unsigned short version);
    bool Open(S& s, unsigned int fileType, unsigned short version, LList<LSDFUnknownChunk> const& kept);

    bool StartChunk(unsigned short id, unsigned short type, int order = -1);
    bool EndChunk(unsigned short id = 0);
    bool StartContainer(unsigned short id, LList<LSDFUnknownChunk> const& kept, int order = -1);
    bool StartContainer(unsigned short id, int order = -1) { return StartChunk(id, LSDF_TYPE_CONTAINER, order); }
    bool EndContainer(unsigned short id = 0);

    bool WriteBool(unsigned short id, bool value, int order = -1);
    bool WriteInt(unsigned short id, int value, int order = -1);
    bool WriteInt64(unsigned short id, long long value, int order = -1);
    bool WriteFloat(unsigned short id, float value, int order = -1);
    bool WriteString(unsigned short id, const char* text, int order = -1);
    bool WriteBlob(unsigned short id, const unsigned char* bytes, unsigned long long n, int order = -1);
    bool WriteData(const unsigned char* bytes, unsigned long long n);
    bool WriteUnknownChunk(LSDFUnknownChunk const& chunk);

    // Ends every chunk still open and writes the closing magic. True only when the whole file was
    // written: a writer that failed earlier, or that was never opened, reports false.
    bool Close();

    // True when some write failed since `Open`.
    bool Failed() const { return failed_; }

private:
    bool Fail() {
        ok = false;
        failed_ = true;
        return false;
    }
    bool Put(const void* bytes, unsigned long long n) {
        if (n == 0) return true;
        if (LSDFStreamWrite(*stream, bytes, n) != n) return Fail();
        return true;
    }
    bool WriteFixed(unsigned short id, unsigned short type, const unsigned char* bytes, unsigned n, int order) {
        return StartChunk(id, type, order) && WriteData(bytes, n) && EndChunk(id);
    }
    bool WritePendingUpTo(long long order);  // kept chunks of the innermost container below `order`
    void ClearStack() {
        while (openChunks) {
            LSDFChunkInfo<S>* c = openChunks;
            openChunks = c->next;
            delete c;
        }
    }
    bool failed_ = false;
    bool closed_ = false;
};

// =============================================================================================
// Implementation

template <class S>
unsigned long long LSDFReaderChunk<S>::GetRemaining() const {
    if (!reader || !reader->stream) return 0;
    long long pos = LSDFStreamGetPosition(*reader->stream);
    if (pos < this->dataStart) return 0;
    unsigned long long p = (unsigned long long)pos;
    return p >= End() ? 0 : End() - p;
}

template <class S>
unsigned long long LSDFReaderChunk<S>::Read(void* bytes, unsigned long long n) {
    if (!reader || !reader->ok) return 0;
    unsigned long long rem = GetRemaining();
    if (n > rem) n = rem;
    if (n == 0) return 0;
    unsigned long long got = LSDFStreamRead(*reader->stream, bytes, n);
    if (got != n) reader->ok = false;
    return got;
}

template <class S>
bool LSDFReaderChunk<S>::Skip() {
    if (!reader || !reader->ok) return false;
    return reader->SkipTo(End());
}

template <class S>
bool LSDFReaderChunk<S>::ReadString(char* buffer, size_t size) {
    if (!reader || !reader->ok || !buffer || size == 0) return false;
    if (this->type != LSDF_TYPE_STRING) {
        Skip();
        return false;
    }
    unsigned long long rem = GetRemaining();
    unsigned long long keep = size - 1;
    if (keep > LSDF_MAX_STRING) keep = LSDF_MAX_STRING;
    if (keep > rem) keep = rem;
    unsigned long long got = keep ? LSDFStreamRead(*reader->stream, buffer, keep) : 0;
    buffer[got] = 0;
    if (got != keep) {
        reader->ok = false;
        return false;
    }
    return Skip();
}

namespace lsdf_detail {
template <class S>
bool ReadFixed(LSDFReaderChunk<S>& c, unsigned short type, unsigned char* bytes, unsigned n) {
    if (!c.reader || !c.reader->ok) return false;
    if (c.type != type || c.GetRemaining() < n) {
        c.Skip();
        return false;
    }
    if (c.Read(bytes, n) != n) return false;
    return c.Skip();
}
}  // namespace lsdf_detail

template <class S>
bool LSDFReaderChunk<S>::ReadBool(bool& value) {
    unsigned char b[1];
    if (!lsdf_detail::ReadFixed(*this, LSDF_TYPE_BOOL, b, 1)) return false;
    value = b[0] != 0;
    return true;
}

template <class S>
bool LSDFReaderChunk<S>::ReadInt(int& value) {
    unsigned char b[4];
    if (!lsdf_detail::ReadFixed(*this, LSDF_TYPE_INT32, b, 4)) return false;
    value = (int)lsdf_detail::Get32(b);
    return true;
}

template <class S>
bool LSDFReaderChunk<S>::ReadInt64(long long& value) {
    unsigned char b[8];
    if (!lsdf_detail::ReadFixed(*this, LSDF_TYPE_INT64, b, 8)) return false;
    value = (long long)lsdf_detail::Get64(b);
    return true;
}

template <class S>
bool LSDFReaderChunk<S>::ReadFloat(float& value) {
    unsigned char b[4];
    if (!lsdf_detail::ReadFixed(*this, LSDF_TYPE_FLOAT, b, 4)) return false;
    uint32_t bits = lsdf_detail::Get32(b);
    std::memcpy(&value, &bits, 4);
    return true;
}

template <class S>
bool LSDFReaderChunk<S>::ReadData(LSizedArray<unsigned char>& array) {
    array.SetArrayCapacityLarge(0);
    if (!reader || !reader->ok) return false;
    unsigned long long rem = GetRemaining();
    if (rem == 0) return true;
    array.SetArrayCapacityLarge(rem);
    if (!array.data) {
        array.SetArrayCapacityLarge(0);
        return false;
    }
    if (LSDFStreamRead(*reader->stream, array.data, rem) != rem) {
        reader->ok = false;
        array.SetArrayCapacityLarge(0);
        return false;
    }
    return true;
}

template <class S>
bool LSDFReader<S>::ReadBytes(void* bytes, unsigned long long n) {
    if (!ok) return false;
    if (LSDFStreamRead(*stream, bytes, n) != n) {
        ok = false;
        return false;
    }
    return true;
}

template <class S>
bool LSDFReader<S>::SkipTo(unsigned long long position) {
    if (!ok) return false;
    long long pos = LSDFStreamGetPosition(*stream);
    if (pos < 0 || (unsigned long long)pos > position) {
        ok = false;
        return false;
    }
    unsigned long long n = position - (unsigned long long)pos;
    if (n && !LSDFStreamSkip(*stream, n)) {
        ok = false;
        return false;
    }
    return true;
}

template <class S>
bool LSDFReader<S>::Open(S& s, unsigned int fileType) {
    stream = &s;
    ok = true;
    formatVersion = 0;
    contentVersion = 0;
    root = LSDFChunkInfo<S>();
    streamSize = LSDFStreamGetSize(s);
    unsigned char h[LSDF_FILE_HEADER_SIZE];
    if (!ReadBytes(h, sizeof h)) return false;
    if (std::memcmp(h, lsdf_detail::kMagic, 4) != 0 || lsdf_detail::Get16(h + 4) != 1 ||
        lsdf_detail::Get32(h + 6) != fileType) {
        ok = false;
        return false;
    }
    formatVersion = 1;
    contentVersion = (unsigned short)lsdf_detail::Get16(h + 10);
    if (!StartNextChunk(root)) return false;
    if (root.id != 0 || root.type != LSDF_TYPE_CONTAINER) {
        ok = false;
        return false;
    }
    return true;
}

template <class S>
bool LSDFReader<S>::StartNextChunk(LSDFChunkInfo<S>& info) {
    unsigned char h[LSDF_CHUNK_HEADER_SIZE];
    if (!ReadBytes(h, sizeof h)) return false;
    long long pos = LSDFStreamGetPosition(*stream);
    if (pos < 0) {
        ok = false;
        return false;
    }
    info.id = (unsigned short)lsdf_detail::Get16(h);
    info.type = (unsigned short)lsdf_detail::Get16(h + 2);
    info.length = lsdf_detail::Get64(h + 4);
    info.dataStart = pos;
    // The payload must lie inside the stream.
    if (streamSize >= 0 && (pos > streamSize || info.length > (unsigned long long)(streamSize - pos))) {
        ok = false;
        return false;
    }
    return true;
}

template <class S>
bool LSDFReader<S>::Close() {
    if (!ok) return false;
    unsigned long long rootEnd = (unsigned long long)root.dataStart + root.length;
    if (!SkipTo(rootEnd)) return false;
    unsigned char m[4];
    if (!ReadBytes(m, 4)) return false;
    return std::memcmp(m, lsdf_detail::kMagic, 4) == 0;
}

template <class S>
LSDFReaderChunkIterator<S>::LSDFReaderChunkIterator(LSDFReader<S>& r) : reader(&r) {
    chunk.reader = &r;
    if (!r.ok) return;
    dataStart = (unsigned long long)r.root.dataStart;
    dataEnd = dataStart + r.root.length;
    if (r.GetPosition() != (long long)dataStart) return;
    Step();
}

template <class S>
LSDFReaderChunkIterator<S>::LSDFReaderChunkIterator(LSDFReader<S>& r, LSDFReaderChunk<S>& container)
    : reader(&r) {
    chunk.reader = &r;
    if (!r.ok || container.type != LSDF_TYPE_CONTAINER) return;
    dataStart = (unsigned long long)container.dataStart;
    dataEnd = container.End();
    // A container whose payload was partly read cannot be walked from its start.
    if (r.GetPosition() != (long long)dataStart) return;
    Step();
}

template <class S>
bool LSDFReaderChunkIterator<S>::Step() {
    valid = false;
    if (!reader->ok) return false;
    long long pos = reader->GetPosition();
    if (pos < 0 || (unsigned long long)pos >= dataEnd) return false;
    // A header must fit whole in what is left of the container.
    if (dataEnd - (unsigned long long)pos < LSDF_CHUNK_HEADER_SIZE) {
        reader->ok = false;
        return false;
    }
    if (!reader->StartNextChunk(chunk)) return false;
    if (chunk.length > dataEnd - (unsigned long long)chunk.dataStart) {
        reader->ok = false;
        return false;
    }
    chunk.index++;
    valid = true;
    return true;
}

template <class S>
bool LSDFReaderChunkIterator<S>::Next() {
    if (!valid) return false;
    if (!reader->ok) {
        valid = false;
        return false;
    }
    // Always continue from the end of the current chunk, so that a payload the caller read only in
    // part (or not at all) cannot make the next header be read from the middle of it.
    if (!reader->SkipTo(chunk.End())) {
        valid = false;
        return false;
    }
    return Step();
}

template <class S>
bool LSDFReaderChunkIterator<S>::KeepChunk(LList<LSDFUnknownChunk>& list) {
    if (!IsValid()) return false;
    LSDFUnknownChunk* k = new LSDFUnknownChunk;
    k->id = chunk.id;
    k->type = chunk.type;
    k->length = chunk.length;
    k->order = chunk.index;
    if (chunk.GetRemaining() != chunk.length || !chunk.ReadData(k->payload)) {
        delete k;
        return false;
    }
    LSDFAppendUnknownChunk(list, k);
    return true;
}

template <class S>
bool LSDFWriter<S>::Open(S& s, unsigned int fileType, unsigned short version) {
    LList<LSDFUnknownChunk> none;
    return Open(s, fileType, version, none);
}

template <class S>
bool LSDFWriter<S>::Open(S& s, unsigned int fileType, unsigned short version, LList<LSDFUnknownChunk> const& kept) {
    stream = &s;
    ok = true;
    failed_ = false;
    closed_ = false;
    contentVersion = version;
    ClearStack();
    if (!LSDFStreamIsOpen(s)) return Fail();
    unsigned char h[LSDF_FILE_HEADER_SIZE];
    std::memcpy(h, lsdf_detail::kMagic, 4);
    lsdf_detail::Put16(h + 4, 1);
    lsdf_detail::Put32(h + 6, fileType);
    lsdf_detail::Put16(h + 10, version);
    if (!Put(h, sizeof h)) return false;
    return StartContainer(0, kept, -1);
}

template <class S>
bool LSDFWriter<S>::WritePendingUpTo(long long order) {
    if (!openChunks) return true;
    while (ok && openChunks->pending && openChunks->pending->order < order) {
        const LSDFUnknownChunk* k = openChunks->pending;
        openChunks->pending = k->next;
        if (!WriteUnknownChunk(*k)) return false;
    }
    return ok;
}

template <class S>
bool LSDFWriter<S>::StartChunk(unsigned short id, unsigned short type, int order) {
    if (!ok) return false;
    if (order != -1 && !WritePendingUpTo(order)) return false;
    unsigned char h[LSDF_CHUNK_HEADER_SIZE];
    lsdf_detail::Put16(h, id);
    lsdf_detail::Put16(h + 2, type);
    lsdf_detail::Put64(h + 4, 0);
    if (!Put(h, sizeof h)) return false;
    long long pos = LSDFStreamGetPosition(*stream);
    if (pos < (long long)LSDF_CHUNK_HEADER_SIZE) return Fail();  // the length could not be patched
    LSDFChunkInfo<S>* c = new LSDFChunkInfo<S>;
    c->id = id;
    c->type = type;
    c->dataStart = pos;
    c->next = openChunks;
    openChunks = c;
    return true;
}

template <class S>
bool LSDFWriter<S>::StartContainer(unsigned short id, LList<LSDFUnknownChunk> const& kept, int order) {
    if (!StartChunk(id, LSDF_TYPE_CONTAINER, order)) return false;
    openChunks->pending = kept.head;
    // Kept chunks that stood before any known chunk (order 0, 1, 2, ... without a gap) go first.
    int expect = 0;
    while (ok && openChunks->pending && openChunks->pending->order == expect) {
        const LSDFUnknownChunk* k = openChunks->pending;
        openChunks->pending = k->next;
        if (!WriteUnknownChunk(*k)) return false;
        ++expect;
    }
    return ok;
}

template <class S>
bool LSDFWriter<S>::EndChunk(unsigned short) {
    if (!ok) return false;
    if (!openChunks) return Fail();  // unbalanced: nothing is open
    LSDFChunkInfo<S>* c = openChunks;
    openChunks = c->next;
    long long start = c->dataStart;
    delete c;
    long long end = LSDFStreamGetPosition(*stream);
    if (end < start) return Fail();
    unsigned char len[8];
    lsdf_detail::Put64(len, (unsigned long long)(end - start));
    if (!LSDFStreamSetPosition(*stream, start - 8)) return Fail();
    if (!Put(len, 8)) return false;
    if (!LSDFStreamSetPosition(*stream, end)) return Fail();
    return true;
}

template <class S>
bool LSDFWriter<S>::EndContainer(unsigned short id) {
    if (!ok) return false;
    if (!openChunks) return Fail();
    while (ok && openChunks->pending) {
        const LSDFUnknownChunk* k = openChunks->pending;
        openChunks->pending = k->next;
        if (!WriteUnknownChunk(*k)) return false;
    }
    return EndChunk(id);
}

template <class S>
bool LSDFWriter<S>::WriteBool(unsigned short id, bool value, int order) {
    unsigned char b[1] = {(unsigned char)(value ? 1 : 0)};
    return WriteFixed(id, LSDF_TYPE_BOOL, b, 1, order);
}

template <class S>
bool LSDFWriter<S>::WriteInt(unsigned short id, int value, int order) {
    unsigned char b[4];
    lsdf_detail::Put32(b, (uint32_t)value);
    return WriteFixed(id, LSDF_TYPE_INT32, b, 4, order);
}

template <class S>
bool LSDFWriter<S>::WriteInt64(unsigned short id, long long value, int order) {
    unsigned char b[8];
    lsdf_detail::Put64(b, (uint64_t)value);
    return WriteFixed(id, LSDF_TYPE_INT64, b, 8, order);
}

template <class S>
bool LSDFWriter<S>::WriteFloat(unsigned short id, float value, int order) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    unsigned char b[4];
    lsdf_detail::Put32(b, bits);
    return WriteFixed(id, LSDF_TYPE_FLOAT, b, 4, order);
}

template <class S>
bool LSDFWriter<S>::WriteString(unsigned short id, const char* text, int order) {
    if (!text) text = "";
    return StartChunk(id, LSDF_TYPE_STRING, order) &&
           WriteData((const unsigned char*)text, std::strlen(text) + 1) && EndChunk(id);
}

template <class S>
bool LSDFWriter<S>::WriteBlob(unsigned short id, const unsigned char* bytes, unsigned long long n, int order) {
    return StartChunk(id, LSDF_TYPE_BLOB, order) && WriteData(bytes, n) && EndChunk(id);
}

template <class S>
bool LSDFWriter<S>::WriteData(const unsigned char* bytes, unsigned long long n) {
    if (!ok) return false;
    if (n && !bytes) return Fail();
    return Put(bytes, n);
}

template <class S>
bool LSDFWriter<S>::WriteUnknownChunk(LSDFUnknownChunk const& k) {
    // Written back whole, empty ones included: an empty container or blob still means something to
    // the reader that knows it.
    unsigned long long n = k.payload.data ? k.payload.count : 0;
    if (n > k.length) n = k.length;
    return StartChunk(k.id, k.type, -1) && WriteData(k.payload.data, n) && EndChunk(k.id);
}

template <class S>
bool LSDFWriter<S>::Close() {
    if (!ok) return closed_ && !failed_;
    while (ok && openChunks) {
        if (!EndContainer(openChunks->id)) break;
    }
    ClearStack();
    if (!ok) return false;
    if (!Put(lsdf_detail::kMagic, 4)) return false;
    ok = false;
    closed_ = true;
    return true;
}
