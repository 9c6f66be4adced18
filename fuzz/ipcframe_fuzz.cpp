// ctest-labels: platform
// The frame decoder of the messages between our processes: lengths, counts, types, nesting and
// descriptor indexes of hostile frames. The first input byte says how many descriptors arrive with
// the frame; the rest is the frame after its length prefix. Whatever decodes must encode to a frame
// that decodes to the same dictionary, and every descriptor given must be closed in the end. What
// the quick look for a data message finds must be what the decoder reads from the same bytes.
#include <platform/ipcvalue.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform::ipc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    unsigned count = data[0] % (kMaxFrameFds + 2);
    std::vector<int> raw;
    {
        std::vector<UniqueFd> fds;
        for (unsigned i = 0; i < count; ++i) {
            fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            raw.push_back(fds.back().Get());
        }
        Frame frame;
        if (DecodeFramePayload(data + 1, size - 1, fds, frame)) {
            std::vector<std::uint8_t> bytes;
            std::vector<int> passed;
            if (!EncodeFrame(frame, bytes, passed))
                std::abort();
            if (ReadFrameLength(bytes.data()) != size - 1)
                std::abort();
            std::vector<UniqueFd> again;
            for (int f : passed)
                again.emplace_back(::fcntl(f, F_DUPFD_CLOEXEC, 0));
            Frame second;
            if (!DecodeFramePayload(bytes.data() + 4, bytes.size() - 4, again, second))
                std::abort();
            if (second.kind != frame.kind || second.serial != frame.serial || !(second.body == frame.body))
                std::abort();
        }
        if (!fds.empty())
            std::abort();  // the decoder consumes every descriptor it is given
    }
    for (int f : raw)
        if (::fcntl(f, F_GETFD) != -1)
            std::abort();
    for (const std::string key : {"AUDIO_DATA", "K"}) {
        const std::uint8_t* found = nullptr;
        std::size_t length = 0;
        if (!FindDataFrame(data + 1, size - 1, key, found, length))
            continue;
        std::vector<UniqueFd> none;
        Frame frame;
        if (!DecodeFramePayload(data + 1, size - 1, none, frame) || frame.kind != FrameKind::Message ||
            frame.body.Count() != 1)
            std::abort();
        const Value* v = frame.body.Find(key);
        if (!v || v->Type() != ValueType::Data || v->Bytes() != std::string(found, found + length))
            std::abort();
    }
    return 0;
}
