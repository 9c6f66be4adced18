// Internal: the initial P-array and S-boxes of the Blowfish cipher.
#pragma once

#include <cstdint>

namespace lblowfish_detail {
extern const uint32_t kInitialP[18];
extern const uint32_t kInitialS[4][256];
}  // namespace lblowfish_detail
