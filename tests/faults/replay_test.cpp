// A handle whose commits fail (its database file cannot grow) while another
// connection writes the same tables, the same right table included. The handle adds
// rows whose keys the library chooses, rows with explicit keys, and updates and
// deletes its own rows by the keys it read back; the other connection meanwhile takes
// exactly those keys. Once the file can grow again, each acknowledged write must be
// in the file once, on the row it named, and the other connection's rows untouched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DrelmSQLite.h"
#include "injection.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <size_t N>
void put(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// An alarm of about 2.3 KB, more than half a page: every one needs a page of its own,
// so that a commit holding one must grow the file.
AlarmInfoData bulkyAlarm(const std::string &gId) {
    AlarmInfoData r;
    std::memset(&r, 0, sizeof r);
    put(r.gId, gId);
    put(r.devId, "dev");
    r.devChanNo = 1;
    r.alarmType = 1;
    const std::string filler(1023, 'x');
    put(r.alarmOrg, filler);
    put(r.checkInfo, filler);
    put(r.remark, filler);
    put(r.capAlarmRect, filler);
    put(r.scenePic, filler);
    put(r.picInfo, filler);
    return r;
}

// The other connection: plain SQLite on the file, under no fault, waiting in short
// sleeps for the handle's lock as long as it takes.
class Other {
  public:
    explicit Other(const std::string &path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, faults::baseVfs()),
                  SQLITE_OK);
        sqlite3_busy_handler(
            db_,
            [](void *, int attempts) {
                std::this_thread::sleep_for(1ms);
                return attempts < 5000 ? 1 : 0;
            },
            nullptr);
    }
    ~Other() { sqlite3_close(db_); }
    // The result code of one statement with integer parameters.
    int run(const char *sql, std::initializer_list<int64_t> values) {
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        int i = 0;
        for (int64_t v : values) sqlite3_bind_int64(s, ++i, v);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        sqlite3_finalize(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    std::map<int64_t, std::string> rows(const char *sql) {
        std::map<int64_t, std::string> out;
        sqlite3_stmt *s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(s, 1);
            std::string value = text ? reinterpret_cast<const char *>(text) : "<null>";
            if (!out.emplace(sqlite3_column_int64(s, 0), value).second)
                ADD_FAILURE() << "key " << sqlite3_column_int64(s, 0) << " twice";
        }
        sqlite3_finalize(s);
        return out;
    }
    int64_t lastKey() const { return sqlite3_last_insert_rowid(db_); }

  private:
    sqlite3 *db_ = nullptr;
};

// One acknowledged write or refusal of the handle, as the end state must show it.
struct Written {
    bool acknowledged = false;
    int attempts = 0;
};

// A write tried again until it is acknowledged, as a client would, for up to a few
// seconds: while rolled-back writes wait to be applied again, a write is refused with
// -1 and must change nothing.
template <class F>
Written untilAcknowledged(F &&write) {
    Written w;
    const auto deadline = Clock::now() + 4s;
    while (Clock::now() < deadline) {
        ++w.attempts;
        int32_t rc = write();
        if (rc == 0) {
            w.acknowledged = true;
            break;
        }
        EXPECT_EQ(rc, -1);
        std::this_thread::sleep_for(2ms);
    }
    return w;
}

// The row key of the handle's right row holding `right`, as the handle shows it; 0
// when it shows none (a read while the rows cannot be applied again sees the file).
int32_t keyShown(DbContext *db, const char *table, int32_t right) {
    const auto deadline = Clock::now() + 4s;
    while (Clock::now() < deadline) {
        int32_t n = kovi_SQLite_SelectRightData(db, right, 0, nullptr, table);
        int32_t key = 0;
        if (n == 1 && kovi_SQLite_SelectRightData(db, right, 1, &key, table) == 0 && key > 0)
            return key;
        EXPECT_LE(n, 1) << "right " << right << " shown on " << n << " rows";
        std::this_thread::sleep_for(2ms);
    }
    return 0;
}

struct Round {
    std::string alarm;  // the handle's alarm gId
    Written alarmAdded;
    Written added;       // AddRightData(100 + i)
    int32_t key = 0;     // the key the handle showed for it
    Written explicitly;  // AddRightDataEx(300 + i, explicitKey)
    int32_t explicitKey = 0;
    Written updated;  // UpdateRightData(key, 200 + i)
    Written deleted;  // DelRightData(key)
    bool otherTookKey = false;
    bool otherTookExplicitKey = false;
};

TEST(Replay, AnotherConnectionWritesTheSameTablesMeanwhile) {
    faults::Scratch scratch;
    const std::string path = scratch.path + "/replay.db";
    const char *table = "rights";
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, table), 0);
    // Keys the library chooses come after this row's; the far explicit keys are below.
    constexpr int32_t kSeedKey = 100000, kFarKeys = 1000;
    ASSERT_EQ(kovi_SQLite_AddRightDataEx(db, table, 1, kSeedKey), 0);
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
    Other other(path);

    // From here on the handle's database file cannot grow; its journal can (so its
    // writes are acknowledged and its commits fail), except while the other connection
    // writes: then no file can, so that no replay can hold the file's write lock. The
    // other connection is under no fault.
    int64_t faultsFired = 0;
    auto diskFull = [&](const char *file) {
        faultsFired += faults::firedCount();
        faults::Plan plan;
        plan.target = faults::Target::Io;
        plan.n = 1;
        plan.persistence = faults::Persistence::FromN;
        plan.ioError = faults::IoError::Full;
        plan.file = file;
        faults::arm(plan);
    };
    diskFull("main");

    constexpr int kRounds = 5;
    std::vector<Round> rounds(kRounds);
    std::map<int64_t, int64_t> otherRights{{kSeedKey, 1}};  // key, right
    std::map<int64_t, std::string> otherAlarms;
    for (int i = 0; i < kRounds; ++i) {
        Round &r = rounds[i];
        r.alarm = "own-" + std::to_string(i);
        AlarmInfoData alarm = bulkyAlarm(r.alarm);
        r.alarmAdded = untilAcknowledged([&] { return kovi_SQLite_AddAlarmInfoData(db, &alarm); });
        r.added = untilAcknowledged([&] { return kovi_SQLite_AddRightData(db, table, 100 + i); });
        if (r.added.acknowledged) r.key = keyShown(db, table, 100 + i);
        if (r.key > 0) {
            // Next to the key the library chose, where its own replayed add must not
            // push the explicit row out; or far off.
            r.explicitKey = i % 2 == 0 ? r.key + 1 : kFarKeys + i;
            r.explicitly = untilAcknowledged(
                [&] { return kovi_SQLite_AddRightDataEx(db, table, 300 + i, r.explicitKey); });
            r.updated = untilAcknowledged(
                [&] { return kovi_SQLite_UpdateRightData(db, r.key, 200 + i, table); });
            if (i % 3 == 2)
                r.deleted =
                    untilAcknowledged([&] { return kovi_SQLite_DelRightData(db, r.key, table); });
        }
        // The other connection takes the key the handle's row was given, while that row
        // is not in the file, and adds an alarm, which takes the key of the handle's.
        diskFull(nullptr);
        if (r.key > 0 && other.run("INSERT INTO rights(id, right) VALUES(?, ?)",
                                   {r.key, 500 + i}) == SQLITE_OK) {
            r.otherTookKey = true;
            otherRights[r.key] = 500 + i;
        }
        if (i == 3 && r.explicitKey > 0 &&
            other.run("INSERT INTO rights(id, right) VALUES(?, ?)", {r.explicitKey, 600 + i}) ==
                SQLITE_OK) {
            r.otherTookExplicitKey = true;
            otherRights[r.explicitKey] = 600 + i;
        }
        const std::string gId = "other-" + std::to_string(i);
        if (other.run(("INSERT INTO alarminfo_tab(gId, dealType) VALUES('" + gId + "', ?)").c_str(),
                      {7}) == SQLITE_OK)
            otherAlarms[other.lastKey()] = gId;
        else
            ADD_FAILURE() << "the other connection could not write in round " << i;
        diskFull("main");
    }
    faultsFired += faults::firedCount();
    EXPECT_GT(faultsFired, 0) << "no commit of the handle needed the file to grow";

    // The file can grow again: everything pending commits without another write.
    faults::lift();
    const auto lifted = Clock::now();
    while (kovi_SQLite_EndTransaction(db) != 0 && Clock::now() - lifted < 10s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);

    std::map<int64_t, std::string> rights = other.rows("SELECT id, right FROM rights");
    std::map<std::string, int> copies;  // right value, rows holding it
    for (const auto &row : rights) ++copies[row.second];
    auto held = [&](int64_t right) {
        auto found = copies.find(std::to_string(right));
        return found == copies.end() ? 0 : found->second;
    };
    auto at = [&](int64_t key) {
        auto found = rights.find(key);
        return found == rights.end() ? std::string("no row") : found->second;
    };
    int collisions = 0, ownCollisions = 0;
    for (const auto &entry : otherRights)
        EXPECT_EQ(at(entry.first), std::to_string(entry.second))
            << "the other connection's row " << entry.first << " was changed";
    for (int i = 0; i < kRounds; ++i) {
        const Round &r = rounds[i];
        SCOPED_TRACE("round " + std::to_string(i) + ", key " + std::to_string(r.key) +
                     ", explicit key " + std::to_string(r.explicitKey));
        // The library-keyed row: one copy of its latest acknowledged value, none of the
        // value it replaced, none at all once its delete was acknowledged.
        const int expectUpdated =
            r.added.acknowledged && r.updated.acknowledged && !r.deleted.acknowledged;
        const int expectAdded =
            r.added.acknowledged && !r.updated.acknowledged && !r.deleted.acknowledged;
        EXPECT_EQ(held(100 + i), expectAdded);
        EXPECT_EQ(held(200 + i), expectUpdated);
        // The explicit key: the handle's row, or passed over when the other connection
        // took that key first.
        if (r.explicitly.acknowledged && !r.otherTookExplicitKey) {
            EXPECT_EQ(at(r.explicitKey), std::to_string(300 + i));
            EXPECT_EQ(held(300 + i), 1);
        } else {
            EXPECT_EQ(held(300 + i), 0);
        }
        collisions += r.otherTookKey && r.added.acknowledged;
        ownCollisions += r.otherTookKey && r.explicitly.acknowledged && r.explicitKey == r.key + 1;
    }
    for (const auto &row : rights) {
        const int64_t right = std::stoll(row.second);
        EXPECT_TRUE((right >= 100 && right < 100 + kRounds) ||
                    (right >= 200 && right < 200 + kRounds) ||
                    (right >= 300 && right < 300 + kRounds) || otherRights.count(row.first))
            << "row " << row.first << "=" << row.second << " that no call wrote";
    }

    std::map<int64_t, std::string> alarms = other.rows("SELECT id, gId FROM alarminfo_tab");
    std::map<std::string, int> alarmCopies;
    for (const auto &row : alarms) ++alarmCopies[row.second];
    for (const auto &entry : otherAlarms) {
        auto found = alarms.find(entry.first);
        EXPECT_TRUE(found != alarms.end() && found->second == entry.second)
            << "the other connection's alarm " << entry.first << " was changed";
    }
    for (const Round &r : rounds)
        EXPECT_EQ(alarmCopies[r.alarm], r.alarmAdded.acknowledged ? 1 : 0) << r.alarm;
    EXPECT_EQ(
        alarms.size(), otherAlarms.size() + [&] {
            size_t n = 0;
            for (const Round &r : rounds) n += r.alarmAdded.acknowledged;
            return n;
        }());

    // The test proves something only if the other connection did take the keys of
    // acknowledged rows that were waiting to be applied again.
    std::printf(
        "rounds %d, keys the other connection took from acknowledged rows %d (with the "
        "handle's explicit key next to it %d), faults %lld\n",
        kRounds, collisions, ownCollisions, static_cast<long long>(faultsFired));
    EXPECT_GT(collisions, 0);
    EXPECT_GT(ownCollisions, 0);
}

}  // namespace
