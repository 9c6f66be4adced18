// RealtimeKit client of <platform/realtime.h>, through GDBus.
#include "platform/realtime.h"

#include <gio/gio.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace platform::realtime {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
// This bounds one D-Bus call, not a whole request. MakeThreadRealtime makes up to three calls in a
// row, so a slow daemon can hold the calling thread for about 9 seconds.
constexpr int kTimeoutMs = 3000;

void SetWhy(std::string* why, const std::string& text) {
    if (why) *why = text;
}

// Frees the error, so the caller must not use it afterwards. It runs even when the caller passed
// no `why`, because the text is built before SetWhy checks the pointer; that keeps the error from
// leaking.
std::string Take(GError* error, const char* what) {
    std::string text = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    return text;
}

// The caller owns one reference to GLib's shared connection and drops it with g_object_unref.
GDBusConnection* SystemBus(std::string* why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) SetWhy(why, Take(error, "no system bus"));
    return bus;
}

// Takes over `args` when they are floating, as g_variant_new returns them; a non-null result
// belongs to the caller. A reply of another type than `reply` counts as a failure, while a null
// `reply` accepts any type.
GVariant* Call(GDBusConnection* bus, const char* interface, const char* method, GVariant* args, const GVariantType* reply,
               std::string* why) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus, kService, kPath, interface, method, args, reply,
                                              G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    if (!r) SetWhy(why, Take(error, method));
    return r;
}

// One of the daemon's announced bounds; false when it gives none.
bool Property(GDBusConnection* bus, const char* name, std::int64_t& value, std::string* why) {
    GVariant* r = Call(bus, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kService, name),
                       G_VARIANT_TYPE("(v)"), why);
    if (!r) return false;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    bool ok = true;
    // The getter must match the variant's real type, so each accepted type has its own branch and
    // is widened to 64 bits. On any other type `value` keeps what it held.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) value = g_variant_get_int32(v);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) value = g_variant_get_int64(v);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) value = g_variant_get_uint32(v);
    else ok = false;
    if (!ok) SetWhy(why, std::string("unexpected type of ") + name);
    g_variant_unref(v);
    g_variant_unref(r);
    return ok;
}

// The daemon refuses a process without an RLIMIT_RTTIME at or under its maximum.
bool LimitRealTime(std::int64_t maxUsec, std::string* why) {
    rlimit rl{};
    if (getrlimit(RLIMIT_RTTIME, &rl) != 0) {
        SetWhy(why, "cannot read RLIMIT_RTTIME");
        return false;
    }
    // A bound of zero or less becomes 1: a negative number cast to the unsigned rlim_t would turn
    // into a huge limit.
    const rlim_t cap = (rlim_t)std::max<std::int64_t>(maxUsec, 1);
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max <= cap && rl.rlim_cur != RLIM_INFINITY) return true;
    // With a cap of 200000, a hard limit that is infinite or 500000 comes down to 200000. The
    // limit covers the whole process, and without privileges the hard limit cannot be raised
    // again.
    rl.rlim_cur = rl.rlim_max = rl.rlim_max == RLIM_INFINITY ? cap : std::min(rl.rlim_max, cap);
    if (setrlimit(RLIMIT_RTTIME, &rl) != 0) {
        SetWhy(why, "cannot set RLIMIT_RTTIME");
        return false;
    }
    return true;
}

bool Request(GDBusConnection* bus, const char* method, GVariant* args, std::string* why) {
    GVariant* r = Call(bus, "org.freedesktop.RealtimeKit1", method, args, nullptr, why);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

}  // namespace

bool MakeThreadRealtime(pid_t tid, int priority, std::string* why) {
    GDBusConnection* bus = SystemBus(why);
    if (!bus) return false;
    std::int64_t maxPriority = 0, maxUsec = 0;
    bool ok = Property(bus, "MaxRealtimePriority", maxPriority, why) && Property(bus, "RTTimeUSecMax", maxUsec, why);
    // std::clamp below needs its lower bound, 1, to be no greater than maxPriority, so a smaller
    // maximum has to stop here.
    if (ok && maxPriority < 1) {
        SetWhy(why, "RealtimeKit grants no real-time priority");
        ok = false;
    }
    ok = ok && LimitRealTime(maxUsec, why);
    if (ok) {
        // With a maximum of 20, a priority of 50 becomes 20 and 0 becomes 1. The casts matter:
        // g_variant_new reads its variable arguments by the widths that "t" and "u" name.
        const auto level = (std::uint32_t)std::clamp<std::int64_t>(priority, 1, maxPriority);
        ok = Request(bus, "MakeThreadRealtime", g_variant_new("(tu)", (guint64)tid, level), why);
    }
    g_object_unref(bus);
    return ok;
}

bool MakeThreadHighPriority(pid_t tid, int nice, std::string* why) {
    GDBusConnection* bus = SystemBus(why);
    if (!bus) return false;
    std::int64_t minNice = 0;
    bool ok = Property(bus, "MinNiceLevel", minNice, why);
    if (ok) {
        // With a daemon minimum of -15, a wish of -20 becomes -15. This path sets no
        // RLIMIT_RTTIME, unlike the real-time one.
        const auto level = (std::int32_t)std::clamp<std::int64_t>(nice, minNice, 19);
        ok = Request(bus, "MakeThreadHighPriority", g_variant_new("(ti)", (guint64)tid, level), why);
    }
    g_object_unref(bus);
    return ok;
}

}  // namespace platform::realtime
