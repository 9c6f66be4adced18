// The main run loop on the default GLib main context.
#include <platform/runloop.h>

#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::runloop {
namespace {

GMainContext* Context() { return g_main_context_default(); }

// ---------------------------------------------------------------------------------------------
// The queue of posted work: one GSource on the main context, ready while the queue is not empty.

struct QueueSource {
    GSource base;
};

class MainQueue {
public:
    static MainQueue& Get() {
        // Never destroyed: work may still be posted while static objects are torn down at exit.
        static MainQueue* queue = new MainQueue;
        return *queue;
    }

    void Push(Task&& task) {
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wasEmpty = tasks_.empty();
            tasks_.push_back(std::move(task));
            size_.store(tasks_.size(), std::memory_order_release);
        }
        // Wakes a loop sleeping in poll(); when the queue already held work the loop has been (or
        // will be) woken by the post that made it non-empty.
        if (wasEmpty) g_main_context_wakeup(Context());
    }

    bool Ready() const { return size_.load(std::memory_order_acquire) != 0; }

    // Runs the tasks queued when the turn began (not the ones they post, so work that re-posts
    // itself cannot starve the other sources). A task may run a nested loop, which takes the next
    // tasks from the same queue, so the order stays first in, first out.
    void Drain() {
        std::size_t budget = size_.load(std::memory_order_acquire);
        while (budget-- > 0) {
            Task task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
                size_.store(tasks_.size(), std::memory_order_release);
            }
            task();
        }
    }

private:
    MainQueue() {
        static GSourceFuncs funcs = {
            [](GSource*, gint* timeout) -> gboolean {
                *timeout = -1;
                return Get().Ready();
            },
            [](GSource*) -> gboolean { return Get().Ready(); },
            [](GSource*, GSourceFunc, gpointer) -> gboolean {
                Get().Drain();
                return G_SOURCE_CONTINUE;
            },
            nullptr, nullptr, nullptr};
        source_ = g_source_new(&funcs, sizeof(QueueSource));
        g_source_set_name(source_, "posted work");
        // Posted work must go on while a task runs a nested loop (a modal run).
        g_source_set_can_recurse(source_, TRUE);
        g_source_attach(source_, Context());
    }

    std::mutex mutex_;
    std::deque<Task> tasks_;
    std::atomic<std::size_t> size_{0};
    GSource* source_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Timers and descriptor watches by id. The table holds a reference to each live GSource; whoever
// takes the entry out of the table (the firing, the end of a watch, or Cancel) decides its fate.

class Sources {
public:
    static Sources& Get() {
        static Sources* sources = new Sources;
        return *sources;
    }

    SourceId Add(GSource* source) {
        std::lock_guard<std::mutex> lock(mutex_);
        SourceId id = ++lastId_;
        g_source_ref(source);
        table_.emplace(id, source);
        return id;
    }

    // Takes the entry out; true when it was there. Drops the table's reference.
    bool Take(SourceId id, bool destroy) {
        GSource* source = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = table_.find(id);
            if (it == table_.end()) return false;
            source = it->second;
            table_.erase(it);
        }
        if (destroy) g_source_destroy(source);
        g_source_unref(source);
        return true;
    }

    bool Contains(SourceId id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return table_.count(id) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<SourceId, GSource*> table_;
    SourceId lastId_ = 0;
};

struct TimerEntry {
    SourceId id = 0;
    Task task;
};

struct WatchEntry {
    SourceId id = 0;
    FdCallback callback;
};

gboolean FireTimer(gpointer data) {
    auto* entry = static_cast<TimerEntry*>(data);
    // Only the side that takes the entry may act: a Cancel that won runs nothing here.
    if (Sources::Get().Take(entry->id, false) && entry->task) entry->task();
    return G_SOURCE_REMOVE;
}

gboolean FireWatch(gint fd, GIOCondition condition, gpointer data) {
    auto* entry = static_cast<WatchEntry*>(data);
    if (!Sources::Get().Contains(entry->id)) return G_SOURCE_REMOVE;
    unsigned int events = 0;
    if (condition & (G_IO_IN | G_IO_PRI)) events |= kFdReadable;
    if (condition & G_IO_OUT) events |= kFdWritable;
    if (condition & G_IO_HUP) events |= kFdHangup;
    if (condition & (G_IO_ERR | G_IO_NVAL)) events |= kFdError;
    bool keep = entry->callback ? entry->callback(fd, events) : false;
    // A closed descriptor polls as invalid on every turn forever; the watch ends instead of spinning.
    if (condition & G_IO_NVAL) keep = false;
    if (!keep) {
        Sources::Get().Take(entry->id, false);
        return G_SOURCE_REMOVE;
    }
    return Sources::Get().Contains(entry->id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------------------------------------
// Run levels (main thread only).

struct Level {
    bool quit = false;
};

std::vector<Level*>& Levels() {
    static std::vector<Level*>* levels = new std::vector<Level*>;
    return *levels;
}

// One blocking turn that wakes after at most `timeoutMs` (>= 0) even when nothing is ready.
void TurnWithLimit(int timeoutMs) {
    if (timeoutMs == 0) {
        g_main_context_iteration(Context(), FALSE);
        return;
    }
    GSource* limit = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(limit, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(limit, Context());
    g_main_context_iteration(Context(), TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
}

}  // namespace

bool IsMainThread() {
    static thread_local const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return isMain;
}

void Post(Task task) {
    MainQueue::Get().Push(std::move(task));
}

void PostAndWait(Task task) {
    if (IsMainThread()) {
        if (task) task();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    } done;
    Post([&task, &done] {
        if (task) task();
        std::lock_guard<std::mutex> lock(done.mutex);
        done.done = true;
        done.cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(done.mutex);
    done.cv.wait(lock, [&done] { return done.done; });
}

SourceId AddTimer(unsigned int delayMs, Task task) {
    GSource* source = g_timeout_source_new(delayMs);
    auto* entry = new TimerEntry{0, std::move(task)};
    // The id must be in the table before the source can fire.
    entry->id = Sources::Get().Add(source);
    SourceId id = entry->id;  // the entry may be gone once attached: read nothing from it after that
    g_source_set_callback(source, FireTimer, entry, [](gpointer data) { delete static_cast<TimerEntry*>(data); });
    g_source_attach(source, Context());
    g_source_unref(source);
    return id;
}

SourceId WatchFd(int fd, unsigned int events, FdCallback callback) {
    unsigned int condition = G_IO_HUP | G_IO_ERR;
    if (events & kFdReadable) condition |= G_IO_IN | G_IO_PRI;
    if (events & kFdWritable) condition |= G_IO_OUT;
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(condition));
    auto* entry = new WatchEntry{0, std::move(callback)};
    entry->id = Sources::Get().Add(source);
    SourceId id = entry->id;
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(FireWatch)), entry,
                          [](gpointer data) { delete static_cast<WatchEntry*>(data); });
    g_source_attach(source, Context());
    g_source_unref(source);
    return id;
}

bool Cancel(SourceId id) {
    if (id == 0) return false;
    return Sources::Get().Take(id, true);
}

bool Run() {
    if (!IsMainThread()) return false;
    MainQueue::Get();  // posted work must be served even if nothing was posted yet
    Level level;
    Levels().push_back(&level);
    while (!level.quit) g_main_context_iteration(Context(), TRUE);
    Levels().pop_back();
    return true;
}

void Quit() {
    if (!IsMainThread()) {
        Post([] { Quit(); });
        return;
    }
    if (Levels().empty()) return;
    Levels().back()->quit = true;
    g_main_context_wakeup(Context());
}

int RunDepth() {
    return IsMainThread() ? static_cast<int>(Levels().size()) : 0;
}

bool RunOnce(int timeoutMs) {
    if (!IsMainThread()) return false;
    MainQueue::Get();
    if (timeoutMs < 0)
        g_main_context_iteration(Context(), TRUE);
    else
        TurnWithLimit(timeoutMs);
    return true;
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!IsMainThread()) return false;
    MainQueue::Get();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (done()) return true;
    for (;;) {
        int remaining = -1;
        if (timeoutMs >= 0) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= timeoutMs) return false;
            remaining = static_cast<int>(timeoutMs - elapsed);
        }
        RunOnce(remaining);
        if (done()) return true;
    }
}

int DispatchPending(int maxTurns) {
    if (!IsMainThread()) return 0;
    MainQueue::Get();
    int turns = 0;
    while (turns < maxTurns && g_main_context_iteration(Context(), FALSE)) ++turns;
    return turns;
}

}  // namespace platform::runloop
