// Window timers over the main run loop's one-shot timers.
#include <llib/ui/window/ltimer.h>

#include <llib/core/llock.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct Entry {
    int id;
    platform::runloop::SourceId source;  // 0 once fired or never armed: nothing pending
    std::uint64_t arming;                 // which arming a firing belongs to
};

}  // namespace

// Shared with the run loop's pending callbacks, which may outlive the handler.
struct LTimerHandlerBase::Table {
    mutable LLockObject lock;
    std::vector<Entry> timers;  // newest first
    LTimerHandlerBase* owner = nullptr;
    std::uint64_t lastArming = 0;

    Entry* Find(int id)
    {
        auto it = std::find_if(timers.begin(), timers.end(), [id](const Entry& e) { return e.id == id; });
        return it == timers.end() ? nullptr : &*it;
    }

    // Called on the main thread when a timer's delay has passed. Only the arming the entry holds
    // now counts: one that was re-armed or reset meanwhile (from any thread) finds nothing.
    static void Fire(const std::shared_ptr<Table>& t, std::uint64_t arming)
    {
        LTimerHandlerBase* owner = nullptr;
        int id = -1;
        {
            std::lock_guard<LLockObject> hold(t->lock);
            for (Entry& e : t->timers)
                if (e.arming == arming && e.source != 0) {
                    id = e.id;
                    e.source = 0;  // stays in the table, so the next TimerSet only re-arms it
                    break;
                }
            owner = t->owner;
        }
        if (id >= 0 && owner)
            owner->EvTimer(id);
    }
};

LTimerHandlerBase::LTimerHandlerBase() : table(std::make_shared<Table>()) { table->owner = this; }

LTimerHandlerBase::~LTimerHandlerBase()
{
    TimerDestroy();
    std::lock_guard<LLockObject> hold(table->lock);
    table->owner = nullptr;
}

void LTimerHandlerBase::TimerSet(int id, unsigned int ms)
{
    if (id < 0)
        return;
    std::lock_guard<LLockObject> hold(table->lock);
    Entry* e = table->Find(id);
    if (e) {
        platform::runloop::Cancel(e->source);
    } else {
        table->timers.insert(table->timers.begin(), Entry{id, 0, 0});
        e = &table->timers.front();
    }
    // The lock is held until the arming is stored, so a firing on the main thread cannot miss it.
    const std::uint64_t arming = ++table->lastArming;
    e->arming = arming;
    std::shared_ptr<Table> t = table;
    e->source = platform::runloop::AddTimer(ms, [t, arming] { Table::Fire(t, arming); });
}

void LTimerHandlerBase::TimerReset(int id)
{
    if (id < 0)
        return;
    std::lock_guard<LLockObject> hold(table->lock);
    auto it = std::find_if(table->timers.begin(), table->timers.end(), [id](const Entry& e) { return e.id == id; });
    if (it == table->timers.end())
        return;
    platform::runloop::Cancel(it->source);
    table->timers.erase(it);
}

void LTimerHandlerBase::TimerDestroy()
{
    std::lock_guard<LLockObject> hold(table->lock);
    for (const Entry& e : table->timers)
        platform::runloop::Cancel(e.source);
    table->timers.clear();
}

bool LTimerHandlerBase::TimerExists(int id) const
{
    std::lock_guard<LLockObject> hold(table->lock);
    return table->Find(id) != nullptr;
}

bool LTimerHandlerBase::TimerPending(int id) const
{
    std::lock_guard<LLockObject> hold(table->lock);
    const Entry* e = table->Find(id);
    return e && e->source != 0;
}
