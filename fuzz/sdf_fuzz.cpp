// ctest-labels: data
// The chunk-file reader on arbitrary bytes: walks every container, reads every chunk by its type,
// keeps what it does not read and writes the kept chunks back.
#include <cstddef>
#include <cstdint>

#include <llib/data/lsdf.h>

namespace {

using Reader = LSDFReader<LSDFMemoryInputStream>;
using Iterator = LSDFReaderChunkIterator<LSDFMemoryInputStream>;

// Copies one container level from the reader to the writer. Each nested container gets its own
// call with its own kept list, so kept chunks stay at the level where they were found.
void Walk(Reader& r, Iterator& it, LSDFWriter<LSDFMemoryOutputStream>& w, int depth) {
    LList<LSDFUnknownChunk> kept;
    for (; it.IsValid(); it.Next()) {
        auto& c = it.Current();
        switch (c.type) {
            case LSDF_TYPE_CONTAINER:
                // Only odd ids are entered, and the depth limit bounds the recursion on deeply
                // nested input; id 2, or id 3 at depth 64, is kept instead.
                if (depth < 64 && (c.id & 1)) {
                    Iterator child(r, c);
                    w.StartContainer(c.id);
                    Walk(r, child, w, depth + 1);
                    w.EndContainer(c.id);
                } else {
                    it.KeepChunk(kept);
                }
                break;
            // A value is written only after a successful read, so a failed one drops out of the
            // output.
            case LSDF_TYPE_BOOL: { bool v = false; if (c.ReadBool(v)) w.WriteBool(c.id, v); break; }
            case LSDF_TYPE_INT32: { int v = 0; if (c.ReadInt(v)) w.WriteInt(c.id, v); break; }
            case LSDF_TYPE_INT64: { long long v = 0; if (c.ReadInt64(v)) w.WriteInt64(c.id, v); break; }
            case LSDF_TYPE_FLOAT: { float v = 0; if (c.ReadFloat(v)) w.WriteFloat(c.id, v); break; }
            case LSDF_TYPE_STRING: {
                char small[7];
                if (c.id & 1) { if (c.ReadString(small)) w.WriteString(c.id, small); }
                else { char big[260]; if (c.ReadString(big)) w.WriteString(c.id, big); }
                break;
            }
            default:
                // Bit 2 is tested first: id 6 is skipped, id 4 reads up to three bytes, id 1 is
                // kept.
                if (c.id & 2) c.Skip();
                else if (c.id & 4) { unsigned char b[3]; c.Read(b, sizeof b); }  // partly read
                else it.KeepChunk(kept);
        }
    }
    // Kept chunks follow the level's other output, before the caller ends the container.
    for (auto* k = kept.head; k; k = k->next) w.WriteUnknownChunk(*k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LSDFMemoryInputStream in(data, size);
    Reader r;
    // The expected type comes from the input itself, low byte first: 0C 01 00 00 gives 268. Inputs
    // under ten bytes lack those bytes and use 12.
    unsigned type = size >= 10 ? (unsigned)data[6] | (unsigned)data[7] << 8 | (unsigned)data[8] << 16 |
                                     (unsigned)data[9] << 24
                               : 12;
    if (!r.Open(in, type)) return 0;
    LSDFMemoryOutputStream out;
    LSDFWriter<LSDFMemoryOutputStream> w;
    w.Open(out, type, r.contentVersion);
    Iterator it(r);
    Walk(r, it, w, 0);
    r.Close();
    w.Close();
    return 0;
}
