// Devices: adding, the select and delete filters field by field, updating by a key that
// rows may share, withdrawing a user-right label, and text cells at and beyond the
// record's widths.
#include <algorithm>
#include <functional>
#include <set>

#include "family_cases.h"
#include "support.h"

namespace {

using Names = std::set<std::string>;

// Fields that are not parameters, such as chanCount or loginName, stay 0 or empty from the value
// initialisation; a test that cares about them sets them afterwards.
DevData device(const std::string &devId, int32_t orgId, const std::string &ip,
               const std::string &maker, const std::string &title, int32_t type, int32_t port,
               const std::string &right) {
    DevData d{};
    test::setText(d.devId, devId);
    d.orgId = orgId;
    test::setText(d.devIp, ip);
    test::setText(d.manufacturer, maker);
    test::setText(d.devTitle, title);
    d.devType = type;
    d.devPort = port;
    test::setText(d.userRight, right);
    return d;
}

// The fields that no filter reads, each with its own value.
void setUnfiltered(DevData &d, int32_t number, const std::string &text) {
    // The three numbers are consecutive, so two mixed-up columns show as a difference: seed()
    // passes 4 and gets 4, 5 and 6.
    d.chanCount = number;
    d.alarmCount = number + 1;
    test::setText(d.model, text + "-model");
    test::setText(d.loginName, text + "-login");
    test::setText(d.loginPassword, text + "-pw");
    test::setText(d.description, text + "-about");
    d.treeitem = number + 2;
}

// Every field of a record, for comparisons that name the field that differs.
std::string describe(const DevData &d) {
    // Texts are read up to their terminator, so bytes behind it do not count in a comparison.
    return std::string(d.devId) + "|" + std::to_string(d.orgId) + "|" +
           std::to_string(d.chanCount) + "|" + std::to_string(d.alarmCount) + "|" + d.devIp + "|" +
           std::to_string(d.devPort) + "|" + d.manufacturer + "|" + d.model + "|" + d.devTitle +
           "|" + std::to_string(d.devType) + "|" + d.loginName + "|" + d.loginPassword + "|" +
           d.description + "|" + std::to_string(d.treeitem) + "|" + d.userRight;
}

// Fixture whose helpers read through the returned-array selection; the counting and copying
// selection is called directly where a test needs it.
class Devices : public test::DbTest {
  protected:
    // Three devices that differ in the filter fields and share the fields no filter
    // reads, so that a filter that read those would narrow the result.
    void seed() {
        // A and C differ only in devId and orgId, while B shares nothing but orgId with A. A
        // filter on an address, maker, title, type or label therefore finds either A and C
        // together or B alone.
        DevData a = device("A", 1, "10.0.0.1", "M1", "T1", 1, 80, "r1");
        DevData b = device("B", 1, "10.0.0.2", "M2", "T2", 2, 81, "r2");
        DevData c = device("C", 2, "10.0.0.1", "M1", "T1", 1, 80, "r1");
        for (DevData *d : {&a, &b, &c}) {
            setUnfiltered(*d, 4, "gate");
            ASSERT_EQ(kovi_SQLite_AddDevData(db, d), 0);
        }
    }

    // Copies the rows out before releasing the array, so callers own plain values. It also expects
    // the call itself to succeed, including when nothing matches.
    std::vector<DevData> select(const DevData &filter) {
        int32_t count = -5;
        DevData *array = nullptr;
        EXPECT_EQ(kovi_SQLite_SelectDevDataSave(db, &filter, &count, &array), 0);
        // With no match the pointer stays null, and the range must then be empty whatever the
        // count holds.
        std::vector<DevData> rows(array, array + (array ? count : 0));
        if (array) EXPECT_EQ(kovi_SQLite_FreeDevDataSave(db, array), 0);
        return rows;
    }

    // A set drops repeats: two rows with the same devId appear as one name, so tests that care
    // about the number of rows use select() instead.
    Names ids(const DevData &filter) {
        Names names;
        for (const DevData &d : select(filter)) names.insert(d.devId);
        return names;
    }

    Names all() { return ids(DevData{}); }
};

// What a filter sets, and the devices it selects and those a delete by it removes.
using Setter = std::function<void(DevData &)>;
// The second set holds what the delete removes, not what it leaves.
struct Found {
    Names selected;
    Names deleted;
};

// Must stay equal to the devIds that seed() adds.
const Names kAll = {"A", "B", "C"};

// Each case runs against a freshly seeded table: select, count, then delete with the same filter.
// Zero, negative and empty fields do not narrow anything, and set fields must all match.
TEST_F(Devices, SelectAndDeleteFiltersFieldByField) {
    // A filter without any effective field matches the whole table, for a delete too. That is why
    // the devPort case selects only B yet deletes all three: the delete does not read the port and
    // sees an empty filter.
    const std::vector<test::FilterCase<Setter, Found>> cases = {
        {"nothing set", [](DevData &) {}, {kAll, kAll}},
        {"orgId", [](DevData &f) { f.orgId = 1; }, {{"A", "B"}, {"A", "B"}}},
        {"orgId 0", [](DevData &f) { f.orgId = 0; }, {kAll, kAll}},
        {"orgId negative", [](DevData &f) { f.orgId = -1; }, {kAll, kAll}},
        {"devId", [](DevData &f) { test::setText(f.devId, "B"); }, {{"B"}, {"B"}}},
        {"devIp", [](DevData &f) { test::setText(f.devIp, "10.0.0.1"); }, {{"A", "C"}, {"A", "C"}}},
        {"manufacturer", [](DevData &f) { test::setText(f.manufacturer, "M2"); }, {{"B"}, {"B"}}},
        {"devTitle", [](DevData &f) { test::setText(f.devTitle, "T1"); }, {{"A", "C"}, {"A", "C"}}},
        {"devType", [](DevData &f) { f.devType = 2; }, {{"B"}, {"B"}}},
        {"devType negative", [](DevData &f) { f.devType = -2; }, {kAll, kAll}},
        // The port narrows a select only.
        {"devPort", [](DevData &f) { f.devPort = 81; }, {{"B"}, kAll}},
        {"devPort 0", [](DevData &f) { f.devPort = 0; }, {kAll, kAll}},
        {"userRight", [](DevData &f) { test::setText(f.userRight, "r2"); }, {{"B"}, {"B"}}},
        {"orgId and devIp",
         [](DevData &f) {
             // orgId 1 alone gives A and B and the address alone gives A and C, so only A
             // satisfies both.
             f.orgId = 1;
             test::setText(f.devIp, "10.0.0.1");
         },
         {{"A"}, {"A"}}},
        {"orgId and devType",
         [](DevData &f) {
             // Type 1 alone would give A and C; together with orgId 1 only A is left.
             f.orgId = 1;
             f.devType = 1;
         },
         {{"A"}, {"A"}}},
        {"fields no filter reads", [](DevData &f) { setUnfiltered(f, 9, "other"); }, {kAll, kAll}},
    };
    test::forEachCase(cases, [&](const Setter &set, const Found &found) {
        // An empty filter clears the table. Without this, rows spared by the previous case, such
        // as C after the orgId case, would be there twice after seeding.
        DevData nothing{};
        ASSERT_EQ(kovi_SQLite_DelDevData(db, &nothing), 0);
        seed();
        DevData filter{};
        set(filter);
        // The selections come before the delete, which removes the rows they look for.
        EXPECT_EQ(ids(filter), found.selected);
        // Capacity 0 with no array asks for the number of matching rows. It can be compared with
        // the size of a set because the seeded devIds are distinct.
        int32_t counted = kovi_SQLite_SelectDevData(db, &filter, 0, nullptr);
        EXPECT_EQ(counted, static_cast<int32_t>(found.selected.size()));

        ASSERT_EQ(kovi_SQLite_DelDevData(db, &filter), 0);
        Names left;
        // Both inputs are sorted sets, as set_difference requires. Removing {B} leaves {A, C};
        // removing kAll leaves nothing.
        std::set_difference(kAll.begin(), kAll.end(), found.deleted.begin(), found.deleted.end(),
                            std::inserter(left, left.end()));
        EXPECT_EQ(all(), left);
    });
}

// One record is followed through the counting call, the copying call, the returned array and the
// table itself.
TEST_F(Devices, AddedDeviceComesBackInBothSelectionsAndInTheFile) {
    DevData d = device("cam-7", 3, "192.168.1.9", "Maker", "Front door", 5, 8000, "ops");
    d.chanCount = 16;
    d.alarmCount = 4;
    test::setText(d.model, "Z-1");
    test::setText(d.loginName, "admin");
    // The single quote has to survive the way into the statement and back.
    test::setText(d.loginPassword, "p@ss'word");
    test::setText(d.description, "");
    d.treeitem = -3;
    ASSERT_EQ(kovi_SQLite_AddDevData(db, &d), 0);

    // The record serves as its own filter, so its filter fields must match what was stored from
    // them.
    ASSERT_EQ(kovi_SQLite_SelectDevData(db, &d, 0, nullptr), 1);
    // One slot more than there are rows, filled with a non-zero pattern so that zeros in the spare
    // slot can only come from the call.
    DevData copies[2];
    std::memset(copies, 0x5a, sizeof copies);
    // The copying call gives 0 for success, not the number of rows; that number comes from the
    // counting call before it.
    ASSERT_EQ(kovi_SQLite_SelectDevData(db, &d, 2, copies), 0);
    EXPECT_EQ(describe(copies[0]), describe(d));
    EXPECT_EQ(describe(copies[1]), describe(DevData{}));  // beyond the rows: zeroed
    std::vector<DevData> saved = select(d);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(describe(saved[0]), describe(d));

    // Empty texts are stored as text, not NULL; the key is the next row key.
    test::Rows rows = fileRows(
        "SELECT id, devId, orgId, chanCount, alarmCount, devIp, devPort, manufacturer, model, "
        "devTitle, devType, loginName, loginPassword, description, typeof(description), "
        "treeitem, userRight FROM dev_tab");
    ASSERT_EQ(rows.size(), 1u);
    // The cells follow the column order of the query, so the "text" after the empty description is
    // its type.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "cam-7", "3", "16", "4", "192.168.1.9",
                                                 "8000", "Maker", "Z-1", "Front door", "5", "admin",
                                                 "p@ss'word", "", "text", "-3", "ops"}));
}

// No match is a success that sets the count to 0 and does not touch the pointer, so a caller must
// look at the count before using or releasing the array.
TEST_F(Devices, SelectWithoutMatchLeavesTheArrayPointer) {
    seed();
    DevData filter{};
    test::setText(filter.devId, "none");
    int32_t count = 9;
    DevData sentinel{};
    // A non-null start value shows that the pointer is left alone rather than set to null.
    DevData *array = &sentinel;
    EXPECT_EQ(kovi_SQLite_SelectDevDataSave(db, &filter, &count, &array), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(array, &sentinel);
}

TEST_F(Devices, UpdateSetsEveryColumnButTheKeyOnEveryRowSharingIt) {
    seed();
    // devId is not unique: a second A is accepted. Its other filter fields differ from the first
    // A's, so both rows can only end up equal if the update writes those columns on each.
    DevData twin = device("A", 5, "10.9.9.9", "M9", "T9", 9, 99, "r9");
    ASSERT_EQ(kovi_SQLite_AddDevData(db, &twin), 0);

    // The devId "ignored" would turn up among the names below if the update wrote it.
    DevData changed = device("ignored", 4, "172.16.0.1", "New maker", "New title", 3, 554, "x");
    setUnfiltered(changed, 8, "moved");
    ASSERT_EQ(kovi_SQLite_UpdateDevData(db, "A", &changed), 0);

    // What both rows should hold: the record's values under the key they already had.
    DevData expected = changed;
    test::setText(expected.devId, "A");
    DevData filter{};
    test::setText(filter.devId, "A");
    std::vector<DevData> rows = select(filter);
    ASSERT_EQ(rows.size(), 2u);
    for (const DevData &row : rows) EXPECT_EQ(describe(row), describe(expected));
    EXPECT_EQ(all(), (Names{"A", "B", "C"}));  // no row took the record's devId
    // C started with the same address, maker, title, type, port and label as A, so it would have
    // changed too if the update matched on anything but devId.
    test::setText(filter.devId, "C");
    ASSERT_EQ(select(filter).size(), 1u);
    EXPECT_STREQ(select(filter)[0].devIp, "10.0.0.1");

    // A key that no row has changes nothing and is no error.
    std::vector<DevData> before = select(DevData{});
    EXPECT_EQ(kovi_SQLite_UpdateDevData(db, "missing", &changed), 0);
    std::vector<DevData> after = select(DevData{});
    ASSERT_EQ(after.size(), before.size());
    // Rows are compared by position, so this also relies on two selections of an unchanged table
    // giving the same order.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(describe(after[i]), describe(before[i]));
}

// A and C carry r1 and lose it; B carries r2 and keeps it.
TEST_F(Devices, WithdrawingALabelEmptiesItOnlyWhereItIsCarried) {
    seed();
    ASSERT_EQ(kovi_SQLite_UpdateDevDataEx(db, "r1"), 0);
    std::vector<DevData> rows = select(DevData{});
    ASSERT_EQ(rows.size(), 3u);
    for (const DevData &row : rows) {
        SCOPED_TRACE(row.devId);
        EXPECT_STREQ(row.userRight, std::string(row.devId) == "B" ? "r2" : "");
        // Title and password stand for the remaining columns, which the withdrawal must leave as
        // seeded.
        EXPECT_STREQ(row.devTitle, std::string(row.devId) == "B" ? "T2" : "T1");
        EXPECT_STREQ(row.loginPassword, "gate-pw");
    }
    // A label that no row carries and an empty label both succeed without touching B's r2. A null
    // label is refused, as a later test checks.
    EXPECT_EQ(kovi_SQLite_UpdateDevDataEx(db, "nobody"), 0);
    EXPECT_EQ(kovi_SQLite_UpdateDevDataEx(db, ""), 0);
    DevData filter{};
    test::setText(filter.userRight, "r2");
    EXPECT_EQ(ids(filter), Names{"B"});
}

// Quotes, separators and comment marks in a value are data in add, select, update, withdraw and
// delete alike.
TEST_F(Devices, QuotesAndInjectionTextAreOrdinaryValues) {
    seed();
    // At 37 characters it fits devId, so it is stored uncut and can be found again by the same
    // text.
    const std::string hostile = "x' OR '1'='1\"; DROP TABLE dev_tab; --";
    DevData d = device(hostile, 1, "h", "h", "h", 1, 1, "h");
    ASSERT_EQ(kovi_SQLite_AddDevData(db, &d), 0);

    DevData filter{};
    test::setText(filter.devId, hostile);
    EXPECT_EQ(ids(filter), Names{hostile});
    // Read as SQL this condition would hold for each row; as a plain value it equals no devId, so
    // select finds nothing and delete removes nothing from the four rows.
    test::setText(filter.devId, "' OR 1=1 --");
    EXPECT_TRUE(ids(filter).empty());
    EXPECT_EQ(kovi_SQLite_DelDevData(db, &filter), 0);
    EXPECT_EQ(all().size(), 4u);
    EXPECT_EQ(kovi_SQLite_UpdateDevData(db, "' OR 1=1 --", &d), 0);
    EXPECT_EQ(kovi_SQLite_UpdateDevDataEx(db, "' OR 1=1 --"), 0);
    EXPECT_EQ(all().size(), 4u);
    test::setText(filter.devId, hostile);
    // With the exact text as filter only the added row goes, leaving the seeded three.
    EXPECT_EQ(kovi_SQLite_DelDevData(db, &filter), 0);
    EXPECT_EQ(all(), kAll);
}

TEST_F(Devices, TextsFillTheirFieldsAndLongerOrNullCellsAreCut) {
    // The lengths leave room for the terminator, as in 63 + 1 = 64 for devId. The second half of
    // the test shows the cut at the same 63 for devId and 31 for devIp and loginPassword.
    DevData full = device(std::string(63, 'd'), 1, std::string(31, 'i'), std::string(63, 'm'),
                          std::string(63, 't'), 1, 1, std::string(255, 'u'));
    test::setText(full.loginPassword, std::string(31, 'p'));
    test::setText(full.description, std::string(127, 's'));
    ASSERT_EQ(kovi_SQLite_AddDevData(db, &full), 0);
    std::vector<DevData> rows = select(DevData{});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(describe(rows[0]), describe(full));
    DevData copy{};
    ASSERT_EQ(kovi_SQLite_SelectDevData(db, &full, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_SelectDevData(db, &full, 1, &copy), 0);
    EXPECT_EQ(describe(copy), describe(full));

    // Another program wrote a row with over-long texts and NULL cells.
    settle();
    {
        // The second connection is confined to this block, so it is gone before the library
        // selects again.
        test::Raw raw(path);
        raw.exec("DELETE FROM dev_tab");
        // The port text "80x" is not a whole number, so SQLite keeps it as text; reading it as an
        // integer takes the leading digits and gives 80.
        raw.exec(
            "INSERT INTO dev_tab(devId, orgId, devIp, devPort, loginPassword, description) "
            "VALUES('" +
            std::string(100, 'k') + "', NULL, '" + std::string(40, '9') + "', '80x', '" +
            std::string(99, 'w') + "', NULL)");
    }
    rows = select(DevData{});
    ASSERT_EQ(rows.size(), 1u);
    // 100 characters become 63 here, and the 40 and 99 below become 31 each.
    EXPECT_EQ(rows[0].devId, std::string(63, 'k'));
    EXPECT_EQ(rows[0].devIp, std::string(31, '9'));
    EXPECT_EQ(rows[0].loginPassword, std::string(31, 'w'));
    // A NULL number reads as 0, and a NULL text further down as an empty string.
    EXPECT_EQ(rows[0].orgId, 0);
    EXPECT_EQ(rows[0].devPort, 80);
    EXPECT_STREQ(rows[0].description, "");
    // This column was not named in the insert at all.
    EXPECT_STREQ(rows[0].userRight, "");
}

// Each call is tried with a null handle, a null argument and a disconnected handle, and none may
// change the seeded rows.
TEST_F(Devices, RefusedArgumentsAndADisconnectedHandleGiveMinusOne) {
    seed();
    // Its tables are created before disconnecting, so a failure through it comes from the lost
    // connection and not from a missing table.
    DbContext *closed = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("closed.db").c_str(), &closed), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(closed), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(closed), 0);

    DevData d = device("Z", 1, "z", "z", "z", 1, 1, "z");
    DevData out[1];
    DevData *array = nullptr;
    int32_t count = 0;
    // The flag replaces one pointer argument of the call with null, so a single lambda serves all
    // three attempts. The update appears twice because both its record and its key can be null.
    const std::vector<std::pair<const char *, std::function<int32_t(DbContext *, bool)>>> calls = {
        {"add",
         [&](DbContext *h, bool null) { return kovi_SQLite_AddDevData(h, null ? nullptr : &d); }},
        {"count",
         [&](DbContext *h, bool null) {
             // A refused count is -1, which keeps it apart from 0 for no matching rows.
             return kovi_SQLite_SelectDevData(h, null ? nullptr : &d, 0, nullptr);
         }},
        {"copy",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_SelectDevData(h, null ? nullptr : &d, 1, out);
         }},
        {"save",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_SelectDevDataSave(h, null ? nullptr : &d, &count, &array);
         }},
        {"update record",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateDevData(h, "A", null ? nullptr : &d);
         }},
        {"update key",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateDevData(h, null ? nullptr : "A", &d);
         }},
        {"withdraw label",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateDevDataEx(h, null ? nullptr : "r1");
         }},
        {"delete",
         [&](DbContext *h, bool null) { return kovi_SQLite_DelDevData(h, null ? nullptr : &d); }},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.first);
        // Only one thing is wrong in each attempt, so each -1 has a single cause.
        EXPECT_EQ(call.second(nullptr, false), -1);
        EXPECT_EQ(call.second(db, true), -1);
        EXPECT_EQ(call.second(closed, false), -1);
    }
    EXPECT_EQ(all(), kAll);
    EXPECT_EQ(array, nullptr);
}

TEST_F(Devices, StatementsOnAMissingTableFail) {
    seed();
    // This call takes a table name, which lets the test drop dev_tab while the connection stays
    // open.
    ASSERT_EQ(kovi_SQLite_DelUserRightTab(db, "dev_tab"), 0);
    DevData d = device("A", 1, "a", "a", "a", 1, 1, "a");
    EXPECT_EQ(kovi_SQLite_AddDevData(db, &d), -1);
    EXPECT_EQ(kovi_SQLite_UpdateDevData(db, "A", &d), -1);
    EXPECT_EQ(kovi_SQLite_UpdateDevDataEx(db, "a"), -1);
    EXPECT_EQ(kovi_SQLite_DelDevData(db, &d), -1);
    // Selections do not report the missing table: the count is 0, and the returned-array call
    // behind select() succeeds with no rows, just as when nothing matches.
    EXPECT_EQ(kovi_SQLite_SelectDevData(db, &d, 0, nullptr), 0);
    EXPECT_TRUE(select(DevData{}).empty());
}

}  // namespace
