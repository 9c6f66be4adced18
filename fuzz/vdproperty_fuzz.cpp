// ctest-labels: vdevice
// The virtual device's property calls with arbitrary objects, addresses, qualifiers and sizes.
// Buffers are exactly as large as the sizes passed, so any read or write past them is caught.
// Where the interface passes object references (a string or a property list behind an 8-byte
// qualifier or value), the harness passes real ones, or null, as a host would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzinput.h"

#include <llib/core/lcfstring.h>
#include <llib/data/lplist.h>
#include <llib/vdevice/lvirtualaudiodevice.h>

namespace {

using fuzzinput::Input;

const uint32_t kSelectors[] = {
    LVADCode("clas"), LVADCode("bcls"), LVADCode("stdv"), LVADCode("lnam"), LVADCode("lmod"), LVADCode("lmak"),
    LVADCode("ownd"), LVADCode("snum"), LVADCode("fwvn"), LVADCode("iden"), LVADCode("cust"), LVADCode("ctrl"),
    LVADCode("lchn"), LVADCode("box#"), LVADCode("dev#"), LVADCode("uidb"), LVADCode("uidd"), LVADCode("rsrc"),
    LVADCode("PCst"), LVADCode("buid"), LVADCode("tran"), LVADCode("bhau"), LVADCode("bhvi"), LVADCode("bhmi"),
    LVADCode("bpro"), LVADCode("bxon"), LVADCode("bxof"), LVADCode("bdv#"), LVADCode("uid "), LVADCode("muid"),
    LVADCode("akin"), LVADCode("clkd"), LVADCode("livn"), LVADCode("goin"), LVADCode("dflt"), LVADCode("sflt"),
    LVADCode("ltnc"), LVADCode("saft"), LVADCode("stm#"), LVADCode("nsrt"), LVADCode("nsr#"), LVADCode("hidn"),
    LVADCode("ring"), LVADCode("icon"), LVADCode("dch2"), LVADCode("srnd"), LVADCode("sact"), LVADCode("sdir"),
    LVADCode("term"), LVADCode("schn"), LVADCode("sfmt"), LVADCode("pft "), LVADCode("sfma"), LVADCode("pfta"),
    LVADCode("cscp"), LVADCode("celm"), LVADCode("lcsv"), LVADCode("lcdv"), LVADCode("lcdr"), LVADCode("lcsd"),
    LVADCode("lcds"), LVADCode("bcvl"), LVADCode("scci"), LVADCode("scai"), LVADCode("scin"),
};
const uint32_t kScopes[] = {kLVADScopeGlobal, kLVADScopeInput, kLVADScopeOutput, kLVADScopePlayThrough};

// Properties whose value is a string reference the caller then owns.
bool IsText(uint32_t s) {
    for (uint32_t t : {LVADCode("lnam"), LVADCode("lmod"), LVADCode("lmak"), LVADCode("snum"), LVADCode("fwvn"),
                       LVADCode("lchn"), LVADCode("rsrc"), LVADCode("PCst"), LVADCode("buid"), LVADCode("uid "),
                       LVADCode("muid"), LVADCode("icon"), LVADCode("scin")})
        if (s == t) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto driver = static_cast<LVADDriverRef>(LVirtualAudioDevice_Create(nullptr, &kLVADPlugInTypeUUID));
    static LCFString uid(kLVADDeviceUID);
    static LCFString other("another name");
    static LPlistValue plist(LPLIST_DICT);
    const LVADDriverInterface& d = **driver;

    Input in{data, size};
    for (int step = 0; step < 16 && in.n > 0; ++step) {
        const uint8_t op = in.Byte() % 5;
        const LVADObjectID object = in.Byte() % 16;
        const uint8_t selByte = in.Byte();
        const uint32_t selector =
            selByte < sizeof kSelectors / sizeof kSelectors[0] ? kSelectors[selByte] : in.U32();
        const uint8_t scopeByte = in.Byte();
        const uint32_t scope = scopeByte < 4 ? kScopes[scopeByte] : in.U32();
        const uint32_t element = in.Byte() % 5;
        const uint32_t qsize = in.Byte() % 12;
        const uint32_t dsize = in.Byte() % 72;
        const uint8_t refChoice = in.Byte() % 4;
        const bool nullAddress = in.Byte() == 0xff;
        const LVADPropertyAddress address{selector, scope, element};
        const LVADPropertyAddress* a = nullAddress ? nullptr : &address;

        // The qualifier: an object reference where the property takes one, else raw bytes.
        std::vector<uint8_t> qualifier(qsize);
        for (auto& b : qualifier) b = in.Byte();
        if (qsize == 8) {
            const void* ref = nullptr;
            if (selector == LVADCode("PCst")) ref = refChoice ? &plist : nullptr;
            else if (selector == LVADCode("uidb") || selector == LVADCode("uidd"))
                ref = refChoice == 0 ? nullptr : refChoice == 1 ? other.Get() : uid.Get();
            if (ref || selector == LVADCode("PCst") || selector == LVADCode("uidb") || selector == LVADCode("uidd"))
                std::memcpy(qualifier.data(), &ref, 8);
        }
        const void* q = qsize ? qualifier.data() : nullptr;

        std::vector<uint8_t> buffer(dsize);
        for (auto& b : buffer) b = in.Byte();
        if (dsize == 8 && (selector == LVADCode("lnam") || selector == LVADCode("PCst"))) {
            const void* ref = refChoice ? other.Get() : nullptr;
            std::memcpy(buffer.data(), &ref, 8);
        }
        void* bufferPtr = dsize ? buffer.data() : nullptr;

        switch (op) {
        case 0:
            d.HasProperty(driver, object, 0, a);
            break;
        case 1: {
            bool settable = false;
            d.IsPropertySettable(driver, object, 0, a, &settable);
            break;
        }
        case 2: {
            uint32_t out = 0;
            d.GetPropertyDataSize(driver, object, 0, a, qsize, q, &out);
            break;
        }
        case 3: {
            uint32_t got = 0;
            if (d.GetPropertyData(driver, object, 0, a, qsize, q, dsize, &got, bufferPtr) == kLVADNoError &&
                IsText(selector) && got == 8) {
                const LSysString* s;
                std::memcpy(&s, buffer.data(), 8);
                LSysStringRelease(s);
            }
            break;
        }
        case 4:
            // The identify request would post a delayed notification each time; it is left out so
            // runs do not pile up timers.
            if (selector == LVADCode("iden")) break;
            d.SetPropertyData(driver, object, 0, a, qsize, q, dsize, bufferPtr);
            break;
        }
    }
    return 0;
}
