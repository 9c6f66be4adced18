/*
 * Relays what a worker reports to a target on the receiving side. Each reporting method first
 * tells pParent directly, then sends the same report through mSender as a plain block of bytes, or
 * none, under a notification id. The receiver checks the block, turns it back into a call and
 * makes it on its target.
 */
#include <llib/system/lprocessthread.h>

#include <cstring>
#include <string>

namespace {

// Copies at most size - 1 bytes, backing off to the start of a UTF-8 character so the cut never
// leaves half of one.
void CopyCut(char* out, size_t size, const char* text) {
    size_t n = strlen(text);
    // text[n] is the first byte left out. With size 4 and the bytes a, b, 0xC3, 0xA9, n starts at
    // 3, sees 0xA9 as a continuation and drops to 2, so only "ab" is copied.
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

void LProcessThreadInterface::SetError(char const* text) {
    // A null text becomes an empty one, which still sends its terminator; Deliver ignores a block
    // of length 0.
    if (!text) text = "";
    pParent->SetError(text);
    mSender.NotifyData(LProcessThreadNotifyError, text, strlen(text) + 1);
}

void LProcessThreadInterface::SetStatus(char const* text, int line) {
    if (!text) text = "";
    pParent->SetStatus(text, line);
    // The notification has a fixed size, so a long text is cut there, while the parent has been
    // given all of it.
    LProcessThreadStatusRecord record{};
    CopyCut(record.text, sizeof record.text, text);
    record.line = line;
    mSender.NotifyData(LProcessThreadNotifyStatus, &record, sizeof record);
}

void LProcessThreadInterface::SetProgress(double fraction) {
    pParent->SetProgress(fraction);
    mSender.NotifyData(LProcessThreadNotifyProgress, &fraction, sizeof fraction);
}

void LProcessThreadInterface::SetProgressIndeterminateOn() {
    pParent->SetProgressIndeterminateOn();
    mSender.NotifyData(LProcessThreadNotifyIndeterminateOn);
}

void LProcessThreadInterface::SetProgressIndeterminateOff() {
    pParent->SetProgressIndeterminateOff();
    mSender.NotifyData(LProcessThreadNotifyIndeterminateOff);
}

void LProcessThreadInterfaceReceiver::EvQueuedNotifyData(unsigned int id, const void* data,
                                                         unsigned long length) {
    // Reports that arrive after the worker was told to stop are dropped.
    if (mWorkerStop.IsSignaled()) return;
    Deliver(*pTarget, id, data, length);
}

void LProcessThreadInterfaceReceiver::Deliver(LProcessInterface& target, unsigned int id,
                                              const void* data, unsigned long length) {
    switch (id) {
        case LProcessThreadNotifyError: {
            if (!data || length == 0) return;
            const char* text = static_cast<const char*>(data);
            if (text[length - 1] == 0) {
                target.SetError(text);
            } else {
                // Without a terminator the text is copied into a string, so that SetError does not
                // read past the block.
                target.SetError(std::string(text, length).c_str());
            }
            return;
        }
        case LProcessThreadNotifyStatus: {
            if (!data || length != sizeof(LProcessThreadStatusRecord)) return;
            LProcessThreadStatusRecord record;
            // Copied out because the block need not be aligned for the record. The terminator
            // forced below bounds the text whatever was sent.
            memcpy(&record, data, sizeof record);
            record.text[sizeof record.text - 1] = 0;
            target.SetStatus(record.text, record.line);
            return;
        }
        case LProcessThreadNotifyProgress: {
            if (!data || length != sizeof(double)) return;
            double fraction;
            memcpy(&fraction, data, sizeof fraction);
            target.SetProgress(fraction);
            return;
        }
        case LProcessThreadNotifyIndeterminateOn:
            target.SetProgressIndeterminateOn();
            return;
        case LProcessThreadNotifyIndeterminateOff:
            target.SetProgressIndeterminateOff();
            return;
        default:
            return;
    }
}
