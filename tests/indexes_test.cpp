// The lookup indexes that kovi_SQLite_CreateTab adds: made on new files and on files
// whose tables exist, named as the library's own, and invisible in every result. Each
// select, update and delete on an indexed table runs on two files holding the same
// rows, one with the indexes and one without; the records returned, their order and
// the tables after each write are the same. Indexes that another program made on the
// file change no listing's order either.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "alarm_fields.h"

namespace {

using test::Raw;
using test::setText;

// SQLite has no statement that drops all indexes at once, so the tests loop over these names. They
// must stay in step with kAllIndexes: a name left out here would survive the drops, and the checks
// for an empty index list would fail.
const char *const kIndexNames[] = {"drelm_alarminfo_dealType", "drelm_alarminfo_devId",
                                   "drelm_alarminfo_gId",      "drelm_dubiousface_gId",
                                   "drelm_log_logTime",        "drelm_log_userName",
                                   "drelm_relatechan_gId",     "drelm_targetface_gId"};

// Reads the schema through a connection of its own, so it shows what is in the file and not what
// the library reports. Sorting by name makes the text independent of the order of creation. A file
// without indexes gives "", which also rules out automatic indexes, since SQLite lists those in
// sqlite_master too.
std::string indexes(const std::string &path) {
    Raw raw(path);
    std::string names;
    for (const auto &row : raw.query("SELECT name || ' ON ' || tbl_name FROM sqlite_master "
                                     "WHERE type='index' ORDER BY name"))
        names += row[0] + ";";
    return names;
}

// This is the exact text indexes() returns for a complete file: sorted by name, with a semicolon
// after the last entry as well. A new index in the library needs an entry here at its sorted place
// and one in kIndexNames.
const std::string kAllIndexes =
    "drelm_alarminfo_dealType ON alarminfo_tab;drelm_alarminfo_devId ON alarminfo_tab;"
    "drelm_alarminfo_gId ON alarminfo_tab;drelm_dubiousface_gId ON dubiousface_tab;"
    "drelm_log_logTime ON log_tab;drelm_log_userName ON log_tab;"
    "drelm_relatechan_gId ON relatechan_tab;drelm_targetface_gId ON targetface_tab;";

// Takes one file through three states: new, complete but stripped of its indexes, and holding a
// foreign relatechan_tab. After each CreateTab it checks the result code and the index list
// separately, because the code speaks for the tables alone.
TEST(Indexes, CreateTabAddsThemToNewFilesAndToFilesWhoseTablesExist) {
    test::TempDir dir;
    const std::string path = dir.file("i.db");
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
    EXPECT_EQ(indexes(path), kAllIndexes);

    // A file made before the indexes existed: its tables stay, its rows stay, the
    // result is that of the tables alone.
    const AlarmInfoData empty = test::zeroed<AlarmInfoData>();
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, &empty), 0);
    // The row has to be committed before a second connection touches the file. SQLite allows one
    // writer at a time, so a transaction left open on db would block the DROP INDEX statements
    // below.
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    {
        Raw raw(path);
        // A plain DROP INDEX fails on a missing name, which suits this place because the list was
        // just seen to be complete.
        for (const char *name : kIndexNames) raw.exec(std::string("DROP INDEX ") + name);
    }
    EXPECT_EQ(indexes(path), "");
    // The -1 reports that no table was made, yet the next check finds all eight indexes again.
    // CreateTab must therefore go on to the indexes even when its table statements fail.
    EXPECT_EQ(kovi_SQLite_CreateTab(db), -1) << "every table exists";
    EXPECT_EQ(indexes(path), kAllIndexes);
    // The row added before the indexes were dropped is still there, so the tables were kept and
    // not made afresh.
    EXPECT_EQ(Raw(path).scalar("SELECT count(*) FROM alarminfo_tab"), "1");

    // A table another program made without a gId column keeps CreateTab's result
    // that of the tables, and the other indexes are made.
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    {
        Raw raw(path);
        // record_tab is dropped so that CreateTab has a table to make and can return 0 where it
        // returned -1 above. The replacement relatechan_tab lacks gId, so the index on that column
        // cannot be created.
        raw.exec(
            "DROP TABLE relatechan_tab; DROP TABLE record_tab;"
            "CREATE TABLE relatechan_tab(id INTEGER PRIMARY KEY, chanNum INTEGER)");
        // IF EXISTS is needed here: dropping relatechan_tab already removed drelm_relatechan_gId
        // with it, and a plain DROP INDEX would fail on that name.
        for (const char *name : kIndexNames) raw.exec(std::string("DROP INDEX IF EXISTS ") + name);
    }
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0) << "record_tab, the last, is new";
    // This is kAllIndexes without drelm_relatechan_gId. The names sorted after it are present, so
    // one index that cannot be made does not stop the others.
    EXPECT_EQ(indexes(path),
              "drelm_alarminfo_dealType ON alarminfo_tab;drelm_alarminfo_devId ON alarminfo_tab;"
              "drelm_alarminfo_gId ON alarminfo_tab;drelm_dubiousface_gId ON dubiousface_tab;"
              "drelm_log_logTime ON log_tab;drelm_log_userName ON log_tab;"
              "drelm_targetface_gId ON targetface_tab;");
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
}

// Views the records as raw memory, so a comparison covers every field, the padding and whatever
// follows the end of a text. Two results are equal only if the records also come in the same
// order.
template <class Record>
std::string bytes(const Record *records, int32_t count) {
    return std::string(reinterpret_cast<const char *>(records),
                       static_cast<size_t>(count) * sizeof(Record));
}

// The records of a count-then-copy.
template <class Record, class Call>
std::string counted(Call call) {
    // The first call, with no room and no array, returns the number of rows; the second fills an
    // array of that size and returns 0. The vector's records start zeroed, so bytes that a call
    // leaves alone are equal for both files.
    const int32_t rows = call(0, nullptr);
    std::vector<Record> records(static_cast<size_t>(rows > 0 ? rows : 0));
    if (rows > 0) EXPECT_EQ(call(rows, records.data()), 0);
    // The count goes in front, so an empty result is the two characters "0:". The check for found
    // rows in the comparison test relies on that length.
    return std::to_string(rows) + ":" + bytes(records.data(), rows);
}

// The records of a returned array.
template <class Record, class Call>
std::string returned(DbContext *db, Call call) {
    int32_t count = 0;
    Record *records = nullptr;
    EXPECT_EQ(call(&count, &records), 0);
    std::string result = std::to_string(count) + ":" + bytes(records, count);
    // The bytes were copied into the string above, so the array can go back to the library here.
    // With no rows there is nothing to give back.
    if (count > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, records);
    return result;
}

// Serves both as a row and as a filter. The remark is derived from the key, "ra" for "a", so
// callers that filter by key blank it again to leave it out of the conditions.
AlarmInfoData alarm(const char *gId, const char *devId, int32_t channel, int32_t dealType) {
    AlarmInfoData a = test::zeroed<AlarmInfoData>();
    setText(a.gId, gId);
    setText(a.devId, devId);
    a.devChanNo = channel;
    a.alarmType = 3;
    a.dealType = dealType;
    setText(a.remark, std::string("r") + gId);
    return a;
}

// The keys of the rows out of their key order, so that an index read gives another
// order than the row keys; times of the log likewise.
const char *const kKeys[] = {"c", "a", "b", "a", "c", "b", "a", "b", "c", "a", "b", "c"};
// Must equal the number of entries in kKeys, which fill indexes by row. Each of the three keys
// occurs four times; "a" stands at positions 1, 3, 6 and 9.
constexpr int kRows = 12;

// Pads the second to two digits so that the order of the texts is the order of the times:
// "10:00:09" sorts before "10:00:10". Good for seconds 0 to 59.
std::string logTime(int second) {
    return "2024-05-01 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
}

// Run once per file with the same values in the same order, which gives matching rows the same row
// keys in both. It returns void because ASSERT_EQ needs that; a failed assertion leaves this
// function but not the test that called it.
void fill(DbContext *db) {
    for (int i = 0; i < kRows; ++i) {
        const char *key = kKeys[i];
        // Device and channel go together: odd rows are "d1" on channel 2, even rows "d2" on
        // channel 1. The state is 1 for rows 0, 3, 6 and 9, whose keys are "c", "a", "a" and "a",
        // so key "a" with state 1 has three rows and key "b" has state 0 throughout.
        AlarmInfoData a = alarm(key, i % 2 ? "d1" : "d2", 1 + i % 2, i % 3 == 0 ? 1 : 0);
        ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &a), 0);
        RelateChanData r = test::zeroed<RelateChanData>();
        setText(r.gId, key);
        r.chanNum = i;
        r.type = 1 + i % 2;
        ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &r), 0);
        DubiousFaceData d = test::zeroed<DubiousFaceData>();
        setText(d.gId, key);
        setText(d.dubiousId, "face" + std::to_string(i));
        d.count = i;
        ASSERT_EQ(kovi_SQLite_AddDubiousFaceData(db, &d), 0);
        TargetFaceData t = test::zeroed<TargetFaceData>();
        setText(t.gId, key);
        t.personId = 100 + i;
        t.sex = static_cast<int8_t>(1 + i % 2);
        ASSERT_EQ(kovi_SQLite_AddTargetFaceData(db, &t), 0);
        LogData l = test::zeroed<LogData>();
        // 7 and 12 share no factor, so the seconds 0 to 11 occur once each but out of row order:
        // 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5. Reading by time therefore differs from reading by
        // row key.
        setText(l.logTime, logTime((i * 7) % kRows));
        setText(l.devId, "1");
        l.logType = 1 + i % 2;
        // Rows 0, 3, 6 and 9 belong to "v", the other eight to "u".
        setText(l.userName, i % 3 ? "u" : "v");
        ASSERT_EQ(kovi_SQLite_AddLogData(db, &l), 0);
    }
    // The test also reads the tables through other connections, which see committed rows only.
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
}

// One operation to run on both files. Whether table is null decides how it is judged: by the
// returned text, or by the table's contents after a commit.
struct Case {
    const char *name;
    // What the call gives; for a write, empty (the table is compared instead).
    std::function<std::string(DbContext *)> call;
    const char *table;  // a write's table, null for a select
};

// The order of the list matters. Selects come first, while both files still hold all that fill
// wrote; the writes follow, and each one works on what the earlier ones left behind.
std::vector<Case> cases() {
    using Alarms = AlarmInfoData;
    std::vector<Case> all;
    auto select = [&](const char *name, std::function<std::string(DbContext *)> call) {
        all.push_back({name, call, nullptr});
    };
    // Wraps the write so that it fits Case: the status is checked inside, and the empty text makes
    // the two results trivially equal. The callable is captured by value because the case outlives
    // this helper.
    auto write = [&](const char *name, const char *table, std::function<int32_t(DbContext *)> w) {
        all.push_back({name,
                       [w](DbContext *db) {
                           EXPECT_EQ(w(db), 0);
                           return std::string();
                       },
                       table});
    };
    // Selects.
    select("alarms by key", [](DbContext *db) {
        Alarms f = alarm("a", "", 0, 1);
        f.remark[0] = '\0';
        return counted<Alarms>(
            [&](int32_t n, Alarms *a) { return kovi_SQLite_SelectAlarmInfoData(db, &f, n, a); });
    });
    // Four cases, one for each pair of values of the last two arguments. The loop variables are
    // captured by value, since the calls run long after the loops have ended. All four share one
    // name, so a trace does not tell them apart.
    for (int any = 0; any < 2; ++any)
        for (int ten = 0; ten < 2; ++ten)
            select("alarms by key, returned", [any, ten](DbContext *db) {
                Alarms f = alarm("b", "", 0, 0);
                f.remark[0] = '\0';
                return returned<Alarms>(db, [&](int32_t *c, Alarms **a) {
                    return kovi_SQLite_SelectAlarmInfoDataSave(db, &f, c, a, any, ten);
                });
            });
    select("every alarm, returned", [](DbContext *db) {
        Alarms f = test::zeroed<Alarms>();
        return returned<Alarms>(db, [&](int32_t *c, Alarms **a) {
            return kovi_SQLite_SelectAlarmInfoDataSave(db, &f, c, a, 1, 0);
        });
    });
    select("alarm count by key", [](DbContext *db) {
        Alarms f = alarm("c", "", 0, 0);
        f.remark[0] = '\0';
        int32_t count = -1;
        EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, &f, &count), 0);
        return "count " + std::to_string(count);
    });
    select("alarm window", [](DbContext *db) {
        return counted<Alarms>(
            [&](int32_t n, Alarms *a) { return kovi_SQLite_SelectAlarmInfoDataEx(db, 3, n, a); });
    });
    select("alarm window, returned", [](DbContext *db) {
        return returned<Alarms>(db, [&](int32_t *c, Alarms **a) {
            return kovi_SQLite_SelectAlarmInfoDataExSave(db, 2, c, a);
        });
    });
    select("alarm page by state", [](DbContext *db) {
        return returned<Alarms>(db, [&](int32_t *c, Alarms **a) {
            return kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 0, c, a);
        });
    });
    select("alarm page by channel", [](DbContext *db) {
        // The pair has to be one that fill writes; "d1" with channel 1 would match nothing. Of the
        // odd rows, 1, 5, 7 and 11 have state 0.
        Alarms f = alarm("", "d1", 2, 0);
        return returned<Alarms>(db, [&](int32_t *c, Alarms **a) {
            return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, &f, c, a);
        });
    });
    select("related channels by key", [](DbContext *db) {
        RelateChanData f = test::zeroed<RelateChanData>();
        setText(f.gId, "b");
        return counted<RelateChanData>([&](int32_t n, RelateChanData *a) {
            return kovi_SQLite_SelectRelateChanData(db, &f, n, a);
        });
    });
    select("related channels by key and type, returned", [](DbContext *db) {
        RelateChanData f = test::zeroed<RelateChanData>();
        setText(f.gId, "a");
        // Of the rows with key "a", 1, 3 and 9 have type 2 and row 6 has type 1, so the second
        // condition removes a row that the key alone would find.
        f.type = 2;
        return returned<RelateChanData>(db, [&](int32_t *c, RelateChanData **a) {
            return kovi_SQLite_SelectRelateChanDataSave(db, &f, c, a);
        });
    });
    select("every related channel, returned", [](DbContext *db) {
        RelateChanData f = test::zeroed<RelateChanData>();
        return returned<RelateChanData>(db, [&](int32_t *c, RelateChanData **a) {
            return kovi_SQLite_SelectRelateChanDataSave(db, &f, c, a);
        });
    });
    select("dubious faces by key", [](DbContext *db) {
        DubiousFaceData f = test::zeroed<DubiousFaceData>();
        setText(f.gId, "c");
        return counted<DubiousFaceData>([&](int32_t n, DubiousFaceData *a) {
            return kovi_SQLite_SelectDubiousFaceData(db, &f, n, a);
        });
    });
    select("dubious faces by key, returned", [](DbContext *db) {
        DubiousFaceData f = test::zeroed<DubiousFaceData>();
        setText(f.gId, "a");
        return returned<DubiousFaceData>(db, [&](int32_t *c, DubiousFaceData **a) {
            return kovi_SQLite_SelectDubiousFaceDataSave(db, &f, c, a);
        });
    });
    select("target faces by key and sex, returned", [](DbContext *db) {
        TargetFaceData f = test::zeroed<TargetFaceData>();
        setText(f.gId, "b");
        // Key "b" is on rows 2, 5, 7 and 10, of which 5 and 7 have sex 2.
        f.sex = 2;
        return returned<TargetFaceData>(db, [&](int32_t *c, TargetFaceData **a) {
            return kovi_SQLite_SelectTargetFaceDataSave(db, &f, c, a);
        });
    });
    select("every target face, returned", [](DbContext *db) {
        TargetFaceData f = test::zeroed<TargetFaceData>();
        return returned<TargetFaceData>(db, [&](int32_t *c, TargetFaceData **a) {
            return kovi_SQLite_SelectTargetFaceDataSave(db, &f, c, a);
        });
    });
    // fill writes the types 1 and 2 only, yet the case with type 0 must find rows too, so 0 has to
    // act as no condition on the type.
    for (int type = 0; type < 3; ++type)
        select("log by time range", [type](DbContext *db) {
            LogData f = test::zeroed<LogData>();
            // The range leaves out seconds 0 and 11, which are on rows 0 and 5, so it is a real
            // restriction and not the whole table.
            setText(f.fromTime, logTime(1));
            setText(f.toTime, logTime(10));
            f.logType = type;
            return counted<LogData>(
                [&](int32_t n, LogData *a) { return kovi_SQLite_SelectLogData(db, &f, n, a); });
        });
    for (int range = 0; range < 2; ++range)
        select("log by user", [range](DbContext *db) {
            LogData f = test::zeroed<LogData>();
            setText(f.userName, "u");
            // Without a range the user is the only condition. With it, row 7, which belongs to "u"
            // and has second 1, drops out, so the two cases expect different rows.
            if (range) {
                setText(f.fromTime, logTime(2));
                setText(f.toTime, logTime(11));
            }
            return counted<LogData>(
                [&](int32_t n, LogData *a) { return kovi_SQLite_SelectLogData(db, &f, n, a); });
        });
    select("log, a count below the rows", [](DbContext *db) {
        LogData f = test::zeroed<LogData>();
        setText(f.fromTime, logTime(0));
        setText(f.toTime, logTime(11));
        // Makes sure that more rows match than the three asked for next. The comparison then shows
        // which three are chosen, and that depends on the order in which the rows are read.
        EXPECT_GT(kovi_SQLite_SelectLogData(db, &f, 0, nullptr), 3);
        std::vector<LogData> three(3);
        EXPECT_EQ(kovi_SQLite_SelectLogData(db, &f, 3, three.data()), 0);
        return bytes(three.data(), 3);
    });

    // Updates, then deletes.
    write("alarm remark by key", "alarminfo_tab", [](DbContext *db) {
        Alarms rec = alarm("", "", 0, 4);
        setText(rec.remark, "handled");
        return kovi_SQLite_UpdateAlarmInfoData(db, "a", &rec);
    });
    write("alarm rewritten by key", "alarminfo_tab", [](DbContext *db) {
        Alarms rec = alarm("", "d9", 7, 5);
        return kovi_SQLite_UpdateAlarmInfoData(db, "b", &rec);
    });
    write("alarm state by channel", "alarminfo_tab", [](DbContext *db) {
        Alarms rec = alarm("", "d1", 2, 6);
        return kovi_SQLite_UpdateAlarmInfoData(db, "", &rec);
    });
    write("related channels by key", "relatechan_tab", [](DbContext *db) {
        RelateChanData rec = test::zeroed<RelateChanData>();
        // fill numbers the channels 0 to 11, so 77 is sure to change the rows; the update of the
        // dubious faces uses 88 for the same reason.
        rec.chanNum = 77;
        return kovi_SQLite_UpdateRelateChanData(db, "c", &rec);
    });
    write("dubious faces by key", "dubiousface_tab", [](DbContext *db) {
        DubiousFaceData rec = test::zeroed<DubiousFaceData>();
        rec.count = 88;
        return kovi_SQLite_UpdateDubiousFaceData(db, "a", &rec);
    });
    write("target faces moved to another key", "targetface_tab", [](DbContext *db) {
        TargetFaceData rec = test::zeroed<TargetFaceData>();
        // Changes the indexed column itself, so the index entries must move along with the rows.
        // The later delete by key "z" depends on this step, as fill writes no such key.
        setText(rec.gId, "z");
        return kovi_SQLite_UpdateTargetFaceData(db, "a", &rec);
    });
    write("alarms deleted by key", "alarminfo_tab", [](DbContext *db) {
        Alarms f = test::zeroed<Alarms>();
        setText(f.gId, "c");
        return kovi_SQLite_DelAlarmInfoData(db, &f);
    });
    write("related channels deleted by key", "relatechan_tab", [](DbContext *db) {
        RelateChanData f = test::zeroed<RelateChanData>();
        setText(f.gId, "a");
        return kovi_SQLite_DelRelateChanData(db, &f);
    });
    write("dubious faces deleted by key", "dubiousface_tab", [](DbContext *db) {
        DubiousFaceData f = test::zeroed<DubiousFaceData>();
        setText(f.gId, "b");
        return kovi_SQLite_DelDubiousFaceData(db, &f);
    });
    write("target faces deleted by key", "targetface_tab", [](DbContext *db) {
        TargetFaceData f = test::zeroed<TargetFaceData>();
        setText(f.gId, "z");
        return kovi_SQLite_DelTargetFaceData(db, &f);
    });
    write("log deleted by time", "log_tab", [](DbContext *db) {
        LogData f = test::zeroed<LogData>();
        // Removes one row, the one with second 7. The delete by user then takes seconds 0, 3, 6
        // and 9, which leaves 1, 2, 4, 5, 8, 10 and 11. The range 2 to 6 that follows still has
        // rows to delete.
        setText(f.logTime, logTime(7));
        return kovi_SQLite_DelLogData(db, &f);
    });
    write("log deleted by user", "log_tab", [](DbContext *db) {
        LogData f = test::zeroed<LogData>();
        setText(f.userName, "v");
        return kovi_SQLite_DelLogData(db, &f);
    });
    write("log deleted by time range", "log_tab", [](DbContext *db) {
        LogData f = test::zeroed<LogData>();
        setText(f.fromTime, logTime(2));
        setText(f.toTime, logTime(6));
        return kovi_SQLite_DelLogRangeData(db, &f);
    });
    return all;
}

// Both files get the same tables and the same rows, so the indexes are the one difference between
// them. Every case then runs on both handles, and any difference in the outcome comes from the way
// SQLite reads the rows.
TEST(Indexes, EverySelectUpdateAndDeleteGivesWhatItGivesWithout) {
    test::TempDir dir;
    const std::string indexed = dir.file("indexed.db"), plain = dir.file("plain.db");
    DbContext *with = nullptr, *without = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(indexed.c_str(), &with), 0);
    ASSERT_EQ(kovi_SQLite_Connect(plain.c_str(), &without), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(with), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(without), 0);
    {
        // The tables come from the same CreateTab call as in the other file, and just the indexes
        // are taken away. CreateTab must not run on this file again, since it would put them back.
        Raw raw(plain);
        for (const char *name : kIndexNames) raw.exec(std::string("DROP INDEX ") + name);
    }
    // Without these two checks the test could pass while comparing two files of the same kind.
    ASSERT_EQ(indexes(indexed), kAllIndexes);
    ASSERT_EQ(indexes(plain), "");
    fill(with);
    fill(without);

    // Gives a table as one text, read through a new connection. ORDER BY id fixes the order
    // whatever plan SQLite picks, so a difference between two texts is a difference in the rows.
    auto table = [](const std::string &path, const char *name) {
        std::string rows;
        for (const auto &row :
             Raw(path).query(std::string("SELECT * FROM ") + name + " ORDER BY id"))
            for (const std::string &cell : row) rows += cell + "|";
        return rows;
    };
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string before = c.table ? table(indexed, c.table) : "";
        const std::string a = c.call(with), b = c.call(without);
        EXPECT_EQ(a, b);
        if (!c.table) {
            // Both helpers return "0:" for no rows, so more than two characters means that at
            // least one record came back. Two empty results would be equal and prove nothing.
            EXPECT_GT(a.size(), 2u) << "the select finds rows";
            continue;
        }
        // table() reads through another connection and would miss changes that are not committed
        // yet.
        ASSERT_EQ(kovi_SQLite_EndTransaction(with), 0);
        ASSERT_EQ(kovi_SQLite_EndTransaction(without), 0);
        const std::string after = table(indexed, c.table);
        // Guards against a write that matches nothing: both files would stay as they were and the
        // comparison below would pass without testing anything.
        EXPECT_NE(after, before) << "the write changes rows";
        EXPECT_EQ(after, table(plain, c.table));
    }
    EXPECT_EQ(kovi_SQLite_DisConnect(with), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(without), 0);
}

// Listings on a file where another program made indexes of its own, each of which
// SQLite would walk for the listing's conditions (or, covering the columns read from
// a table that has more, for a listing without any) and which gives another order
// than the row keys: times, names and numbers that fall as the keys rise, and a key
// order turned round.
constexpr int32_t kListed = 130;  // rows of each listed table

// The rows go in through the library first; a separate connection then adds the foreign indexes.
// The tests so run on a handle that was already open when the schema changed.
class OtherProgramsIndexes : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        for (int i = 0; i < kListed; ++i) {
            // Runs from 10000 for row 0 down to 9871 for row 129. Compared as texts, "10000" comes
            // first and "9999" last, so an index gives row 0 and then rows 129 down to 1, which is
            // not the row order.
            const std::string n = std::to_string(i), falling = std::to_string(10000 - i);
            // One row in five has state 0, which leaves 104 of the 130 with state 1: pages of 50,
            // 50 and 4 rows, and an empty fourth page.
            AlarmInfoData a = test::channelAlarm(("p" + n).c_str(), "dev", 1, 5, i % 5 ? 1 : 0);
            setText(a.startTime, "2024-01-01 " + falling);
            ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &a), 0);
            RecordData r = test::zeroed<RecordData>();
            setText(r.devId, "nvr");
            r.chanNo = i % 4;
            setText(r.startTime, "2024-01-01 " + falling);
            setText(r.path, "r" + n);
            r.fileLength = 1;
            ASSERT_EQ(kovi_SQLite_AddRecordData(db, &r), 0);
            ChanData c = test::zeroed<ChanData>();
            setText(c.devId, "nvr");
            setText(c.chanId, "c" + n);
            c.chanNum = kListed - i;
            ASSERT_EQ(kovi_SQLite_AddChanData(db, &c), 0);
            OrgData o = test::zeroed<OrgData>();
            // Numbering starts at 1, so no organisation has the id 0 that a zeroed filter carries.
            o.orgId = i + 1;
            setText(o.orgName, "o" + falling);
            ASSERT_EQ(kovi_SQLite_AddOrgData(db, &o), 0);
        }
        // Comes after the loop because nothing else here writes to this table, and the listing of
        // a right later expects kListed ids in it.
        ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, "rights"), 0);
        settle();
        Raw raw(path);
        // The added notes column makes org_tab wider than other_org_names, which holds the five
        // columns listed. SQLite may then scan the index in place of the table even without a
        // condition, and that gives the order of the names. In other_rights the ids are stored
        // from high to low.
        raw.exec(
            "CREATE INDEX other_alarm_state ON alarminfo_tab(dealType, startTime);"
            "CREATE INDEX other_alarm_device ON alarminfo_tab(devId, startTime);"
            "CREATE INDEX other_record_device ON record_tab(devId, startTime);"
            "CREATE INDEX other_chan_device ON devChan_tab(devId, chanNum);"
            "ALTER TABLE org_tab ADD COLUMN notes VARCHAR(4000);"
            "CREATE INDEX other_org_names ON org_tab(orgName, orgId, parentId, orgDes, treeitem);"
            "CREATE INDEX other_rights ON rights(right, id DESC)");
    }

    // Column 0 of a plain SQLite query on the file.
    std::vector<std::string> reference(const std::string &sql) {
        // Asks SQLite directly, without the library, so the expected rows do not depend on the
        // code under test.
        std::vector<std::string> cells;
        for (const auto &row : Raw(path).query(sql)) cells.push_back(row[0]);
        return cells;
    }
};

// What a listing call gives, one text per row (a record's key field, or a row key),
// for page `page` where the listing has pages; and plain SQLite's reference with
// ORDER BY id, where %d is the page's offset.
struct Listing {
    const char *name;
    std::function<std::vector<std::string>(DbContext *, int32_t page)> call;
    const char *reference;
    int32_t pages;  // 1: the listing has no pages
};

// Callers name Record explicitly, which lets a lambda without captures convert to the plain
// function pointer. The pointer that key returns lies inside the record, so push_back copies the
// text before the records go away.
template <class Record, class Call>
std::vector<std::string> keysOf(DbContext *db, Call &&call, const char *(*key)(const Record &)) {
    std::vector<std::string> keys;
    for (const Record &r : test::returned<Record>(db, call)) keys.push_back(key(r));
    return keys;
}

const char *alarmKey(const AlarmInfoData &a) {
    return a.gId;
}

// Writes the ids as decimal text, the form in which the reference query returns its cells.
std::vector<std::string> numbers(const int32_t *ids, int32_t n) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < n; ++i) keys.push_back(std::to_string(ids[i]));
    return keys;
}

// Each entry pairs a call with the SQL that states the same condition. When a filter changes, its
// reference must change with it. The paged entries allow 4 pages although 104 rows fill only
// three, so that a page past the end is read too.
const Listing kListings[] = {
    {"alarm pages by handling state",
     [](DbContext *db, int32_t page) {
         return keysOf<AlarmInfoData>(
             db,
             [&](int32_t *n, AlarmInfoData **rows) {
                 return kovi_SQLite_SelectAlarmInfoDataShowSave(db, page, 1, n, rows);
             },
             alarmKey);
     },
     "SELECT gId FROM alarminfo_tab WHERE dealType=1 ORDER BY id LIMIT 50 OFFSET %d", 4},
    {"alarm pages by device channel",
     [](DbContext *db, int32_t page) {
         const AlarmInfoData filter = test::channelAlarm("", "dev", 1, 5, 1);
         return keysOf<AlarmInfoData>(
             db,
             [&](int32_t *n, AlarmInfoData **rows) {
                 return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, page, &filter, n, rows);
             },
             alarmKey);
     },
     "SELECT gId FROM alarminfo_tab WHERE devId='dev' AND devChanNo=1 AND alarmType=5 AND "
     "dealType=1 ORDER BY id LIMIT 50 OFFSET %d",
     4},
    {"alarms by handling state, counted",
     [](DbContext *db, int32_t) {
         AlarmInfoData filter = test::zeroed<AlarmInfoData>();
         filter.dealType = 1;
         std::vector<AlarmInfoData> rows(
             static_cast<size_t>(kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, nullptr)));
         EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, static_cast<int32_t>(rows.size()),
                                                   rows.data()),
                   0);
         std::vector<std::string> keys;
         for (const AlarmInfoData &a : rows) keys.push_back(a.gId);
         return keys;
     },
     "SELECT gId FROM alarminfo_tab WHERE dealType=1 ORDER BY id", 1},
    {"the first 100 recordings of a device",
     [](DbContext *db, int32_t) {
         RecordData filter = test::zeroed<RecordData>();
         setText(filter.devId, "nvr");
         // Channel 0 is a real one here, as the rows use i % 4, so a zeroed field could not mean
         // "any channel". The reference has no condition but the device, so -1 has to stand for no
         // condition in both fields.
         filter.chanNo = filter.recordType = -1;
         return keysOf<RecordData>(
             db,
             [&](int32_t *n, RecordData **rows) {
                 return kovi_SQLite_SelectRecordDataSave(db, &filter, n, rows);
             },
             [](const RecordData &r) -> const char * { return r.path; });
     },
     "SELECT path FROM record_tab WHERE devId='nvr' ORDER BY id LIMIT 100", 1},
    {"the channels of a device",
     [](DbContext *db, int32_t) {
         ChanData filter = test::zeroed<ChanData>();
         setText(filter.devId, "nvr");
         return keysOf<ChanData>(
             db,
             [&](int32_t *n, ChanData **rows) {
                 return kovi_SQLite_SelectChanDataSave(db, &filter, n, rows, 0);
             },
             [](const ChanData &c) -> const char * { return c.chanId; });
     },
     "SELECT chanId FROM devChan_tab WHERE devId='nvr' ORDER BY id", 1},
    {"the channel keys of a device",
     [](DbContext *db, int32_t) {
         std::vector<int32_t> ids(kListed);
         // Checks the count before the copy, as ids has room for exactly kListed entries.
         EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, "nvr", 0, nullptr), kListed);
         EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, "nvr", kListed, ids.data()), 0);
         return numbers(ids.data(), kListed);
     },
     "SELECT id FROM devChan_tab WHERE devId='nvr' ORDER BY id", 1},
    {"every organisation",
     [](DbContext *db, int32_t) {
         const OrgData filter = test::zeroed<OrgData>();
         return keysOf<OrgData>(
             db,
             [&](int32_t *n, OrgData **rows) {
                 return kovi_SQLite_SelectOrgDataSave(db, &filter, n, rows);
             },
             [](const OrgData &o) -> const char * { return o.orgName; });
     },
     "SELECT orgName FROM org_tab ORDER BY id", 1},
    {"the channels of a right",
     [](DbContext *db, int32_t) {
         std::vector<int32_t> ids(kListed);
         EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 0, nullptr, "rights"), kListed);
         EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, kListed, ids.data(), "rights"), 0);
         return numbers(ids.data(), kListed);
     },
     "SELECT id FROM rights WHERE right=0 ORDER BY id", 1},
};

// Forward through the pages, the same page again, back, and past the end: the rows
// are those of OFFSET with ORDER BY id, however the page was found.
TEST_F(OtherProgramsIndexes, ListingsComeInRowKeyOrder) {
    // Pages 1 to 3 start at offsets 0, 50 and 100. Page 4, at offset 150, lies past the 104 rows
    // and is reached from page 2, so it cannot be found by stepping on one page.
    const int32_t walk[] = {1, 2, 3, 3, 2, 4, 1};
    for (const Listing &listing : kListings) {
        for (int32_t page : walk) {
            // A listing without pages still runs twice, at the first and the last entry of walk.
            if (page > listing.pages) continue;
            SCOPED_TRACE(std::string(listing.name) + ", page " + std::to_string(page));
            char sql[512];
            // The references without %d ignore the extra argument, as C allows, so one call serves
            // both kinds. The 50 must match the LIMIT in the paged references.
            std::snprintf(sql, sizeof sql, listing.reference, (page - 1) * 50);
            const std::vector<std::string> expected = reference(sql);
            // The first page has to hold rows, or two empty lists would pass as equal; a later
            // page may be empty, as page 4 is.
            ASSERT_FALSE(expected.empty() && page == 1) << "the listing finds rows";
            // All listings share one handle, so anything the library keeps from one page call is
            // still there at the next, even when that one belongs to another listing.
            EXPECT_EQ(listing.call(db, page), expected);
        }
    }
}

}  // namespace
