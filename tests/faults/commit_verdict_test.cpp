// A commit that SQLite reports failed, and another program on the file the moment the
// failure has released it: an alarm handler that changes the newest alarm, or a client
// that adds alarms equal to the handle's own. Whether the commit landed must follow
// from the commit itself, whatever the other program does to the rows: a commit that
// landed is not applied again (no alarm twice), one that did not land is (no
// acknowledged alarm lost, the other program's rows kept beside them).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "DrelmSQLite.h"
#include "injection.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;

// Plain SQLite on the file, under no fault, waiting for the handle's locks.
sqlite3 *openOther(const std::string &path) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, faults::baseVfs()),
              SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

void exec(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

int64_t scalar(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *statement = nullptr;
    int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// INSERT of a copy of the alarm with key 1, every column but the key as it is there.
std::string copyOfFirstAlarm(sqlite3 *db) {
    std::string columns;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('alarminfo_tab') WHERE name <> 'id'",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        columns += (columns.empty() ? "" : ",") +
                   std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return "INSERT INTO alarminfo_tab(" + columns + ") SELECT " + columns +
           " FROM alarminfo_tab WHERE id = 1";
}

TEST(CommitVerdict, FollowsTheCommitWhateverAnotherProgramDoesToTheRowsAfterIt) {
    constexpr int kAdds = 3;
    struct Case {
        const char *name;
        faults::Plan plan;
        std::function<void(sqlite3 *)> other;  // what the other program does
        int64_t alarms;                        // in the file at the end
    };
    faults::Plan unlockReported;  // the commit is in the file, its unlock reported failed
    unlockReported.target = faults::Target::Io;
    unlockReported.n = 1;
    unlockReported.ioError = faults::IoError::UnlockDone;
    faults::Plan journalFails;  // the commit stops at its journal: SQLite rolls it back
    journalFails.target = faults::Target::Io;
    journalFails.n = 1;
    journalFails.file = "journal";
    const Case cases[] = {
        {"landed; the other program then handles the newest alarm", unlockReported,
         [](sqlite3 *db) {
             exec(db,
                  "UPDATE alarminfo_tab SET remark = 'handled' "
                  "WHERE id = (SELECT max(id) FROM alarminfo_tab)");
         },
         1 + kAdds},
        {"rolled back; the other program then adds the same alarms", journalFails,
         [](sqlite3 *db) {
             const std::string copy = copyOfFirstAlarm(db);
             for (int i = 0; i < kAdds; ++i) exec(db, copy);
         },
         1 + 2 * kAdds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        faults::Scratch dir;
        const std::string path = dir.path + "/verdict.db";
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
        AlarmInfoData alarm;
        std::memset(&alarm, 0, sizeof alarm);
        std::strcpy(alarm.gId, "g");
        std::strcpy(alarm.devId, "dev");
        alarm.devChanNo = 1;
        ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), 0);  // key 1
        ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);

        sqlite3 *other = openOther(path);
        // A read keeps the worker from committing until every add is in one transaction.
        exec(other, "BEGIN; SELECT count(*) FROM alarminfo_tab;");
        for (int i = 0; i < kAdds; ++i) ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), 0);
        std::atomic<bool> otherDone{false};
        faults::afterFailedRelease([&] {
            c.other(other);
            otherDone = true;
        });
        faults::arm(c.plan);
        exec(other, "COMMIT");
        // The worker's commit, or this one, meets the failure; either way the work is
        // committed once the other program has had its turn.
        for (int i = 0; i < 400 && !otherDone; ++i) {
            kovi_SQLite_EndTransaction(db);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(otherDone) << "no failure was injected";
        faults::lift();
        int32_t rc = -1;
        for (int i = 0; i < 400 && rc != 0; ++i) {
            rc = kovi_SQLite_EndTransaction(db);
            if (rc != 0) std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
        EXPECT_EQ(scalar(other, "SELECT count(*) FROM alarminfo_tab WHERE gId = 'g'"), c.alarms);
        EXPECT_EQ(scalar(other, "SELECT count(DISTINCT id) FROM alarminfo_tab"), c.alarms);
        sqlite3_close(other);
    }
}

}  // namespace
