// One live input read by two chains at once: while the pump cross-fades from the chain it ran to
// the one swapped in, both read the microphone, and each must see every frame once. The tee reads
// the input once and keeps what it read in a history; each chain reads through a tap of its own,
// which takes frames from the history and asks the tee to read on only when it is ahead of it.
//
// Real-time: the history is made with the tee; taps are made and dropped on the main thread and
// read on the pump only, so reading allocates nothing and takes no lock.
#pragma once

#include <llib/sound/lsoundstream.h>

#include <atomic>
#include <memory>

class VInputTee : public std::enable_shared_from_this<VInputTee> {
public:
    // Frames of history: more than two chains reading the same input ever drift apart.
    static constexpr long long kHistoryFrames = 65536;

    static std::shared_ptr<VInputTee> Create(const LSoundSource& input);

    // A new reader of the input. It starts where the tee is when it first reads, so a chain
    // swapped in goes on from the frame the pump reads next.
    LSoundSource OpenTap();
    const LSoundSource& GetInput() const { return input; }

    // Pump: makes sure frames up to `end` (input frame numbers) are in the history, reading the
    // input as far as needed. Answers the first frame still held.
    long long ReadUpTo(long long end);
    // Pump: copies frames [from, from + n) out of the history; frames no longer held are silence.
    void Copy(long long from, float* out, long long n) const;
    // The input frame the tee reads next.
    long long GetEnd() const { return nEnd.load(std::memory_order_acquire); }

private:
    explicit VInputTee(const LSoundSource& source);

    LSoundSource input;
    unsigned char nChannels;
    std::unique_ptr<float[]> history;
    std::atomic<long long> nEnd{0};
};

// The reading side of a tee.
class VInputTap : public LSoundSourceBase {
public:
    explicit VInputTap(std::shared_ptr<VInputTee> tee);

    // Pump: fixes where an unread tap starts: the frame the tee reads next.
    void Start();

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    // Moves within what the tee still holds (and not past what it has read).
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int milliseconds) override;

private:
    std::shared_ptr<VInputTee> pTee;
    // -1 until the tap first reads: till then it stands where the tee is.
    std::atomic<long long> nPosition{-1};
    long long Position() const;
};
