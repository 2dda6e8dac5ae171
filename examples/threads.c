/* A multi-threaded client, in C99 with POSIX threads against the public header only.
 *
 * It sets up an organisation tree, devices and channels, and a user with a right
 * table; then four writer threads add alarms (and a log entry every hundred alarms)
 * while a fifth thread shows them as an operator's list view: it counts the alarms not
 * handled yet, shows the newest page, handles the oldest alarm by its key with related
 * channels and faces, and reads the latest log entries. Afterwards it keeps two days of
 * log, reconnects and checks that everything is in the file.
 *
 * The run is made twice, once with every thread on one shared handle and once with a
 * handle per thread, and prints the figures of each. Every result is checked: the
 * program exits with 1 after any unexpected one, 2 on bad arguments.
 *
 *   threads [--alarms N] [--handles shared|own|both] [--poll-ms MS] [--dir DIR]
 *
 * The database is a new file that the program creates in DIR (default $TMPDIR or /tmp)
 * and removes when it ends; it touches no other file. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "DrelmSQLite.h"

#define SET(field, ...) snprintf((field), sizeof(field), __VA_ARGS__)
#define ZERO(record) memset(&(record), 0, sizeof(record))

enum { kWriters = 4, kDevices = kWriters, kChannelsPerDevice = 4, kPageRows = 50 };
enum { kLogEvery = 100, kLatestLog = 10, kMaxHandled = 1000 };

/* ---- Unexpected results ----------------------------------------------------------- */

static pthread_mutex_t failureLock = PTHREAD_MUTEX_INITIALIZER;
static int failures = 0;

/* Reports an unexpected result (the first few in full) and gives `ok` back. */
static int expect(int ok, const char *format, ...) {
    va_list args;
    if (ok) return 1;
    pthread_mutex_lock(&failureLock);
    if (++failures <= 20) {
        fputs("unexpected: ", stderr);
        va_start(args, format);
        vfprintf(stderr, format, args);
        va_end(args);
        fputc('\n', stderr);
    }
    pthread_mutex_unlock(&failureLock);
    return 0;
}

static int failureCount(void) {
    int n;
    pthread_mutex_lock(&failureLock);
    n = failures;
    pthread_mutex_unlock(&failureLock);
    return n;
}

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void pauseMs(int ms) {
    struct timespec wait;
    wait.tv_sec = ms / 1000;
    wait.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&wait, NULL);
}

/* ---- One run --------------------------------------------------------------------- */

typedef struct Run {
    const char *path;
    int shared;     /* every thread uses `db`; otherwise each connects its own handle */
    DbContext *db;  /* the main thread's handle */
    int32_t alarms; /* to add, over all writers */
    int pollMs;     /* the list view's pause between refreshes */

    /* On a shared handle, a count-then-copy pair must not be split by any other
     * selecting call (they replace the handle's cached rows), so every selecting call
     * of this program takes this lock while the handle is shared. Writes need none. */
    pthread_mutex_t reads;

    pthread_barrier_t start;
    pthread_mutex_t progress; /* guards writersLeft */
    int writersLeft;

    int32_t logs[kWriters]; /* log entries each writer added */
    /* Written by the list view only, read after it has been joined. */
    char handled[kMaxHandled][64]; /* keys of the alarms the view handled */
    int handledCount;
    long refreshes, pages;
} Run;

static void lockReads(Run *run) {
    if (run->shared) pthread_mutex_lock(&run->reads);
}

static void unlockReads(Run *run) {
    if (run->shared) pthread_mutex_unlock(&run->reads);
}

/* The handle a thread works on: the shared one, or a new connection of its own. */
static DbContext *threadHandle(Run *run) {
    DbContext *db = NULL;
    if (run->shared) return run->db;
    if (!expect(kovi_SQLite_Connect(run->path, &db) == 0, "a thread could not connect"))
        return NULL;
    return db;
}

/* A handle of its own is disconnected, which commits what it left pending. */
static void releaseHandle(Run *run, DbContext *db) {
    if (!run->shared && db) expect(kovi_SQLite_DisConnect(db) == 0, "disconnect failed");
}

static int writersFinished(Run *run) {
    int left;
    pthread_mutex_lock(&run->progress);
    left = run->writersLeft;
    pthread_mutex_unlock(&run->progress);
    return left == 0;
}

/* ---- Setup: organisations, devices, channels, a user and its rights, settings ---- */

static void setUp(Run *run) {
    DbContext *db = run->db;
    OrgData org, *orgs = NULL;
    DevData dev, *devs = NULL;
    ChanData chan, *chans = NULL;
    UserData user;
    LocalConfigData config;
    LoginData login;
    int32_t keys[kChannelsPerDevice], n = 0, found, i, d, c;

    expect(kovi_SQLite_CreateTab(db) == 0, "CreateTab on a new file");
    for (i = 1; i <= 3; ++i) {
        ZERO(org);
        org.orgId = i;
        org.parentId = i == 1 ? 0 : 1;
        if (i == 1)
            SET(org.orgName, "Head office");
        else
            SET(org.orgName, "Site %d", (int)(i - 1));
        expect(kovi_SQLite_AddOrgData(db, &org) == 0, "organisation %d not added", i);
    }
    for (d = 1; d <= kDevices; ++d) {
        ZERO(dev);
        SET(dev.devId, "nvr-%d", d);
        dev.orgId = 2 + d % 2;
        dev.chanCount = kChannelsPerDevice;
        SET(dev.devIp, "192.0.2.%d", 10 + d);
        dev.devPort = 8000;
        SET(dev.loginName, "admin");
        expect(kovi_SQLite_AddDevData(db, &dev) == 0, "device %d not added", d);
        for (c = 1; c <= kChannelsPerDevice; ++c) {
            ZERO(chan);
            SET(chan.chanId, "nvr-%d/%d", d, c);
            chan.orgId = dev.orgId;
            SET(chan.devId, "nvr-%d", d);
            chan.chanType = 1;
            chan.chanNum = c;
            SET(chan.chanName, "Camera %d.%d", d, c);
            expect(kovi_SQLite_AddChanData(db, &chan) == 0, "channel %d.%d not added", d, c);
        }
    }

    ZERO(org);
    org.parentId = 1;
    lockReads(run);
    expect(kovi_SQLite_SelectOrgDataSave(db, &org, &n, &orgs) == 0 && n == 2,
           "two sites under the head office, not %d", n);
    if (n > 0) kovi_SQLite_FreeOrgDataSave(db, orgs);
    ZERO(dev);
    expect(kovi_SQLite_SelectDevDataSave(db, &dev, &n, &devs) == 0 && n == kDevices,
           "%d devices, not %d", kDevices, n);
    if (n > 0) kovi_SQLite_FreeDevDataSave(db, devs);
    ZERO(chan);
    expect(kovi_SQLite_SelectChanDataSave(db, &chan, &n, &chans, 0) == 0 &&
               n == kDevices * kChannelsPerDevice,
           "%d channels, not %d", kDevices * kChannelsPerDevice, n);
    if (n > 0) kovi_SQLite_FreeChanDataSave(db, chans);
    unlockReads(run);

    /* A user whose right table starts with every channel at right 0; the user may see
     * the channels of nvr-1. The key lookup has no returned-array form: count, then
     * copy, under the read lock. */
    ZERO(user);
    user.userId = 10;
    user.orgId = 1;
    SET(user.userName, "Operator One");
    SET(user.loginName, "op1");
    SET(user.loginPassword, "secret");
    SET(user.userRight, "rights_op1");
    expect(kovi_SQLite_AddUserData(db, &user) == 0, "user not added");
    expect(kovi_SQLite_AddUserRightTab(db, "rights_op1") == 0, "right table not created");
    lockReads(run);
    found = kovi_SQLite_GetKeyIdFromChanDataEx(db, "nvr-1", 0, NULL);
    expect(found == kChannelsPerDevice, "nvr-1 has %d channel keys, not %d", found,
           kChannelsPerDevice);
    if (found > kChannelsPerDevice) found = kChannelsPerDevice;
    if (found > 0)
        expect(kovi_SQLite_GetKeyIdFromChanDataEx(db, "nvr-1", found, keys) == 0,
               "the key copy did not give 0");
    unlockReads(run);
    for (i = 0; i < found; ++i)
        expect(kovi_SQLite_UpdateRightData(db, keys[i], 1, "rights_op1") == 0,
               "right of channel key %d not set", keys[i]);
    lockReads(run);
    n = kovi_SQLite_SelectRightData(db, 1, 0, NULL, "rights_op1");
    unlockReads(run);
    expect(n == kChannelsPerDevice, "%d channels with right 1, not %d", n, kChannelsPerDevice);

    ZERO(config);
    SET(config.recordPath, "/var/video");
    config.mainScreen = 4;
    config.logNum = 1000;
    expect(kovi_SQLite_AddLocalConfigData(db, &config) == 0, "settings not saved");
    ZERO(login);
    SET(login.userName, "op1");
    login.autoLogin = 1;
    expect(kovi_SQLite_AddLoginData(db, &login) == 0, "login not saved");

    /* Other handles see a change once it is committed: commit now rather than leave it
     * to the worker, so that the threads' own handles find the tables at once. */
    expect(kovi_SQLite_EndTransaction(db) == 0, "EndTransaction after the setup");
}

/* ---- The writers ------------------------------------------------------------------ */

typedef struct Writer {
    Run *run;
    int index;
    int32_t count;
} Writer;

static void *writeAlarms(void *arg) {
    Writer *w = (Writer *)arg;
    Run *run = w->run;
    DbContext *db = threadHandle(run);
    AlarmInfoData alarm;
    LogData entry;
    int32_t i;

    pthread_barrier_wait(&run->start);
    for (i = 0; db && i < w->count; ++i) {
        ZERO(alarm);
        SET(alarm.gId, "w%d-%06d", w->index, (int)i);
        SET(alarm.devId, "nvr-%d", w->index + 1);
        alarm.devChanNo = 1 + i % kChannelsPerDevice;
        SET(alarm.devName, "Recorder %d", w->index + 1);
        SET(alarm.chanName, "Camera %d.%d", w->index + 1, alarm.devChanNo);
        alarm.alarmType = 1 + i % 3;
        alarm.alarmLevel = 1 + i % 5;
        SET(alarm.startTime, "2026-12-22 %02d:%02d:%02d", (int)(i / 3600 % 24), (int)(i / 60 % 60),
            (int)(i % 60));
        expect(kovi_SQLite_AddAlarmInfoData(db, &alarm) == 0, "alarm %s not added", alarm.gId);
        if (i % kLogEvery == 0) {
            /* Writer w logs on day 21 + w, so that the retention below can tell them. */
            int32_t k = i / kLogEvery;
            ZERO(entry);
            SET(entry.logTime, "2026-12-%02d %02d:%02d:%02d", 21 + w->index, (int)(k / 3600 % 24),
                (int)(k / 60 % 60), (int)(k % 60));
            SET(entry.logContent, "alarm %s raised", alarm.gId);
            SET(entry.operationType, "alarm");
            SET(entry.userName, "writer %d", w->index);
            entry.logType = 1;
            if (expect(kovi_SQLite_AddLogData(db, &entry) == 0, "log of %s not added", alarm.gId))
                ++run->logs[w->index];
        }
    }
    releaseHandle(run, db);
    pthread_mutex_lock(&run->progress);
    --run->writersLeft;
    pthread_mutex_unlock(&run->progress);
    return NULL;
}

/* ---- The list view ---------------------------------------------------------------- */

/* Which writer added an alarm, and its number: its key is "w<writer>-<number>". */
static int parseKey(const char *key, int *writer, int *number) {
    return sscanf(key, "w%d-%d", writer, number) == 2 && *writer >= 0 && *writer < kWriters;
}

/* Counts the alarms not handled yet and shows the newest of them: pages come oldest
 * first, 50 rows a page, so the newest are on the last page. Gives the count. */
static int32_t showNewest(Run *run, DbContext *db) {
    AlarmInfoData filter, *page = NULL;
    int32_t count = -1, rows = 0, last = 0, expected, i;
    int rc = 0, lastNumber[kWriters], writer, number;

    ZERO(filter); /* dealType 0: not handled yet (the count always compares dealType) */
    lockReads(run);
    expect(kovi_SQLite_GetAlarmCount(db, &filter, &count) == 0, "GetAlarmCount failed");
    if (count > 0) {
        last = (count + kPageRows - 1) / kPageRows;
        rc = kovi_SQLite_SelectAlarmInfoDataShowSave(db, last, 0, &rows, &page);
        ++run->pages;
    }
    unlockReads(run);
    if (count <= 0) return count;

    /* Writers only add between the two calls, so the last page holds at least what
     * the count promised. */
    expected = count - (last - 1) * kPageRows;
    expect(rc == 0 && rows >= expected && rows <= kPageRows,
           "page %d of %d alarms has %d rows (rc %d)", last, count, rows, rc);
    for (i = 0; i < kWriters; ++i) lastNumber[i] = -1;
    for (i = 0; i < rows; ++i) {
        if (!expect(parseKey(page[i].gId, &writer, &number), "alarm key '%s'", page[i].gId))
            continue;
        expect(page[i].dealType == 0, "alarm %s on the open page is handled", page[i].gId);
        expect(number > lastNumber[writer], "page out of order at %s", page[i].gId);
        lastNumber[writer] = number;
    }
    if (rows > 0) expect(kovi_SQLite_FreeAlarmInfoDataSave(db, page) == 0, "free failed");
    return count;
}

/* Handles the oldest open alarm by its key: related channels and faces first, then the
 * alarm's remark and handling state. */
static void handleOldest(Run *run, DbContext *db) {
    AlarmInfoData *page = NULL, change, filter, *found = NULL;
    RelateChanData related;
    DubiousFaceData dubious;
    TargetFaceData target;
    int32_t rows = 0, n = 0, c;
    char key[64];
    int rc;

    if (run->handledCount >= kMaxHandled) return;
    lockReads(run);
    rc = kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 0, &rows, &page);
    unlockReads(run);
    if (!expect(rc == 0, "page 1 failed") || rows == 0) return;
    SET(key, "%s", page[0].gId);
    kovi_SQLite_FreeAlarmInfoDataSave(db, page);

    for (c = 1; c <= 2; ++c) {
        ZERO(related);
        SET(related.gId, "%s", key);
        related.chanNum = c;
        SET(related.chanTitle, "Neighbour %d", (int)c);
        SET(related.devId, "nvr-1");
        related.type = 1;
        expect(kovi_SQLite_AddRelateChanData(db, &related) == 0, "related channel of %s", key);
    }
    ZERO(dubious);
    SET(dubious.gId, "%s", key);
    SET(dubious.dubiousId, "face-%.58s", key);
    dubious.count = 1;
    SET(dubious.imagePath, "/var/video/faces/%s.jpg", key);
    expect(kovi_SQLite_AddDubiousFaceData(db, &dubious) == 0, "dubious face of %s", key);
    ZERO(target);
    SET(target.gId, "%s", key);
    target.personId = 77;
    target.score = 0.875f;
    SET(target.name, "Known person");
    expect(kovi_SQLite_AddTargetFaceData(db, &target) == 0, "target face of %s", key);

    /* With a key and no device channel in the record, the update sets the remark and
     * the handling state of the alarms with that key. */
    ZERO(change);
    SET(change.remark, "checked by op1");
    change.dealType = 1;
    if (!expect(kovi_SQLite_UpdateAlarmInfoData(db, key, &change) == 0, "handling %s", key)) return;
    SET(run->handled[run->handledCount++], "%s", key);

    /* The handle sees its own change at once, committed or not. */
    ZERO(filter);
    SET(filter.gId, "%s", key);
    lockReads(run);
    rc = kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &n, &found, 1, 0);
    unlockReads(run);
    expect(rc == 0 && n == 1 && found[0].dealType == 1, "%s not handled after its update", key);
    if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, found);
}

/* Reads the latest log entries. The log has no returned-array form: count, then copy,
 * with nothing in between on a shared handle. Entries come last added first. */
static void readLatestLog(Run *run, DbContext *db) {
    LogData filter, latest[kLatestLog];
    int32_t n, i;
    int rc = 0, writer, previous[kWriters][2];

    ZERO(filter);
    lockReads(run);
    n = kovi_SQLite_SelectLogData(db, &filter, 0, NULL);
    if (n > kLatestLog) n = kLatestLog;
    if (n > 0) rc = kovi_SQLite_SelectLogData(db, &filter, n, latest);
    unlockReads(run);
    expect(n >= 0 && rc == 0, "reading the log gave %d, then %d", (int)n, rc);
    for (i = 0; i < kWriters; ++i) previous[i][0] = 0;
    for (i = 0; i < n; ++i) {
        /* Each writer logs on its own day, in time order: newest first means its
         * entries come with falling times. */
        if (!expect(sscanf(latest[i].userName, "writer %d", &writer) == 1 && writer >= 0 &&
                        writer < kWriters,
                    "log entry by '%s'", latest[i].userName))
            continue;
        if (previous[writer][0])
            expect(strcmp(latest[i].logTime, latest[previous[writer][1]].logTime) < 0,
                   "log not newest first at %s", latest[i].logTime);
        previous[writer][0] = 1;
        previous[writer][1] = (int)i;
    }
}

static void *listView(void *arg) {
    Run *run = (Run *)arg;
    DbContext *db = threadHandle(run);
    int32_t seen = 0, count;
    int done;

    pthread_barrier_wait(&run->start);
    while (db) {
        done = writersFinished(run); /* one more refresh after the last write */
        count = showNewest(run, db);
        /* Only this thread handles alarms, so open plus handled never falls. */
        expect(count + run->handledCount >= seen, "the list view went back from %d to %d",
               (int)seen, (int)(count + run->handledCount));
        if (count + run->handledCount > seen) seen = count + run->handledCount;
        ++run->refreshes;
        if (run->refreshes % 5 == 0) handleOldest(run, db);
        if (run->refreshes % 10 == 0) readLatestLog(run, db);
        if (done) break;
        if (run->pollMs > 0) pauseMs(run->pollMs);
    }
    releaseHandle(run, db);
    return NULL;
}

/* ---- After the threads ------------------------------------------------------------ */

static int32_t alarmCount(DbContext *db, int32_t dealType) {
    AlarmInfoData filter;
    int32_t count = -1;
    ZERO(filter);
    filter.dealType = dealType;
    expect(kovi_SQLite_GetAlarmCount(db, &filter, &count) == 0, "GetAlarmCount failed");
    return count;
}

static int32_t logCount(DbContext *db) {
    LogData filter;
    ZERO(filter);
    return kovi_SQLite_SelectLogData(db, &filter, 0, NULL);
}

/* Each handled alarm carries its remark, two related channels and two faces. */
static void checkHandled(Run *run, DbContext *db) {
    AlarmInfoData alarmFilter, *alarms = NULL;
    RelateChanData relatedFilter, *related = NULL;
    DubiousFaceData dubiousFilter, *dubious = NULL;
    TargetFaceData targetFilter, *targets = NULL;
    int32_t n;
    int i;

    expect(alarmCount(db, 1) == run->handledCount, "%d alarms handled, the file has %d",
           run->handledCount, (int)alarmCount(db, 1));
    for (i = 0; i < run->handledCount; ++i) {
        const char *key = run->handled[i];
        ZERO(alarmFilter);
        SET(alarmFilter.gId, "%s", key);
        n = 0;
        expect(kovi_SQLite_SelectAlarmInfoDataSave(db, &alarmFilter, &n, &alarms, 1, 0) == 0 &&
                   n == 1 && alarms[0].dealType == 1 &&
                   strcmp(alarms[0].remark, "checked by op1") == 0,
               "handled alarm %s", key);
        if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, alarms);
        ZERO(relatedFilter);
        SET(relatedFilter.gId, "%s", key);
        n = 0;
        expect(
            kovi_SQLite_SelectRelateChanDataSave(db, &relatedFilter, &n, &related) == 0 && n == 2,
            "%s has %d related channels", key, (int)n);
        if (n > 0) kovi_SQLite_FreeRelateChanDataSave(db, related);
        ZERO(dubiousFilter);
        SET(dubiousFilter.gId, "%s", key);
        n = 0;
        expect(
            kovi_SQLite_SelectDubiousFaceDataSave(db, &dubiousFilter, &n, &dubious) == 0 && n == 1,
            "%s has %d dubious faces", key, (int)n);
        if (n > 0) kovi_SQLite_FreeDubiousFaceDataSave(db, dubious);
        ZERO(targetFilter);
        SET(targetFilter.gId, "%s", key);
        n = 0;
        expect(kovi_SQLite_SelectTargetFaceDataSave(db, &targetFilter, &n, &targets) == 0 &&
                   n == 1 && targets[0].personId == 77 && targets[0].score == 0.875f,
               "%s has %d target faces", key, (int)n);
        if (n > 0) kovi_SQLite_FreeTargetFaceDataSave(db, targets);
    }
}

/* Calls that match no row do nothing and give 0. */
static void checkNoMatch(DbContext *db, int32_t alarms) {
    AlarmInfoData change, filter;
    ZERO(change);
    change.dealType = 1;
    expect(kovi_SQLite_UpdateAlarmInfoData(db, "no-such-alarm", &change) == 0,
           "an update of no alarm");
    ZERO(filter);
    SET(filter.gId, "no-such-alarm");
    expect(kovi_SQLite_DelAlarmInfoData(db, &filter) == 0, "a delete of no alarm");
    expect(alarmCount(db, 0) + alarmCount(db, 1) == alarms, "alarms changed by no match");
}

/* Keeps the log of the last two days: writers 2 and 3 log on days 23 and 24. The
 * bounds are exclusive. */
static void keepTwoDays(Run *run, DbContext *db, int32_t *kept) {
    LogData range;
    int32_t before = logCount(db), total = 0;
    int i;
    for (i = 0; i < kWriters; ++i) total += run->logs[i];
    expect(before == total, "%d log entries, the writers added %d", (int)before, (int)total);
    ZERO(range);
    SET(range.fromTime, "2000-01-01 00:00:00");
    SET(range.toTime, "2026-12-23 00:00:00");
    expect(kovi_SQLite_DelLogRangeData(db, &range) == 0, "range delete failed");
    *kept = run->logs[2] + run->logs[3];
    expect(logCount(db) == *kept, "%d log entries kept, not %d", (int)logCount(db), (int)*kept);
}

/* A new connection finds everything. CreateTab on the complete file gives -1 and
 * changes nothing. */
static void reconnectAndCheck(Run *run, int32_t logsKept) {
    DbContext *db = NULL;
    OrgData org;
    DevData dev;
    ChanData chan;
    LocalConfigData config;
    LoginData login;
    int32_t n;

    expect(kovi_SQLite_DisConnect(run->db) == 0, "disconnect of the main handle");
    run->db = NULL;
    if (!expect(kovi_SQLite_Connect(run->path, &db) == 0, "reconnect")) return;
    expect(kovi_SQLite_CreateTab(db) == -1, "CreateTab on a complete file");
    ZERO(org);
    n = kovi_SQLite_SelectOrgData(db, &org, 0, NULL);
    expect(n == 3, "%d organisations", (int)n);
    ZERO(dev);
    n = kovi_SQLite_SelectDevData(db, &dev, 0, NULL);
    expect(n == kDevices, "%d devices", (int)n);
    ZERO(chan);
    n = kovi_SQLite_SelectChanData(db, &chan, 0, NULL, 0);
    expect(n == kDevices * kChannelsPerDevice, "%d channels", (int)n);
    n = kovi_SQLite_SelectRightData(db, 0, 0, NULL, "rights_op1");
    expect(n == (kDevices - 1) * kChannelsPerDevice, "%d channels with right 0", (int)n);
    n = alarmCount(db, 0) + alarmCount(db, 1);
    expect(n == run->alarms, "%d alarms in the file, %d added", (int)n, (int)run->alarms);
    checkHandled(run, db);
    n = logCount(db);
    expect(n == logsKept, "%d log entries after reconnecting", (int)n);
    expect(kovi_SQLite_SelectLocalConfigData(db, &config) == 1 &&
               strcmp(config.recordPath, "/var/video") == 0 && config.logNum == 1000,
           "settings after reconnecting");
    expect(kovi_SQLite_SelectLoginData(db, &login) == 1 && strcmp(login.userName, "op1") == 0 &&
               login.autoLogin == 1,
           "login after reconnecting");
    expect(kovi_SQLite_DisConnect(db) == 0, "final disconnect");
}

/* The threads wait for each other at the start, so one that cannot be made ends the
 * program. */
static void startThread(pthread_t *thread, void *(*body)(void *), void *arg) {
    if (pthread_create(thread, NULL, body, arg) != 0) {
        fputs("unexpected: cannot start a thread\n", stderr);
        exit(1);
    }
}

/* One run on a new file; prints its figures. */
static void runOnce(const char *dir, int shared, int32_t alarms, int pollMs) {
    static Run run; /* large (the handled keys); one run at a time */
    pthread_t writers[kWriters], view;
    Writer work[kWriters];
    char path[1024];
    double begun, took;
    int32_t logsKept = 0;
    int fd, i;

    memset(&run, 0, sizeof run);
    /* mkstemp creates a new empty file, which SQLite takes as an empty database; this
     * program removes only that file. */
    if (!expect(snprintf(path, sizeof path, "%s/drelm-threads-XXXXXX", dir) < (int)sizeof path,
                "directory name too long"))
        return;
    fd = mkstemp(path);
    if (!expect(fd >= 0, "cannot create a file in %s", dir)) return;
    close(fd);
    run.path = path;
    run.shared = shared;
    run.alarms = alarms;
    run.pollMs = pollMs;
    run.writersLeft = kWriters;
    pthread_mutex_init(&run.reads, NULL);
    pthread_mutex_init(&run.progress, NULL);
    pthread_barrier_init(&run.start, NULL, kWriters + 2);

    if (expect(kovi_SQLite_Connect(path, &run.db) == 0, "connect to %s", path)) {
        setUp(&run);
        for (i = 0; i < kWriters; ++i) {
            work[i].run = &run;
            work[i].index = i;
            work[i].count = alarms / kWriters + (i == kWriters - 1 ? alarms % kWriters : 0);
            startThread(&writers[i], writeAlarms, &work[i]);
        }
        startThread(&view, listView, &run);
        pthread_barrier_wait(&run.start);
        begun = seconds();
        for (i = 0; i < kWriters; ++i) pthread_join(writers[i], NULL);
        /* Everything the writers added is committed: their own handles committed when
         * they disconnected, and a shared handle commits now. */
        expect(kovi_SQLite_EndTransaction(run.db) == 0, "EndTransaction after the writers");
        took = seconds() - begun;
        pthread_join(view, NULL);

        expect(alarmCount(run.db, 0) + alarmCount(run.db, 1) == alarms, "alarms lost");
        checkNoMatch(run.db, alarms);
        keepTwoDays(&run, run.db, &logsKept);
        reconnectAndCheck(&run, logsKept);

        printf(
            "%-18s %6d alarms in %.3f s: %8.0f alarms/s; list view: %ld refreshes, %.0f "
            "pages/s, %d alarms handled; log: %d entries, %d kept\n",
            shared ? "one shared handle:" : "a handle each:", (int)alarms, took,
            took > 0 ? alarms / took : 0.0, run.refreshes, took > 0 ? run.pages / took : 0.0,
            run.handledCount, (int)(run.logs[0] + run.logs[1] + run.logs[2] + run.logs[3]),
            (int)logsKept);
        fflush(stdout);
    }
    if (run.db) kovi_SQLite_DisConnect(run.db);
    pthread_barrier_destroy(&run.start);
    pthread_mutex_destroy(&run.progress);
    pthread_mutex_destroy(&run.reads);
    expect(remove(path) == 0, "cannot remove %s", path);
}

static int usage(void) {
    fputs("usage: threads [--alarms N] [--handles shared|own|both] [--poll-ms MS] [--dir DIR]\n",
          stderr);
    return 2;
}

int main(int argc, char **argv) {
    const char *dir = getenv("TMPDIR");
    const char *handles = "both";
    long alarms = 20000, pollMs = 10;
    char *end;
    int i;

    if (!dir || !*dir) dir = "/tmp";
    for (i = 1; i < argc; ++i) {
        if (i + 1 >= argc) return usage();
        if (strcmp(argv[i], "--alarms") == 0) {
            alarms = strtol(argv[++i], &end, 10);
            if (*end || alarms < kWriters || alarms > 1000000) return usage();
        } else if (strcmp(argv[i], "--poll-ms") == 0) {
            pollMs = strtol(argv[++i], &end, 10);
            if (*end || pollMs < 0 || pollMs > 1000) return usage();
        } else if (strcmp(argv[i], "--handles") == 0) {
            handles = argv[++i];
            if (strcmp(handles, "shared") && strcmp(handles, "own") && strcmp(handles, "both"))
                return usage();
        } else if (strcmp(argv[i], "--dir") == 0) {
            dir = argv[++i];
        } else {
            return usage();
        }
    }

    printf("DrelmSQLite %s: %d writer threads and a list view refreshing every %ld ms\n",
           DRELM_SQLITE_VERSION, kWriters, pollMs);
    if (strcmp(handles, "own") != 0) runOnce(dir, 1, (int32_t)alarms, (int)pollMs);
    if (strcmp(handles, "shared") != 0) runOnce(dir, 0, (int32_t)alarms, (int)pollMs);
    if (failureCount() > 0) {
        fprintf(stderr, "%d unexpected results\n", failureCount());
        return 1;
    }
    printf("every result as expected\n");
    return 0;
}
