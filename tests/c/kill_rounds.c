/* Kills a writer flat out at a random moment, round after round, and checks the file
 * after every kill: it passes PRAGMA integrity_check, holds every add the writer saw
 * acknowledged more than a bound before the kill, holds no organisation twice, and
 * holds no more unacknowledged adds than the writer had in flight.
 *
 *   kill_rounds WRITER ROUNDS [--load N] [--threads T] [--nice P] [--bound-ms B]
 *               [--max-delay-ms D]
 *
 * WRITER is the drelm_safety_writer program. N processes burn CPU beside the writer
 * (default 0); T writer threads share its handle (default 1); B is the age past which
 * an acknowledged add must have survived (default 50 ms); P lowers the priority of the
 * writer's connecting thread, and with it the library's own threads (default 0); each
 * kill falls at random within D ms of the writer's first acknowledged add (default
 * 300). Prints a line per round and a summary; exits 1 when any round failed or an
 * argument is wrong. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ack.h"

extern char **environ;

static pid_t spawn(char **argv) {
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], NULL, NULL, argv, environ) != 0) return -1;
    return pid;
}

static void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

static int compareKeys(const void *a, const void *b) {
    int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
    return x < y ? -1 : x > y;
}

/* Reads a whole file; *size in bytes. NULL when it cannot be read. */
static char *readAll(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    char *data = NULL;
    size_t used = 0, capacity = 0;
    if (!f) return NULL;
    for (;;) {
        if (used == capacity) {
            capacity = capacity ? capacity * 2 : 1 << 16;
            char *grown = realloc(data, capacity);
            if (!grown) {
                free(data);
                fclose(f);
                return NULL;
            }
            data = grown;
        }
        size_t n = fread(data + used, 1, capacity - used, f);
        if (n == 0) break;
        used += n;
    }
    fclose(f);
    *size = used;
    return data;
}

/* The organisation keys in the file, sorted; *count of them. NULL on a read failure,
 * with the reason in *integrity. */
static int64_t *fileKeys(const char *path, size_t *count, char *integrity, size_t room) {
    sqlite3 *db = NULL;
    sqlite3_stmt *st = NULL;
    int64_t *keys = NULL;
    size_t used = 0, capacity = 0;
    int rc;
    snprintf(integrity, room, "cannot open");
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) goto done;
    sqlite3_busy_timeout(db, 5000);
    /* Opening the file rolls back what the killed writer left half done. */
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, NULL) != SQLITE_OK) {
        snprintf(integrity, room, "%s", sqlite3_errmsg(db));
        goto done;
    }
    if (sqlite3_step(st) == SQLITE_ROW)
        snprintf(integrity, room, "%s", (const char *)sqlite3_column_text(st, 0));
    else
        snprintf(integrity, room, "%s", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT orgId FROM org_tab", -1, &st, NULL) != SQLITE_OK) {
        snprintf(integrity, room, "%s", sqlite3_errmsg(db));
        goto done;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (used == capacity) {
            capacity = capacity ? capacity * 2 : 4096;
            int64_t *grown = realloc(keys, capacity * sizeof *keys);
            if (!grown) break;
            keys = grown;
        }
        keys[used++] = sqlite3_column_int64(st, 0);
    }
    if (rc != SQLITE_DONE) {
        snprintf(integrity, room, "reading org_tab: %s", sqlite3_errmsg(db));
        free(keys);
        keys = NULL;
        goto done;
    }
    if (!keys) keys = malloc(sizeof *keys); /* an empty table is a result */
    qsort(keys, used, sizeof *keys, compareKeys);
    *count = used;
done:
    sqlite3_finalize(st);
    sqlite3_close(db);
    return keys;
}

static int present(const int64_t *keys, size_t count, int64_t key) {
    return bsearch(&key, keys, count, sizeof *keys, compareKeys) != NULL;
}

int main(int argc, char **argv) {
    int load = 0, threads = 1, nice = 0;
    long boundMs = 50, maxDelayMs = 300;
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s WRITER ROUNDS [--load N] [--threads T] [--nice P] [--bound-ms B] "
                "[--max-delay-ms D]\n",
                argv[0]);
        return 2;
    }
    const char *writer = argv[1];
    int rounds = atoi(argv[2]);
    if (argc % 2 == 0) return 2; /* an option without its value */
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--load") == 0)
            load = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--threads") == 0)
            threads = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--nice") == 0)
            nice = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--bound-ms") == 0)
            boundMs = atol(argv[i + 1]);
        else if (strcmp(argv[i], "--max-delay-ms") == 0)
            maxDelayMs = atol(argv[i + 1]);
        else
            return 2;
    }
    if (rounds < 1 || load < 0 || threads < 1 || threads > 64 || maxDelayMs < 1) return 2;

    char dir[] = "/tmp/drelm-kill-XXXXXX";
    if (!mkdtemp(dir)) return 2;
    char path[256], side[256], journal[300];
    snprintf(path, sizeof path, "%s/kill.db", dir);
    snprintf(journal, sizeof journal, "%s-journal", path);
    snprintf(side, sizeof side, "%s/acks", dir);

    pid_t *spinners = calloc((size_t)load + 1, sizeof *spinners);
    char *spinArgs[] = {(char *)writer, "spin", NULL};
    for (int i = 0; i < load; ++i) spinners[i] = spawn(spinArgs);

    srand((unsigned)(nowNs() ^ getpid()));
    int failed = 0;
    long long checked = 0, lostTotal = 0;
    double worstLostAgeMs = 0;
    for (int round = 1; round <= rounds; ++round) {
        unlink(path);
        unlink(journal);
        unlink(side);
        char threadText[16], niceText[16];
        snprintf(threadText, sizeof threadText, "%d", threads);
        snprintf(niceText, sizeof niceText, "%d", nice);
        char *args[] = {(char *)writer, "kill", path, threadText, "1", side, niceText, NULL};
        pid_t pid = spawn(args);
        if (pid < 0) {
            fprintf(stderr, "cannot start %s\n", writer);
            return 2;
        }
        /* The kill falls at random after the first acknowledged add. */
        struct stat st;
        int64_t waitStart = nowNs();
        while (stat(side, &st) != 0 || st.st_size < (off_t)sizeof(Ack)) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid || nowNs() - waitStart > 30000000000LL) {
                fprintf(stderr, "round %d: the writer made no add\n", round);
                stop(pid);
                return 2;
            }
            sleepUs(200);
        }
        sleepUs((rand() % maxDelayMs) * 1000L + rand() % 1000);
        int64_t killedAt = nowNs();
        stop(pid);

        size_t bytes = 0, rows = 0;
        Ack *acks = (Ack *)readAll(side, &bytes);
        size_t ackCount = acks ? bytes / sizeof(Ack) : 0;
        char integrity[256];
        int64_t *keys = fileKeys(path, &rows, integrity, sizeof integrity);
        int ok = keys && strcmp(integrity, "ok") == 0;
        size_t old = 0, lost = 0, duplicates = 0, acknowledgedInFile = 0;
        double oldestLostMs = 0;
        const int64_t cutoff = killedAt - boundMs * 1000000;
        for (size_t i = 0; keys && i < ackCount; ++i) {
            int here = present(keys, rows, acks[i].key);
            acknowledgedInFile += (size_t)here;
            if (acks[i].ns >= cutoff) continue;
            ++old;
            if (!here) {
                ++lost;
                double age = (double)(killedAt - acks[i].ns) / 1e6;
                if (age > oldestLostMs) oldestLostMs = age;
            }
        }
        for (size_t i = 1; keys && i < rows; ++i) duplicates += keys[i] == keys[i - 1];
        /* Each writer thread may have had one add done but not yet acknowledged. */
        size_t unacknowledged = rows - duplicates - acknowledgedInFile;
        if (lost || duplicates || unacknowledged > (size_t)threads) ok = 0;
        printf(
            "round %d: %s, %zu acknowledged (%zu older than %ld ms), %zu rows, lost %zu"
            " (oldest %.1f ms before the kill), duplicates %zu, unacknowledged %zu\n",
            round, ok ? "ok" : "FAILED", ackCount, old, boundMs, rows, lost, oldestLostMs,
            duplicates, unacknowledged);
        if (strcmp(integrity, "ok") != 0) printf("round %d: integrity: %s\n", round, integrity);
        fflush(stdout);
        if (!ok) ++failed;
        checked += (long long)old;
        lostTotal += (long long)lost;
        if (oldestLostMs > worstLostAgeMs) worstLostAgeMs = oldestLostMs;
        free(acks);
        free(keys);
    }
    for (int i = 0; i < load; ++i)
        if (spinners[i] > 0) stop(spinners[i]);
    free(spinners);
    unlink(path);
    unlink(journal);
    unlink(side);
    rmdir(dir);
    printf(
        "%d kills, %d writer thread(s) at nice %d, %d busy loops: %d rounds failed; %lld adds"
        " older than %ld ms checked, %lld lost (oldest %.1f ms before its kill)\n",
        rounds, threads, nice, load, failed, checked, boundMs, lostTotal, worstLostAgeMs);
    return failed ? 1 : 0;
}
