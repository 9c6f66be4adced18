// ctest-labels: core
// The zlib binding's inflate loop, driven two ways.
//   Raw (first byte even): the rest is the stream. It must end, never read past the input, and never
//   keep growing its output for a stream that stopped early.
//   Built (first byte odd): the bytes describe a payload, a pattern repeated to a length near one of
//   the loop's 1 MiB growth steps, which is compressed here at a chosen level and then damaged in a
//   chosen way. An intact stream (or one with bytes after its end) must give back exactly the
//   payload and say how much input it used; a wrong checksum must be refused, or accepted with the
//   right bytes when tolerated; a cut stream must fail.
// The system's zlib is not instrumented, so the fuzzer cannot steer inside inflate itself: the built
// streams are how it reaches the loop's growth, end and checksum paths with the sizes they see.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

#include <llib/core/lzlib.h>

namespace {

constexpr size_t kStep = 1 << 20;  // the loop's growth step
enum Damage { kIntact, kTrailing, kChecksum, kCut, kFlip, kDamageKinds };

struct Reader {
    const uint8_t* p;
    size_t left;
    unsigned Byte()
    {
        if (!left) return 0;
        --left;
        return *p++;
    }
    unsigned Word() { return Byte() | Byte() << 8; }
    uint32_t Long() { return Word() | uint32_t(Word()) << 16; }
};

std::vector<unsigned char> Deflate(const std::vector<unsigned char>& payload, int level)
{
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (deflateInit(&s, level) != Z_OK) __builtin_trap();
    std::vector<unsigned char> packed(deflateBound(&s, uLong(payload.size())));
    s.next_in = const_cast<Bytef*>(payload.data());
    s.avail_in = uInt(payload.size());
    s.next_out = packed.data();
    s.avail_out = uInt(packed.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) __builtin_trap();
    packed.resize(s.total_out);
    deflateEnd(&s);
    return packed;
}

void Raw(LZLib& zlib, const uint8_t* data, size_t size, bool tolerate)
{
    LProcessInterfaceVoid work;
    LSizedArray<unsigned char> out;
    unsigned int length = unsigned(size);
    zlib.InflateRaw(work, data, length, out, tolerate);
    if (length > size) __builtin_trap();
}

void Built(LZLib& zlib, Reader in, bool tolerate)
{
    const int level = int(in.Byte() % 10);
    const size_t steps = in.Byte() % 4;
    const int delta = int16_t(in.Word());
    const unsigned damage = in.Byte() % kDamageKinds;
    const uint32_t where = in.Long();
    const unsigned flip = in.Byte() | 1;

    long long wanted = (long long)(steps * kStep) + delta;
    if (wanted < 1) wanted = 1;
    std::vector<unsigned char> payload(static_cast<size_t>(wanted));
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = in.left ? in.p[i % in.left] : static_cast<unsigned char>(i * 7 + (i >> 11));

    std::vector<unsigned char> stream = Deflate(payload, level);
    const size_t whole = stream.size();
    switch (damage) {
    case kTrailing: stream.insert(stream.end(), {0x51, 0x00, 0xff, 0x07}); break;
    case kChecksum: stream[whole - 1 - where % 4] ^= flip; break;
    case kCut: stream.resize(where % whole); break;
    case kFlip: stream[where % whole] ^= flip; break;
    }

    LProcessInterfaceVoid work;
    LSizedArray<unsigned char> out;
    unsigned int length = unsigned(stream.size());
    const int rc = zlib.InflateRaw(work, stream.empty() ? nullptr : stream.data(), length, out, tolerate);
    const bool same = out.count == payload.size() && std::memcmp(out.data, payload.data(), payload.size()) == 0;
    if (length > stream.size()) __builtin_trap();
    if (rc != LProcessResultDone && length != 0) __builtin_trap();
    switch (damage) {
    case kIntact:
    case kTrailing:
        if (rc != LProcessResultDone || !same || length != whole) __builtin_trap();
        break;
    case kChecksum:
        if (tolerate ? (rc != LProcessResultDone || !same) : rc != LProcessResultFailed) __builtin_trap();
        break;
    case kCut:
        if (rc == LProcessResultDone) __builtin_trap();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LZLib zlib;
    if (!zlib.IsUsable()) __builtin_trap();
    if (size == 0 || size > 1 << 20) return 0;
    const bool tolerate = (data[0] & 2) != 0;
    if (data[0] & 1)
        Built(zlib, Reader{data + 1, size - 1}, tolerate);
    else
        Raw(zlib, data + 1, size - 1, tolerate);
    return 0;
}
