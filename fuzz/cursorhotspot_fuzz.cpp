// ctest-labels: graphics
// The hot spot of cursor-file bytes: any input is read within its length, and a hot spot is only
// reported for a cursor with pictures.
#include <llib/graphics/lguiimagefilters.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int x = -1, y = -1;
    const bool ok = LCursorHotspotFromBytes(data, size, x, y);
    if (ok && (size < 14 || data[2] != 2 || data[3] != 0 || x < 0 || x > 65535 || y < 0 || y > 65535))
        std::abort();
    if (!ok && (x != -1 || y != -1))
        std::abort();
    return 0;
}
