// Channels: the record against the table's column order, the select filter with its
// plan switch and the delete filter field by field, the two updates, the plan and
// alarm-flag updates with their meanings of chanNum, and the row-key lookups that the
// right tables are keyed by.
#include <algorithm>
#include <functional>
#include <set>

#include "family_cases.h"
#include "support.h"

namespace {

using Names = std::set<std::string>;

// A flat literal form of one channel, filled by position, so a new field in the middle would shift
// the values of every row in the tables below. The order differs from ChanData, which is why
// channel() copies by name instead of casting or initialising the record directly.
struct Seed {
    const char *name;
    int32_t orgId;
    const char *devId;
    int32_t chanType;
    const char *chanId;
    int32_t chanNum, cameraType;
    const char *typeName;
    int32_t treeitem, withPlan, motionDetect, videoLost, videoShelter, outAlarm;
};

// Starts from a zeroed record, so any ChanData field that Seed lacks holds zero, and then copies
// the fields by name. The expected rows in the tests go through this same function, so both sides
// of a comparison share one source.
ChanData channel(const Seed &s) {
    ChanData c{};
    test::setText(c.chanName, s.name);
    c.orgId = s.orgId;
    test::setText(c.devId, s.devId);
    c.chanType = s.chanType;
    test::setText(c.chanId, s.chanId);
    c.chanNum = s.chanNum;
    c.cameraType = s.cameraType;
    test::setText(c.typeName, s.typeName);
    c.treeitem = s.treeitem;
    c.withPlan = s.withPlan;
    c.motionDetect = s.motionDetect;
    c.videoLost = s.videoLost;
    c.videoShelter = s.videoShelter;
    c.outAlarm = s.outAlarm;
    return c;
}

// Flattens a record to one string so that a whole row is compared at once and a mismatch prints
// readably. The four texts come first, then the ten integers: the first row of kFive gives
// c1|D1|n1|t1|1|1|1|1|1|0|0|0|0|0. The row key is not part of it, so tests that care about keys
// check them apart.
std::string describe(const ChanData &c) {
    std::string text = std::string(c.chanId) + "|" + c.devId + "|" + c.chanName + "|" + c.typeName;
    for (int32_t v : {c.orgId, c.chanType, c.chanNum, c.cameraType, c.treeitem, c.withPlan,
                      c.motionDetect, c.videoLost, c.videoShelter, c.outAlarm})
        text += "|" + std::to_string(v);
    return text;
}

// Five channels that differ in every filter field. Two devices share the key c1.
const Seed kFive[] = {
    // name orgId devId type chanId num cam typeName tree plan md vl vs oa
    {"n1", 1, "D1", 1, "c1", 1, 1, "t1", 1, 0, 0, 0, 0, 0},
    {"n2", 1, "D1", 1, "c2", 2, 2, "t2", 2, 1, 1, 0, 0, 0},
    {"n3", 1, "D1", 2, "c3", 3, 1, "t1", 3, 0, 0, 1, 0, 0},
    {"n4", 2, "D2", 1, "c1", 1, 2, "t2", 4, 1, 0, 0, 1, 0},
    {"n5", 2, "D2", 2, "c5", 2, 1, "t1", 5, 2, 0, 0, 0, 1},
};
// Must list exactly the names in kFive. Being a std::set it is sorted, which std::set_difference
// relies on in the filter test.
const Names kAll = {"n1", "n2", "n3", "n4", "n5"};

// Fixture for the channel tests. Its helpers turn the C-style calls on the inherited handle db
// into values that can be compared: add() fills the table, and select(), names() and table() read
// it back at three levels of detail.
class Channels : public test::DbTest {
  protected:
    // Takes the array by reference so its length is deduced, which is why tests with a single row
    // still wrap it in an array. A failed ASSERT leaves only this function, not the calling test,
    // so the test goes on with fewer rows and its later comparisons fail as well.
    template <size_t N>
    void add(const Seed (&seeds)[N]) {
        for (const Seed &s : seeds) {
            ChanData c = channel(s);
            ASSERT_EQ(kovi_SQLite_AddChanData(db, &c), 0);
        }
    }

    // Runs the allocating select and hands the rows back as an owned copy. The checks are EXPECT
    // because gtest's ASSERT macros need a function that returns void.
    std::vector<ChanData> select(const ChanData &filter, int32_t planSwitch = 0) {
        // The odd start values show whether the call wrote its outputs. If the array stays null
        // the count is ignored and the result is empty, so a stray -5 never becomes a range.
        int32_t count = -5;
        ChanData *array = nullptr;
        EXPECT_EQ(kovi_SQLite_SelectChanDataSave(db, &filter, &count, &array, planSwitch), 0);
        std::vector<ChanData> rows(array, array + (array ? count : 0));
        // The library allocated the array, so it goes back through the library's own free call,
        // and only after the vector has copied the rows out.
        if (array) EXPECT_EQ(kovi_SQLite_FreeChanDataSave(db, array), 0);
        return rows;
    }

    // Reduces a selection to channel names. A set drops order and repeats, so a caller that must
    // notice a row returned twice has to check the count as well.
    Names names(const ChanData &filter, int32_t planSwitch = 0) {
        Names found;
        for (const ChanData &c : select(filter, planSwitch)) found.insert(c.chanName);
        return found;
    }

    // Every channel, described, in row-key order.
    std::vector<std::string> table() {
        // A zeroed filter with the plan switch off narrows nothing, so this reads the whole table.
        // The rows keep the order the select gave them, and the tests compare position by
        // position.
        std::vector<std::string> rows;
        for (const ChanData &c : select(ChanData{})) rows.push_back(describe(c));
        return rows;
    }

    // Reads the first column of a raw query as integers, going round the channel calls so that
    // their answers can be checked against the stored rows. std::stoi throws on a cell that is not
    // a number, so the query must put an integer column first.
    std::vector<int32_t> keys(const std::string &sql) {
        std::vector<int32_t> found;
        for (const auto &row : fileRows(sql)) found.push_back(std::stoi(row[0]));
        return found;
    }
};

// What a filter sets with the plan switch, and the channels it selects and those a
// delete by it removes.
struct ChannelFilter {
    // Edits a filter that is already zeroed, so a case names only the fields it sets and the rest
    // stay unset.
    std::function<void(ChanData &)> set;
    int32_t planSwitch;
};
// Kept as two sets because the same record can mean different things to the two calls: withPlan
// depends on the switch for a select and on its own value for a delete, and the alarm flags count
// for a select alone.
struct Found {
    Names selected;
    Names deleted;
};

// Each case gives a filter, the rows a select returns and the rows a delete removes. The ids,
// numbers and types narrow when above 0 and the texts when not empty. With the switch on, a select
// compares withPlan from 0 upwards, while a delete compares it only above 0 and ignores the
// switch.
TEST_F(Channels, SelectAndDeleteFiltersFieldByField) {
    const std::vector<test::FilterCase<ChannelFilter, Found>> cases = {
        {"nothing set", {[](ChanData &) {}, 0}, {kAll, kAll}},
        // A zeroed filter has withPlan 0, which the switch compares.
        {"nothing set, switch on", {[](ChanData &) {}, 1}, {{"n1", "n3"}, kAll}},
        {"orgId", {[](ChanData &f) { f.orgId = 2; }, 0}, {{"n4", "n5"}, {"n4", "n5"}}},
        {"orgId negative", {[](ChanData &f) { f.orgId = -2; }, 0}, {kAll, kAll}},
        {"devId",
         {[](ChanData &f) { test::setText(f.devId, "D1"); }, 0},
         {{"n1", "n2", "n3"}, {"n1", "n2", "n3"}}},
        {"chanId shared by two devices",
         {[](ChanData &f) { test::setText(f.chanId, "c1"); }, 0},
         {{"n1", "n4"}, {"n1", "n4"}}},
        {"chanType", {[](ChanData &f) { f.chanType = 2; }, 0}, {{"n3", "n5"}, {"n3", "n5"}}},
        {"chanName", {[](ChanData &f) { test::setText(f.chanName, "n2"); }, 0}, {{"n2"}, {"n2"}}},
        {"chanNum", {[](ChanData &f) { f.chanNum = 1; }, 0}, {{"n1", "n4"}, {"n1", "n4"}}},
        {"cameraType", {[](ChanData &f) { f.cameraType = 2; }, 0}, {{"n2", "n4"}, {"n2", "n4"}}},
        {"withPlan without switch", {[](ChanData &f) { f.withPlan = 1; }, 0}, {kAll, {"n2", "n4"}}},
        {"withPlan with switch",
         {[](ChanData &f) { f.withPlan = 1; }, 1},
         {{"n2", "n4"}, {"n2", "n4"}}},
        {"withPlan -1 with switch", {[](ChanData &f) { f.withPlan = -1; }, 1}, {kAll, kAll}},
        {"withPlan 2, any switch value",
         {[](ChanData &f) { f.withPlan = 2; }, -7},
         {{"n5"}, {"n5"}}},
        {"devId, no plan",
         {[](ChanData &f) {
              // The select compares withPlan 0 and drops n2, whose plan is 1. The delete takes 0
              // as unset and removes n2 too, so running a select first does not preview what a
              // delete with the same record will remove.
              test::setText(f.devId, "D1");
              f.withPlan = 0;
          },
          1},
         {{"n1", "n3"}, {"n1", "n2", "n3"}}},
        {"devId, withPlan -1",
         {[](ChanData &f) {
              // A negative withPlan turns the comparison off even with the switch on, which leaves
              // devId as the one condition.
              test::setText(f.devId, "D1");
              f.withPlan = -1;
          },
          1},
         {{"n1", "n2", "n3"}, {"n1", "n2", "n3"}}},
        // The alarm flags narrow a select above 0 and never a delete.
        {"motionDetect", {[](ChanData &f) { f.motionDetect = 1; }, 0}, {{"n2"}, kAll}},
        {"videoLost", {[](ChanData &f) { f.videoLost = 1; }, 0}, {{"n3"}, kAll}},
        {"videoShelter", {[](ChanData &f) { f.videoShelter = 1; }, 0}, {{"n4"}, kAll}},
        {"outAlarm", {[](ChanData &f) { f.outAlarm = 1; }, 0}, {{"n5"}, kAll}},
        {"alarm flags negative",
         {[](ChanData &f) { f.motionDetect = f.videoLost = f.videoShelter = f.outAlarm = -1; }, 0},
         {kAll, kAll}},
        {"typeName and treeitem",
         {[](ChanData &f) {
              // Neither field is a condition, so a record holding just these two selects every
              // channel, and a delete by it empties the table although n2 is the only row that
              // matches both values.
              test::setText(f.typeName, "t2");
              f.treeitem = 2;
          },
          0},
         {kAll, kAll}},
        {"orgId and chanNum",
         {[](ChanData &f) {
              // Conditions combine with AND: orgId 1 alone gives n1, n2 and n3, chanNum 1 alone
              // gives n1 and n4, and together they leave n1.
              f.orgId = 1;
              f.chanNum = 1;
          },
          0},
         {{"n1"}, {"n1"}}},
    };
    test::forEachCase(cases, [&](const ChannelFilter &c, const Found &found) {
        ChanData nothing{};
        // An unset record deletes every row, which gives each case the full five channels again
        // whatever the case before it removed.
        ASSERT_EQ(kovi_SQLite_DelChanData(db, &nothing), 0);
        add(kFive);
        ChanData filter{};
        c.set(filter);
        EXPECT_EQ(names(filter, c.planSwitch), found.selected);
        // Size 0 with a null array asks for the number of matches. Comparing it with the expected
        // set also catches a row counted twice, which the set of names would hide.
        EXPECT_EQ(kovi_SQLite_SelectChanData(db, &filter, 0, nullptr, c.planSwitch),
                  static_cast<int32_t>(found.selected.size()));

        ASSERT_EQ(kovi_SQLite_DelChanData(db, &filter), 0);
        Names left;
        // The survivors are kAll without the deleted names: a delete by devId D1 leaves n4 and n5,
        // and one by videoLost leaves nothing.
        std::set_difference(kAll.begin(), kAll.end(), found.deleted.begin(), found.deleted.end(),
                            std::inserter(left, left.end()));
        EXPECT_EQ(names(ChanData{}), left);
    });
}

// The record puts chanId first, the table after chanType: every field must land in its
// own column and come back from all three selects.
TEST_F(Channels, RecordFieldsMapToTheirColumnsWhole) {
    // Every integer is different, 11 to 20, and every text has its own letter, so two swapped
    // columns cannot cancel out. The texts are 63 characters long, the most a field returns, so a
    // copy that stops one short shows as well.
    ChanData c{};
    test::setText(c.chanId, "K" + std::string(62, 'k'));
    c.orgId = 11;
    test::setText(c.devId, "D" + std::string(62, 'd'));
    c.chanType = 12;
    c.chanNum = 13;
    test::setText(c.chanName, "N" + std::string(62, 'n'));
    c.cameraType = 14;
    test::setText(c.typeName, "T" + std::string(62, 't'));
    c.treeitem = 15;
    c.withPlan = 16;
    c.motionDetect = 17;
    c.videoLost = 18;
    c.videoShelter = 19;
    c.outAlarm = 20;
    ASSERT_EQ(kovi_SQLite_AddChanData(db, &c), 0);

    // SELECT * follows the table's own column order, so this checks where the insert put each
    // value without using the channel selects. The leading 1 is the row key, given by the table
    // and not taken from the record.
    test::Rows rows = fileRows("SELECT * FROM devChan_tab");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"1", "11", c.devId, "12", c.chanId, "13", c.chanName, "14",
                                        c.typeName, "15", "16", "17", "18", "19", "20"}));

    // The stored record serves as its own filter with the switch on, so every condition it sets
    // must match its column at once.
    EXPECT_EQ(kovi_SQLite_SelectChanData(db, &c, 0, nullptr, 1), 1);
    ChanData copies[2];
    // Filling the buffer with a non-zero pattern proves that the call itself cleared the second
    // entry, for which there is no row.
    std::memset(copies, 0x5a, sizeof copies);
    // The copying call reads no switch and no filter.
    ASSERT_EQ(kovi_SQLite_SelectChanData(db, &c, 2, copies, 0), 0);
    EXPECT_EQ(describe(copies[0]), describe(c));
    EXPECT_EQ(describe(copies[1]), describe(ChanData{}));

    std::vector<ChanData> saved = select(c, 1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(describe(saved[0]), describe(c));

    // The row-key select works in the same two steps: size 0 and a null array return the count,
    // and a real array returns 0 for success. The 0 here does not mean that nothing was found.
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 1, 0, nullptr), 1);
    ChanData byKey{};
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 1, 1, &byKey), 0);
    EXPECT_EQ(describe(byKey), describe(c));
}

// Covers a key that exists, keys that match nothing and the refused key 0. On a fresh table the
// keys start at 1, so key 4 belongs to kFive[3], the channel n4.
TEST_F(Channels, SelectByRowKey) {
    add(kFive);
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 4, 0, nullptr), 1);
    // Left uninitialised on purpose of the check below: the entry beyond the single match must
    // come back as a zeroed record.
    ChanData out[2];
    ASSERT_EQ(kovi_SQLite_SelectChanDataEx(db, 4, 2, out), 0);
    EXPECT_EQ(describe(out[0]), describe(channel(kFive[3])));
    EXPECT_EQ(describe(out[1]), describe(ChanData{}));

    // A key without a row, even a negative one, is an ordinary count of 0. Key 0 alone is refused
    // with -1, both when counting and when copying.
    EXPECT_EQ(kovi_SQLite_SelectChanDataEx(db, 99, 0, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_SelectChanDataEx(db, -3, 0, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_SelectChanDataEx(db, 0, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectChanDataEx(db, 0, 2, out), -1);
}

// The update finds its rows by chanId alone, so c1 changes n1 on D1 and n4 on D2 together.
// Organisation, device, channel key and the four alarm flags of the passed record are not written.
TEST_F(Channels, UpdateByChannelKeyLeavesOwnersAndAlarmFlags) {
    add(kFive);
    // The values that must not arrive also differ from the stored ones: 9, D9, c9 and the flags of
    // 3 would show up in table() if the update wrote them.
    ChanData changed = channel({"renamed", 9, "D9", 7, "c9", 8, 6, "t9", 5, 4, 3, 3, 3, 3});
    ASSERT_EQ(kovi_SQLite_UpdateChanData(db, "c1", &changed), 0);

    std::vector<std::string> expected;
    for (const Seed &s : kFive) {
        ChanData c = channel(s);
        // Lists exactly the seven fields this update writes. Here chanType is one of them, unlike
        // in the update on one device, where it is a key.
        if (std::string(s.chanId) == "c1") {
            c.chanType = 7;
            c.chanNum = 8;
            test::setText(c.chanName, "renamed");
            c.cameraType = 6;
            test::setText(c.typeName, "t9");
            c.treeitem = 5;
            c.withPlan = 4;
        }
        expected.push_back(describe(c));
    }
    EXPECT_EQ(table(), expected);

    // A key that matches no row is a success that changes nothing, and so is an empty key: it does
    // not widen the update to all channels.
    EXPECT_EQ(kovi_SQLite_UpdateChanData(db, "missing", &changed), 0);
    EXPECT_EQ(kovi_SQLite_UpdateChanData(db, "", &changed), 0);
    EXPECT_EQ(table(), expected);
}

// The device, type and channel key must all match. The extra row n6 differs from n1 in its type
// among these keys, and n4 in its device, so leaving out either condition would change a second
// row.
TEST_F(Channels, UpdateOnOneDeviceNeedsAllThreeKeys) {
    add(kFive);
    // n1 and n4 share chanId c1 on different devices; n2 is another key of D1.
    Seed twin = {"n6", 1, "D1", 2, "c1", 6, 1, "t1", 6, 0, 1, 1, 1, 1};
    Seed only[] = {twin};
    add(only);
    ChanData changed = channel({"renamed", 9, "D9", 9, "c9", 8, 6, "t9", 5, 4, 3, 3, 3, 3});
    ASSERT_EQ(kovi_SQLite_UpdateChanDataEx(db, 1, "D1", "c1", &changed), 0);

    std::vector<std::string> expected;
    for (const Seed &s : kFive) expected.push_back(describe(channel(s)));
    expected.push_back(describe(channel(twin)));
    // The expected row keeps its chanType of 1 although the passed record holds 9, because this
    // update uses the type to find the row and does not write it.
    ChanData n1 = channel(kFive[0]);
    n1.chanNum = 8;
    test::setText(n1.chanName, "renamed");
    n1.cameraType = 6;
    test::setText(n1.typeName, "t9");
    n1.treeitem = 5;
    n1.withPlan = 4;
    expected[0] = describe(n1);
    EXPECT_EQ(table(), expected);

    // The type is a key and is not tested: a type no channel has matches nothing.
    EXPECT_EQ(kovi_SQLite_UpdateChanDataEx(db, -1, "D1", "c1", &changed), 0);
    EXPECT_EQ(kovi_SQLite_UpdateChanDataEx(db, 1, "D3", "c1", &changed), 0);
    EXPECT_EQ(table(), expected);
}

// Channels of D1 type 1 numbered 0, 1 and 3, beside one of another type and one of
// another device with the same number.
const Seed kPlanned[] = {
    {"p0", 1, "D1", 1, "p0", 0, 1, "t", 0, 0, 0, 0, 0, 0},
    {"p1", 1, "D1", 1, "p1", 1, 1, "t", 0, 0, 0, 0, 0, 0},
    {"p3", 1, "D1", 1, "p3", 3, 1, "t", 0, 0, 0, 0, 0, 0},
    {"q1", 1, "D1", 2, "q1", 1, 1, "t", 0, 0, 0, 0, 0, 0},
    {"r1", 1, "D2", 1, "r1", 1, 1, "t", 0, 0, 0, 0, 0, 0},
};

// One update call with its return value and its effect. When the set of changed names is empty,
// the flag and value are not used and the table must stay as it was.
struct FlagCase {
    const char *name;
    std::function<int32_t(DbContext *)> call;
    int32_t result;
    int32_t ChanData::*flag;  // the field that changes, on `changed`
    int32_t value;
    Names changed;
};

// The alarm kind chooses the column: 0 is motionDetect, 1 videoLost, 2 videoShelter and 3
// outAlarm. An unknown kind returns 0 and changes nothing, while a bad type, channel number or
// device returns -1. Because 0 means every channel to the plan update, it has no way to address p0
// by its number.
TEST_F(Channels, PlanAndAlarmFlagUpdatesByChannelNumber) {
    // The type 1 channels of D1. An update for all channels must still leave out q1, which has
    // another type, and r1, which is on another device.
    const Names device1 = {"p0", "p1", "p3"};
    const std::vector<FlagCase> cases = {
        // The plan update: chanNum 0 stands for every channel, -1 is refused.
        {"plan on all channels",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "D1", 0, 1); }, 0,
         &ChanData::withPlan, 1, device1},
        {"plan on channel 3",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "D1", 3, 5); },
         0,
         &ChanData::withPlan,
         5,
         {"p3"}},
        {"plan of type 2",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 2, "D1", 0, 1); },
         0,
         &ChanData::withPlan,
         1,
         {"q1"}},
        {"plan for no such channel",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "D1", 2, 1); },
         0,
         &ChanData::withPlan,
         1,
         {}},
        {"plan -1",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "D1", 0, -1); },
         -1,
         &ChanData::withPlan,
         0,
         {}},
        {"plan chanNum -1",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "D1", -1, 1); },
         -1,
         &ChanData::withPlan,
         0,
         {}},
        {"plan chanType -1",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, -1, "D1", 0, 1); },
         -1,
         &ChanData::withPlan,
         0,
         {}},
        {"plan null device",
         [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, nullptr, 0, 1); },
         -1,
         &ChanData::withPlan,
         0,
         {}},
        // The alarm-flag update: chanNum -1 stands for every channel, 0 is channel 0.
        {"videoLost on all channels",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", -1, 1, 1); },
         0, &ChanData::videoLost, 1, device1},
        {"videoLost on channel 3",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", 3, 1, 1); },
         0,
         &ChanData::videoLost,
         1,
         {"p3"}},
        {"videoLost on channel 0",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", 0, 1, 1); },
         0,
         &ChanData::videoLost,
         1,
         {"p0"}},
        {"motionDetect",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", 1, 0, 2); },
         0,
         &ChanData::motionDetect,
         2,
         {"p1"}},
        {"videoShelter",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D2", -1, 2, 3); },
         0,
         &ChanData::videoShelter,
         3,
         {"r1"}},
        {"outAlarm, a negative value kept",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 2, "D1", -1, 3, -4); },
         0,
         &ChanData::outAlarm,
         -4,
         {"q1"}},
        {"alarm kind 7",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", -1, 7, 1); },
         0,
         &ChanData::outAlarm,
         0,
         {}},
        {"alarm kind -1",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", -1, -1, 1); },
         0,
         &ChanData::motionDetect,
         0,
         {}},
        {"alarm chanNum -2",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "D1", -2, 1, 1); },
         -1,
         &ChanData::videoLost,
         0,
         {}},
        {"alarm chanType -1",
         [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, -1, "D1", -1, 1, 1); },
         -1,
         &ChanData::videoLost,
         0,
         {}},
        {"alarm null device",
         [](DbContext *h) {
             return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, nullptr, -1, 1, 1);
         },
         -1,
         &ChanData::videoLost,
         0,
         {}},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChanData nothing{};
        ASSERT_EQ(kovi_SQLite_DelChanData(db, &nothing), 0);
        add(kPlanned);
        EXPECT_EQ(c.call(db), c.result);
        // Builds the whole expected table rather than just the changed rows, so a write to a wrong
        // column or a wrong row is noticed too.
        std::vector<std::string> expected;
        for (const Seed &s : kPlanned) {
            ChanData row = channel(s);
            // The member access c.flag binds tighter than .*, so this assigns to the field of row
            // that the case points at.
            if (c.changed.count(s.name)) row.*c.flag = c.value;
            expected.push_back(describe(row));
        }
        EXPECT_EQ(table(), expected);
    }
}

// Checks the lookups that return row keys. A null channel key leaves that condition out, while an
// empty one is compared like any other text, so the two give different rows.
TEST_F(Channels, KeyLookups) {
    add(kPlanned);
    // This row tells a null channel key from an empty one: device and type alone find keys 1, 2, 3
    // and 6, and an empty channel key finds just 6.
    Seed unnamed[] = {{"blank", 1, "D1", 1, "", 7, 1, "t", 0, 0, 0, 0, 0, 0}};
    add(unnamed);  // row key 6, with an empty chanId

    // Wraps each lookup so that only the array size and the array vary. The expected keys are in
    // the order the lookup must return them.
    struct LookupCase {
        const char *name;
        std::function<int32_t(int32_t, int32_t *)> call;
        std::vector<int32_t> keys;
    };
    const std::vector<LookupCase> cases = {
        {"device and type",
         [&](int32_t n, int32_t *k) {
             return kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", nullptr, n, k);
         },
         {1, 2, 3, 6}},
        {"device, type and channel key",
         [&](int32_t n, int32_t *k) {
             return kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", "p1", n, k);
         },
         {2}},
        {"empty channel key matches only an empty chanId",
         [&](int32_t n, int32_t *k) {
             return kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", "", n, k);
         },
         {6}},
        {"channel key of another type",
         [&](int32_t n, int32_t *k) {
             return kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", "q1", n, k);
         },
         {}},
        {"quotes in the keys",
         [&](int32_t n, int32_t *k) {
             // Quotes and comment marks are compared as part of the value, and no channel holds
             // such a text, so the lookup finds nothing.
             return kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1' OR '1'='1", "x' OR 1=1 --", n, k);
         },
         {}},
        {"all channels of a device",
         [&](int32_t n, int32_t *k) { return kovi_SQLite_GetKeyIdFromChanDataEx(db, "D1", n, k); },
         {1, 2, 3, 4, 6}},
        {"unknown device",
         [&](int32_t n, int32_t *k) { return kovi_SQLite_GetKeyIdFromChanDataEx(db, "D7", n, k); },
         {}},
        {"largest key",
         [&](int32_t n, int32_t *k) { return kovi_SQLite_GetMaxKeyIdFromChanData(db, n, k); },
         {6}},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t found = static_cast<int32_t>(c.keys.size());
        // With size 0 and no array the return value is the number of keys. The later calls with an
        // array return 0 on success, so the count has to be taken from this one.
        ASSERT_EQ(c.call(0, nullptr), found);
        // Two entries beyond the rows keep what they held: keys are not zero-filled.
        std::vector<int32_t> keys(c.keys.size() + 2, -7);
        ASSERT_EQ(c.call(found + 2, keys.data()), 0);
        std::vector<int32_t> expected = c.keys;
        // For the device and type case the array must read 1, 2, 3, 6, -7, -7. This differs from
        // the record selects, which clear the entries they do not fill.
        expected.insert(expected.end(), {-7, -7});
        EXPECT_EQ(keys, expected);
        // A shorter array takes the first rows.
        if (found > 1) {
            // An array that is too short is not an error: the call still returns 0 and gives no
            // hint that more keys exist.
            std::vector<int32_t> first(1, -7);
            ASSERT_EQ(c.call(1, first.data()), 0);
            EXPECT_EQ(first[0], c.keys[0]);
        }
        // Other combinations do nothing.
        EXPECT_EQ(c.call(0, keys.data()), 0);
        EXPECT_EQ(c.call(-1, keys.data()), 0);
        EXPECT_EQ(c.call(3, nullptr), 0);
        // Shows that the size and array combinations just tried wrote nothing, since their return
        // value of 0 looks the same as success.
        EXPECT_EQ(keys, expected);
    }

    // A null device is refused whether counting or copying. The largest-key lookup takes no text,
    // so a null handle is what it can refuse here.
    int32_t key = 0;
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanData(db, 1, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanData(db, 1, nullptr, nullptr, 1, &key), -1);
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, nullptr, 1, &key), -1);
    EXPECT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(nullptr, 0, nullptr), -1);
}

// This lookup always has one row to give, even on an empty table, where the key reads as 0. A
// count of 1 therefore does not show that any channel exists.
TEST_F(Channels, LargestKeyOfAnEmptyTableIsZero) {
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 0, nullptr), 1);
    int32_t key = -7;
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 1, &key), 0);
    EXPECT_EQ(key, 0);

    // Seven rounds of five rows take the keys from 1 to 35. The same channels are added again each
    // time, so the table accepts repeated devices and channel keys.
    for (int i = 0; i < 7; ++i) add(kPlanned);
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 1, &key), 0);
    EXPECT_EQ(key, 35);
}

// Ties the lookups to the rights tables: the keys found device by device, the keys placed in a new
// rights table and the ids in the channel table must be the same set.
TEST_F(Channels, ARightTableSeededLaterHoldsTheLookedUpKeys) {
    add(kFive);
    ChanData gone{};
    test::setText(gone.chanName, "n2");
    // Removing n2 frees key 2, and the five rows added next get 6 to 10. D1 then owns 1, 3, 6, 7,
    // 8 and 9, and D2 owns 4, 5 and 10.
    ASSERT_EQ(kovi_SQLite_DelChanData(db, &gone), 0);  // keys need not be contiguous
    add(kPlanned);

    std::vector<int32_t> lookedUp;
    for (const char *dev : {"D1", "D2"}) {
        // Count first, size the vector by it, then fetch. The channels must not change between the
        // two calls, or the size would no longer fit.
        int32_t n = kovi_SQLite_GetKeyIdFromChanDataEx(db, dev, 0, nullptr);
        ASSERT_GT(n, 0);
        std::vector<int32_t> keys(static_cast<size_t>(n));
        ASSERT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, dev, n, keys.data()), 0);
        lookedUp.insert(lookedUp.end(), keys.begin(), keys.end());
    }
    // The keys were collected per device, so they are out of order across devices and need sorting
    // before the comparison.
    std::sort(lookedUp.begin(), lookedUp.end());
    int32_t largest = 0;
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 1, &largest), 0);

    // Creating the rights table also fills it with one entry for each existing channel, nine here,
    // so it has to come after the inserts and the delete.
    ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, "rights of ann"), 0);
    int32_t n = kovi_SQLite_SelectRightData(db, 0, 0, nullptr, "rights of ann");
    ASSERT_EQ(n, static_cast<int32_t>(lookedUp.size()));
    std::vector<int32_t> seeded(static_cast<size_t>(n));
    ASSERT_EQ(kovi_SQLite_SelectRightData(db, 0, n, seeded.data(), "rights of ann"), 0);
    std::sort(seeded.begin(), seeded.end());
    EXPECT_EQ(seeded, lookedUp);
    EXPECT_EQ(seeded.back(), largest);
    // The vector called keys in the loop above is out of scope here, so this is the fixture's
    // method reading the ids straight from the table.
    EXPECT_EQ(keys("SELECT id FROM devChan_tab ORDER BY id"), lookedUp);
}

// Texts with quotes and SQL fragments must be stored, matched and updated as plain values. The
// first half uses such texts as keys that match nothing, and the second half uses the stored one
// as a real key.
TEST_F(Channels, QuotesAndInjectionTextAreOrdinaryValues) {
    add(kFive);
    const char *hostile = "c1' OR '1'='1\"; DROP TABLE devChan_tab; --";
    Seed odd[] = {{"odd", 1, "D1", 1, hostile, 9, 1, "t", 0, 0, 0, 0, 0, 0}};
    add(odd);

    ChanData filter{};
    test::setText(filter.chanId, hostile);
    EXPECT_EQ(names(filter), Names{"odd"});
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", hostile, 0, nullptr), 1);

    ChanData renamed = channel(odd[0]);
    test::setText(renamed.chanName, "odd'2");
    // These four updates and the delete name keys that no row holds, so each succeeds without
    // touching a row. Read as SQL, the same texts would have matched every channel.
    EXPECT_EQ(kovi_SQLite_UpdateChanData(db, "' OR 1=1 --", &renamed), 0);
    EXPECT_EQ(kovi_SQLite_UpdateChanDataEx(db, 1, "' OR 1=1 --", hostile, &renamed), 0);
    EXPECT_EQ(kovi_SQLite_UpdateChanDataWithPlan(db, 1, "D1' OR '1'='1", 0, 9), 0);
    EXPECT_EQ(kovi_SQLite_UpdateChanAlarmRecordPlan(db, 1, "D1' OR '1'='1", -1, 0, 9), 0);
    test::setText(filter.chanId, "' OR 1=1 --");
    EXPECT_EQ(kovi_SQLite_DelChanData(db, &filter), 0);
    ChanData nothing{};
    // Five channels and the odd one are still there, so the delete removed none.
    EXPECT_EQ(select(nothing).size(), 6u);
    for (const ChanData &c : select(nothing)) {
        // No seeded row uses 9, so a 9 in either column could only come from the plan or
        // alarm-flag update above.
        EXPECT_NE(c.withPlan, 9);
        EXPECT_NE(c.motionDetect, 9);
    }

    // The same text now works as an exact key: one row is renamed and then deleted, and the
    // original five remain.
    EXPECT_EQ(kovi_SQLite_UpdateChanData(db, hostile, &renamed), 0);
    test::setText(filter.chanId, hostile);
    ASSERT_EQ(select(filter).size(), 1u);
    EXPECT_STREQ(select(filter)[0].chanName, "odd'2");
    EXPECT_EQ(kovi_SQLite_DelChanData(db, &filter), 0);
    EXPECT_EQ(names(nothing), kAll);
}

// Rows may come from elsewhere with NULLs, texts longer than a record field or text in a number
// column. Reading them must cut or default the values rather than fail.
TEST_F(Channels, LongerAndNullCellsWrittenByAnotherProgram) {
    settle();
    {
        test::Raw raw(path);
        // SQLite keeps text that is not a number as text even in an integer column, and reading it
        // as an integer takes the leading digits, so the chanNum cell 3 cameras comes back as 3.
        raw.exec(
            "INSERT INTO devChan_tab(id, orgId, devId, chanType, chanId, chanNum, chanName, "
            "withPlan) VALUES(5, NULL, '" +
            std::string(128, 'd') + "', NULL, '" + std::string(200, 'c') +
            "', '3 cameras', NULL, NULL)");
    }
    std::vector<ChanData> rows = select(ChanData{});
    ASSERT_EQ(rows.size(), 1u);
    // The 128 and 200 character cells are cut to 63 characters, which leaves room for the
    // terminator. NULL reads as 0 in the integer fields and as an empty string in the texts.
    EXPECT_EQ(rows[0].devId, std::string(63, 'd'));
    EXPECT_EQ(rows[0].chanId, std::string(63, 'c'));
    EXPECT_EQ(rows[0].chanNum, 3);
    EXPECT_EQ(rows[0].orgId, 0);
    EXPECT_EQ(rows[0].chanType, 0);
    EXPECT_EQ(rows[0].withPlan, 0);
    EXPECT_STREQ(rows[0].chanName, "");
    EXPECT_STREQ(rows[0].typeName, "");

    // The lookups compare the full cell, not the cut copy.
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, rows[0].devId, 0, nullptr), 0);
    // The cut devId from a selected record finds nothing, so the lookup needs the full stored
    // text. Code that passes a selected devId back as a key misses rows with longer ids.
    const std::string devId(128, 'd');
    ASSERT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, devId.c_str(), 0, nullptr), 1);
    int32_t key = 0;
    ASSERT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, devId.c_str(), 1, &key), 0);
    EXPECT_EQ(key, 5);
    // A NULL chanType is no type at all.
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanData(db, 0, devId.c_str(), nullptr, 0, nullptr), 0);
}

// Runs every call three times: with a null handle, with one refused argument and with a handle
// that was disconnected. Each must return -1, and the open database must be unchanged at the end.
TEST_F(Channels, RefusedArgumentsAndADisconnectedHandleGiveMinusOne) {
    add(kFive);
    DbContext *closed = nullptr;
    // The tables are created before disconnecting, so a -1 from this handle comes from its closed
    // state and not from a missing table.
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("closed.db").c_str(), &closed), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(closed), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(closed), 0);

    ChanData c = channel(kFive[0]);
    ChanData out[1];
    ChanData *array = nullptr;
    int32_t count = 0, key = 0;
    // Gives either the valid record or null, so one lambda serves both the refused call and the
    // otherwise valid one. The helper below does the same for texts.
    auto rec = [&](bool null) { return null ? nullptr : &c; };
    auto text = [](bool null, const char *t) { return null ? nullptr : t; };
    const std::vector<std::pair<const char *, std::function<int32_t(DbContext *, bool)>>> calls = {
        {"add", [&](DbContext *h, bool null) { return kovi_SQLite_AddChanData(h, rec(null)); }},
        {"count",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_SelectChanData(h, rec(null), 0, nullptr, 1);
         }},
        {"copy", [&](DbContext *h,
                     bool null) { return kovi_SQLite_SelectChanData(h, rec(null), 1, out, 1); }},
        {"save",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_SelectChanDataSave(h, rec(null), &count, &array, 1);
         }},
        {"by row key",
         [&](DbContext *h, bool null) {
             // A row key cannot be null, so the refused value 0 takes its place.
             return kovi_SQLite_SelectChanDataEx(h, null ? 0 : 1, 0, nullptr);
         }},
        {"update record",
         [&](DbContext *h, bool null) { return kovi_SQLite_UpdateChanData(h, "c1", rec(null)); }},
        {"update key",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateChanData(h, text(null, "c1"), &c);
         }},
        {"update on device, record",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateChanDataEx(h, 1, "D1", "c1", rec(null));
         }},
        {"update on device, device key",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateChanDataEx(h, 1, text(null, "D1"), "c1", &c);
         }},
        {"update on device, channel key",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateChanDataEx(h, 1, "D1", text(null, "c1"), &c);
         }},
        {"delete", [&](DbContext *h, bool null) { return kovi_SQLite_DelChanData(h, rec(null)); }},
        {"plan",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_UpdateChanDataWithPlan(h, 1, text(null, "D1"), 0, 1);
         }},
        {"alarm flag",
         [&](DbContext *h, bool null) {
             // Kind 7 would return 0 with valid arguments, so the -1 here shows that the handle
             // and device are checked before the kind is looked at.
             return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, text(null, "D1"), -1, 7, 1);
         }},
        {"keys",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_GetKeyIdFromChanData(h, 1, text(null, "D1"), nullptr, 0, nullptr);
         }},
        {"device keys",
         [&](DbContext *h, bool null) {
             return kovi_SQLite_GetKeyIdFromChanDataEx(h, text(null, "D1"), 1, &key);
         }},
        {"largest key",
         [&](DbContext *h, bool) { return kovi_SQLite_GetMaxKeyIdFromChanData(h, 0, nullptr); }},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.first);
        // The arguments are valid in this call and in the one on the closed handle, so the handle
        // is the only possible cause of the -1.
        EXPECT_EQ(call.second(nullptr, false), -1);
        // The largest-key lookup has no argument to refuse and ignores the flag; on the open
        // handle it would succeed, so it is left out.
        if (std::string(call.first) != "largest key") EXPECT_EQ(call.second(db, true), -1);
        EXPECT_EQ(call.second(closed, false), -1);
    }
    std::vector<std::string> expected;
    for (const Seed &s : kFive) expected.push_back(describe(channel(s)));
    EXPECT_EQ(table(), expected);
    // The refused saving selects left no array behind, so there is nothing to free.
    EXPECT_EQ(array, nullptr);
}

// On a missing table the inserts, updates and deletes return -1, but the counting calls return 0,
// the same as when no row matches. A caller cannot tell the two apart from a count.
TEST_F(Channels, StatementsOnAMissingTableFail) {
    add(kFive);
    // The call that drops a rights table takes any table name, so it serves here to remove the
    // channel table itself.
    ASSERT_EQ(kovi_SQLite_DelUserRightTab(db, "devChan_tab"), 0);
    ChanData c = channel(kFive[0]);
    EXPECT_EQ(kovi_SQLite_AddChanData(db, &c), -1);
    EXPECT_EQ(kovi_SQLite_UpdateChanData(db, "c1", &c), -1);
    EXPECT_EQ(kovi_SQLite_UpdateChanDataEx(db, 1, "D1", "c1", &c), -1);
    EXPECT_EQ(kovi_SQLite_DelChanData(db, &c), -1);
    EXPECT_EQ(kovi_SQLite_UpdateChanDataWithPlan(db, 1, "D1", 0, 1), -1);
    EXPECT_EQ(kovi_SQLite_UpdateChanAlarmRecordPlan(db, 1, "D1", -1, 1, 1), -1);
    EXPECT_EQ(kovi_SQLite_UpdateChanAlarmRecordPlan(db, 1, "D1", -1, 9, 1), 0);  // runs nothing
    EXPECT_EQ(kovi_SQLite_SelectChanData(db, &c, 0, nullptr, 1), 0);
    EXPECT_EQ(kovi_SQLite_SelectChanDataEx(db, 1, 0, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanData(db, 1, "D1", nullptr, 0, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_GetKeyIdFromChanDataEx(db, "D1", 0, nullptr), 0);
    // Here a missing table does differ from an empty one, for which this count is 1.
    EXPECT_EQ(kovi_SQLite_GetMaxKeyIdFromChanData(db, 0, nullptr), 0);
    // The helper also expects the saving select to return 0, so on a missing table that call
    // reports success with no rows.
    EXPECT_TRUE(select(ChanData{}).empty());
}

}  // namespace
