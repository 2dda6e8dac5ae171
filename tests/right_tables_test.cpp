// Right tables: created, seeded from the channels, renamed and dropped under names the
// caller chooses, which are identifiers and never statement text.
#include "support.h"

namespace {

// Runs the right-table calls and checks their effect from two sides: ids() asks the library for
// the keys holding a given right, while rows() reads the whole table from the file with SQL.
// addChannels() supplies the keys that AddUserRightTab copies, so it has to run before a table is
// created if that table is to start with rows. The library takes table names as they are, but
// rows() pastes its argument into a statement, so the caller must quote a name that needs it.
class RightTables : public test::DbTest {
  protected:
    // Channels written straight into the file keep this test independent of the
    // channel operations; the seeding reads only their row keys.
    void addChannels(std::initializer_list<int> keys) {
        // Closes the library's transaction first, since SQLite allows only one writer at a time
        // and the inserts below use another handle.
        EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
        test::Raw raw(path);
        for (int key : keys)
            raw.exec("INSERT INTO devChan_tab(id, devId) VALUES(" + std::to_string(key) + ", 'd')");
    }
    std::vector<int32_t> ids(const char *table, int32_t right) {
        // The first call only counts; the second copies that many keys. A count of 0 or a failure
        // gives an empty list without a second call.
        int32_t n = kovi_SQLite_SelectRightData(db, right, 0, nullptr, table);
        std::vector<int32_t> out(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) EXPECT_EQ(kovi_SQLite_SelectRightData(db, right, n, out.data(), table), 0);
        return out;
    }
    test::Rows rows(const std::string &quotedTable) {
        // Sorted by key so that the result can be compared with a fixed list.
        return fileRows("SELECT id, right FROM " + quotedTable + " ORDER BY id");
    }
};

using Ids = std::vector<int32_t>;
using test::Rows;

TEST_F(RightTables, NewTableIsSeededWithEveryChannelAtRightZero) {
    addChannels({3, 5, 9});
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "alice"), 0);
    EXPECT_EQ(rows("alice"), (Rows{{"3", "0"}, {"5", "0"}, {"9", "0"}}));
    EXPECT_EQ(ids("alice", 0), (Ids{3, 5, 9}));
    // The right is matched exactly, so seeded rows at 0 don't appear under 1.
    EXPECT_EQ(ids("alice", 1), Ids{});
}

TEST_F(RightTables, SeedingDependsOnWhatIsThere) {
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "empty"), 0) << "no channels: an empty table";
    EXPECT_EQ(rows("empty"), Rows{});
    addChannels({1, 2});
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "empty"), 0) << "an existing empty table is filled";
    EXPECT_EQ(rows("empty"), (Rows{{"1", "0"}, {"2", "0"}}));
    // Without a given key the row takes the next one, 3, with right 4. The repeated seeding then
    // collides with keys 1 and 2 and must leave all three rows as they are.
    EXPECT_EQ(kovi_SQLite_AddRightData(db, "empty", 4), 0);
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "empty"), -1) << "one statement: all or nothing";
    EXPECT_EQ(rows("empty"), (Rows{{"1", "0"}, {"2", "0"}, {"3", "4"}}));
}

TEST_F(RightTables, SeedingWithoutAChannelTableCreatesTheTableAndFails) {
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    test::Raw(path).exec("DROP TABLE devChan_tab");
    // Creating the table and filling it are separate steps: the failed copy from the missing
    // channel table leaves bob behind, empty.
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "bob"), -1);
    EXPECT_EQ(rows("bob"), Rows{});
}

TEST_F(RightTables, RowsAreAddedChangedAndDeletedByKey) {
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "r"), 0);
    // The right comes before the key here: this stores key 41 with right 2.
    EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, "r", 2, 41), 0);
    EXPECT_EQ(kovi_SQLite_AddRightData(db, "r", 3), 0) << "takes the next key, 42";
    EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, "r", 9, 41), -1) << "the key is taken";
    EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, "r", 9, 0), -1);
    EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, "r", 9, -7), 0) << "any key but 0";
    EXPECT_EQ(rows("r"), (Rows{{"-7", "9"}, {"41", "2"}, {"42", "3"}}));

    // Here the key comes first, then the new right, and the table name last.
    EXPECT_EQ(kovi_SQLite_UpdateRightData(db, 42, 5, "r"), 0);
    EXPECT_EQ(kovi_SQLite_UpdateRightData(db, 1000, 5, "r"), 0) << "no such key";
    EXPECT_EQ(kovi_SQLite_DelRightData(db, -7, "r"), 0);
    EXPECT_EQ(kovi_SQLite_DelRightData(db, 1000, "r"), 0);
    EXPECT_EQ(rows("r"), (Rows{{"41", "2"}, {"42", "5"}}));
    EXPECT_EQ(ids("r", 5), (Ids{42}));
}

TEST_F(RightTables, RenameAndDrop) {
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "a"), 0);
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "b"), 0);
    EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, "a", "b"), -1) << "the name is taken";
    // Succeeds only because the refused rename above left a under its old name.
    EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, "a", "c"), 0);
    EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, "missing", "d"), -1);
    EXPECT_EQ(kovi_SQLite_DelUserRightTab(db, "b"), 0);
    // Dropping a missing table fails, whereas deleting a missing row succeeds.
    EXPECT_EQ(kovi_SQLite_DelUserRightTab(db, "b"), -1);
    EXPECT_EQ(kovi_SQLite_DelUserRightTab(db, "org_tab"), 0) << "any table may be named";
    Rows tables = fileRows(
        "SELECT name FROM sqlite_master WHERE name IN ('a','b','c','org_tab') ORDER BY name");
    EXPECT_EQ(tables, (Rows{{"c"}}));
}

TEST_F(RightTables, NamesAreIdentifiersWhateverTheyHold) {
    addChannels({1});
    // Each name holds a character that would end or break an unquoted or badly quoted identifier.
    // The fourth would drop org_tab if its text were ever run as a statement.
    const char *names[] = {"user one", "o'neil", "quote\"d", "x\"; DROP TABLE org_tab; --",
                           "[bracket]"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, name), 0);
        EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, name, 7, 2), 0);
        // Key 1 comes from the seeding and key 2 from the line above, so only key 1 has right 3
        // afterwards.
        EXPECT_EQ(kovi_SQLite_UpdateRightData(db, 1, 3, name), 0);
        EXPECT_EQ(ids(name, 3), (Ids{1}));
        EXPECT_EQ(kovi_SQLite_DelRightData(db, 2, name), 0);
        std::string renamed = std::string(name) + " (old)";
        EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, name, renamed.c_str()), 0);
        EXPECT_EQ(ids(renamed.c_str(), 3), (Ids{1}));
        EXPECT_EQ(kovi_SQLite_DelUserRightTab(db, renamed.c_str()), 0);
    }
    // Each round drops its own table again, so the count is back at the schema's own 13; a dropped
    // org_tab would make it 12.
    EXPECT_EQ(fileRows("SELECT count(*) FROM sqlite_master WHERE type='table'")[0][0], "13");
}

TEST_F(RightTables, SelectCopiesOnlyWhatWasCountedAndZeroesTheRest) {
    addChannels({4, 6});
    ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, "r"), 0);
    ASSERT_EQ(kovi_SQLite_SelectRightData(db, 0, 0, nullptr, "r"), 2);
    // Filled with -1 so that a slot set to zero can be told from one left alone.
    int32_t out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 4, out, "r"), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), (Ids{4, 6, 0, 0}));
    int32_t one[1] = {-1};
    // No new count is made: the rows counted above can be copied again, and a smaller array
    // receives just the first of them.
    EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 1, one, "r"), 0);
    EXPECT_EQ(one[0], 4);
    // A table that doesn't exist counts as 0 rows, while a null name is refused with -1.
    EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 0, nullptr, "no such table"), 0);
}

TEST_F(RightTables, RefusesNullArguments) {
    int32_t out[1];
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(nullptr, "r"), -1);
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, "r", nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateUserRightTab(db, nullptr, "r"), -1);
    EXPECT_EQ(kovi_SQLite_DelUserRightTab(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_AddRightData(db, nullptr, 1), -1);
    EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, nullptr, 1, 1), -1);
    EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectRightData(db, 0, 1, out, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateRightData(db, 1, 1, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelRightData(db, 1, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelRightData(nullptr, 1, "r"), -1);
}

}  // namespace
