// Linked into every test program: the first-run installation of a program a test starts offers
// none of the maker's related programs (whose page would hold the start up until answered). A
// test of the offer itself starts the program with QUELOR_RELATED_OFFER set to another value.
#include <cstdlib>

namespace {
const bool kOfferOff = (setenv("QUELOR_RELATED_OFFER", "off", 1), true);
}  // namespace

// Referenced by nothing: keeps the object alive under a linker that drops unused sections.
bool QuelorTestRelatedOfferOff() { return kOfferOff; }
