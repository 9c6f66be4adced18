/*
 * Turns packed 8, 16 and 24-bit integer samples into floats of about -1 to 1. The multi-byte
 * formats are assembled by shifts, so the result doesn't depend on the host's byte order.
 */
#include <llib/snd/lsampleformat.h>

#include <cstdint>

template <>
void ConvertSamplesIn<LSFS8>(float* out, const LSFS8* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = static_cast<float>(in[i].v) / 127.0f;
}

template <>
void ConvertSamplesIn<LSF16>(float* out, const LSF16* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        // Bytes 0x00, 0x80 give -32768, which lands just below -1.
        auto v = static_cast<int16_t>(static_cast<uint16_t>(in[i].b[0] | (in[i].b[1] << 8)));
        out[i] = static_cast<float>(v) / 32767.0f;
    }
}

template <>
void ConvertSamplesIn<LSFBE16>(float* out, const LSFBE16* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        auto v = static_cast<int16_t>(static_cast<uint16_t>(in[i].b[1] | (in[i].b[0] << 8)));
        out[i] = static_cast<float>(v) / 32767.0f;
    }
}

namespace {

// The three bytes fill the top of a 32-bit word, so the sample's sign bit becomes the word's.
// Dividing in double keeps 2147483647 exact.
inline float From24(unsigned char low, unsigned char mid, unsigned char high)
{
    auto v = static_cast<int32_t>((static_cast<uint32_t>(high) << 24) | (static_cast<uint32_t>(mid) << 16) |
                                  (static_cast<uint32_t>(low) << 8));
    return static_cast<float>(static_cast<double>(v) / 2147483647.0);
}

}  // namespace

template <>
void ConvertSamplesIn<LSFLE24>(float* out, const LSFLE24* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From24(in[i].b[0], in[i].b[1], in[i].b[2]);
}

template <>
void ConvertSamplesIn<LSFBE24>(float* out, const LSFBE24* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From24(in[i].b[2], in[i].b[1], in[i].b[0]);
}
