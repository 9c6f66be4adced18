// Counts, per thread, the heap allocations (malloc, calloc, realloc, memalign family) and the
// pthread mutexes found already held when a thread went to lock them. Loaded into a program with
// LD_PRELOAD; it changes nothing the program does.
//
//   QUELOR_ALLOCCOUNT_OUT=/tmp/counts.txt LD_PRELOAD=.../libquelor_alloccount.so program ...
//
// The table goes to that file (standard error without it; "%p" in the name becomes the process id,
// for programs that start others) when the program exits, and whenever the process gets
// SIGRTMIN+8 (the file is rewritten with the counts so far). SIGRTMIN+7 sets every count to zero,
// so a measurement can leave out a program's start. (Real-time signals, as our programs use
// SIGUSR1 themselves.) One line per thread that counted anything: thread id, thread name,
// allocations, mutexes found held, mutex locks.
//
// Nothing here allocates: the counters live in a fixed table and threads find their row through a
// thread-local pointer.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

enum { kRows = 1024 };

struct Row {
    _Atomic long tid;
    char name[16];
    _Atomic unsigned long allocs;
    _Atomic unsigned long held;
    _Atomic unsigned long locks;
};

static struct Row g_rows[kRows];
static _Atomic int g_used;
static __thread struct Row* t_row __attribute__((tls_model("initial-exec")));
static int (*g_lock)(pthread_mutex_t*);

static struct Row* MyRow(void) {
    struct Row* r = t_row;
    if (r) return r;
    int i = atomic_fetch_add(&g_used, 1);
    if (i >= kRows) i = kRows - 1;  // the last row gathers what does not fit
    r = &g_rows[i];
    atomic_store(&r->tid, (long)syscall(SYS_gettid));
    prctl(PR_GET_NAME, r->name, 0, 0, 0);
    t_row = r;
    return r;
}

// Threads are usually named after they start: the name is read again now and then.
static void Count(_Atomic unsigned long* c, struct Row* r) {
    unsigned long n = atomic_fetch_add_explicit(c, 1, memory_order_relaxed) + 1;
    if ((n & (n - 1)) == 0) prctl(PR_GET_NAME, r->name, 0, 0, 0);
}

void* malloc(size_t n) {
    struct Row* r = MyRow();
    Count(&r->allocs, r);
    return __libc_malloc(n);
}

void* calloc(size_t a, size_t b) {
    struct Row* r = MyRow();
    Count(&r->allocs, r);
    return __libc_calloc(a, b);
}

void* realloc(void* p, size_t n) {
    struct Row* r = MyRow();
    Count(&r->allocs, r);
    return __libc_realloc(p, n);
}

void* memalign(size_t align, size_t n) {
    struct Row* r = MyRow();
    Count(&r->allocs, r);
    return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
    void* p = memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    struct Row* r = MyRow();
    if (!g_lock) g_lock = (int (*)(pthread_mutex_t*))dlsym(RTLD_NEXT, "pthread_mutex_lock");
    atomic_fetch_add_explicit(&r->locks, 1, memory_order_relaxed);
    int rc = pthread_mutex_trylock(m);
    if (rc != EBUSY) return rc;
    Count(&r->held, r);
    return g_lock(m);
}

// ---- The table (no allocation: fixed buffers and write(2)) ----

static char* PutText(char* at, const char* s) {
    while (*s) *at++ = *s++;
    return at;
}

static char* PutNumber(char* at, unsigned long v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *at++ = digits[--n];
    return at;
}

static void Dump(void) {
    const char* path = getenv("QUELOR_ALLOCCOUNT_OUT");
    char name[512];
    if (path && *path) {
        // "%p" becomes the process id.
        char* at = name;
        char* end = name + sizeof name - 24;
        for (const char* p = path; *p && at < end; ++p) {
            if (p[0] == '%' && p[1] == 'p') {
                at = PutNumber(at, (unsigned long)getpid());
                ++p;
            } else {
                *at++ = *p;
            }
        }
        *at = 0;
    }
    int fd = path && *path ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : 2;
    if (fd < 0) return;
    char line[160];
    char* at = PutText(line, "# pid ");
    at = PutNumber(at, (unsigned long)getpid());
    at = PutText(at, "\n# tid\tthread\tallocations\tmutexes found held\tmutex locks\n");
    (void)!write(fd, line, (size_t)(at - line));
    int used = atomic_load(&g_used);
    if (used > kRows) used = kRows;
    for (int i = 0; i < used; ++i) {
        struct Row* r = &g_rows[i];
        unsigned long a = atomic_load(&r->allocs), h = atomic_load(&r->held), l = atomic_load(&r->locks);
        if (!a && !h && !l) continue;
        char name[17];
        memcpy(name, r->name, 16);
        name[16] = 0;
        at = PutNumber(line, (unsigned long)atomic_load(&r->tid));
        *at++ = '\t';
        at = PutText(at, name[0] ? name : "?");
        *at++ = '\t';
        at = PutNumber(at, a);
        *at++ = '\t';
        at = PutNumber(at, h);
        *at++ = '\t';
        at = PutNumber(at, l);
        *at++ = '\n';
        (void)!write(fd, line, (size_t)(at - line));
    }
    if (fd != 2) close(fd);
}

static void OnDump(int sig) {
    (void)sig;
    int saved = errno;
    Dump();
    errno = saved;
}

static void OnReset(int sig) {
    (void)sig;
    int used = atomic_load(&g_used);
    if (used > kRows) used = kRows;
    for (int i = 0; i < used; ++i) {
        atomic_store(&g_rows[i].allocs, 0);
        atomic_store(&g_rows[i].held, 0);
        atomic_store(&g_rows[i].locks, 0);
    }
}

__attribute__((constructor)) static void Start(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = OnDump;
    sigaction(SIGRTMIN + 8, &sa, NULL);
    sa.sa_handler = OnReset;
    sigaction(SIGRTMIN + 7, &sa, NULL);
}

__attribute__((destructor)) static void Stop(void) { Dump(); }
