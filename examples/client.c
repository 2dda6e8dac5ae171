/* A client's first hour with DrelmSQLite, in plain C against the public header:
 * connect to a database file, create the tables, store an organisation tree with a
 * device and its channels, a user with rights, the local settings and a log entry, an
 * alarm with a related channel and faces, and a recording; list them; disconnect.
 * It writes its sample rows only into a file whose tables it created itself, and it
 * never removes a file: a file that already holds the tables is left as it was. */
#include <stdio.h>
#include <string.h>

#include "DrelmSQLite.h"

#define SET(field, text) snprintf((field), sizeof(field), "%s", (text))

static void onClosed(DbContext *handle, int32_t msg, int32_t param1, int32_t param2,
                     void *userData) {
    (void)handle;
    (void)param1;
    (void)param2;
    printf("closed %s (message %d)\n", (const char *)userData, msg);
}

static void addOrg(DbContext *db, int32_t orgId, int32_t parentId, const char *name) {
    OrgData org;
    memset(&org, 0, sizeof org);
    org.orgId = orgId;
    org.parentId = parentId;
    SET(org.orgName, name);
    kovi_SQLite_AddOrgData(db, &org);
}

static void addChannel(DbContext *db, const char *devId, int32_t chanNum, const char *name) {
    ChanData chan;
    memset(&chan, 0, sizeof chan);
    snprintf(chan.chanId, sizeof chan.chanId, "%s-ch%d", devId, chanNum);
    chan.orgId = 2;
    SET(chan.devId, devId);
    chan.chanType = 1;
    chan.chanNum = chanNum;
    SET(chan.chanName, name);
    kovi_SQLite_AddChanData(db, &chan);
}

static void organisationsAndDevices(DbContext *db) {
    OrgData orgFilter, *orgs = NULL;
    DevData dev;
    ChanData chanFilter, *chans = NULL;
    int32_t count = 0, i;

    addOrg(db, 1, 0, "Head office");
    addOrg(db, 2, 1, "North site");
    addOrg(db, 3, 1, "South site");
    memset(&orgFilter, 0, sizeof orgFilter);
    orgFilter.parentId = 1; /* the children of the head office */
    if (kovi_SQLite_SelectOrgDataSave(db, &orgFilter, &count, &orgs) == 0 && count > 0) {
        printf("sites:");
        for (i = 0; i < count; ++i) printf(" %s", orgs[i].orgName);
        printf("\n");
        kovi_SQLite_FreeOrgDataSave(db, orgs);
    }

    memset(&dev, 0, sizeof dev);
    SET(dev.devId, "nvr-north");
    dev.orgId = 2;
    dev.chanCount = 2;
    SET(dev.devIp, "192.0.2.10");
    dev.devPort = 8000;
    SET(dev.devTitle, "North gate recorder");
    kovi_SQLite_AddDevData(db, &dev);
    addChannel(db, "nvr-north", 1, "Gate");
    addChannel(db, "nvr-north", 2, "Yard");
    /* A recording plan for every channel of type 1 on the device (chanNum 0). */
    kovi_SQLite_UpdateChanDataWithPlan(db, 1, "nvr-north", 0, 1);

    memset(&chanFilter, 0, sizeof chanFilter);
    SET(chanFilter.devId, "nvr-north");
    if (kovi_SQLite_SelectChanDataSave(db, &chanFilter, &count, &chans, 0) == 0 && count > 0) {
        for (i = 0; i < count; ++i)
            printf("channel %d %-5s plan %d\n", chans[i].chanNum, chans[i].chanName,
                   chans[i].withPlan);
        kovi_SQLite_FreeChanDataSave(db, chans);
    }
}

static void usersAndRights(DbContext *db) {
    UserData user, filter, *users = NULL;
    int32_t count = 0, ids[8];

    memset(&user, 0, sizeof user);
    user.userId = 10;
    user.orgId = 1;
    SET(user.userName, "Operator One");
    SET(user.loginName, "op1");
    SET(user.userRight, "rights_op1");
    kovi_SQLite_AddUserData(db, &user);

    /* The user's right table starts with every channel at right 0; grant the first. */
    kovi_SQLite_AddUserRightTab(db, "rights_op1");
    count = kovi_SQLite_SelectRightData(db, 0, 0, NULL, "rights_op1");
    if (count > 8) count = 8;
    if (count > 0 && kovi_SQLite_SelectRightData(db, 0, count, ids, "rights_op1") == 0)
        kovi_SQLite_UpdateRightData(db, ids[0], 1, "rights_op1");

    memset(&filter, 0, sizeof filter);
    SET(filter.loginName, "op1");
    if (kovi_SQLite_SelectUserDataSave(db, &filter, &count, &users) == 0 && count > 0) {
        printf("user %s, %d channel(s) with right 1\n", users[0].userName,
               kovi_SQLite_SelectRightData(db, 1, 0, NULL, users[0].userRight));
        kovi_SQLite_FreeUserDataSave(db, users);
    }
}

static void settingsAndLog(DbContext *db) {
    LocalConfigData config;
    LogData entry, filter, latest[2];
    int32_t count;

    memset(&config, 0, sizeof config);
    SET(config.recordPath, "/var/video");
    config.mainScreen = 4;
    kovi_SQLite_AddLocalConfigData(db, &config); /* replaces what was saved before */
    memset(&config, 0, sizeof config);
    if (kovi_SQLite_SelectLocalConfigData(db, &config) == 1)
        printf("recordings go to %s\n", config.recordPath);

    memset(&entry, 0, sizeof entry);
    SET(entry.logTime, "2026-12-22 09:00:00");
    SET(entry.operationType, "login");
    SET(entry.userName, "op1");
    kovi_SQLite_AddLogData(db, &entry);
    SET(entry.logTime, "2026-12-22 09:05:00");
    SET(entry.operationType, "view");
    kovi_SQLite_AddLogData(db, &entry);

    memset(&filter, 0, sizeof filter);
    SET(filter.userName, "op1");
    count = kovi_SQLite_SelectLogData(db, &filter, 0, NULL);
    if (count > 0 && kovi_SQLite_SelectLogData(db, &filter, 2, latest) == 0)
        printf("%d log entries, newest: %s %s\n", count, latest[0].logTime,
               latest[0].operationType);
}

static void alarmsAndRecordings(DbContext *db) {
    AlarmInfoData alarm, *page = NULL;
    RelateChanData related;
    DubiousFaceData face;
    RecordData record, filter, *records = NULL;
    int32_t count = 0;

    memset(&alarm, 0, sizeof alarm);
    SET(alarm.gId, "alarm-0001");
    SET(alarm.devId, "nvr-north");
    alarm.devChanNo = 1;
    alarm.alarmType = 3;
    SET(alarm.startTime, "2026-12-22 09:10:00");
    kovi_SQLite_AddAlarmInfoData(db, &alarm); /* dealType 0: not handled yet */

    memset(&related, 0, sizeof related);
    SET(related.gId, "alarm-0001");
    related.chanNum = 2;
    SET(related.chanTitle, "Yard");
    kovi_SQLite_AddRelateChanData(db, &related);
    memset(&face, 0, sizeof face);
    SET(face.gId, "alarm-0001");
    SET(face.dubiousId, "face-1");
    SET(face.imagePath, "/var/video/faces/1.jpg");
    kovi_SQLite_AddDubiousFaceData(db, &face);

    /* The first page (50 alarms) of those not handled yet. */
    if (kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 0, &count, &page) == 0 && count > 0) {
        printf("%d open alarm(s); first %s on %s channel %d\n", count, page[0].gId, page[0].devId,
               page[0].devChanNo);
        kovi_SQLite_FreeAlarmInfoDataSave(db, page);
    }

    /* A recording is indexed when it starts and completed when it ends. */
    memset(&record, 0, sizeof record);
    SET(record.devId, "nvr-north");
    record.chanNo = 1;
    SET(record.startTime, "2026-12-22 09:10:00");
    SET(record.path, "/var/video/nvr-north/1/0910.mp4");
    kovi_SQLite_AddRecordData(db, &record);
    SET(record.endTime, "2026-12-22 09:20:00");
    record.fileLength = 73400320;
    kovi_SQLite_UpdateRecordData(db, "nvr-north", 1, "2026-12-22 09:10:00", &record);

    memset(&filter, 0, sizeof filter);
    filter.chanNo = -1; /* any channel */
    filter.recordType = -1;
    if (kovi_SQLite_SelectRecordDataSave(db, &filter, &count, &records) == 0 && count > 0) {
        printf("%d completed recording(s): %s\n", count, records[0].path);
        kovi_SQLite_FreeRecordDataSave(db, records);
    }
}

int main(int argc, char **argv) {
    /* A relative path names a file beside this program. */
    const char *path = argc > 1 ? argv[1] : "example.db";
    DbContext *db = NULL;

    if (kovi_SQLite_Connect(path, &db) != 0) {
        fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    /* -1 once the tables exist, from an earlier run or another program: that file may
     * hold someone's data, so the example stops without writing to it. */
    if (kovi_SQLite_CreateTab(db) != 0) {
        kovi_SQLite_DisConnect(db);
        fprintf(stderr, "%s already holds the tables: give the name of a new file\n", path);
        return 1;
    }
    kovi_SQLite_SetMsgCallback(db, onClosed, (void *)path);

    organisationsAndDevices(db);
    usersAndRights(db);
    settingsAndLog(db);
    alarmsAndRecordings(db);

    kovi_SQLite_DisConnect(db); /* commits what is pending */
    return 0;
}
