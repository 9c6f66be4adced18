/*
 * Plays the input at another speed without resampling: output is built from short grains of h
 * floats whose starts move through the input by nHop, each crossfaded into the next. Read mixes
 * from a window of 8h floats and calls ReBuffer at a grain's end to place the next one and slide
 * or refill the window. Indices and hops count floats, while the input and the public calls count
 * frames. Between calls the input stands at window index nValid, which ReBuffer and the position
 * calculation depend on.
 */
#include <llib/effects/lspspeed.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

// A frame count from a double: not-a-number gives 0, and values beyond what a position can hold
// are limited, so extreme factors cannot overflow a conversion.
long long ToFrames(double v)
{
    if (!(v == v)) return 0;
    return static_cast<long long>(std::clamp(v, -4.0e18, 4.0e18));
}

long long RoundHalfAway(double v) { return static_cast<long long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

LSoundSource LSPSpeed::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCSpeed(input, dSpeed, dEndSpeed, tRamp, bOutputTimePositions));
}

LSRCSpeed::LSRCSpeed(const LSoundSource& input, double speed, double endSpeed, LSoundTime ramp, bool outputTimePositions)
    : LSoundProcessBase(input), dSpeed(std::isfinite(speed) ? std::clamp(speed, -1024.0, 1024.0) : 1.0),
      bOutputTime(outputTimePositions)
{
    ch = std::max<long long>(1, nChannels);
    const long long R = nSampleRate;
    // A grain lasts about a ninetieth of a second, with 20 frames for low rates and a cap of 2730.
    // Stereo at 44100 Hz gives 490 frames, so h is 980 floats.
    const long long g = R < 1800 ? 20 : R / 90;
    h = ch * std::min<long long>(g, 2730);
    m_window.assign(static_cast<size_t>(8 * h), 0.0f);
    m_fade.assign(static_cast<size_t>(h), 1.0f);
    // The old grain keeps full weight for the first half, then a cosine takes it from 1 towards 0
    // over the rest.
    const long long half = h / 2, n = h - half;
    for (long long i = 0; i < n; ++i) m_fade[static_cast<size_t>(half + i)] = static_cast<float>(0.5 + 0.5 * std::cos(M_PI * static_cast<double>(i) / n));
    // Every hop is a whole number of frames, the first and the last too: a hop between frames
    // would read left samples as right ones.
    auto hopOf = [&](double s) {
        if (!std::isfinite(s)) s = 1.0;
        long long hop = static_cast<long long>(std::clamp(s, -1024.0, 1024.0) * static_cast<double>(h));
        return hop + hop % ch;
    };
    nHop = hopOf(dSpeed);
    nEndHop = hopOf(endSpeed);
    const long long ms = ramp.ms < 0 ? 0 : ramp.ms;
    nRampLeft = ch * (R * (ms / 1000) + R * (ms % 1000) / 1000);
    Restart();
    // In output time a negative speed starts from the input's end, so the start has to be sought
    // rather than taken from where the input stands.
    if (bOutputTime) Seek(0);
}

void LSRCSpeed::MoveInput(long long frames)
{
    if (frames != 0) m_input->Seek(m_input->GetPositionSample() + frames);
}

void LSRCSpeed::ReadWindow(long long at, long long floats)
{
    // nValid is not updated here; the caller sets it to match where the input stands after the
    // read.
    at = std::clamp(at, 0LL, 8 * h);
    floats = std::clamp(floats, 0LL, 8 * h - at);
    long long frames = floats / ch;
    float* p = m_window.data() + at;
    while (frames > 0) {
        const long long k = std::min(frames, kReadBlock);
        m_input->Read(p, k);
        p += k * ch;
        frames -= k;
    }
}

void LSRCSpeed::Restart()
{
    nJ = 0;
    if (nHop < 0) {
        // For backward play the first grain ends at the requested position: the spot where the
        // input stood lands at index 7h, with six grains of earlier sound in front of the first
        // one.
        nOld = 8 * h - 2 * h;
        MoveInput(-(nOld + h) / ch);
    } else {
        nOld = 0;
    }
    nRecords = 0;
    nNew = nGrainStart = nOld;
    ReadWindow(0, 8 * h);
    nValid = 8 * h;
    bWindowValid = true;
}

void LSRCSpeed::ReBuffer()
{
    // The outgoing grain goes on where it stopped, and the new one starts nHop after the previous
    // start. At speed 1 both are the same place, so the crossfade reproduces the input.
    nOld = nNew;
    nGrainStart += nHop;
    const long long lo = std::min(nOld, nGrainStart);
    // The new grain needs 2h: one h to fade in and one more to serve as the next old grain.
    const long long hi = std::max(nOld + h, nGrainStart + 2 * h);
    if (lo < -2 * h || hi - lo >= 8 * h) {
        // A jump: the new grain is read on its own, beside the old one.
        MoveInput((nGrainStart - nValid) / ch);
        // The grain is put where it misses the old one. From a fresh start at speed 10 the old
        // grain is at h and the new one at 10h, a span of 11h, so the new one is read to 2h.
        nGrainStart = nOld < 2 * h ? nOld + h : 0;
        ReadWindow(nGrainStart, 2 * h);
        nValid = nGrainStart + 2 * h;
        bWindowValid = false;
    } else if (!bWindowValid) {
        // After a jump the window holds separate pieces, so it is read anew, starting at lo when
        // going forward and ending at hi when going back.
        const long long shift = nHop >= 0 ? lo : hi - 8 * h;
        MoveInput((shift - nValid) / ch);
        nOld -= shift;
        nGrainStart -= shift;
        ReadWindow(0, 8 * h);
        nValid = 8 * h;
        bWindowValid = true;
    } else if (lo < 0) {
        // Going back before the window: keep its start at the end and read what lies before.
        const long long d = 8 * h - hi;
        nOld += d;
        nGrainStart += d;
        std::memmove(m_window.data() + d, m_window.data(), sizeof(float) * static_cast<size_t>(hi));
        MoveInput(-(nValid + d) / ch);
        ReadWindow(0, d);
        // Reading stopped in front of the kept part, so the input now stands at index d, not at
        // the window's end.
        nValid = d;
    } else if (hi > 8 * h) {
        // Running off the end: move the window down and read what follows.
        nOld -= lo;
        nGrainStart -= lo;
        std::memmove(m_window.data(), m_window.data() + lo, sizeof(float) * static_cast<size_t>(8 * h - lo));
        if (nValid != 8 * h) MoveInput((8 * h - nValid) / ch);
        ReadWindow(8 * h - lo, lo);
        nValid = 8 * h;
    }
    nNew = nGrainStart;
    nJ = 0;
    if (nRampLeft > 0) {
        // The remaining difference is spread over the remaining grains: from 980 to 1960 with 9800
        // floats left, the hop grows by 98 each time.
        nHop = nHop + (nEndHop - nHop) * h / nRampLeft;
        nHop += nHop % ch;
        nRampLeft -= h;
        if (nRampLeft <= 0) nHop = nEndHop;
    }
}

void LSRCSpeed::AddRecord(long long output, long long input)
{
    nRecordHead = (nRecordHead + 1) % kMaxRecords;
    m_records[nRecordHead] = {output, input};
    if (nRecords < kMaxRecords) ++nRecords;
}

void LSRCSpeed::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    long long floats = frames * ch;
    const float* w = m_window.data();
    const float* fade = m_fade.data();
    while (floats > 0) {
        const long long c = std::min(floats, h - nJ);
        // Indices stay inside the window: grains are placed within it by ReBuffer.
        for (long long k = 0; k < c; ++k) {
            const long long o = std::clamp(nOld + k, 0LL, 8 * h - 1), n = std::clamp(nNew + k, 0LL, 8 * h - 1);
            const float f = fade[nJ + k];
            buffer[k] = (1.0f - f) * w[n] + f * w[o];
        }
        buffer += c;
        floats -= c;
        nJ += c;
        nOld += c;
        nNew += c;
        const long long cf = c / ch;
        // The record pairs output frames with the input they covered at the current hop: 490
        // frames at hop 1470 and h 980 count as 735.
        AddRecord(cf, RoundHalfAway(static_cast<double>(cf) * static_cast<double>(nHop) / static_cast<double>(h)));
        if (nJ >= h) ReBuffer();
    }
}

long long LSRCSpeed::ReadAhead() const
{
    const long long p = dSpeed >= 0 ? nNew : nGrainStart;
    return (nValid - p) / ch;
}

long long LSRCSpeed::GetPositionSample() const
{
    const long long A = ReadAhead();
    const long long in = m_input->GetPositionSample();
    if (!bOutputTime) {
        const long long p = in - A;
        return (p < 0 && nHop < 0) ? 0 : p;
    }
    const double s = dSpeed;
    if (std::fabs(s) <= kTiny) return 0;
    // The read-ahead is input frames: it is taken off before the scaling, so that a seek to t
    // reads back as t.
    long long p;
    if (s > 0) p = ToFrames(static_cast<double>(in - A) / s);
    else p = ToFrames(static_cast<double>(m_input->GetEndSample() - 1 - (in - A)) / -s);
    return p < 0 ? 0 : p;
}

long long LSRCSpeed::GetEndSample() const
{
    if (!bOutputTime) {
        if (nHop < 0) return std::max(2 * GetPositionSample(), h);
        return m_input->GetEndSample();
    }
    if (std::fabs(dSpeed) <= kTiny) return 0;
    return ToFrames(static_cast<double>(m_input->GetEndSample()) / std::fabs(dSpeed));
}

void LSRCSpeed::Seek(long long frame)
{
    if (!bOutputTime) {
        m_input->Seek(frame);
    } else if (std::fabs(dSpeed) > kTiny) {
        // At speed 2, output frame 100 is input frame 200; a negative speed counts back from the
        // last input frame.
        if (dSpeed > 0) m_input->Seek(ToFrames(static_cast<double>(frame) * dSpeed));
        else m_input->Seek(ToFrames(static_cast<double>(m_input->GetEndSample() - 1) - static_cast<double>(frame) * -dSpeed));
    } else {
        m_input->Seek(0);
    }
    Restart();
}

long long LSRCSpeed::AdjustOffsetFromPosition(long long offset, long long position) const
{
    if (offset >= 0) return offset;
    // Output made since position is passed over first, walking from the newest record to the
    // oldest.
    long long skip = GetPositionSample() - position;
    if (skip < 0) skip = 0;
    long long remaining = -offset;
    double input = 0;
    for (int i = 0, at = nRecordHead; i < nRecords && remaining > 0; ++i, at = (at + kMaxRecords - 1) % kMaxRecords) {
        const Record& r = m_records[at];
        if (r.output <= 0) continue;
        long long available = r.output;
        if (skip > 0) {
            const long long s = std::min(skip, available);
            skip -= s;
            available -= s;
            if (available == 0) continue;
        }
        const long long take = std::min(remaining, available);
        // Part of a record is taken in proportion: 245 frames of one holding 490 and 735 give
        // 367.5, later rounded to 368.
        input += take == r.output ? static_cast<double>(r.input)
                                  : static_cast<double>(take) * static_cast<double>(r.input) / static_cast<double>(r.output);
        remaining -= take;
    }
    // Frames older than the kept records are converted at the starting speed.
    input += static_cast<double>(remaining) * dSpeed;
    return -ToFrames(input < 0 ? std::ceil(input - 0.5) : std::floor(input + 0.5));
}

long long LSRCSpeed::AdjustRelativeOffset(long long offset, long long position)
{
    return m_input->AdjustRelativeOffset(AdjustOffsetFromPosition(offset, position), position);
}

bool LSRCSpeed::ControlMessage(int code, long* value)
{
    if (code == 1 || code == 6) {
        if (!value) return false;
        const long long here = GetPositionSample();
        // Code 1 adds to the value and code 6 converts it in place; the input then receives the
        // changed value.
        if (code == 1) *value += static_cast<long>(AdjustOffsetFromPosition(-ReadAhead(), here));
        else *value = static_cast<long>(AdjustOffsetFromPosition(*value, here));
        m_input->ControlMessage(code, value);
        return true;
    }
    return m_input->ControlMessage(code, value);
}
