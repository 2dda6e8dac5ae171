// The plans SQLite makes for the library's own statements on a file with its lookup
// indexes: every call that names rows by an alarm key goes through that key's index,
// the log's time ranges through the time index and its listings and deletes by user
// through the user index, the pages and counts by handling state through the state
// index and those of a device channel through the device index; a handling state,
// device or user compared behind a more selective key never takes that key's place.
// Listings ask for row-key order, and only the log's time range, whose index holds the
// entries in time order, sorts for it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/engine.h"
#include "frame/schema.h"
#include "tables/alarms.h"

namespace {

using namespace drelm;

class Plans : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        for (const TableSchema &table : kSchema)
            ASSERT_EQ(sqlite3_exec(db, createStatement(table).c_str(), nullptr, nullptr, nullptr),
                      SQLITE_OK);
        for (const char *index : kIndexes)
            ASSERT_EQ(sqlite3_exec(db, index, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(db); }

    // The plan's steps, one a line.
    std::string plan(const Sql &sql) {
        sqlite3_stmt *statement = nullptr;
        const std::string text = "EXPLAIN QUERY PLAN " + sql.str();
        EXPECT_EQ(sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr), SQLITE_OK) << text;
        std::string steps;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            steps += reinterpret_cast<const char *>(sqlite3_column_text(statement, 3)) +
                     std::string("\n");
        sqlite3_finalize(statement);
        return steps;
    }
    sqlite3 *db = nullptr;
};

TEST_F(Plans, CallsByAlarmKeyAndLogRangesAndUsersUseTheirIndex) {
    AlarmInfoData alarm{};
    std::strcpy(alarm.gId, "g");
    std::strcpy(alarm.devId, "d");  // another condition beside the key
    RelateChanData channel{};
    std::strcpy(channel.gId, "g");
    channel.type = 1;
    DubiousFaceData dubious{};
    std::strcpy(dubious.gId, "g");
    TargetFaceData target{};
    std::strcpy(target.gId, "g");
    LogData range{};
    std::strcpy(range.fromTime, "2024-01-01");
    std::strcpy(range.toTime, "2024-02-01");
    std::strcpy(range.userName, "u");  // a user behind the range
    LogData user{};
    std::strcpy(user.userName, "u");
    user.language = 2;  // a condition after the user's
    const struct {
        const char *name;
        Sql sql;
        const char *index;
        bool sorts = false;
    } cases[] = {
        {"alarm select", filteredListing(kAlarms, &alarm), "drelm_alarminfo_gId"},
        {"alarm count", Sql::count(kAlarms).where(Filter::Select, &alarm), "drelm_alarminfo_gId"},
        {"alarm delete", Sql::deleteFrom(kAlarms).where(Filter::Delete, &alarm),
         "drelm_alarminfo_gId"},
        {"alarm update", Sql::update(kAlarms, alarm::kRemark, &alarm, {"g"}),
         "drelm_alarminfo_gId"},
        {"related select", filteredListing(kRelatedChannels, &channel), "drelm_relatechan_gId"},
        {"related update", Sql::update(kRelatedChannels, 1, &channel, {"g"}),
         "drelm_relatechan_gId"},
        {"related delete", Sql::deleteFrom(kRelatedChannels).where(Filter::Delete, &channel),
         "drelm_relatechan_gId"},
        {"dubious select", filteredListing(kDubiousFaces, &dubious), "drelm_dubiousface_gId"},
        {"dubious delete", Sql::deleteFrom(kDubiousFaces).where(Filter::Delete, &dubious),
         "drelm_dubiousface_gId"},
        {"target select", filteredListing(kTargetFaces, &target), "drelm_targetface_gId"},
        {"target update", Sql::update(kTargetFaces, 1, &target, {"g"}), "drelm_targetface_gId"},
        {"log range delete", Sql::deleteFrom(kLog).where(Filter::Extra, &range),
         "drelm_log_logTime"},
        {"log range select", filteredListing(kLog, &range), "drelm_log_logTime", true},
        {"log user select", filteredListing(kLog, &user), "drelm_log_userName"},
        {"log user delete", Sql::deleteFrom(kLog).where(Filter::Delete, &user),
         "drelm_log_userName"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string steps = plan(c.sql);
        EXPECT_NE(steps.find(std::string("USING INDEX ") + c.index), std::string::npos) << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE") != std::string::npos, c.sorts) << steps;
    }
}

// A listing of any table without a key the library indexes walks the table itself,
// whose order is the row keys': it sorts nothing.
TEST_F(Plans, ListingsWithoutAnIndexedKeySortNothing) {
    const Table *const tables[] = {&kOrganisations, &kDevices,    &kChannels,        &kUsers,
                                   &kMapNodes,      &kAlarms,     &kRelatedChannels, &kDubiousFaces,
                                   &kTargetFaces,   &kRecordings, &kLocalConfig,     &kLogin};
    const std::vector<char> nothingSet(4096, 0);
    for (const Table *table : tables) {
        SCOPED_TRACE(table->name());
        ASSERT_LE(table->recordSize(), nothingSet.size());
        const std::string steps = plan(filteredListing(*table, nothingSet.data()));
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
        // The alarm filter always compares the handling state, whose index gives the
        // rows of one state in row-key order.
        if (table == &kAlarms) {
            EXPECT_NE(steps.find("USING INDEX drelm_alarminfo_dealType"), std::string::npos)
                << steps;
            continue;
        }
        EXPECT_NE(steps.find("SCAN " + std::string(table->name())), std::string::npos) << steps;
        EXPECT_EQ(steps.find("INDEX"), std::string::npos) << steps;
    }
}

TEST_F(Plans, PagesWalkTheStateOrDeviceIndexInKeyOrderFromEitherEnd) {
    AlarmInfoData channel{};
    std::strcpy(channel.devId, "d");
    channel.devChanNo = 2;
    channel.alarmType = 5;
    channel.dealType = 1;
    const struct {
        const char *name;
        Sql listing;
        const char *index;
    } cases[] = {
        {"state", Sql::selectWithId(kAlarms).whereKey(alarm::kStatePage, {0}).whereId(Op::Ne, 0),
         "drelm_alarminfo_dealType"},
        {"channel",
         Sql::selectWithId(kAlarms)
             .whereKeyFromRecord(alarm::kChannelPage, &channel)
             .whereId(Op::Ne, 0),
         "drelm_alarminfo_devId"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string forms[] = {
            plan(Sql(c.listing).orderById().page(3, 50)),
            // A page that starts from where the last one ended seeks the row key.
            plan(Sql(c.listing).whereId(Op::Gt, 100).orderById().limit(50).offset(0)),
            // A page near the end is read from it.
            plan(Sql(c.listing).orderByIdDescending().limit(50).offset(20)),
        };
        for (const std::string &steps : forms) {
            EXPECT_NE(steps.find(std::string("USING INDEX ") + c.index), std::string::npos)
                << steps;
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
        }
        EXPECT_NE(forms[1].find("rowid>?"), std::string::npos) << forms[1];
    }
    // The count of one state reads the state index alone.
    const std::string count = plan(Sql::count(kAlarms).whereKey(alarm::kStatePage, {0}));
    EXPECT_NE(count.find("USING COVERING INDEX drelm_alarminfo_dealType"), std::string::npos)
        << count;
}

// Without statistics in the file SQLite takes every equality index as selective; the
// handling state, the device and the log's user are compared so that it cannot choose
// them behind a more selective key, which names a few rows where they name a large
// share of the table.
TEST_F(Plans, StateDeviceAndUserNeverTakeTheMoreSelectiveKeysPlace) {
    AlarmInfoData alarm{};
    std::strcpy(alarm.gId, "g");
    std::strcpy(alarm.devId, "d");
    alarm.devChanNo = 3;
    alarm.dealType = 2;
    AlarmInfoData byIp{};
    std::strcpy(byIp.devIp, "10.0.0.1");
    byIp.dealType = 2;
    LogData entry{};
    std::strcpy(entry.logTime, "2024-01-01 10:00:00");
    std::strcpy(entry.userName, "u");
    const char *const kState = "drelm_alarminfo_dealType", *const kUser = "drelm_log_userName";
    const struct {
        const char *name;
        Sql sql;
        const char *uses;   // null: the table is scanned
        const char *never;  // the index of the key compared behind another
    } cases[] = {
        {"select", filteredListing(kAlarms, &alarm), "USING INDEX drelm_alarminfo_gId", kState},
        {"count", Sql::count(kAlarms).where(Filter::Select, &alarm),
         "USING INDEX drelm_alarminfo_gId", kState},
        {"delete", Sql::deleteFrom(kAlarms).where(Filter::Delete, &alarm),
         "USING INDEX drelm_alarminfo_gId", kState},
        {"remark update", Sql::update(kAlarms, alarm::kRemark, &alarm, {"g"}),
         "USING INDEX drelm_alarminfo_gId", kState},
        {"channel update", Sql::updateByOwnKey(kAlarms, alarm::kChannel, &alarm),
         "USING INDEX drelm_alarminfo_devId", kState},
        // A state behind a column no index serves: the table walk of before.
        {"by address", filteredListing(kAlarms, &byIp), nullptr, kState},
        {"log delete by time and user", Sql::deleteFrom(kLog).where(Filter::Delete, &entry),
         "USING INDEX drelm_log_logTime", kUser},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string steps = plan(c.sql);
        if (c.uses)
            EXPECT_NE(steps.find(c.uses), std::string::npos) << steps;
        else
            EXPECT_EQ(steps.find("INDEX"), std::string::npos) << steps;
        EXPECT_EQ(steps.find(c.never), std::string::npos) << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }
}

}  // namespace
