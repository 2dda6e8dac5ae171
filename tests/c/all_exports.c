/* Every exported function, called from C on a scratch database file: each family is
 * driven through add, select (both forms where it has them), update and delete, and
 * results are checked where the call has a result worth checking. The program exits
 * with the number of failed checks. */
#include <stdio.h>
#include <string.h>

#include "DrelmSQLite.h"

/* CHECK raises this count and main returns it, so the exit status is 0 only if no check failed. A
   failed check does not stop the run; the later steps then work on whatever state the failure
   left. */
static int failures = 0;

/* The expression is evaluated exactly once and in every build, unlike assert, so the database
   calls can sit inside it. The do/while (0) wrapper makes the macro one statement, which lets it
   follow an if without braces, as in the lines that free arr. */
#define CHECK(expr)                                                            \
    do {                                                                       \
        if (!(expr)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #expr); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* Takes the record variable itself, not a pointer, because sizeof(record) sets how much is
   cleared. Afterwards numbers are 0 and texts are empty, the starting state of each filter before
   single fields are set. */
#define ZERO(record) memset(&(record), 0, sizeof(record))
/* The field must be a char array, since sizeof gives its capacity. A text that is too long is cut
   and still terminated, and the "%s" format keeps percent signs in the text from being
   interpreted. */
#define SET(field, text) snprintf((field), sizeof(field), "%s", (text))

/* Serves twice: it counts the notifications, and its address is the userData that main registers
   and onClosed compares with. */
static int closedCalls = 0;

static void onClosed(DbContext *handle, int32_t msg, int32_t param1, int32_t param2,
                     void *userData) {
    (void)handle;
    (void)param1;
    (void)param2;
    /* Only message -1 arriving with the registered pointer counts. A callback that lost its
       userData would leave the count at 0 and fail the check after the disconnect in main. */
    if (msg == -1 && userData == &closedCalls) ++closedCalls;
}

/* Shows the cycle that most families follow: add one record, find it through a filter, change it,
   read it back, delete it with the same filter and see that the count is 0. */
static void organisations(DbContext *db) {
    OrgData org, filter, copy, *arr = NULL;
    int32_t n = 0;
    ZERO(org);
    org.orgId = 1;
    SET(org.orgName, "Head office");
    CHECK(kovi_SQLite_AddOrgData(db, &org) == 0);
    ZERO(filter);
    filter.orgId = 1;
    /* The same function answers in two ways. With size 0 and no buffer the return value is the
       number of matches, here 1; with a size and a buffer it fills the buffer and returns 0 for
       success. A 0 therefore means "no rows" in the first form and "done" in the second. */
    CHECK(kovi_SQLite_SelectOrgData(db, &filter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectOrgData(db, &filter, 1, &copy) == 0);
    CHECK(strcmp(copy.orgName, "Head office") == 0);
    SET(org.orgName, "Main office");
    CHECK(kovi_SQLite_UpdateOrgData(db, 1, &org) == 0);
    /* The Save form hands back an array through arr and its length through n. The caller passes
       that array to the matching Free function with the same handle. */
    CHECK(kovi_SQLite_SelectOrgDataSave(db, &filter, &n, &arr) == 0);
    /* The test of arr comes before arr[0], so a failed select is counted as a failure and does not
       crash the program. */
    CHECK(n == 1 && arr && strcmp(arr[0].orgName, "Main office") == 0);
    if (arr) CHECK(kovi_SQLite_FreeOrgDataSave(db, arr) == 0);
    CHECK(kovi_SQLite_DelOrgData(db, &filter) == 0);
    CHECK(kovi_SQLite_SelectOrgData(db, &filter, 0, NULL) == 0);
}

static void devices(DbContext *db) {
    DevData dev, filter, copy, *arr = NULL;
    int32_t n = 0;
    ZERO(dev);
    SET(dev.devId, "dev1");
    dev.orgId = 1;
    SET(dev.userRight, "operators");
    CHECK(kovi_SQLite_AddDevData(db, &dev) == 0);
    ZERO(filter);
    SET(filter.devId, "dev1");
    CHECK(kovi_SQLite_SelectDevData(db, &filter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectDevData(db, &filter, 1, &copy) == 0);
    CHECK(strcmp(copy.userRight, "operators") == 0);
    SET(dev.devTitle, "Gate camera");
    /* The record still carries "operators" in userRight, so the next call has a device with that
       value to work on. */
    CHECK(kovi_SQLite_UpdateDevData(db, "dev1", &dev) == 0);
    /* Takes only the right name. The read back below expects dev1 to have an empty userRight
       afterwards, with the title from the previous update still in place. */
    CHECK(kovi_SQLite_UpdateDevDataEx(db, "operators") == 0);
    CHECK(kovi_SQLite_SelectDevDataSave(db, &filter, &n, &arr) == 0);
    CHECK(n == 1 && arr && strcmp(arr[0].devTitle, "Gate camera") == 0 &&
          arr[0].userRight[0] == '\0');
    if (arr) CHECK(kovi_SQLite_FreeDevDataSave(db, arr) == 0);
    CHECK(kovi_SQLite_DelDevData(db, &filter) == 0);
    CHECK(kovi_SQLite_SelectDevData(db, &filter, 0, NULL) == 0);
}

/* Needs a stored channel whose key is channelKey, so channels calls it before deleting its row.
   The table name has spaces and double quotes in it, which works only if the name is quoted as an
   identifier in the SQL. */
static void rightTables(DbContext *db, int32_t channelKey) {
    int32_t ids[2] = {0, 0};
    CHECK(kovi_SQLite_AddUserRightTab(db, "rights of \"ann\"") == 0);
    /* The new table already has one row under right 0, before any right has been added here. */
    CHECK(kovi_SQLite_SelectRightData(db, 0, 0, NULL, "rights of \"ann\"") == 1);
    /* The key comes before the right here. Right 3 then counts one row, and the id read back for
       it is channelKey, which shows that the existing row was changed. */
    CHECK(kovi_SQLite_UpdateRightData(db, channelKey, 3, "rights of \"ann\"") == 0);
    CHECK(kovi_SQLite_SelectRightData(db, 3, 0, NULL, "rights of \"ann\"") == 1);
    CHECK(kovi_SQLite_SelectRightData(db, 3, 1, ids, "rights of \"ann\"") == 0);
    CHECK(ids[0] == channelKey);
    CHECK(kovi_SQLite_AddRightData(db, "rights of \"ann\"", 5) == 0);
    /* Here the right comes before the key: right 6 for key 100. Deleting by key 100 below brings
       the count for right 6 from 1 back to 0. */
    CHECK(kovi_SQLite_AddRightDataEx(db, "rights of \"ann\"", 6, 100) == 0);
    CHECK(kovi_SQLite_SelectRightData(db, 6, 0, NULL, "rights of \"ann\"") == 1);
    CHECK(kovi_SQLite_DelRightData(db, 100, "rights of \"ann\"") == 0);
    CHECK(kovi_SQLite_SelectRightData(db, 6, 0, NULL, "rights of \"ann\"") == 0);
    /* The delete that follows uses the new name, so it depends on this rename having worked. */
    CHECK(kovi_SQLite_UpdateUserRightTab(db, "rights of \"ann\"", "rights_ann") == 0);
    CHECK(kovi_SQLite_DelUserRightTab(db, "rights_ann") == 0);
    /* A select on a table that is gone is expected to report 0 rows, not an error code. */
    CHECK(kovi_SQLite_SelectRightData(db, 0, 0, NULL, "rights_ann") == 0);
}

static void channels(DbContext *db) {
    ChanData chan, filter, copy, *arr = NULL;
    int32_t n = 0, key = 0, keys[2] = {0, 0};
    ZERO(chan);
    SET(chan.chanId, "chan1");
    SET(chan.devId, "dev1");
    chan.chanType = 1;
    chan.chanNum = 1;
    SET(chan.chanName, "Gate");
    CHECK(kovi_SQLite_AddChanData(db, &chan) == 0);
    ZERO(filter);
    SET(filter.devId, "dev1");
    CHECK(kovi_SQLite_SelectChanData(db, &filter, 0, NULL, 0) == 1);
    CHECK(kovi_SQLite_SelectChanData(db, &filter, 1, &copy, 0) == 0);
    CHECK(strcmp(copy.chanName, "Gate") == 0);
    CHECK(kovi_SQLite_GetMaxKeyIdFromChanData(db, 0, NULL) == 1);
    /* The channel was added without a key, so the database side assigns it. The value read here is
       the reference for the lookups below and for the right table. */
    CHECK(kovi_SQLite_GetMaxKeyIdFromChanData(db, 1, &key) == 0);
    CHECK(key > 0);
    CHECK(kovi_SQLite_SelectChanDataEx(db, key, 0, NULL) == 1);
    CHECK(kovi_SQLite_GetKeyIdFromChanData(db, 1, "dev1", "chan1", 0, NULL) == 1);
    CHECK(kovi_SQLite_GetKeyIdFromChanData(db, 1, "dev1", "chan1", 1, keys) == 0);
    CHECK(keys[0] == key);
    CHECK(kovi_SQLite_GetKeyIdFromChanDataEx(db, "dev1", 0, NULL) == 1);
    /* The result goes to the second slot, which still holds 0. As key is above 0, the comparison
       can pass only if this call wrote the value itself. */
    CHECK(kovi_SQLite_GetKeyIdFromChanDataEx(db, "dev1", 1, keys + 1) == 0);
    CHECK(keys[1] == key);
    SET(chan.chanName, "North gate");
    CHECK(kovi_SQLite_UpdateChanData(db, "chan1", &chan) == 0);
    /* The same record is sent again with one more field set, now through the form that names the
       channel by a number, the device and the channel id. */
    chan.cameraType = 2;
    CHECK(kovi_SQLite_UpdateChanDataEx(db, 1, "dev1", "chan1", &chan) == 0);
    CHECK(kovi_SQLite_UpdateChanDataWithPlan(db, 1, "dev1", 0, 1) == 0);
    CHECK(kovi_SQLite_UpdateChanAlarmRecordPlan(db, 1, "dev1", -1, 0, 1) == 0);
    CHECK(kovi_SQLite_SelectChanDataSave(db, &filter, &n, &arr, 0) == 0);
    /* One read back covers all four updates: the name, the camera type, the plan flag and the
       motion flag. It also shows that no later update undid an earlier one. */
    CHECK(n == 1 && arr && strcmp(arr[0].chanName, "North gate") == 0 && arr[0].cameraType == 2 &&
          arr[0].withPlan == 1 && arr[0].motionDetect == 1);
    if (arr) CHECK(kovi_SQLite_FreeChanDataSave(db, arr) == 0);
    rightTables(db, key);
    CHECK(kovi_SQLite_DelChanData(db, &filter) == 0);
    CHECK(kovi_SQLite_SelectChanData(db, &filter, 0, NULL, 0) == 0);
}

static void users(DbContext *db) {
    UserData user, filter, copy, *arr = NULL;
    int32_t n = 0;
    ZERO(user);
    user.userId = 7;
    user.orgId = 1;
    SET(user.userName, "Ann");
    SET(user.loginName, "ann");
    CHECK(kovi_SQLite_AddUserData(db, &user) == 0);
    ZERO(filter);
    filter.userId = 7;
    CHECK(kovi_SQLite_SelectUserData(db, &filter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectUserData(db, &filter, 1, &copy) == 0);
    CHECK(strcmp(copy.loginName, "ann") == 0);
    SET(user.address, "1 Quay Street");
    /* The key may be null here. The record still carries userId 7, and reading user 7 back shows
       the new address. */
    CHECK(kovi_SQLite_UpdateUserData(db, NULL, &user) == 0);
    CHECK(kovi_SQLite_SelectUserDataSave(db, &filter, &n, &arr) == 0);
    CHECK(n == 1 && arr && strcmp(arr[0].address, "1 Quay Street") == 0);
    if (arr) CHECK(kovi_SQLite_FreeUserDataSave(db, arr) == 0);
    CHECK(kovi_SQLite_DelUserData(db, &filter) == 0);
    CHECK(kovi_SQLite_SelectUserData(db, &filter, 0, NULL) == 0);
}

/* Both settings records are handled without a filter or a key: select takes just an output record,
   and delete takes just the handle. */
static void settings(DbContext *db) {
    LoginData login, loginOut;
    LocalConfigData local, localOut;
    ZERO(login);
    login.autoLogin = 1;
    SET(login.userName, "ann");
    CHECK(kovi_SQLite_AddLoginData(db, &login) == 0);
    /* The return value is 1 when a record was found and filled in, and 0 when there is none, as
       after the delete. Here 1 is success, unlike the buffer form of the other selects. */
    CHECK(kovi_SQLite_SelectLoginData(db, &loginOut) == 1);
    CHECK(loginOut.autoLogin == 1 && strcmp(loginOut.userName, "ann") == 0);
    CHECK(kovi_SQLite_DelLoginData(db) == 0);
    CHECK(kovi_SQLite_SelectLoginData(db, &loginOut) == 0);

    ZERO(local);
    local.treeLevel = 2;
    SET(local.recordPath, "D:\\records");
    CHECK(kovi_SQLite_AddLocalConfigData(db, &local) == 0);
    CHECK(kovi_SQLite_SelectLocalConfigData(db, &localOut) == 1);
    CHECK(localOut.treeLevel == 2 && strcmp(localOut.recordPath, "D:\\records") == 0);
    CHECK(kovi_SQLite_DelLocalConfigData(db) == 0);
    CHECK(kovi_SQLite_SelectLocalConfigData(db, &localOut) == 0);
}

static void operationLog(DbContext *db) {
    LogData entry, filter, copy;
    ZERO(entry);
    SET(entry.logTime, "2024-01-01 10:00:00");
    SET(entry.userName, "ann");
    SET(entry.logContent, "logged in");
    entry.logType = 1;
    CHECK(kovi_SQLite_AddLogData(db, &entry) == 0);
    /* The entry is reused, so the second row differs only in time and user; the type stays 1 and
       both rows match the filter below. */
    SET(entry.logTime, "2024-01-01 11:00:00");
    SET(entry.userName, "bob");
    CHECK(kovi_SQLite_AddLogData(db, &entry) == 0);
    ZERO(filter);
    filter.logType = 1;
    CHECK(kovi_SQLite_SelectLogData(db, &filter, 0, NULL) == 2);
    /* Two rows match but the buffer holds one, so the sort order decides which is returned: the
       11:00 entry of bob, not the 10:00 entry of ann. */
    CHECK(kovi_SQLite_SelectLogData(db, &filter, 1, &copy) == 0);
    CHECK(strcmp(copy.userName, "bob") == 0); /* newest first */
    ZERO(filter);
    SET(filter.userName, "ann");
    CHECK(kovi_SQLite_DelLogData(db, &filter) == 0);
    ZERO(filter);
    SET(filter.fromTime, "2024-01-01 00:00:00");
    /* The entry of bob at 11:00 on the first day lies between the two bounds, so the range delete
       takes what the delete by user name left. */
    SET(filter.toTime, "2024-01-02 00:00:00");
    CHECK(kovi_SQLite_DelLogRangeData(db, &filter) == 0);
    ZERO(filter);
    CHECK(kovi_SQLite_SelectLogData(db, &filter, 0, NULL) == 0);
}

static void mapNodes(DbContext *db) {
    NodeData node, filter, copy;
    ZERO(node);
    node.nodeId = 1;
    node.nodeType = 2;
    node.devId = 5;
    SET(node.nodeName, "Gate");
    CHECK(kovi_SQLite_AddNodeData(db, &node) == 0);
    ZERO(filter);
    filter.nodeId = 1;
    CHECK(kovi_SQLite_SelectNodeData(db, &filter, 0, NULL) == 1);
    node.X = 40;
    /* The node and device ids are passed as text although the record holds them as numbers. "1",
       "5" and 2 match the nodeId, devId and nodeType stored above. */
    CHECK(kovi_SQLite_UpdateNodeData(db, "1", "5", 2, &node) == 0);
    /* Counting again after the update shows that the row was changed in place and no second one
       was added. */
    CHECK(kovi_SQLite_SelectNodeData(db, &filter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectNodeData(db, &filter, 1, &copy) == 0);
    CHECK(copy.X == 40);
    CHECK(kovi_SQLite_DelNodeData(db, &filter) == 0);
    CHECK(kovi_SQLite_SelectNodeData(db, &filter, 0, NULL) == 0);
}

static void alarms(DbContext *db) {
    AlarmInfoData alarm, filter, copy, *arr = NULL;
    int32_t n = -1;
    ZERO(alarm);
    SET(alarm.gId, "g1");
    SET(alarm.devId, "dev1");
    alarm.devChanNo = 1;
    alarm.alarmType = 1;
    alarm.regAlarmNum = 4; /* stored, never read back */
    CHECK(kovi_SQLite_AddAlarmInfoData(db, &alarm) == 0);
    ZERO(filter);
    /* The count comes back through n, and the return value is only a status. The handling state is
       always part of this filter; the zeroed filter finds the alarm because it was added with
       state 0. */
    CHECK(kovi_SQLite_GetAlarmCount(db, &filter, &n) == 0 && n == 1);
    CHECK(kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectAlarmInfoData(db, &filter, 1, &copy) == 0);
    CHECK(strcmp(copy.gId, "g1") == 0 && copy.regAlarmNum == 0);
    CHECK(kovi_SQLite_SelectAlarmInfoDataEx(db, 1, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectAlarmInfoDataEx(db, 1, 1, &copy) == 0);
    CHECK(kovi_SQLite_SelectAlarmInfoDataExSave(db, 0, &n, &arr) == 0 && n == 1);
    if (arr) CHECK(kovi_SQLite_FreeAlarmInfoDataExSave(db, arr) == 0);
    /* Reset after each free, so that if the next select fails without setting arr, the following
       if does not free the old array a second time. */
    arr = NULL;
    CHECK(kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 0, &n, &arr) == 0 && n == 1);
    if (arr) CHECK(kovi_SQLite_FreeAlarmInfoDataSave(db, arr) == 0);
    arr = NULL;
    CHECK(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, &alarm, &n, &arr) == 0 && n == 1);
    if (arr) CHECK(kovi_SQLite_FreeAlarmInfoDataSave(db, arr) == 0);
    arr = NULL;

    /* Clearing the record leaves the device empty and the channel 0. Together with the key "g1"
       this selects the update form that writes only the remark and the handling state. */
    ZERO(alarm);
    SET(alarm.remark, "checked on site");
    alarm.dealType = 2;
    CHECK(kovi_SQLite_UpdateAlarmInfoData(db, "g1", &alarm) == 0);
    /* The filter still has state 0 while the alarm is now in state 2, and the row is expected all
       the same: state 0 is no condition in this call, unlike in GetAlarmCount. */
    CHECK(kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &n, &arr, 1, 1) == 0);
    CHECK(n == 1 && arr && arr[0].dealType == 2 && strcmp(arr[0].remark, "checked on site") == 0);
    if (arr) CHECK(kovi_SQLite_FreeAlarmInfoDataSave(db, arr) == 0);
    SET(filter.gId, "g1");
    CHECK(kovi_SQLite_DelAlarmInfoData(db, &filter) == 0);
    /* The last argument must not be 0, or the call is refused with -1. Deleting from a table that
       is already empty still succeeds. */
    CHECK(kovi_SQLite_DelAllAlarmInfoData(db, 1) == 0);
    /* The count compares the state even when it is 0, so the filter must ask for state 2; with 0
       it would miss the updated alarm if that were still stored. */
    filter.dealType = 2;
    CHECK(kovi_SQLite_GetAlarmCount(db, &filter, &n) == 0 && n == 0);
}

static void relatedChannels(DbContext *db) {
    RelateChanData rel, filter, copy[2], *arr = NULL;
    int32_t n = 0;
    ZERO(rel);
    SET(rel.gId, "g1");
    rel.chanNum = 1;
    CHECK(kovi_SQLite_AddRelateChanData(db, &rel) == 0);
    /* Two rows share the gId "g1" and differ in channel number, so the filter on gId matches both
       and the buffer below needs two places. */
    rel.chanNum = 2;
    CHECK(kovi_SQLite_AddRelateChanData(db, &rel) == 0);
    ZERO(filter);
    SET(filter.gId, "g1");
    CHECK(kovi_SQLite_SelectRelateChanData(db, &filter, 0, NULL) == 2);
    CHECK(kovi_SQLite_SelectRelateChanData(db, &filter, 2, copy) == 0);
    CHECK(copy[0].chanNum == 1 && copy[1].chanNum == 2);
    /* At this point rel still holds channel number 2, and the title is checked on the second row
       of the result. */
    SET(rel.chanTitle, "Gate");
    CHECK(kovi_SQLite_UpdateRelateChanData(db, "g1", &rel) == 0);
    CHECK(kovi_SQLite_SelectRelateChanDataSave(db, &filter, &n, &arr) == 0);
    CHECK(n == 2 && arr && strcmp(arr[1].chanTitle, "Gate") == 0);
    if (arr) CHECK(kovi_SQLite_FreeRelateChanDataSave(db, arr) == 0);
    CHECK(kovi_SQLite_DelRelateChanData(db, &filter) == 0);
    CHECK(kovi_SQLite_DelAllRelateChanData(db, 1) == 0);
    CHECK(kovi_SQLite_SelectRelateChanData(db, &filter, 0, NULL) == 0);
}

static void faces(DbContext *db) {
    DubiousFaceData face, faceFilter, faceCopy, *faces = NULL;
    TargetFaceData target, targetFilter, *targets = NULL;
    int32_t n = 0;
    ZERO(face);
    SET(face.gId, "g1");
    SET(face.dubiousId, "face1");
    CHECK(kovi_SQLite_AddDubiousFaceData(db, &face) == 0);
    ZERO(faceFilter);
    SET(faceFilter.gId, "g1");
    CHECK(kovi_SQLite_SelectDubiousFaceData(db, &faceFilter, 0, NULL) == 1);
    CHECK(kovi_SQLite_SelectDubiousFaceData(db, &faceFilter, 1, &faceCopy) == 0);
    CHECK(strcmp(faceCopy.dubiousId, "face1") == 0);
    face.count = 3;
    CHECK(kovi_SQLite_UpdateDubiousFaceData(db, "g1", &face) == 0);
    CHECK(kovi_SQLite_SelectDubiousFaceDataSave(db, &faceFilter, &n, &faces) == 0);
    CHECK(n == 1 && faces && faces[0].count == 3);
    if (faces) CHECK(kovi_SQLite_FreeDubiousFaceDataSave(db, faces) == 0);
    CHECK(kovi_SQLite_DelDubiousFaceData(db, &faceFilter) == 0);
    CHECK(kovi_SQLite_DelAllDubiousFaceData(db, 1) == 0);
    CHECK(kovi_SQLite_SelectDubiousFaceData(db, &faceFilter, 0, NULL) == 0);

    ZERO(target);
    SET(target.gId, "g1");
    /* 0.875 is 7/8, which binary floating point holds exactly. The value therefore survives the
       way through the database unchanged, and comparing with == is sound. */
    target.score = 0.875f;
    target.sex = -1;
    CHECK(kovi_SQLite_AddTargetFaceData(db, &target) == 0);
    ZERO(targetFilter);
    /* The score is the only condition. The sex of 0 in the filter does not exclude the stored
       face, whose sex is -1. */
    targetFilter.score = 0.875f;
    CHECK(kovi_SQLite_SelectTargetFaceDataSave(db, &targetFilter, &n, &targets) == 0);
    CHECK(n == 1 && targets && targets[0].score == 0.875f && targets[0].sex == -1);
    if (targets) CHECK(kovi_SQLite_FreeTargetFaceDataSave(db, targets) == 0);
    /* The update looks the row up by its old key "g1" and writes the new one from the record, so
       afterwards the face is found under "g2". */
    SET(target.gId, "g2");
    CHECK(kovi_SQLite_UpdateTargetFaceData(db, "g1", &target) == 0);
    ZERO(targetFilter);
    SET(targetFilter.gId, "g2");
    targets = NULL;
    CHECK(kovi_SQLite_SelectTargetFaceDataSave(db, &targetFilter, &n, &targets) == 0 && n == 1);
    if (targets) CHECK(kovi_SQLite_FreeTargetFaceDataSave(db, targets) == 0);
    CHECK(kovi_SQLite_DelTargetFaceData(db, &targetFilter) == 0);
    CHECK(kovi_SQLite_DelAllTargetFaceData(db, 1) == 0);
}

static void recordings(DbContext *db) {
    RecordData rec, filter, done, *arr = NULL;
    int32_t n = -1;
    ZERO(rec);
    SET(rec.devId, "dev1");
    rec.chanNo = 1;
    SET(rec.startTime, "2024-01-01 10:00:00");
    SET(rec.path, "D:\\records\\dev1-1.mp4");
    CHECK(kovi_SQLite_AddRecordData(db, &rec) == 0);
    ZERO(filter);
    /* In this filter -1 means no condition for the channel and the record type. The stored
       recording has channel 1 and type 0 and is found with it later. */
    filter.chanNo = -1;
    filter.recordType = -1;
    /* A recording without an end time is not listed: the call succeeds, n goes from -1 to 0 and
       arr stays null. The same filter finds the row once the update has set the end time. */
    CHECK(kovi_SQLite_SelectRecordDataSave(db, &filter, &n, &arr) == 0 && n == 0 && !arr);
    ZERO(done);
    SET(done.endTime, "2024-01-01 10:30:00");
    done.fileLength = 1024;
    /* Device, channel and start time together name the recording, so they repeat the values it was
       added with. The empty path in done does not overwrite the stored one, as the check of the
       path below shows. */
    CHECK(kovi_SQLite_UpdateRecordData(db, "dev1", 1, "2024-01-01 10:00:00", &done) == 0);
    CHECK(kovi_SQLite_SelectRecordDataSave(db, &filter, &n, &arr) == 0);
    CHECK(n == 1 && arr && arr[0].fileLength == 1024 && strcmp(arr[0].path, rec.path) == 0);
    if (arr) CHECK(kovi_SQLite_FreeRecordDataSave(db, arr) == 0);
    ZERO(filter);
    SET(filter.devId, "dev1");
    CHECK(kovi_SQLite_DelRecordData(db, &filter) == 0);
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "all_exports.db";
    DbContext *db = NULL;
    /* A file left from an earlier run would bring its old rows along and upset the exact counts
       the families expect. */
    remove(path);
    CHECK(kovi_SQLite_Initialize() == 0);
    CHECK(kovi_SQLite_Connect(path, &db) == 0 && db != NULL);
    /* Without a handle none of the families can run, so the program stops here with a failing
       status. */
    if (!db) return 1;
    /* Registered before the disconnect, which is expected to send the closing message exactly
       once. */
    CHECK(kovi_SQLite_SetMsgCallback(db, onClosed, &closedCalls) == 0);
    CHECK(kovi_SQLite_CreateTab(db) == 0);
    /* All families run inside this one transaction, so each select has to see the uncommitted
       changes made earlier on the same connection. */
    CHECK(kovi_SQLite_BeginTransaction(db) == 0);

    organisations(db);
    devices(db);
    channels(db);
    users(db);
    settings(db);
    operationLog(db);
    mapNodes(db);
    alarms(db);
    relatedChannels(db);
    faces(db);
    recordings(db);

    CHECK(kovi_SQLite_EndTransaction(db) == 0);
    CHECK(kovi_SQLite_DisConnect(db) == 0);
    /* Read only after the disconnect: 0 would mean the message never came or came with other data,
       2 that it was sent twice. */
    CHECK(closedCalls == 1);
    CHECK(kovi_SQLite_AddOrgData(db, NULL) == -1);
    CHECK(kovi_SQLite_UnInitialize() == 0);
    remove(path);
    if (failures) fprintf(stderr, "%d failed checks\n", failures);
    return failures;
}
