/* A client process for the data-safety tests: it writes through the library in one of
 * several ways and reports what the library acknowledged, so that its parent can
 * compare that with what the file holds.
 *
 * safety_writer flat PATH START_NS SECONDS THREADS FIRST_KEY [NICE]
 *     Waits until CLOCK_MONOTONIC reaches START_NS, then THREADS threads on one handle
 *     add organisations in a tight loop for SECONDS. Prints "calls C failures F
 *     worst_us W still_us S disconnect D": C adds returned 0, W is the longest single
 *     add, S the longest time over which adds were acknowledged while the file's
 *     change counter stood still (no commit). With NICE the handle is connected from a
 *     thread running NICE steps below the writing threads' priority.
 * safety_writer kill PATH THREADS FIRST_KEY SIDE_FILE [NICE]
 *     Creates the tables, then THREADS threads on one handle add organisations until
 *     killed; after each add that returned 0 a record {orgId, CLOCK_MONOTONIC ns} is
 *     appended to SIDE_FILE. NICE as for flat.
 * safety_writer full PATH lift|disconnect
 *     Adds organisations while the process may not make any file larger than the
 *     database is (RLIMIT_FSIZE, SIGXFSZ ignored), then either lifts the limit and,
 *     without another call, waits for the accepted adds to reach the file, or
 *     disconnects while the limit holds. Prints "key value" lines.
 * safety_writer spin
 *     Burns CPU until killed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "DrelmSQLite.h"
#include "ack.h"

static void sleepMs(int ms) {
    sleepUs((long)ms * 1000);
}

static void sleepUntil(int64_t ns) {
    struct timespec t;
    t.tv_sec = (time_t)(ns / 1000000000);
    t.tv_nsec = (long)(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

static int addOrg(DbContext *db, int32_t key) {
    OrgData org;
    memset(&org, 0, sizeof org);
    org.orgId = key;
    org.parentId = key / 2;
    snprintf(org.orgName, sizeof org.orgName, "org %d", key);
    snprintf(org.orgDes, sizeof org.orgDes, "organisation number %d of the safety run", key);
    return kovi_SQLite_AddOrgData(db, &org);
}

/* The file's change counter (bytes 24..27, moved by every commit); read without a
 * lock, as any process may. */
static uint32_t changeCounter(int fd) {
    unsigned char b[4] = {0, 0, 0, 0};
    if (pread(fd, b, 4, 24) != 4) return 0;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

/* The first and the last add a thread saw acknowledged while the change counter had
 * one value. */
typedef struct Stretch {
    uint32_t counter;
    int64_t first;
    int64_t last;
} Stretch;

/* One writing thread's share of the work and its results. */
typedef struct Writer {
    DbContext *db;
    int32_t firstKey;
    int64_t startNs; /* flat: start then */
    int64_t endNs;   /* flat: stop then */
    int side;        /* kill: side file */
    int file;        /* flat: the database file, read for its change counter */
    long calls;
    long failures;
    int64_t worstNs;
    Stretch *stretches;
    size_t used, capacity;
} Writer;

static void noteAck(Writer *w, int64_t ns) {
    uint32_t counter = changeCounter(w->file);
    /* A thread kept from the processor between the add's return and the read would
     * pair the add with a counter read much later, stretching that counter's span
     * back over commits it did not see: such a sample says nothing and is left out. */
    if (nowNs() - ns > 1000000) return;
    if (w->used > 0 && w->stretches[w->used - 1].counter == counter) {
        w->stretches[w->used - 1].last = ns;
        return;
    }
    if (w->used == w->capacity) {
        size_t capacity = w->capacity ? w->capacity * 2 : 1024;
        Stretch *grown = realloc(w->stretches, capacity * sizeof *grown);
        if (!grown) return;
        w->stretches = grown;
        w->capacity = capacity;
    }
    w->stretches[w->used].counter = counter;
    w->stretches[w->used].first = ns;
    w->stretches[w->used].last = ns;
    ++w->used;
}

static int byCounter(const void *a, const void *b) {
    uint32_t x = ((const Stretch *)a)->counter, y = ((const Stretch *)b)->counter;
    return x < y ? -1 : x > y;
}

/* The longest time over which adds were acknowledged, by any thread, while no commit
 * moved the change counter. */
static int64_t longestStill(Writer *writers, int threads) {
    size_t total = 0, n = 0;
    for (int i = 0; i < threads; ++i) total += writers[i].used;
    Stretch *all = malloc((total + 1) * sizeof *all);
    if (!all) return -1;
    for (int i = 0; i < threads; ++i)
        for (size_t j = 0; j < writers[i].used; ++j) all[n++] = writers[i].stretches[j];
    qsort(all, n, sizeof *all, byCounter);
    int64_t longest = 0;
    for (size_t i = 0; i < n;) {
        int64_t first = all[i].first, last = all[i].last;
        size_t j = i + 1;
        for (; j < n && all[j].counter == all[i].counter; ++j) {
            if (all[j].first < first) first = all[j].first;
            if (all[j].last > last) last = all[j].last;
        }
        if (last - first > longest) longest = last - first;
        i = j;
    }
    free(all);
    return longest;
}

/* Threads take keys this far apart, so that keys never collide. */
#define KEYS_PER_THREAD 1000000

/* Released once the handle is connected. */
static pthread_barrier_t connected;

static void *writeFlat(void *arg) {
    Writer *w = (Writer *)arg;
    pthread_barrier_wait(&connected);
    sleepUntil(w->startNs);
    int32_t key = w->firstKey;
    for (;;) {
        int64_t start = nowNs();
        if (start >= w->endNs) break;
        int rc = addOrg(w->db, key++);
        int64_t done = nowNs();
        if (done - start > w->worstNs) w->worstNs = done - start;
        if (rc == 0) {
            ++w->calls;
            noteAck(w, done);
        } else {
            ++w->failures;
        }
    }
    return NULL;
}

static void *writeUntilKilled(void *arg) {
    Writer *w = (Writer *)arg;
    pthread_barrier_wait(&connected);
    for (int32_t key = w->firstKey;; ++key) {
        if (addOrg(w->db, key) != 0) continue;
        Ack ack;
        ack.key = key;
        ack.ns = nowNs();
        if (write(w->side, &ack, sizeof ack) != (ssize_t)sizeof ack) _exit(3);
    }
    return NULL;
}

static int startThreads(pthread_t *ids, Writer *writers, int threads, void *(*body)(void *)) {
    for (int i = 0; i < threads; ++i)
        if (pthread_create(&ids[i], NULL, body, &writers[i]) != 0) return -1;
    return 0;
}

static void joinThreads(pthread_t *ids, int threads) {
    for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
}

/* Starts the writing threads, which wait at the barrier, then connects. The threads
 * exist before the connect, so that they keep their priority when this thread lowers
 * its own by `nice` steps for the connect and for whatever threads the library starts
 * then. Null when something failed. */
static DbContext *connectBehind(const char *path, pthread_t *ids, Writer *writers, int threads,
                                int nice, void *(*body)(void *)) {
    DbContext *db = NULL;
    if (threads < 1 || threads > 64) return NULL;
    memset(writers, 0, sizeof(Writer) * (size_t)threads);
    pthread_barrier_init(&connected, NULL, (unsigned)threads + 1);
    if (startThreads(ids, writers, threads, body) != 0) return NULL;
    if (nice > 0 && setpriority(PRIO_PROCESS, (id_t)gettid(), nice) != 0) return NULL;
    if (kovi_SQLite_Connect(path, &db) != 0) return NULL;
    return db;
}

static int flat(const char *path, int64_t startNs, double seconds, int threads, int32_t firstKey,
                int nice) {
    Writer writers[64];
    pthread_t ids[64];
    int file = open(path, O_RDONLY);
    DbContext *db = connectBehind(path, ids, writers, threads, nice, writeFlat);
    if (file < 0 || !db) return 1;
    for (int i = 0; i < threads; ++i) {
        writers[i].db = db;
        writers[i].file = file;
        writers[i].firstKey = firstKey + i * KEYS_PER_THREAD;
        writers[i].startNs = startNs;
        writers[i].endNs = startNs + (int64_t)(seconds * 1e9);
    }
    pthread_barrier_wait(&connected);
    joinThreads(ids, threads);
    long calls = 0, failures = 0;
    int64_t worst = 0;
    for (int i = 0; i < threads; ++i) {
        calls += writers[i].calls;
        failures += writers[i].failures;
        if (writers[i].worstNs > worst) worst = writers[i].worstNs;
    }
    int disconnect = kovi_SQLite_DisConnect(db);
    printf("calls %ld failures %ld worst_us %lld still_us %lld disconnect %d\n", calls, failures,
           (long long)(worst / 1000), (long long)(longestStill(writers, threads) / 1000),
           disconnect);
    for (int i = 0; i < threads; ++i) free(writers[i].stretches);
    return 0;
}

static int killed(const char *path, int threads, int32_t firstKey, const char *sideFile, int nice) {
    Writer writers[64];
    pthread_t ids[64];
    int side = open(sideFile, O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0600);
    DbContext *db = connectBehind(path, ids, writers, threads, nice, writeUntilKilled);
    if (side < 0 || !db) return 1;
    /* The tables are in the file before the first add is acknowledged. */
    kovi_SQLite_CreateTab(db);
    if (kovi_SQLite_EndTransaction(db) != 0 || kovi_SQLite_BeginTransaction(db) != 0) return 1;
    for (int i = 0; i < threads; ++i) {
        writers[i].db = db;
        writers[i].firstKey = firstKey + i * KEYS_PER_THREAD;
        writers[i].side = side;
    }
    pthread_barrier_wait(&connected);
    joinThreads(ids, threads);
    return 1;
}

/* The full-disk run. */
#define FULL_ADDS 2000

static sqlite3 *openRaw(const char *path) {
    sqlite3 *raw = NULL;
    if (sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        sqlite3_close(raw);
        return NULL;
    }
    sqlite3_busy_timeout(raw, 5000);
    return raw;
}

/* Compares the organisations in the file with the adds that returned 0: *missing
 * counts accepted adds absent from the file, *extra rows that no accepted add made
 * (a refused add that left its row, or a row written twice). False when the file
 * cannot be read. */
static int compare(const char *path, const unsigned char *accepted, long *missing, long *extra) {
    static unsigned char seen[FULL_ADDS + 1];
    sqlite3 *raw = openRaw(path);
    sqlite3_stmt *select = NULL;
    int ok = 0;
    memset(seen, 0, sizeof seen);
    *missing = 0;
    *extra = 0;
    if (raw &&
        sqlite3_prepare_v2(raw, "SELECT orgId FROM org_tab", -1, &select, NULL) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            int key = sqlite3_column_int(select, 0);
            if (key < 1 || key > FULL_ADDS || !accepted[key] || seen[key])
                ++*extra;
            else
                seen[key] = 1;
        }
        ok = rc == SQLITE_DONE;
        for (int key = 1; key <= FULL_ADDS; ++key)
            if (accepted[key] && !seen[key]) ++*missing;
    }
    sqlite3_finalize(select);
    sqlite3_close(raw);
    return ok;
}

static void report(const char *stage, const char *path, const unsigned char *accepted) {
    long missing = 0, extra = 0;
    int readable = compare(path, accepted, &missing, &extra);
    printf("%s_readable %d\n%s_missing %ld\n%s_extra %ld\n", stage, readable, stage, missing, stage,
           extra);
}

/* Whether this process is really kept from writing past `size` into a file. */
static int limitHolds(const char *path, off_t size) {
    char probe[4096];
    snprintf(probe, sizeof probe, "%s.probe", path);
    int fd = open(probe, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    int refused = pwrite(fd, "x", 1, size) == -1 && errno == EFBIG;
    close(fd);
    unlink(probe);
    return refused;
}

static int full(const char *path, const char *mode) {
    static unsigned char accepted[FULL_ADDS + 1];
    DbContext *db = NULL;
    struct stat st;
    struct rlimit limit;
    if (strcmp(mode, "lift") != 0 && strcmp(mode, "disconnect") != 0) return 1;
    if (kovi_SQLite_Connect(path, &db) != 0) return 1;
    kovi_SQLite_CreateTab(db);
    /* The tables committed, and a transaction open again as the handle keeps one. */
    if (kovi_SQLite_EndTransaction(db) != 0 || kovi_SQLite_BeginTransaction(db) != 0) return 1;
    sleepMs(50);
    if (stat(path, &st) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;

    /* From here no file of this process grows past the database's present size. */
    signal(SIGXFSZ, SIG_IGN);
    rlim_t hard = limit.rlim_max;
    limit.rlim_cur = (rlim_t)st.st_size;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    printf("limit_holds %d\n", limitHolds(path, st.st_size));
    long accepts = 0, refusals = 0;
    for (int key = 1; key <= FULL_ADDS; ++key) {
        if (addOrg(db, key) == 0) {
            accepted[key] = 1;
            ++accepts;
        } else {
            ++refusals;
        }
        /* Pauses give the library time to try its commits while the file is full. */
        if (key % 200 == 0) sleepMs(25);
    }
    printf("accepted %ld\nrefused %ld\n", accepts, refusals);

    if (strcmp(mode, "disconnect") == 0) {
        printf("disconnect %d\n", kovi_SQLite_DisConnect(db));
        printf("disconnected_refuses %d\n", addOrg(db, FULL_ADDS) == -1);
        limit.rlim_cur = hard;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        report("closed", path, accepted);
        return 0;
    }

    printf("end %d\n", kovi_SQLite_EndTransaction(db));
    report("ended", path, accepted);
    limit.rlim_cur = hard;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    /* Space is back. No call is made: whatever was accepted must reach the file by
     * itself. A generous wait, cut short once it has. */
    int64_t lifted = nowNs();
    for (int i = 0; i < 200; ++i) {
        long missing = 0, extra = 0;
        if (compare(path, accepted, &missing, &extra) && missing == 0) break;
        sleepMs(50);
    }
    printf("waited_ms %lld\n", (long long)((nowNs() - lifted) / 1000000));
    report("lifted", path, accepted);
    printf("disconnect %d\n", kovi_SQLite_DisConnect(db));
    report("closed", path, accepted);
    return 0;
}

static void spin(void) {
    volatile unsigned long n = 0;
    for (;;) ++n;
}

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc >= 2 && strcmp(argv[1], "spin") == 0) spin();
    if ((argc == 7 || argc == 8) && strcmp(argv[1], "flat") == 0)
        return flat(argv[2], atoll(argv[3]), atof(argv[4]), atoi(argv[5]), atoi(argv[6]),
                    argc == 8 ? atoi(argv[7]) : 0);
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "kill") == 0)
        return killed(argv[2], atoi(argv[3]), atoi(argv[4]), argv[5],
                      argc == 7 ? atoi(argv[6]) : 0);
    if (argc == 4 && strcmp(argv[1], "full") == 0) return full(argv[2], argv[3]);
    fprintf(stderr, "usage: see the comment at the top of safety_writer.c\n");
    return 2;
}
