// The thirteen fixed tables, created by kovi_SQLite_CreateTab. SQLite keeps each
// statement's text as it stands in its schema table, so the texts, their spacing and
// their tabs included, are part of the file format: other programs reading the file
// and files written by earlier clients have exactly these tables.
#include "frame/schema.h"

#include <cstring>

#include "frame/context.h"

namespace drelm {

// Each statement reads "CREATE TABLE <name><body>".
const TableSchema kSchema[kFixedTableCount] = {
    {"org_tab",
     "( id INTEGER PRIMARY KEY, orgId INTEGER, parentId INTEGER, orgName VARCHAR(128), orgDes "
     "VARCHAR(512), treeitem INTEGER );"},
    {"dev_tab",
     "( id INTEGER PRIMARY KEY, devId VARCHAR(128), orgId INTEGER, chanCount INTEGER, alarmCount "
     "INTEGER, \t\t\t\t\t\t\t  devIp VARCHAR(64), devPort INTEGER, manufacturer VARCHAR(128), "
     "model VARCHAR(128), devTitle VARCHAR(200), devType INTEGER, \t\t\t\t\t\t\t  loginName "
     "VARCHAR(200), loginPassword VARCHAR(100), description VARCHAR(128), treeitem INTEGER, "
     "userRight VARCHAR(256));"},
    {"devChan_tab",
     "( id INTEGER PRIMARY KEY, orgId INTEGER, devId VARCHAR(128), chanType INTEGER, chanId "
     "VARCHAR(200), \t\t\t\t\t\t\t  chanNum INTEGER, chanName VARCHAR(200), cameraType INTEGER, "
     "typeName VARCHAR(128), treeitem INTEGER,  withPlan INTEGER,\t\t\t\t\t\t\t  motionDetect "
     "INTEGER, videoLost INTEGER, videoShelter INTEGER, outAlarm  INTEGER);"},
    {"user_tab",
     "( id INTEGER PRIMARY KEY, userId INTEGER, orgId INTEGER, userName VARCHAR(200), loginName "
     "VARCHAR(200), \t\t\t\t\t\t\t  loginPassword VARCHAR(100), userType INTEGER, userState "
     "INTEGER, userRight VARCHAR(512), userPaper VARCHAR(50), paperId VARCHAR(100), "
     "\t\t\t\t\t\t\t  agentName VARCHAR(100), agentTel VARCHAR(100), contactName VARCHAR(100), "
     "contactTel VARCHAR(100), address VARCHAR(512) );"},
    {"log_tab",
     "( id INTEGER PRIMARY KEY, logTime DATETIME, devId VARCHAR(100), devType INTEGER, logContent "
     "VARCHAR(512), \t\t\t\t\t\t\t  operationType VARCHAR(200), errorInfo VARCHAR(512), logType "
     "INTEGER, queryType INTEGER, userName VARCHAR(100), language INTEGER );"},
    {"local_tab",
     "( id INTEGER PRIMARY KEY, divisionScreen VARCHAR(40), treeLevel INTEGER, mainScreen "
     "INTEGER, \t\t\t\t\t\t\t  checkScreen INTEGER, mapScreen INTEGER, alarmScreen INTEGER, "
     "autoTaskId INTEGER, autoTaskName VARCHAR(100), \t\t\t\t\t\t\t  fullScreen INTEGER, OnlyRead "
     "INTEGER, recordPath VARCHAR(600), picPath VARCHAR(600), talkPath VARCHAR(600), "
     "\t\t\t\t\t\t\t  downloadPath VARCHAR(600), recordTime INTEGER, talkDownload INTEGER, "
     "windowTool INTEGER, devName INTEGER, \t\t\t\t\t\t\t  mapShow INTEGER, logNum INTEGER, "
     "connectType INTEGER, preTimeForPlayback INTEGER, timeInterval INTEGER, \t\t\t\t\t\t\t  "
     "timeBound INTEGER, videoRecord INTEGER, VideoMotion INTEGER, VideoShelter INTEGER, videoLost "
     "INTEGER, \t\t\t\t\t\t\t  videoOut INTEGER, solution INTEGER, OSDPostion INTEGER, OSDSize "
     "INTEGER, OSDAble INTEGER, bkColor VARCHAR(400), \t\t\t\t\t\t\t  textColor VARCHAR(400), comm "
     "INTEGER, baudRate INTEGER, Parity INTEGER, byteSize INTEGER, stopBits INTEGER);"},
    {"login_tab",
     "( id INTEGER PRIMARY KEY, lock INTEGER, auto INTEGER, userName VARCHAR(100), loginPsw "
     "VARCHAR(400) );"},
    {"node_tab",
     "( id INTEGER PRIMARY KEY, nodeId INTEGER, nodeType INTEGER, devId INTEGER, chanNum INTEGER, "
     "\t\t\t\t\t\t\t  nodeName VARCHAR(64), imageName VARCHAR(64), devName VARCHAR(64), cameraType "
     "INTEGER, X INTEGER, Y INTEGER, \t\t\t\t\t\t\t  prePos INTEGER, parentNo INTEGER, addMap "
     "INTEGER, devFac INTEGER, nodeItem INTEGER);"},
    {"alarminfo_tab",
     "( id INTEGER PRIMARY KEY, gId VARCHAR(64), overlayGId VARCHAR(64), devId VARCHAR(32), "
     "devChanNo INTEGER, \t\tdevName VARCHAR(64), chanName VARCHAR(64), devIp VARCHAR(20), "
     "alarmType INTEGER, dealType INTEGER, alarmOrg VARCHAR(256), \t\tstartTime VARCHAR(32), "
     "confirmTime VARCHAR(32), checkTime VARCHAR(32), remark VARCHAR(256), checkInfo VARCHAR(256), "
     "captureId INTEGER, capAreaCount INTEGER, \t\tcapAlarmRect VARCHAR(1024), scenePic "
     "VARCHAR(256), picInfo VARCHAR(256), faceCount INTEGER, preside VARCHAR(32), presideTel "
     "VARCHAR(20),\t\ttechnic VARCHAR(32), technicTel VARCHAR(20), alarmPause INTEGER, flashIndex "
     "INTEGER, confirmRight INTEGER, checkRight INTEGER, \t\tsonNet VARCHAR(64), netGate "
     "VARCHAR(64), overlayTimes INTEGER, alarmLevel INTEGER, regAlarmNum INTEGER, inlineAlarmNum "
     "INTEGER, losedAlarmNum INTEGER);"},
    {"relatechan_tab",
     "( id INTEGER PRIMARY KEY, gId VARCHAR(64), chanNum INTEGER, chanTitle VARCHAR(32), "
     "\t\t\t\t\t\t\t  chanId  INTEGER, devId VARCHAR(32), cameraType VARCHAR(32), type INTEGER )"},
    {"dubiousface_tab",
     "( id INTEGER PRIMARY KEY, gId VARCHAR(64), dubiousId VARCHAR(64), count INTEGER, rtCount "
     "VARCHAR(64), \t\t\t\t\t\t\t  capRect  VARCHAR(512), imagePath VARCHAR(1024) )"},
    {"targetface_tab",
     "( id INTEGER PRIMARY KEY, gId VARCHAR(64), personId INTEGER, score float, "
     "\t\t\t\t\t\t\t  sex  INTEGER, name VARCHAR(31) , phone VARCHAR(32) , tel VARCHAR(32), "
     "cardId VARCHAR(64), \t\t\t\t\t\t\t  address VARCHAR(255), imagePath VARCHAR(256))"},
    {"record_tab",
     "( id INTEGER PRIMARY KEY, devId VARCHAR(64), chanNo INTEGER, source INTEGER, "
     "\t\t\t\t\t\t\t  recordType INTEGER, startTime VARCHAR(64), endTime VARCHAR(64), path "
     "VARCHAR(256), fileLength INTEGER, facType VARCHAR(16))"},
};

const char *const kRightTableBody = "( id INTEGER PRIMARY KEY, right INTEGER );";

std::string createStatement(const TableSchema &table) {
    return std::string("CREATE TABLE ") + table.name + table.body;
}

// Lookup indexes on the columns that name the rows of most calls: an alarm's key in
// the alarm table and the three tables of rows under an alarm, and the log's time, by
// which its ranges are listed and deleted; and the alarms' handling state and device,
// by which the list views page and count. The handling state names half the alarms a
// value: behind a more selective condition it is compared as +dealType, which keeps
// its index out of that statement's plan (FieldBinding::coarse). An equality lookup through an
// index gives its rows in row-key order, as a scan does; the log's listing orders by row key
// itself, since its range read through the index comes in time order.
const char *const kIndexes[kIndexCount] = {
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_gId ON alarminfo_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_relatechan_gId ON relatechan_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_dubiousface_gId ON dubiousface_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_targetface_gId ON targetface_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_log_logTime ON log_tab(logTime)",
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_dealType ON alarminfo_tab(dealType)",
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_devId ON alarminfo_tab(devId)",
};

}  // namespace drelm

namespace {

// The table whose creation CreateTab's result reports: the last one a file of an
// older release could lack.
constexpr const char *kResultTable = "record_tab";

}  // namespace

using namespace drelm;

extern "C" {

// Runs the thirteen statements in order; a refused one (a table that exists) does not
// stop the others, and the result is that of record_tab's. Then the lookup indexes are
// made where they are missing, on new and existing tables alike; they take no part in
// the result (one that cannot be made leaves its table to be scanned, as before). The
// new tables are committed
// before the call returns, so that other handles on the file can use them at once and
// a process that ends right after keeps them; a commit that fails leaves them pending
// like any write.
DRELM_API int32_t kovi_SQLite_CreateTab(DbContext *h) {
    return modifying(h, __func__, [](DbConnection &connection) {
        int32_t result = -1;
        for (const TableSchema &table : kSchema) {
            const int32_t rc = connection.run(Sql(createStatement(table).c_str()).once());
            if (std::strcmp(table.name, kResultTable) == 0) result = rc;
        }
        for (const char *index : kIndexes) connection.run(Sql(index).once());
        if (connection.inTransaction()) connection.commitAndBegin();
        return result;
    });
}

}  // extern "C"
