#include <llib/effects/lspunknown.h>

#include <cstring>
#include <memory>

namespace {

// Walks the chunks packed in a kept container's payload; calls f(offset of the payload, length)
// for each nested bool chunk 0x2000 and int chunk 0x3000. Stops at the first header that does not
// fit.
template <class F>
void ForEachBaseField(const LSDFUnknownChunk& k, F f)
{
    if (!k.payload.data) return;
    const unsigned long long size = k.payload.count < k.length ? k.payload.count : k.length;
    unsigned long long at = 0;
    while (size - at >= LSDF_CHUNK_HEADER_SIZE) {
        const unsigned char* h = k.payload.data + at;
        const unsigned id = lsdf_detail::Get16(h);
        const unsigned long long len = lsdf_detail::Get64(h + 4);
        at += LSDF_CHUNK_HEADER_SIZE;
        if (len > size - at) return;
        if (id == 0x2000 || id == 0x3000) f(id, at, len);
        at += len;
    }
}

bool IsBaseRecord(const LSDFUnknownChunk& k) { return k.id == 0x1000 && k.type == LSDF_TYPE_CONTAINER; }

}  // namespace

LSPUnknown::~LSPUnknown() { kept.Clear(); }

void LSPUnknown::GetName(char* out) const { lsp::CopyName(out, "Unknown"); }

void LSPUnknown::GetPresetsName(int, char* out) { lsp::CopyName(out, ""); }

LSoundProcess* LSPUnknown::GetNewCopy() const
{
    LSPUnknown* c = new LSPUnknown(nType);
    LListCopy(c->kept, kept);
    c->bStoredDisabled = bStoredDisabled;
    return c;
}

void LSPUnknown::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid() && reader.ok; it.Next())
        if (!it.KeepChunk(kept)) break;
    for (const LSDFUnknownChunk* k = kept.head; k; k = k->next) {
        if (!IsBaseRecord(*k)) continue;
        ForEachBaseField(*k, [&](unsigned id, unsigned long long at, unsigned long long len) {
            if (id == 0x2000 && len >= 1) bStoredDisabled = k->payload.data[at] != 0;
            if (id == 0x3000 && len >= 4) nKeptValue = static_cast<int>(lsdf_detail::Get32(k->payload.data + at));
        });
    }
    bDisabled = bStoredDisabled;
}

bool LSPUnknown::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    const bool changed = bDisabled != bStoredDisabled;
    bool haveBase = false;
    for (const LSDFUnknownChunk* k = kept.head; k; k = k->next) haveBase = haveBase || IsBaseRecord(*k);
    // A record that never had a base record gets one only when there is a change to keep.
    if (changed && !haveBase && !SaveBaseRecord(writer)) return false;
    for (const LSDFUnknownChunk* k = kept.head; k; k = k->next) {
        if (!changed || !IsBaseRecord(*k)) {
            if (!writer.WriteUnknownChunk(*k)) return false;
            continue;
        }
        // The kept base record with the flag set to the effect's current state; everything else in
        // it stays as it was.
        LSDFUnknownChunk patched;
        patched.id = k->id;
        patched.type = k->type;
        patched.order = k->order;
        bool found = false;
        const unsigned long long size = k->payload.data ? (k->payload.count < k->length ? k->payload.count : k->length) : 0;
        patched.payload.SetArrayCapacity(size + LSDF_CHUNK_HEADER_SIZE + 1);
        if (size) std::memcpy(patched.payload.data, k->payload.data, size);
        ForEachBaseField(*k, [&](unsigned id, unsigned long long at, unsigned long long len) {
            if (id == 0x2000 && len >= 1) {
                patched.payload.data[at] = bDisabled ? 1 : 0;
                found = true;
            }
        });
        unsigned long long n = size;
        if (!found) {
            unsigned char* h = patched.payload.data + n;
            lsdf_detail::Put16(h, 0x2000);
            lsdf_detail::Put16(h + 2, LSDF_TYPE_BOOL);
            lsdf_detail::Put64(h + 4, 1);
            h[LSDF_CHUNK_HEADER_SIZE] = bDisabled ? 1 : 0;
            n += LSDF_CHUNK_HEADER_SIZE + 1;
        }
        patched.length = n;
        if (!writer.WriteUnknownChunk(patched)) return false;
    }
    return true;
}
