// The records the performance program stores, made from a row number, and what a
// careful hand-written client does with them in raw SQLite: bind a record's fields in
// table order to an insert (as the library binds them: integers as integers, texts up
// to their NUL, a score at six decimals), and copy a row of `SELECT *` into a record.
//
// Every generator is deterministic: row i of a table built through the library and
// row i of a table built by raw inserts hold the same values, which the program checks
// before it measures anything.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "DrelmSQLite.h"

namespace perf {

// The bounded copy a careful client writes for a text column.
inline void copyColumnText(char *field, size_t size, const unsigned char *text) {
    size_t length = text ? strnlen(reinterpret_cast<const char *>(text), size - 1) : 0;
    if (length) std::memcpy(field, text, length);
    field[length] = '\0';
}

// Binds fields one after the other from parameter 1, as the library binds them.
class Binder {
  public:
    explicit Binder(sqlite3_stmt *statement) : statement_(statement) {}
    template <size_t N>
    Binder &text(const char (&field)[N]) {
        sqlite3_bind_text(statement_, next_++, field, static_cast<int>(strnlen(field, N)),
                          SQLITE_STATIC);
        return *this;
    }
    Binder &integer(int64_t value) {
        sqlite3_bind_int64(statement_, next_++, value);
        return *this;
    }
    // A score travels at six decimals.
    Binder &score(float value);
    // A column written but never read back.
    Binder &counter(int32_t value) { return integer(value); }

  private:
    sqlite3_stmt *statement_;
    int next_ = 1;
};

// Copies columns one after the other from column 1 (column 0 is the row key).
class Reader {
  public:
    explicit Reader(sqlite3_stmt *statement) : statement_(statement) {}
    template <size_t N>
    Reader &text(char (&field)[N]) {
        copyColumnText(field, N, sqlite3_column_text(statement_, next_++));
        return *this;
    }
    Reader &integer(int32_t &field) {
        field = sqlite3_column_int(statement_, next_++);
        return *this;
    }
    Reader &integer(int8_t &field) {
        int value = sqlite3_column_int(statement_, next_++);
        field = static_cast<int8_t>(value < -128 ? -128 : value > 127 ? 127 : value);
        return *this;
    }
    Reader &score(float &field) {
        field = static_cast<float>(sqlite3_column_double(statement_, next_++));
        return *this;
    }
    Reader &counter(int32_t &) {
        ++next_;
        return *this;
    }

  private:
    sqlite3_stmt *statement_;
    int next_ = 1;
};

// A time `seconds` after the start of 2026, in the fixed-width form the log compares.
inline void timeText(char *out, size_t size, int64_t seconds) {
    time_t t = static_cast<time_t>(1767225600 + seconds);
    struct tm parts;
    gmtime_r(&t, &parts);
    std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &parts);
}

// The key of alarm i; the related channels and faces of alarm i are rows 2i-1 and 2i
// of their tables.
inline void alarmKey(char *out, size_t size, int64_t i) {
    std::snprintf(out, size, "alarm-%08lld", static_cast<long long>(i));
}
inline int64_t alarmOfChild(int64_t row) {
    return (row + 1) / 2;
}

// Three alarms in four are in handling state 0 (new), the fourth in state 1.
inline int32_t dealTypeOf(int64_t i) {
    return i % 4 == 3 ? 1 : 0;
}

inline OrgData makeOrg(int64_t i) {
    OrgData o{};
    o.orgId = static_cast<int32_t>(i);
    o.parentId = static_cast<int32_t>(i / 10);
    std::snprintf(o.orgName, sizeof o.orgName, "organisation %lld", static_cast<long long>(i));
    std::snprintf(o.orgDes, sizeof o.orgDes, "description of organisation number %lld",
                  static_cast<long long>(i));
    o.treeitem = static_cast<int32_t>(i % 7);
    return o;
}

inline DevData makeDevice(int64_t i) {
    DevData d{};
    std::snprintf(d.devId, sizeof d.devId, "device-%06lld", static_cast<long long>(i));
    d.orgId = static_cast<int32_t>(1 + i % 50);
    d.chanCount = static_cast<int32_t>(1 + i % 16);
    d.alarmCount = static_cast<int32_t>(i % 8);
    std::snprintf(d.devIp, sizeof d.devIp, "10.%d.%d.%d", static_cast<int>(i / 65536 % 256),
                  static_cast<int>(i / 256 % 256), static_cast<int>(i % 256));
    d.devPort = 8000 + static_cast<int32_t>(i % 4);
    std::snprintf(d.manufacturer, sizeof d.manufacturer, "maker %d", static_cast<int>(i % 6));
    std::snprintf(d.model, sizeof d.model, "model %d", static_cast<int>(i % 20));
    std::snprintf(d.devTitle, sizeof d.devTitle, "camera at gate %lld", static_cast<long long>(i));
    d.devType = static_cast<int32_t>(1 + i % 3);
    std::snprintf(d.loginName, sizeof d.loginName, "admin");
    std::snprintf(d.loginPassword, sizeof d.loginPassword, "secret%d", static_cast<int>(i % 100));
    std::snprintf(d.description, sizeof d.description, "installed in building %d",
                  static_cast<int>(i % 30));
    d.treeitem = static_cast<int32_t>(i % 7);
    std::snprintf(d.userRight, sizeof d.userRight, "operators-%d", static_cast<int>(i % 4));
    return d;
}

inline AlarmInfoData makeAlarm(int64_t i) {
    AlarmInfoData a{};
    const int d = static_cast<int>(i % 40), c = static_cast<int>(i % 16);
    alarmKey(a.gId, sizeof a.gId, i);
    std::snprintf(a.devId, sizeof a.devId, "dev-%03d", d);
    a.devChanNo = 1 + c;
    std::snprintf(a.devName, sizeof a.devName, "device %d", d);
    std::snprintf(a.chanName, sizeof a.chanName, "channel %d", c);
    std::snprintf(a.devIp, sizeof a.devIp, "10.0.%d.%d", d, c + 1);
    a.alarmType = static_cast<int32_t>(1 + i % 5);
    a.dealType = dealTypeOf(i);
    std::snprintf(a.alarmOrg, sizeof a.alarmOrg, "site %d", d / 8);
    timeText(a.startTime, sizeof a.startTime, i * 7);
    std::snprintf(a.remark, sizeof a.remark, "motion in zone %d", static_cast<int>(i % 9));
    a.captureId = static_cast<int32_t>(i);
    a.capAreaCount = 1;
    std::snprintf(a.capAlarmRect, sizeof a.capAlarmRect, "%d,%d,%d,%d", static_cast<int>(i % 640),
                  static_cast<int>(i % 480), 64, 48);
    std::snprintf(a.scenePic, sizeof a.scenePic, "/var/pics/scene/%08lld.jpg",
                  static_cast<long long>(i));
    a.faceCount = static_cast<int32_t>(i % 4);
    a.overlayTimes = 1;
    a.alarmLevel = static_cast<int32_t>(1 + i % 3);
    return a;
}

inline LogData makeLog(int64_t i) {
    LogData l{};
    timeText(l.logTime, sizeof l.logTime, i);
    std::snprintf(l.logContent, sizeof l.logContent, "operator changed setting %d",
                  static_cast<int>(i % 100));
    std::snprintf(l.operationType, sizeof l.operationType, "config");
    l.logType = static_cast<int32_t>(1 + i % 4);
    l.queryType = 1;
    std::snprintf(l.devId, sizeof l.devId, "%d", static_cast<int>(1 + i % 40));
    l.devType = 1;
    std::snprintf(l.userName, sizeof l.userName, "operator%d", static_cast<int>(i % 5));
    l.language = 1;
    return l;
}

inline RelateChanData makeRelateChan(int64_t row) {
    RelateChanData r{};
    alarmKey(r.gId, sizeof r.gId, alarmOfChild(row));
    r.chanNum = static_cast<int32_t>(1 + row % 16);
    std::snprintf(r.chanTitle, sizeof r.chanTitle, "camera %d", static_cast<int>(row % 16));
    r.chanId = static_cast<int32_t>(row);
    std::snprintf(r.devId, sizeof r.devId, "dev-%03d", static_cast<int>(row % 40));
    std::snprintf(r.cameraType, sizeof r.cameraType, "dome");
    r.type = 1;
    return r;
}

inline DubiousFaceData makeDubiousFace(int64_t row) {
    DubiousFaceData f{};
    alarmKey(f.gId, sizeof f.gId, alarmOfChild(row));
    std::snprintf(f.dubiousId, sizeof f.dubiousId, "face-%08lld", static_cast<long long>(row));
    f.count = static_cast<int32_t>(1 + row % 3);
    std::snprintf(f.rtCount, sizeof f.rtCount, "%d", static_cast<int>(row % 10));
    std::snprintf(f.capRect, sizeof f.capRect, "%d,%d,32,32", static_cast<int>(row % 600),
                  static_cast<int>(row % 400));
    std::snprintf(f.imagePath, sizeof f.imagePath, "/var/pics/face/%08lld.jpg",
                  static_cast<long long>(row));
    return f;
}

inline TargetFaceData makeTargetFace(int64_t row) {
    TargetFaceData t{};
    alarmKey(t.gId, sizeof t.gId, alarmOfChild(row));
    t.personId = static_cast<int32_t>(row);
    t.score = 0.5f + static_cast<float>(row % 50) / 100.0f;
    t.sex = static_cast<int8_t>(1 + row % 2);
    std::snprintf(t.name, sizeof t.name, "person %lld", static_cast<long long>(row));
    std::snprintf(t.cardId, sizeof t.cardId, "ID%012lld", static_cast<long long>(row));
    std::snprintf(t.imagePath, sizeof t.imagePath, "/var/pics/person/%08lld.jpg",
                  static_cast<long long>(row));
    return t;
}

inline Binder &Binder::score(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    sqlite3_bind_double(statement_, next_++, std::strtod(text, nullptr));
    return *this;
}

// Each record kind: its table, the insert a client writes for it (the columns in
// table order, the row key chosen by SQLite), and its fields in table order, visited
// by a Binder to bind them and by a Reader to copy a row of `SELECT *` back.
template <class Record>
struct Rows;

template <>
struct Rows<OrgData> {
    static constexpr const char *insert =
        "INSERT INTO org_tab(orgId,parentId,orgName,orgDes,treeitem) VALUES(?,?,?,?,?)";
    static OrgData make(int64_t i) { return makeOrg(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &o) {
        v.integer(o.orgId).integer(o.parentId).text(o.orgName).text(o.orgDes).integer(o.treeitem);
    }
};

template <>
struct Rows<DevData> {
    static constexpr const char *insert =
        "INSERT INTO dev_tab(devId,orgId,chanCount,alarmCount,devIp,devPort,manufacturer,model,"
        "devTitle,devType,loginName,loginPassword,description,treeitem,userRight) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    static DevData make(int64_t i) { return makeDevice(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &d) {
        v.text(d.devId).integer(d.orgId).integer(d.chanCount).integer(d.alarmCount);
        v.text(d.devIp).integer(d.devPort).text(d.manufacturer).text(d.model).text(d.devTitle);
        v.integer(d.devType).text(d.loginName).text(d.loginPassword).text(d.description);
        v.integer(d.treeitem).text(d.userRight);
    }
};

template <>
struct Rows<AlarmInfoData> {
    static constexpr const char *insert =
        "INSERT INTO alarminfo_tab(gId,overlayGId,devId,devChanNo,devName,chanName,devIp,"
        "alarmType,dealType,alarmOrg,startTime,confirmTime,checkTime,remark,checkInfo,captureId,"
        "capAreaCount,capAlarmRect,scenePic,picInfo,faceCount,preside,presideTel,technic,"
        "technicTel,alarmPause,flashIndex,confirmRight,checkRight,sonNet,netGate,overlayTimes,"
        "alarmLevel,regAlarmNum,inlineAlarmNum,losedAlarmNum) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
        "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    static AlarmInfoData make(int64_t i) { return makeAlarm(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &a) {
        v.text(a.gId).text(a.overlayGId).text(a.devId).integer(a.devChanNo).text(a.devName);
        v.text(a.chanName).text(a.devIp).integer(a.alarmType).integer(a.dealType);
        v.text(a.alarmOrg).text(a.startTime).text(a.confirmTime).text(a.checkTime);
        v.text(a.remark).text(a.checkInfo).integer(a.captureId).integer(a.capAreaCount);
        v.text(a.capAlarmRect).text(a.scenePic).text(a.picInfo).integer(a.faceCount);
        v.text(a.preside).text(a.presideTel).text(a.technic).text(a.technicTel);
        v.integer(a.alarmPause).integer(a.flashIndex).integer(a.confirmRight);
        v.integer(a.checkRight).text(a.sonNet).text(a.netGate).integer(a.overlayTimes);
        v.integer(a.alarmLevel).counter(a.regAlarmNum).counter(a.inlineAlarmNum);
        v.counter(a.losedAlarmNum);
    }
};

template <>
struct Rows<LogData> {
    static constexpr const char *insert =
        "INSERT INTO log_tab(logTime,devId,devType,logContent,operationType,errorInfo,logType,"
        "queryType,userName,language) VALUES(?,?,?,?,?,?,?,?,?,?)";
    static LogData make(int64_t i) { return makeLog(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &l) {
        v.text(l.logTime).text(l.devId).integer(l.devType).text(l.logContent);
        v.text(l.operationType).text(l.errorInfo).integer(l.logType).integer(l.queryType);
        v.text(l.userName).integer(l.language);
    }
};

template <>
struct Rows<RelateChanData> {
    static constexpr const char *insert =
        "INSERT INTO relatechan_tab(gId,chanNum,chanTitle,chanId,devId,cameraType,type) "
        "VALUES(?,?,?,?,?,?,?)";
    static RelateChanData make(int64_t i) { return makeRelateChan(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &r) {
        v.text(r.gId).integer(r.chanNum).text(r.chanTitle).integer(r.chanId).text(r.devId);
        v.text(r.cameraType).integer(r.type);
    }
};

template <>
struct Rows<DubiousFaceData> {
    static constexpr const char *insert =
        "INSERT INTO dubiousface_tab(gId,dubiousId,count,rtCount,capRect,imagePath) "
        "VALUES(?,?,?,?,?,?)";
    static DubiousFaceData make(int64_t i) { return makeDubiousFace(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &f) {
        v.text(f.gId).text(f.dubiousId).integer(f.count).text(f.rtCount).text(f.capRect);
        v.text(f.imagePath);
    }
};

template <>
struct Rows<TargetFaceData> {
    static constexpr const char *insert =
        "INSERT INTO targetface_tab(gId,personId,score,sex,name,phone,tel,cardId,address,"
        "imagePath) VALUES(?,?,?,?,?,?,?,?,?,?)";
    static TargetFaceData make(int64_t i) { return makeTargetFace(i); }
    template <class Visit, class Record>
    static void fields(Visit &&v, Record &t) {
        v.text(t.gId).integer(t.personId).score(t.score).integer(t.sex).text(t.name);
        v.text(t.phone).text(t.tel).text(t.cardId).text(t.address).text(t.imagePath);
    }
};

template <class Record>
void bindRecord(sqlite3_stmt *statement, const Record &record) {
    Rows<Record>::fields(Binder(statement), record);
}

template <class Record>
void readRecord(sqlite3_stmt *statement, Record &record) {
    Rows<Record>::fields(Reader(statement), record);
}

// The library's add for each record kind.
inline int32_t libraryAdd(DbContext *h, const OrgData &r) {
    return kovi_SQLite_AddOrgData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const DevData &r) {
    return kovi_SQLite_AddDevData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const AlarmInfoData &r) {
    return kovi_SQLite_AddAlarmInfoData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const LogData &r) {
    return kovi_SQLite_AddLogData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const RelateChanData &r) {
    return kovi_SQLite_AddRelateChanData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const DubiousFaceData &r) {
    return kovi_SQLite_AddDubiousFaceData(h, &r);
}
inline int32_t libraryAdd(DbContext *h, const TargetFaceData &r) {
    return kovi_SQLite_AddTargetFaceData(h, &r);
}

// Reads every row of a bound statement into a zeroed array grown as a client grows it
// (realloc, doubling), resets the statement and gives the row count; the array is
// released with std::free. Null with no rows.
template <class Record>
Record *readAll(sqlite3_stmt *statement, int32_t &count) {
    Record *array = nullptr;
    size_t capacity = 0, rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (rows == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            void *grown = std::realloc(array, capacity * sizeof(Record));
            if (!grown) std::abort();
            array = static_cast<Record *>(grown);
        }
        std::memset(&array[rows], 0, sizeof(Record));
        readRecord(statement, array[rows]);
        ++rows;
    }
    sqlite3_reset(statement);
    count = static_cast<int32_t>(rows);
    return array;
}

}  // namespace perf
