// The plans SQLite makes for the library's own statements on a file with its lookup
// indexes: every call that names rows by an alarm key goes through that key's index,
// the log's time ranges through the time index, and the pages by handling state,
// which no index serves, still walk the table in row-key order. Listings ask for
// row-key order, and only the log's time range, whose index holds the entries in time
// order, sorts for it.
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

TEST_F(Plans, CallsByAlarmKeyAndLogRangesUseTheirIndex) {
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
    std::strcpy(range.userName, "u");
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
        {"log range select", Sql::select(kLog).where(Filter::Select, &range).orderById(),
         "drelm_log_logTime", true},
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
        EXPECT_NE(steps.find("SCAN " + std::string(table->name())), std::string::npos) << steps;
        EXPECT_EQ(steps.find("INDEX"), std::string::npos) << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }
}

TEST_F(Plans, PagesByHandlingStateStillWalkTheTableInKeyOrder) {
    const Sql listing =
        Sql::selectWithId(kAlarms).whereKey(alarm::kStatePage, {0}).whereId(Op::Ne, 0);
    const std::string byOffset = plan(Sql(listing).orderById().page(3, 50));
    EXPECT_EQ(byOffset.find("INDEX"), std::string::npos) << byOffset;
    EXPECT_EQ(byOffset.find("TEMP B-TREE"), std::string::npos) << byOffset;
    // A page that starts from where the last one ended seeks the row key and sorts
    // nothing.
    const std::string fromKey =
        plan(Sql(listing).whereId(Op::Gt, 100).orderById().limit(50).offset(0));
    EXPECT_NE(fromKey.find("USING INTEGER PRIMARY KEY"), std::string::npos) << fromKey;
    EXPECT_EQ(fromKey.find("TEMP B-TREE"), std::string::npos) << fromKey;
}

}  // namespace
