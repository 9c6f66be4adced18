// The scrolling waveform of the player and the whole-sound overview.
#include <llib/ui/sound/lwaveform.h>

#include <llib/sound/lsoundbuffer.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Upper bound of one read. The buffers hold this many frames times the channel count, 16384 floats
// for stereo, so a larger read would overrun them.
constexpr long long kReadFrames = 8192;

LGuiColor Grey(unsigned v) { return LGuiColor::FromRGB8(v, v, v); }

LGuiPen Pen(LGuiColor c) {
    LGuiPen p;
    p.color = c;
    return p;
}

// The largest peak over the next `frames` frames of the source, read in pieces into `buffer`
// (silence without a usable source); false when `stop` asked to end before a piece.
template <class Stop>
bool ReadPeak(LSoundSource& source, std::vector<float>& buffer, unsigned char channels, long long frames, float& peak,
              Stop stop) {
    peak = 0;
    while (frames > 0) {
        // After a stop, peak covers only the pieces already read. A request for 20000 frames is
        // read as 8192, 8192 and 3616, with this test before each.
        if (stop()) return false;
        const long long n = std::min(frames, kReadFrames);
        if (source.IsOK())
            source->Read(buffer.data(), n);
        else
            std::fill(buffer.begin(), buffer.begin() + n * channels, 0.0f);
        peak = std::max(peak, GetBufferPeak(buffer.data(), n, channels));
        frames -= n;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LWaveControl

LWaveControl::LWaveControl() : sender(this) {
    const bool dark = LDarkThemeIsEnabledGlobal();
    centrePen = Pen(dark ? LGuiColor::FromRGB8(41, 181, 163) : Grey(0));
    backgroundPen = Pen(dark ? Grey(20) : Grey(224));
    wavePen = Pen(dark ? LGuiColor::FromRGB8(34, 177, 159) : LGuiColor::FromRGB8(58, 81, 88));
    cursorPen = Pen(LGuiColor::FromRGB8(255, 0, 0));
}

LWaveControl::~LWaveControl() {
    // The worker must end first: it posts through the sender and writes the columns, which are
    // torn down after this.
    Stop();
    QueuedNotifyDataHandlerDestroy();
    DestroyPaintControl();
}

// Stops the old worker before replacing the source it reads. An unusable source leaves the control
// closed, with cleared columns and no thread, and Paint then fills plain grey. The window is not
// set here, so the owner supplies it through SetFrame or SetFrameAndWaveCursor.
void LWaveControl::Start(LSoundSource& s) {
    Stop();
    UpdateSize();
    hasView = GetPaintView() != nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(columnLock);
        appliedLeft = appliedSpan = appliedCursor = 0;
        std::memset(columns, 0, sizeof columns);
    }
    if (!s.IsOK()) return;
    source = s;
    {
        std::lock_guard<std::recursive_mutex> lock(parameterLock);
        // Taken before the thread starts, because the thread's own seeking and reading move the
        // source position.
        requestedCursor = source->GetPositionSample();
    }
    Enable();
    LThread::Start(4);
}

void LWaveControl::Stop() {
    // ThreadFunction uses the source without a lock, so the thread has to stop before the source
    // is closed.
    StopThreadNow();
    source.Close();
}

// Only records a request; the worker publishes it with the next picture. With the window unchanged
// the worker normally finds a shift of 0 and reads no columns, so moving the cursor is cheap.
void LWaveControl::SetWaveCursor(long long frame) {
    {
        std::lock_guard<std::recursive_mutex> lock(parameterLock);
        requestedCursor = frame;
    }
    changeSignal.Set();
}

void LWaveControl::SetFrameAndWaveCursor(long long cursor, long long left, long long span) {
    {
        // All three values change under one lock, so the worker cannot combine a new cursor with
        // an old window, as it could between two separate calls.
        std::lock_guard<std::recursive_mutex> lock(parameterLock);
        requestedCursor = cursor;
        requestedLeft = left;
        requestedSpan = span;
    }
    changeSignal.Set();
}

void LWaveControl::SetFrame(long long left, long long span) {
    {
        std::lock_guard<std::recursive_mutex> lock(parameterLock);
        requestedLeft = left;
        requestedSpan = span;
    }
    changeSignal.Set();
}

void LWaveControl::SetBufferSize(int n) {
    // The width is stored before the signals, so a worker released by them sees it. sizedSignal
    // ends the worker's initial wait, and changeSignal asks for a picture at the new width.
    widthInColumns = n;
    sizedSignal.Set();
    changeSignal.Set();
}

// Keeps the left edge on display and the requested span, so a resize changes the scale: 44100
// frames over 441 columns are 100 per column, over 882 they are 50. The two locks are taken in
// turn, not nested, as elsewhere in this class.
void LWaveControl::EvSize() {
    hasView = GetPaintView() != nullptr;
    // Holds the width between 1 and the size of the column arrays, since the worker divides by it
    // and copies that many bytes.
    width = width < 2 ? 1 : std::min(width, kColumnCapacity);
    long long left, span;
    {
        std::lock_guard<std::recursive_mutex> lock(columnLock);
        left = appliedLeft;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(parameterLock);
        span = requestedSpan;
    }
    SetFrame(left, span);
    SetBufferSize(width);
}

void LWaveControl::EvLButtonDown(int x, int) {
    long long frame;
    {
        std::lock_guard<std::recursive_mutex> lock(columnLock);
        // Uses the applied values, not the requested ones, so the click refers to the picture on
        // screen. With left 1000 and scale 2.5, x = 3 gives 1000 + 8 = 1008.
        frame = appliedLeft + static_cast<long long>(std::ceil(x * appliedScale));
    }
    SendParentInterWinMessage(1, 0, static_cast<long>(frame));
}

// One lock covers all four values, so they belong to the same picture.
LWaveControl::Applied LWaveControl::GetApplied() {
    std::lock_guard<std::recursive_mutex> lock(columnLock);
    return {appliedScale, appliedLeft, appliedSpan, appliedCursor};
}

int LWaveControl::ColumnValue(int column) {
    std::lock_guard<std::recursive_mutex> lock(columnLock);
    // The bound is the array's capacity, not the current width; a column outside it reads as 0.
    return column >= 0 && column < kColumnCapacity ? columns[column] : 0;
}

// Waits for a first width, then for each change takes a snapshot of the request, scrolls or reads
// into a private column array, and publishes the result under columnLock. Slow reading happens
// outside both locks, so neither painting nor the setters wait for the source.
void LWaveControl::ThreadFunction() {
    const unsigned char channels = source.IsOK() ? source->GetChannels() : 1;
    std::vector<float> buffer(static_cast<std::size_t>(kReadFrames) * channels, 0.0f);
    std::uint8_t local[kColumnCapacity] = {};
    // The picture the columns in `local` show.
    constexpr double kNoPicture = -1e300;
    double previousLeft = kNoPicture;
    double previousScale = 0;
    int previousWidth = 0;
    if (ProcessWaitSignal(sizedSignal.Ref(), LWaitForever) != LProcessWaitSignaled) return;
    for (;;) {
        if (IsToStop()) {
            {
                // Leaves a blank picture behind and sends the next start back to frame 0, unless
                // the owner sets another window.
                std::lock_guard<std::recursive_mutex> lock(columnLock);
                std::memset(columns, 0, sizeof columns);
                appliedCursor = 0;
            }
            std::lock_guard<std::recursive_mutex> lock(parameterLock);
            requestedLeft = 0;
            return;
        }
        // Without a view the loop only polls. It does not consume changeSignal, so a request made
        // meanwhile is still pending when the view appears.
        if (!hasView) {
            ProcessWait(10);
            continue;
        }
        const int w = widthInColumns.load();
        if (w < 1) return;
        // The time limit brings the loop back to the stop and view tests even when no change
        // arrives.
        if (ProcessWaitSignal(changeSignal.Ref(), 1000) != LProcessWaitSignaled) continue;
        // Reset before the request is read: a change arriving later sets the signal again and gets
        // its own round. Resetting after the snapshot could lose it.
        changeSignal.Reset();
        // At most about fourteen pictures a second, however often the owner moves the window.
        if (ProcessWait(70) != LProcessWaitSignaled) continue;
        long long cursor, left, span;
        {
            std::lock_guard<std::recursive_mutex> lock(parameterLock);
            cursor = requestedCursor;
            left = requestedLeft;
            span = requestedSpan;
        }
        const double scale = static_cast<double>(span) / w;
        // The view scrolls: at the same scale and width, the columns still in view move over by
        // whole columns and only those that came into view are read. The kept columns' edges stay
        // within half a column of where a full read would put them (a shift that would take them
        // further reads everything again), so the picture never drifts.
        int first = 0, last = w;  // the columns to read
        double pictureLeft = static_cast<double>(left);
        // Exact comparison of the doubles is enough, because equal span and width give the same
        // quotient.
        if (w == previousWidth && scale == previousScale && previousLeft != kNoPicture) {
            // With scale 100, a move from 0 to 1040 gives shift 10 and kept 1000, which is 40 off
            // and within the limit of 50. The next move, to 2080, is measured from 1000 and gives
            // shift 11 and kept 2100, so the error does not build up.
            const long long shift = std::llround((static_cast<double>(left) - previousLeft) / scale);
            const double kept = previousLeft + static_cast<double>(shift) * scale;
            // The shift must also stay below the width, or the byte counts passed to memmove would
            // not be positive.
            if (std::fabs(static_cast<double>(left) - kept) <= scale / 2 && std::llabs(shift) < w) {
                pictureLeft = kept;
                // Moving forward shifts the columns left and leaves the right end to read: a shift
                // of 10 at width 441 reads columns 431 to 440. Moving back by 10 reads columns 0
                // to 9. The ranges overlap, hence memmove.
                if (shift >= 0) {
                    std::memmove(local, local + shift, static_cast<std::size_t>(w - shift));
                    first = w - static_cast<int>(shift);
                } else {
                    std::memmove(local - shift, local, static_cast<std::size_t>(w + shift));
                    last = static_cast<int>(-shift);
                }
            }
        }
        // A window starting before the sound (a short sound) reads from its start; the columns
        // before it come out silent, so the picture stays aligned.
        if (source.IsOK() && first < last)
            source->Seek(std::max(left + static_cast<long long>(std::ceil(first * scale)), 0LL));
        bool stopped = false;
        for (int c = first; c < last && !stopped; ++c) {
            const long long pos = source.IsOK() ? source->GetPositionSample() : std::max(left, 0LL);
            // Each column ends at a rounded multiple of the scale, not at a fixed length: at scale
            // 2.5 the columns take 3, 2, 3, 2 frames. With left -500 and scale 100, columns 0 to 4
            // get no positive count and stay silent; column 5 reads the first 100 frames.
            const long long frames = static_cast<long long>(std::ceil((c + 1) * scale)) + left - pos;
            float peak = 0;
            if (frames > 0 && !ReadPeak(source, buffer, channels, frames, peak, [this] { return IsToStop(); }))
                stopped = true;
            // Peaks above 1.0 are held at 255 so that they do not wrap in the byte; 0.5 becomes
            // 127.
            local[c] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(peak * 255)));
            if (IsToStop()) stopped = true;
        }
        if (stopped) {
            previousLeft = kNoPicture;  // the columns kept are incomplete
            continue;
        }
        // The position the columns really show is kept, not the requested left; the next shift
        // must be measured from it.
        previousLeft = pictureLeft;
        previousScale = scale;
        previousWidth = w;
        // Held to the end of the round, so the applied values and the columns change as one.
        std::lock_guard<std::recursive_mutex> lock(columnLock);
        appliedLeft = left;
        appliedSpan = span;
        appliedCursor = cursor;
        appliedScale = scale;
        const Ready ready{0, w};
        // Sent before the columns are copied, but still under columnLock. Paint takes the same
        // lock, so it cannot draw a half-copied picture.
        sender.NotifyData(1, &ready, sizeof ready);
        std::memcpy(columns, local, static_cast<std::size_t>(w));
    }
}

void LWaveControl::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) {
    if (code != 1 || !data || length < sizeof(Ready)) return;
    // Every picture moves all columns (the view scrolls) and the cursor: the whole view is drawn.
    Update();
}

void LWaveControl::Paint(LPaintContext& ctx) {
    std::lock_guard<std::recursive_mutex> lock(columnLock);
    const LGuiSolidBrush grey(Grey(232));
    const auto& r = ctx.paintRegion;
    if (!source.IsOK()) {
        LPaintSurface::FillRect(ctx, grey, r.x, r.y, r.width, r.height);
        return;
    }
    // Before the first picture the scale can be 0, and the cursor is then put at column 0.
    // Otherwise cursor 1500 with left 1000 and scale 100 falls on column 5.
    const int cursor = appliedScale == 0 ? 0 : static_cast<int>((appliedCursor - appliedLeft) / appliedScale);
    const int from = std::max(0, static_cast<int>(r.x));
    const int to = std::min(static_cast<int>(r.x + r.width), width);
    LPaintSurface::FillRect(ctx, grey, r.x, r.y, r.width, r.height);
    const int middle = height >> 1;
    // Each column is the envelope from middle - d to middle + d with the background above and below
    // it. Neighbouring columns of the same value are one rectangle, and each colour is one fill:
    // a steady tone costs three rectangles instead of a stroke per column.
    runs.clear();
    for (int x = from; x < to && x < kColumnCapacity; ++x) {
        // Dividing by 512 scales a full byte to just under half the height: 255 at height 100
        // gives 49, so the envelope stays inside the control.
        const int d = (columns[x] * height) >> 9;
        if (!runs.empty() && runs.back().d == d && runs.back().x + runs.back().n == x)
            ++runs.back().n;
        else
            runs.push_back({x, 1, d});
    }
    // Collects the rectangles of all runs in one path and fills once. The 2 * d + 1 rows keep a
    // one-pixel line for silence. At height 100 with d = 10, the envelope takes 21 rows, with 40
    // background rows above and 39 below.
    auto fillRuns = [&](const LGuiPen& pen, bool envelope) {
        const platform::draw::Color c = LPaintColor(pen.color);
        ctx.canvas.SetColor(c.r, c.g, c.b, 1);
        ctx.canvas.NewPath();
        for (const Run& r : runs) {
            if (envelope) {
                ctx.canvas.Rectangle(r.x, middle - r.d, r.n, 2 * r.d + 1);
            } else {
                ctx.canvas.Rectangle(r.x, 0, r.n, middle - r.d);
                ctx.canvas.Rectangle(r.x, middle + r.d + 1, r.n, height - (middle + r.d + 1));
            }
        }
        ctx.canvas.Fill(platform::draw::FillRule::kWinding);
    };
    fillRuns(backgroundPen, false);
    fillRuns(wavePen, true);
    LPaintSurface::SetPen(ctx, cursorPen);
    LPaintSurface::DrawLine(ctx, cursor, 0, cursor, height);
    LPaintSurface::DrawLine(ctx, to, 0, to, height);
    LPaintSurface::SetPen(ctx, centrePen);
    LPaintSurface::DrawLine(ctx, static_cast<int>(r.x), middle, to, middle);
    // Drawn again after the centre line, which would otherwise cover the cursor where the two
    // meet.
    if (cursor >= static_cast<int>(r.x) && cursor <= to) {
        LPaintSurface::SetPen(ctx, cursorPen);
        LPaintSurface::DrawLine(ctx, cursor, 0, cursor, height);
    }
}

// ---------------------------------------------------------------------------------------------
// LWaveControlPreview

LWaveControlPreview::LWaveControlPreview()
    : backgroundBrush(LDarkThemeIsEnabledGlobal() ? Grey(20) : Grey(255)),
      frameBrush(LDarkThemeIsEnabledGlobal() ? Grey(0) : Grey(140)),
      alive(std::make_shared<std::atomic<bool>>(true)) {
    const bool dark = LDarkThemeIsEnabledGlobal();
    centrePen = Pen(dark ? LGuiColor::FromRGB8(41, 181, 163) : Grey(0));
    wavePen = Pen(dark ? LGuiColor::FromRGB8(34, 177, 159) : LGuiColor::FromRGB8(58, 81, 88));
    cursorPen = Pen(LGuiColor::FromRGB8(255, 0, 0));
    messagePen = Pen(dark ? Grey(240) : Grey(140));
}

// Load works on its caller's thread and uses members throughout, so it must have returned before
// this runs. Clearing alive and cancelling the timer under timerLock keeps pending callbacks from
// using the object.
LWaveControlPreview::~LWaveControlPreview() {
    {
        std::lock_guard<std::recursive_mutex> lock(timerLock);
        *alive = false;
        if (timer) platform::runloop::Cancel(timer);
        timer = 0;
    }
    ThreadQueuedNotifyDestroy();
    DestroyPaintControl();
}

void LWaveControlPreview::Init(LWindow& window, int id) {
    LPaintControl::Init(window, id);
    font.CreateFromDialog(window.hWnd, 1.0f, nullptr, kLFontStyleAsBase, kLFontStyleAsBase, kLFontStyleAsBase,
                          kLFontStyleAsBase);
    messageFont = font;
}

std::string LWaveControlPreview::GeneratingText(int percent) {
    char text[64];
    std::snprintf(text, sizeof text, "Generating Preview (%d%%)", percent);
    return text;
}

double LWaveControlPreview::FramesPerColumn() {
    std::lock_guard<std::mutex> lock(profileLock);
    return framesPerColumn;
}

int LWaveControlPreview::ProfileValue(int column) {
    std::lock_guard<std::mutex> lock(profileLock);
    // Columns not yet computed read as 0, even if the vector still holds values from an earlier
    // sound, because Load sets columnsDone back to 0.
    return column >= 0 && column < columnsDone.load() && column < static_cast<int>(profile.size()) ? profile[column]
                                                                                                  : 0;
}

// Runs on the worker passed in, which must stay valid throughout. It hides the old profile, sets
// the new scale, starts the periodic repaints and computes the columns, testing for a stop between
// steps.
void LWaveControlPreview::Load(LSoundSource& s, LThread& t) {
    thread = &t;
    columnsDone = 0;
    source = s;
    if (t.IsToStop()) return;
    {
        std::lock_guard<std::mutex> lock(profileLock);
        const double next = static_cast<double>(source.IsOK() ? source->GetEndSample() : 0) / std::max(width, 1);
        // The cursor stays on its screen column when the scale changes: frame 5000 at 100 frames
        // per column is column 50, and at 200 it becomes frame 10000.
        const long long column = framesPerColumn > 0 ? static_cast<long long>(cursorFrame / framesPerColumn) : 0;
        cursorFrame = static_cast<long long>(column * next);
        framesPerColumn = next;
    }
    PostQueueNotify();
    if (t.IsToStop()) return;
    PostQueueNotify();
    // Must be set before the timer is armed, because tmntfTimer ends the chain of repaints when it
    // finds this false.
    generating = true;
    ArmTimer();
    if (t.IsToStop()) return;
    GenerateWaveProfile();
    if (!t.IsToStop()) {
        generating = false;
        PostQueueNotify();
    }
}

// Reads the sound once, front to back, without seeking, so it continues from the source's current
// position. Width and height are captured first, so a resize during the work cannot change the
// profile's size or scale.
void LWaveControlPreview::GenerateWaveProfile() {
    if (!thread) return;
    const int w = width;
    const int half = height >> 1;
    long long n;
    {
        std::lock_guard<std::mutex> lock(profileLock);
        profile.assign(static_cast<std::size_t>(std::max(w, 0)), 0);
        n = static_cast<long long>(framesPerColumn);
    }
    const unsigned char channels = source.IsOK() ? source->GetChannels() : 1;
    std::vector<float> buffer(static_cast<std::size_t>(kReadFrames) * channels, 0.0f);
    for (int c = 0; c < w; ++c) {
        // Read whole pieces, keeping the unsigned 16-bit maximum of the pieces' peaks.
        std::uint16_t value = 0;
        long long frames = n;
        while (frames > 0) {
            if (thread->IsToStop()) return;
            const long long k = std::min(frames, kReadFrames);
            float peak = 0;
            // The stop test above already runs before each piece, and k never exceeds one piece,
            // so ReadPeak makes a single pass and needs no stop test of its own.
            ReadPeak(source, buffer, channels, k, peak, [] { return false; });
            // Values are stored in pixels from the centre line: a peak of 0.5 with a half height
            // of 30 gives 15. They therefore belong to the height captured at the start.
            value = std::max<std::uint16_t>(value, static_cast<std::uint16_t>(static_cast<int>(peak * half)));
            frames -= k;
        }
        {
            std::lock_guard<std::mutex> lock(profileLock);
            profile[c] = value;
            progress = w > 0 ? c * 100 / w : 0;
            // Advanced only after the value is stored, so readers limited by columnsDone see
            // finished columns. The percentage uses c, not c + 1, and so ends below 100, at 99 for
            // 200 columns.
            columnsDone = c + 1;
        }
        if (thread->IsToStop()) return;
    }
}

void LWaveControlPreview::ArmTimer() {
    // The closures hold their own reference to the flag, so it outlives the control. Each tests it
    // before touching any member, as it may run after the control is gone.
    auto token = alive;
    auto arm = [this, token] {
        if (!*token) return;
        std::lock_guard<std::recursive_mutex> lock(timerLock);
        // Replaces a timer still waiting, so repeated calls leave at most one pending.
        if (timer) platform::runloop::Cancel(timer);
        timer = platform::runloop::AddTimer(300, [this, token] {
            if (!*token) return;
            {
                std::lock_guard<std::recursive_mutex> inner(timerLock);
                // The id is spent once the timer fires; clearing it keeps a later call from
                // cancelling it. The lock is released before tmntfTimer, which arms the next
                // timer.
                timer = 0;
            }
            tmntfTimer();
        });
    };
    // The timer belongs to the main loop: a worker hands its installation over.
    if (platform::runloop::IsMainThread())
        arm();
    else
        platform::runloop::Post(arm);
}

// Each firing asks for a repaint and arms the next, so progress shows about every 300 ms until
// Load clears generating.
void LWaveControlPreview::tmntfTimer() {
    if (!generating) return;
    PostQueueNotify();
    ArmTimer();
}

// Repaints only when the cursor changes column. At 100 frames per column, 5030 to 5090 stays in
// column 50 and draws nothing, while 5030 to 5210 repaints the three columns 50 to 52. The frame
// is stored either way.
void LWaveControlPreview::SetCursorPosition(long long frame) {
    int before, after;
    {
        std::lock_guard<std::mutex> lock(profileLock);
        const double f = framesPerColumn;
        before = f > 0 ? static_cast<int>(cursorFrame / f) : 0;
        cursorFrame = frame;
        after = f > 0 ? static_cast<int>(frame / f) : 0;
    }
    if (before == after) return;
    const int from = std::min(before, after), to = std::max(before, after);
    // Called after profileLock is released: that mutex is not recursive, and the drawing methods
    // take it themselves.
    Update(from, 0, to - from + 1, height);
}

void LWaveControlPreview::EvLButtonDown(int x, int) {
    // Clicks are ignored until the profile is complete.
    if (generating || columnsDone.load() < 1) return;
    long long frame;
    {
        std::lock_guard<std::mutex> lock(profileLock);
        frame = static_cast<long long>(x * framesPerColumn);
    }
    SendParentInterWinMessage(1, 0, static_cast<long>(frame));
}

// Draws from back to front: background, border, wave, centre line, cursor, and the progress
// message last so that nothing covers it.
void LWaveControlPreview::Prepaint(LPaintContext& ctx) {
    const auto& r = ctx.paintRegion;
    LPaintSurface::FillRect(ctx, backgroundBrush, r.x - 1, r.y, r.width + 2, r.height);
    const auto frame = LPaintColor(frameBrush.color);
    ctx.canvas.SetColor(frame.r, frame.g, frame.b, frame.a);
    ctx.canvas.SetLineWidth(1);
    ctx.canvas.SetDash({}, 0);
    ctx.canvas.NewPath();
    // The half-pixel offset puts the one-pixel stroke on whole pixels: at width 300 it runs from
    // 0.5 to 299.5 and fills pixel columns 0 and 299.
    ctx.canvas.Rectangle(0.5, 0.5, width - 1, height - 1);
    ctx.canvas.Stroke();
    PrepaintWave(ctx);
    DrawCentreLine(ctx);
    DrawCursor(ctx);
    DrawProfileGeneratingMessage(ctx);
}

void LWaveControlPreview::PrepaintWave(LPaintContext& ctx) {
    const int middle = height >> 1;
    LPaintSurface::SetPen(ctx, wavePen);
    std::lock_guard<std::mutex> lock(profileLock);
    // Limited by both counts, so finished columns can be drawn while the worker continues and an
    // empty profile draws nothing.
    const int done = std::min<int>(columnsDone.load(), static_cast<int>(profile.size()));
    for (int i = 0; i < done; ++i) LPaintSurface::DrawLine(ctx, i, middle - profile[i], i, middle + profile[i]);
}

void LWaveControlPreview::DrawCentreLine(LPaintContext& ctx) {
    const int middle = height >> 1;
    LPaintSurface::SetPen(ctx, centrePen);
    LPaintSurface::DrawLine(ctx, 0, middle, width, middle);
}

void LWaveControlPreview::DrawCursor(LPaintContext& ctx) {
    int x;
    {
        std::lock_guard<std::mutex> lock(profileLock);
        // Before Load sets a scale there is nothing to divide by, so the cursor is drawn at column
        // 0.
        x = framesPerColumn > 0 ? static_cast<int>(cursorFrame / framesPerColumn) : 0;
    }
    LPaintSurface::SetPen(ctx, cursorPen);
    LPaintSurface::DrawLine(ctx, x, 0, x, height);
}

void LWaveControlPreview::DrawProfileGeneratingMessage(LPaintContext& ctx) {
    if (!generating) return;
    const std::string text = GeneratingText(progress.load());
    const platform::draw::Font saved = ctx.font;
    const LGuiColorAlpha savedColour = ctx.textColor;
    if (messageFont.IsValid()) ctx.font = messageFont.font;
    LPaintSurface::SetPen(ctx, messagePen);
    int c = static_cast<int>(std::ceil(platform::draw::TextWidth(ctx.font, text)));
    // If the text is wider than the region being painted, the width shrinks to that region less
    // two character units, and the text wraps. The very tall bound in the measurement below lets
    // the wrapped lines take the height they need.
    if (ctx.paintRegion.width < c) c = static_cast<int>(ctx.paintRegion.width) - 2 * MapCharacterUnitsToPixelsX(1.0f);
    float mw = 0, mh = 0;
    LDrawTextFormat wrap;
    wrap.wrapping = LTextWrapping::kWrap;
    LPaintSurface::MeasureText(ctx, mw, mh, text.c_str(), LBoundingBox2T<float>{0, 0, static_cast<float>(c), 1e6f},
                               wrap);
    const int h = static_cast<int>(std::ceil(mh));
    const int px = MapCharacterUnitsToPixelsX(0.8f), py = MapCharacterUnitsToPixelsY(0.4f);
    // Centres the text with padding on each side: width 400, text 200 and px 8 give x = 92 and a
    // box 216 wide, leaving 92 on the right as well.
    const int x = (width - c) / 2 - px, y = (height - h) / 2 - py;
    LPaintSurface::FillRect(ctx, LGuiSolidBrush(Grey(255)), x, y, c + 2 * px, h + 2 * py);
    ctx.textColor = LGuiColorAlpha::FromRGBA8(messagePen.color.Red8(), messagePen.color.Green8(),
                                              messagePen.color.Blue8());
    LPaintSurface::DrawText(ctx, text.c_str(), x, y, c + 2 * px, h + 2 * py, LAlignmentX::kCenter,
                            LAlignmentY::kCenter, LTextWrapping::kWrap, LTextTrimming::kNone);
    // Font and text colour belong to the shared context, so they are put back for whatever is
    // drawn next.
    ctx.textColor = savedColour;
    ctx.font = saved;
}
