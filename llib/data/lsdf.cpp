/*
 * Supplies list and stream primitives for LSDF data: appending to and deep-copying linked lists of
 * unknown chunks, an in-memory output stream that grows as needed, and a bounded in-memory input
 * stream. Both streams keep a position that each transfer moves on. The output stream may be
 * positioned past its end, and the next write fills the gap with zeros, while the input stream
 * never hands out more than is left.
 */
#include <llib/data/lsdf.h>

#include <cstdlib>

namespace lsdf_detail {
const unsigned char kMagic[4] = {0x6C, 0x73, 0x64, 0x66};  // "lsdf"
}

void LSDFAppendUnknownChunk(LList<LSDFUnknownChunk>& list, LSDFUnknownChunk* chunk) {
    chunk->next = nullptr;
    // Walking the address of each link spares the empty list a case of its own.
    LSDFUnknownChunk** end = &list.head;
    while (*end) end = &(*end)->next;
    *end = chunk;
}

void LListCopy(LList<LSDFUnknownChunk>& destination, LList<LSDFUnknownChunk> const& source) {
    destination.Clear();
    LSDFUnknownChunk** end = &destination.head;
    for (const LSDFUnknownChunk* s = source.head; s; s = s->next) {
        LSDFUnknownChunk* c = new LSDFUnknownChunk;
        c->id = s->id;
        c->type = s->type;
        c->length = s->length;
        c->order = s->order;
        if (s->payload.data && s->payload.count) {
            c->payload.SetArrayCapacityLarge(s->payload.count);
            if (c->payload.data) {
                std::memcpy(c->payload.data, s->payload.data, s->payload.count);
            } else {
                c->length = 0;  // the copy could not be made; an empty chunk says so honestly
            }
        }
        *end = c;
        end = &c->next;
    }
}

LSDFMemoryOutputStream::~LSDFMemoryOutputStream() { std::free(data_); }

unsigned long long LSDFMemoryOutputStream::Write(const void* bytes, unsigned long long n) {
    if (n == 0) return 0;
    if (position_ > limit_ || n > limit_ - position_) return 0;
    unsigned long long end = position_ + n;
    // Capacity starts at 256 and doubles, so an end of 700 gives 1024. data_ changes only once
    // realloc has succeeded; a failed write keeps the old content.
    if (end > capacity_) {
        unsigned long long cap = capacity_ ? capacity_ : 256;
        while (cap < end) cap *= 2;
        unsigned char* p = (unsigned char*)std::realloc(data_, cap);
        if (!p) return 0;
        data_ = p;
        capacity_ = cap;
    }
    if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
    std::memcpy(data_ + position_, bytes, n);
    position_ = end;
    if (end > size_) size_ = end;
    return n;
}

bool LSDFMemoryOutputStream::SetPosition(long long position) {
    if (position < 0) return false;
    position_ = (unsigned long long)position;
    return true;
}

unsigned long long LSDFMemoryInputStream::Read(void* bytes, unsigned long long n) {
    unsigned long long left = position_ < size_ ? size_ - position_ : 0;
    if (n > left) n = left;
    if (n) std::memcpy(bytes, data_ + position_, n);
    position_ += n;
    return n;
}

bool LSDFMemoryInputStream::Skip(unsigned long long n) {
    if (position_ > size_ || n > size_ - position_) {
        // Too long a skip fails but still moves to the end.
        position_ = size_;
        return false;
    }
    position_ += n;
    return true;
}
