// The fixed tables are part of the file format: SQLite keeps each CREATE statement's
// text, and other programs read the file by these tables and columns.
#include "support.h"

namespace {

// The statements as the file must hold them (SQLite drops the final semicolon).
const char *const kExpected[][2] = {
    {"org_tab",
     "CREATE TABLE org_tab( id INTEGER PRIMARY KEY, orgId INTEGER, parentId INTEGER, orgName "
     "VARCHAR(128), orgDes VARCHAR(512), treeitem INTEGER )"},
    {"dev_tab",
     "CREATE TABLE dev_tab( id INTEGER PRIMARY KEY, devId VARCHAR(128), orgId INTEGER, chanCount "
     "INTEGER, alarmCount INTEGER, \t\t\t\t\t\t\t  devIp VARCHAR(64), devPort INTEGER, "
     "manufacturer VARCHAR(128), model VARCHAR(128), devTitle VARCHAR(200), devType INTEGER, "
     "\t\t\t\t\t\t\t  loginName VARCHAR(200), loginPassword VARCHAR(100), description "
     "VARCHAR(128), treeitem INTEGER, userRight VARCHAR(256))"},
    {"devChan_tab",
     "CREATE TABLE devChan_tab( id INTEGER PRIMARY KEY, orgId INTEGER, devId VARCHAR(128), "
     "chanType INTEGER, chanId VARCHAR(200), \t\t\t\t\t\t\t  chanNum INTEGER, chanName "
     "VARCHAR(200), cameraType INTEGER, typeName VARCHAR(128), treeitem INTEGER,  withPlan "
     "INTEGER,\t\t\t\t\t\t\t  motionDetect INTEGER, videoLost INTEGER, videoShelter INTEGER, "
     "outAlarm  INTEGER)"},
    {"user_tab",
     "CREATE TABLE user_tab( id INTEGER PRIMARY KEY, userId INTEGER, orgId INTEGER, userName "
     "VARCHAR(200), loginName VARCHAR(200), \t\t\t\t\t\t\t  loginPassword VARCHAR(100), userType "
     "INTEGER, userState INTEGER, userRight VARCHAR(512), userPaper VARCHAR(50), paperId "
     "VARCHAR(100), \t\t\t\t\t\t\t  agentName VARCHAR(100), agentTel VARCHAR(100), contactName "
     "VARCHAR(100), contactTel VARCHAR(100), address VARCHAR(512) )"},
    {"log_tab",
     "CREATE TABLE log_tab( id INTEGER PRIMARY KEY, logTime DATETIME, devId VARCHAR(100), devType "
     "INTEGER, logContent VARCHAR(512), \t\t\t\t\t\t\t  operationType VARCHAR(200), errorInfo "
     "VARCHAR(512), logType INTEGER, queryType INTEGER, userName VARCHAR(100), language INTEGER )"},
    {"local_tab",
     "CREATE TABLE local_tab( id INTEGER PRIMARY KEY, divisionScreen VARCHAR(40), treeLevel "
     "INTEGER, mainScreen INTEGER, \t\t\t\t\t\t\t  checkScreen INTEGER, mapScreen INTEGER, "
     "alarmScreen INTEGER, autoTaskId INTEGER, autoTaskName VARCHAR(100), \t\t\t\t\t\t\t  "
     "fullScreen INTEGER, OnlyRead INTEGER, recordPath VARCHAR(600), picPath VARCHAR(600), "
     "talkPath VARCHAR(600), \t\t\t\t\t\t\t  downloadPath VARCHAR(600), recordTime INTEGER, "
     "talkDownload INTEGER, windowTool INTEGER, devName INTEGER, \t\t\t\t\t\t\t  mapShow "
     "INTEGER, logNum INTEGER, connectType INTEGER, preTimeForPlayback INTEGER, timeInterval "
     "INTEGER, \t\t\t\t\t\t\t  timeBound INTEGER, videoRecord INTEGER, VideoMotion INTEGER, "
     "VideoShelter INTEGER, videoLost INTEGER, \t\t\t\t\t\t\t  videoOut INTEGER, solution "
     "INTEGER, OSDPostion INTEGER, OSDSize INTEGER, OSDAble INTEGER, bkColor VARCHAR(400), "
     "\t\t\t\t\t\t\t  textColor VARCHAR(400), comm INTEGER, baudRate INTEGER, Parity INTEGER, "
     "byteSize INTEGER, stopBits INTEGER)"},
    {"login_tab",
     "CREATE TABLE login_tab( id INTEGER PRIMARY KEY, lock INTEGER, auto INTEGER, userName "
     "VARCHAR(100), loginPsw VARCHAR(400) )"},
    {"node_tab",
     "CREATE TABLE node_tab( id INTEGER PRIMARY KEY, nodeId INTEGER, nodeType INTEGER, devId "
     "INTEGER, chanNum INTEGER, \t\t\t\t\t\t\t  nodeName VARCHAR(64), imageName VARCHAR(64), "
     "devName VARCHAR(64), cameraType INTEGER, X INTEGER, Y INTEGER, \t\t\t\t\t\t\t  prePos "
     "INTEGER, parentNo INTEGER, addMap INTEGER, devFac INTEGER, nodeItem INTEGER)"},
    {"alarminfo_tab",
     "CREATE TABLE alarminfo_tab( id INTEGER PRIMARY KEY, gId VARCHAR(64), overlayGId "
     "VARCHAR(64), devId VARCHAR(32), devChanNo INTEGER, \t\tdevName VARCHAR(64), chanName "
     "VARCHAR(64), devIp VARCHAR(20), alarmType INTEGER, dealType INTEGER, alarmOrg VARCHAR(256), "
     "\t\tstartTime VARCHAR(32), confirmTime VARCHAR(32), checkTime VARCHAR(32), remark "
     "VARCHAR(256), checkInfo VARCHAR(256), captureId INTEGER, capAreaCount INTEGER, "
     "\t\tcapAlarmRect VARCHAR(1024), scenePic VARCHAR(256), picInfo VARCHAR(256), faceCount "
     "INTEGER, preside VARCHAR(32), presideTel VARCHAR(20),\t\ttechnic VARCHAR(32), technicTel "
     "VARCHAR(20), alarmPause INTEGER, flashIndex INTEGER, confirmRight INTEGER, checkRight "
     "INTEGER, \t\tsonNet VARCHAR(64), netGate VARCHAR(64), overlayTimes INTEGER, alarmLevel "
     "INTEGER, regAlarmNum INTEGER, inlineAlarmNum INTEGER, losedAlarmNum INTEGER)"},
    {"relatechan_tab",
     "CREATE TABLE relatechan_tab( id INTEGER PRIMARY KEY, gId VARCHAR(64), chanNum INTEGER, "
     "chanTitle VARCHAR(32), \t\t\t\t\t\t\t  chanId  INTEGER, devId VARCHAR(32), cameraType "
     "VARCHAR(32), type INTEGER )"},
    {"dubiousface_tab",
     "CREATE TABLE dubiousface_tab( id INTEGER PRIMARY KEY, gId VARCHAR(64), dubiousId "
     "VARCHAR(64), count INTEGER, rtCount VARCHAR(64), \t\t\t\t\t\t\t  capRect  VARCHAR(512), "
     "imagePath VARCHAR(1024) )"},
    {"targetface_tab",
     "CREATE TABLE targetface_tab( id INTEGER PRIMARY KEY, gId VARCHAR(64), personId INTEGER, "
     "score float, \t\t\t\t\t\t\t  sex  INTEGER, name VARCHAR(31) , phone VARCHAR(32) , tel "
     "VARCHAR(32), cardId VARCHAR(64), \t\t\t\t\t\t\t  address VARCHAR(255), imagePath "
     "VARCHAR(256))"},
    {"record_tab",
     "CREATE TABLE record_tab( id INTEGER PRIMARY KEY, devId VARCHAR(64), chanNo INTEGER, source "
     "INTEGER, \t\t\t\t\t\t\t  recordType INTEGER, startTime VARCHAR(64), endTime VARCHAR(64), "
     "path VARCHAR(256), fileLength INTEGER, facType VARCHAR(16))"},
};

// Connects without creating the tables, so each test makes the first kovi_SQLite_CreateTab call
// itself and can check its result. The outcome is then read through a separate plain connection,
// which sees only what the library has committed.
class Schema : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kovi_SQLite_Connect(dir.file("s.db").c_str(), &db), 0); }
    // Runs before the members are destroyed, so the library has closed the file by the time dir
    // removes its directory. A test must therefore leave db connected.
    void TearDown() override { EXPECT_EQ(kovi_SQLite_DisConnect(db), 0); }
    // Closes and reopens the library's connection, so the file holds what was committed.
    void reconnect() {
        // These assertions leave only this helper when they fail; the calling test still goes on
        // to its next line.
        ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
        ASSERT_EQ(kovi_SQLite_Connect(dir.file("s.db").c_str(), &db), 0);
    }
    // Rowid order is the order of creation in a new file, which lets the first test compare row i
    // with kExpected[i]. Callers have to commit or reconnect first, because this second connection
    // cannot see an open transaction.
    test::Rows tables() {
        test::Raw raw(dir.file("s.db"));
        return raw.query("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY rowid");
    }
    test::TempDir dir;
    DbContext *db = nullptr;
};

TEST_F(Schema, NewFileGetsTheThirteenTablesWordForWord) {
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
    // The disconnect commits the new tables; without it the plain connection might look before
    // they are in the file.
    reconnect();
    test::Rows rows = tables();
    // Must stop the test on a mismatch: the loop indexes kExpected by the row number, and a
    // fourteenth row would read past its end.
    ASSERT_EQ(rows.size(), 13u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kExpected[i][0]);
        EXPECT_EQ(rows[i][0], kExpected[i][0]);
        // Compares the whole text, including the runs of tabs and double spaces inside the
        // statements, so even a change of spacing in the library's SQL fails here.
        EXPECT_EQ(rows[i][1], kExpected[i][1]);
    }
    test::Raw raw(dir.file("s.db"));
    // WAL mode is recorded in the file itself, so this connection would report it if the library
    // had switched it on.
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "delete") << "the default journal stays";
    // The inner ORDER BY gives group_concat its names in a fixed order. The type filter lets
    // triggers and views through as well as indexes, so an extra one of any kind shows up. An
    // INTEGER PRIMARY KEY is the rowid itself and adds no automatic index to the list.
    EXPECT_EQ(raw.scalar("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                         "WHERE type<>'table' ORDER BY name)"),
              "drelm_alarminfo_dealType drelm_alarminfo_devId drelm_alarminfo_gId "
              "drelm_dubiousface_gId drelm_log_logTime drelm_log_userName "
              "drelm_relatechan_gId drelm_targetface_gId")
        << "nothing beside the tables but the library's lookup indexes";
}

// The return value tells only whether record_tab, the last table, was newly made: 0 if it was, -1
// if it already existed. Three cases show it: all tables present gives -1, only record_tab missing
// gives 0, and two earlier tables missing gives -1 although both are made.
TEST_F(Schema, ResultFollowsTheLastTable) {
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
    EXPECT_EQ(kovi_SQLite_CreateTab(db), -1) << "every table exists";
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    EXPECT_EQ(tables().size(), 13u);

    test::Raw raw(dir.file("s.db"));
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    raw.exec("DROP TABLE record_tab");
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0) << "only record_tab was missing";

    // Commits the new record_tab and gives up the library's write lock, which the DROP statements
    // of the other connection need.
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    raw.exec("DROP TABLE org_tab; DROP TABLE alarminfo_tab");
    EXPECT_EQ(kovi_SQLite_CreateTab(db), -1) << "record_tab exists, the others are made";
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    // Back to 13 from 11, which proves that the -1 above did not mean that nothing was created.
    EXPECT_EQ(tables().size(), 13u);
}

// Another program made two of the tables with the same columns in another order, one
// more column, and the row key not first: every operation goes by column name.
TEST_F(Schema, TablesWithTheirColumnsInAnotherOrderAreUsedByName) {
    {
        // The inner block closes this connection before the library creates its tables. The
        // library is already connected, but has made none yet, so these two definitions come
        // first.
        test::Raw raw(dir.file("s.db"));
        raw.exec(
            "CREATE TABLE org_tab(treeitem INTEGER, note TEXT, orgDes VARCHAR(512), orgName "
            "VARCHAR(128), parentId INTEGER, id INTEGER PRIMARY KEY, orgId INTEGER);"
            "INSERT INTO org_tab(orgId, parentId, orgName, orgDes, treeitem, note) "
            "VALUES(1, 0, 'Head office', 'hq', 10, 'theirs');"
            "CREATE TABLE devChan_tab(outAlarm INTEGER, videoShelter INTEGER, videoLost INTEGER, "
            "motionDetect INTEGER, withPlan INTEGER, treeitem INTEGER, typeName VARCHAR(128), "
            "cameraType INTEGER, chanName VARCHAR(200), chanNum INTEGER, chanId VARCHAR(200), "
            "chanType INTEGER, devId VARCHAR(128), orgId INTEGER, id INTEGER PRIMARY KEY)");
    }
    // The two tables made above are kept as they are and the other eleven are added; record_tab is
    // among those, hence 0.
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0) << "the last table, record_tab, is new";

    OrgData north{};
    north.orgId = 2;
    north.parentId = 1;
    test::setText(north.orgName, "North");
    test::setText(north.orgDes, "n");
    north.treeitem = 11;
    ASSERT_EQ(kovi_SQLite_AddOrgData(db, &north), 0);
    // A filter with all fields zero selects all rows. The library allocates the array it returns
    // through orgs, and kovi_SQLite_FreeOrgDataSave has to give it back.
    OrgData all{}, *orgs = nullptr;
    int32_t count = 0;
    ASSERT_EQ(kovi_SQLite_SelectOrgDataSave(db, &all, &count, &orgs), 0);
    ASSERT_EQ(count, 2);
    // The seeded row was written by column name in plain SQL, so each value must arrive in the
    // matching member even though treeitem is the first column here and orgId the last.
    EXPECT_EQ(orgs[0].orgId, 1);
    EXPECT_EQ(orgs[0].parentId, 0);
    EXPECT_STREQ(orgs[0].orgName, "Head office");
    EXPECT_STREQ(orgs[0].orgDes, "hq");
    EXPECT_EQ(orgs[0].treeitem, 10);
    // Compares the bytes after each terminator too, so the library has to hand text fields back
    // with their unused rest zeroed, as setText leaves them.
    EXPECT_EQ(std::memcmp(&orgs[1], &north, sizeof north), 0);
    kovi_SQLite_FreeOrgDataSave(db, orgs);

    OrgData renamed = north;
    test::setText(renamed.orgName, "Far north");
    ASSERT_EQ(kovi_SQLite_UpdateOrgData(db, 2, &renamed), 0);
    OrgData byId{}, got{};
    byId.orgId = 2;
    // With room for 0 records and no buffer the call returns the number of matches, here 1. With a
    // buffer it copies them and returns 0, so the same function has two meanings of its result.
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &byId, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &byId, 1, &got), 0);
    EXPECT_EQ(std::memcmp(&got, &renamed, sizeof got), 0);
    // Only the North row has parentId 1. Head office has orgId 1 and parentId 0, so a delete that
    // mixed up the two columns would remove the wrong row.
    OrgData byParent{};
    byParent.parentId = 1;
    ASSERT_EQ(kovi_SQLite_DelOrgData(db, &byParent), 0);
    ChanData chan{};
    test::setText(chan.chanId, "c1");
    // The numbers set in this record all differ (3, 1, 4, 5, 6), so a value stored under the wrong
    // column cannot pass unnoticed.
    chan.orgId = 3;
    test::setText(chan.devId, "D");
    chan.chanType = 1;
    chan.chanNum = 4;
    test::setText(chan.chanName, "Gate");
    chan.withPlan = 5;
    chan.outAlarm = 6;
    ASSERT_EQ(kovi_SQLite_AddChanData(db, &chan), 0);
    // Adding the same record again is accepted and makes a second row; the two differ only in the
    // id SQLite assigns, 1 and 2.
    ASSERT_EQ(kovi_SQLite_AddChanData(db, &chan), 0);
    // Commits the changes so that the plain connection below can read them.
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);

    test::Raw raw(dir.file("s.db"));
    // The note column is unknown to the library, and its value must survive the update and delete
    // made on the same table.
    EXPECT_EQ(raw.query("SELECT orgId, orgName, note FROM org_tab"),
              (test::Rows{{"1", "Head office", "theirs"}}))
        << "the delete went by parentId";
    EXPECT_EQ(raw.query("SELECT id, chanId, orgId, devId, chanNum, chanName, withPlan, outAlarm "
                        "FROM devChan_tab"),
              (test::Rows{{"1", "c1", "3", "D", "4", "Gate", "5", "6"},
                          {"2", "c1", "3", "D", "4", "Gate", "5", "6"}}));
    int32_t keys[2] = {0, 0};
    // Counts first and copies second, like the selections: 2 rows belong to device D, then their
    // row keys go into the array.
    ASSERT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, "D", 0, nullptr), 2);
    ASSERT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, "D", 2, keys), 0);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[1], 2);
    ChanData second{};
    // Looks up by row key, not by a field of the record. Key 2 is the second copy, although id is
    // the last column of this table.
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 2, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 2, 1, &second), 0);
    EXPECT_EQ(std::memcmp(&second, &chan, sizeof chan), 0);
}

TEST_F(Schema, RefusesNullAndDisconnectedHandles) {
    EXPECT_EQ(kovi_SQLite_CreateTab(nullptr), -1);
    // Uses a handle and file of its own, because TearDown expects db to be still connected.
    DbContext *other = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &other), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(other), 0);
    EXPECT_EQ(kovi_SQLite_CreateTab(other), -1);
}

}  // namespace
