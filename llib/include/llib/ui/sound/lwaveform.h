// Waveform views. LWaveControl is the scrolling waveform of the player: the amplitude envelope of a
// window of a sound, one mirrored bar per pixel column with a red play cursor, computed by a worker
// thread of its own. LWaveControlPreview shows a whole sound at once, profiled on a thread its
// owner provides, with a progress box while the profile is being made.
//
// Threads: the setters, sizing, clicks and painting run on the main thread; the workers read the
// sound and hand their results over under a lock and through queued notifications. Neither worker
// ever touches the window.
#pragma once

#include <llib/core/lsignal.h>
#include <llib/core/lthread.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/sound/lsoundstream.h>
#include <llib/system/queuednotify.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/theme/lpaintcontrol.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class LWaveControl : public LPaintControl, public LThread, public LQueuedNotifyDataHandler {
public:
    static constexpr int kColumnCapacity = 2048;
    // What the worker posts when a picture is ready: the frame and the width in pixels.
    struct Ready {
        std::int64_t frame;
        std::int32_t pixels;
    };

    LWaveControl();
    ~LWaveControl() override;

    // Stops any worker, re-measures, clears the picture and, for a usable source, starts a worker on
    // it with the cursor at the source's position.
    void Start(LSoundSource& source);
    // Stops the worker (waiting for it) and closes the source.
    void Stop();
    void SetWaveCursor(long long frame);
    void SetFrameAndWaveCursor(long long cursor, long long left, long long span);
    void SetFrame(long long left, long long span);
    void SetBufferSize(int columns);

    void EvSize() override;
    // Tells the parent window (message 1, second argument) which frame was clicked.
    void EvLButtonDown(int x, int y) override;
    void Paint(LPaintContext& ctx) override;
    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;

    // What the picture shows now (main thread, for the owner and tests).
    struct Applied {
        double scale;
        long long left, span, cursor;
    };
    Applied GetApplied();
    // The envelope value (0..255) of a column of the picture.
    int ColumnValue(int column);
    int WidthInColumns() const { return widthInColumns.load(); }

    LGuiPen centrePen, backgroundPen, wavePen, cursorPen;

protected:
    void ThreadFunction() override;

private:
    LQueuedNotifyDataSender sender;
    double appliedScale = 0;
    long long appliedLeft = 0, requestedLeft = 0;
    long long appliedSpan = 0, requestedSpan = 0;
    long long appliedCursor = 0, requestedCursor = 0;
    std::recursive_mutex columnLock, parameterLock;
    LSignalObject changeSignal, sizedSignal;
    std::atomic<int> widthInColumns{0};
    std::atomic<bool> hasView{false};
    LSoundSource source;
    std::uint8_t columns[kColumnCapacity] = {};
    // Painting: runs of neighbouring columns of the same envelope, in a buffer that only grows.
    struct Run {
        int x, n, d;
    };
    std::vector<Run> runs;
};

class LWaveControlPreview : public LPaintControlPrePaint, public LThreadQueuedNotify {
public:
    LWaveControlPreview();
    ~LWaveControlPreview() override;

    void Init(LWindow& window, int id) override;
    // On `thread`: profiles the source over the control's width; a stop request of the thread ends
    // it early (the profile partial, still marked as being generated).
    void Load(LSoundSource& source, LThread& thread);
    // Moves the play cursor, repainting the columns between the old and the new one.
    void SetCursorPosition(long long frame);
    // Tells the parent window (message 1) which frame was clicked, once a column is done and the
    // profile is no longer being generated.
    void EvLButtonDown(int x, int y) override;
    void EvNotify() override { Update(); }
    void Prepaint(LPaintContext& ctx) override;

    bool IsGenerating() const { return generating.load(); }
    int Progress() const { return progress.load(); }
    int ColumnsDone() const { return columnsDone.load(); }
    double FramesPerColumn();
    // The profile's half-height of a done column; 0 beyond.
    int ProfileValue(int column);
    // The progress box's text.
    static std::string GeneratingText(int percent);

    LGuiPen centrePen, wavePen, cursorPen, messagePen;
    LGuiSolidBrush backgroundBrush, frameBrush;
    LGuiFont font, messageFont;

private:
    void GenerateWaveProfile();
    // Arms (or re-arms) the 0.3 s repaint timer on the main loop; from any thread.
    void ArmTimer();
    void tmntfTimer();
    void PrepaintWave(LPaintContext& ctx);
    void DrawCentreLine(LPaintContext& ctx);
    void DrawCursor(LPaintContext& ctx);
    void DrawProfileGeneratingMessage(LPaintContext& ctx);

    std::recursive_mutex timerLock;
    std::uint64_t timer = 0;
    std::shared_ptr<std::atomic<bool>> alive;
    std::mutex profileLock;
    LSoundSource source;
    std::atomic<long long> cursorFrame{0};
    std::vector<std::uint16_t> profile;
    double framesPerColumn = 1.0;
    std::atomic<bool> generating{false};
    std::atomic<int> progress{0};
    std::atomic<int> columnsDone{0};
    LThread* thread = nullptr;
};
