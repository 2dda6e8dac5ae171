// Alarm records: the add, the three update forms, the count under the alarm filter,
// the delete under its own filter and the delete of all alarms.
#include <string>
#include <vector>

#include "alarm_fields.h"

namespace {

using test::AlarmField;
using test::distinctAlarm;
using test::zeroed;

class Alarms : public test::DbTest {
  protected:
    void add(const AlarmInfoData &alarm) { ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), 0); }

    AlarmInfoData alarm(const char *gId, const char *devId, int32_t chanNo, int32_t alarmType,
                        int32_t dealType) {
        AlarmInfoData a = test::channelAlarm(gId, devId, chanNo, alarmType, dealType);
        test::setText(a.remark, "old remark");
        test::setText(a.devName, "old name");
        return a;
    }

    int32_t count(const AlarmInfoData &filter) {
        int32_t n = -1;
        EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, &filter, &n), 0);
        return n;
    }

    // The gIds of every stored alarm, whatever its handling state, in row order.
    std::vector<std::string> gIds() {
        AlarmInfoData any = zeroed<AlarmInfoData>();
        int32_t n = 0;
        AlarmInfoData *rows = nullptr;
        EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataSave(db, &any, &n, &rows, 1, 0), 0);
        std::vector<std::string> keys;
        for (int32_t i = 0; i < n; ++i) keys.push_back(rows[i].gId);
        if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
        return keys;
    }
};

// The value of a field as SQLite shows it.
std::string fieldText(const AlarmInfoData &a, const test::Field &f) {
    const char *at = reinterpret_cast<const char *>(&a) + f.offset;
    if (f.kind == test::FieldKind::Text) return at;
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return std::to_string(value);
}

// SELECT of every record field by column name, in record order.
std::string selectByName(const char *where) {
    std::string sql = "SELECT ";
    const char *separator = "";
    for (const AlarmField &f : test::alarmFields()) {
        sql += separator;
        sql += f.field.name;
        separator = ", ";
    }
    return sql + " FROM alarminfo_tab " + where;
}

TEST_F(Alarms, AddStoresEveryFieldInItsColumn) {
    const AlarmInfoData a = distinctAlarm(1);
    add(a);
    add(a);
    auto ids = fileRows("SELECT id, gId FROM alarminfo_tab ORDER BY id");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], (std::vector<std::string>{"1", a.gId}));
    EXPECT_EQ(ids[1], (std::vector<std::string>{"2", a.gId}));

    auto rows = fileRows(selectByName("WHERE id = 1"));
    ASSERT_EQ(rows.size(), 1u);
    const auto &fields = test::alarmFields();
    ASSERT_EQ(rows[0].size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].field.name);
        EXPECT_EQ(rows[0][i], fieldText(a, fields[i].field));
    }
}

// Rows: A (seed -1, so its integers are negative), B differing in every field, both in
// state 5, and C, a copy of A in state 0. With the state 5, a field that takes part
// singles out A; one that does not matches A and B.
TEST_F(Alarms, CountFilterTakesPartFieldByField) {
    AlarmInfoData a = distinctAlarm(-1), b = distinctAlarm(2), c = a;
    a.dealType = b.dealType = 5;
    c.dealType = 0;
    add(a);
    add(b);
    add(c);
    AlarmInfoData inState5 = zeroed<AlarmInfoData>();
    inState5.dealType = 5;
    for (const test::FieldCase &fc : test::alarmCases(false)) {
        if (std::string(fc.field.name) == "dealType") continue;
        SCOPED_TRACE(fc.field.name);
        EXPECT_EQ(count(test::withField(inState5, a, fc.field)), fc.takesPart ? 1 : 2);
    }
    // The handling state is always compared, 0 included.
    EXPECT_EQ(count(zeroed<AlarmInfoData>()), 1);
    EXPECT_EQ(count(inState5), 2);
    inState5.dealType = 7;
    EXPECT_EQ(count(inState5), 0);
}

// Rows A (state 5) and B (state 6, every field different). A filter with one field
// from A deletes A when the field takes part in the delete, and nothing otherwise.
TEST_F(Alarms, DeleteFilterTakesPartFieldByField) {
    AlarmInfoData a = distinctAlarm(-1), b = distinctAlarm(2);
    a.dealType = 5;
    b.dealType = 6;
    for (const test::FieldCase &fc : test::alarmCases(true)) {
        SCOPED_TRACE(fc.field.name);
        ASSERT_EQ(kovi_SQLite_DelAllAlarmInfoData(db, 1), 0);
        add(a);
        add(b);
        const AlarmInfoData filter = test::withField(zeroed<AlarmInfoData>(), a, fc.field);
        EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, &filter), 0);
        const std::vector<std::string> left =
            fc.takesPart ? std::vector<std::string>{b.gId} : std::vector<std::string>{a.gId, b.gId};
        EXPECT_EQ(gIds(), left);
    }
    // State 0 in a delete filter is no condition: gId alone deletes A.
    AlarmInfoData byKey = zeroed<AlarmInfoData>();
    test::setText(byKey.gId, a.gId);
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, &byKey), 0);
    EXPECT_EQ(gIds(), std::vector<std::string>{b.gId});
    // An empty filter deletes nothing.
    const AlarmInfoData empty = zeroed<AlarmInfoData>();
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, &empty), 0);
    EXPECT_EQ(gIds(), std::vector<std::string>{b.gId});
}

// The update form follows from the key and the record. The stored alarm K is on device
// D, channel 3, type 0, state 0; the update record carries a new remark, name and
// state. The form shows in what changed.
TEST_F(Alarms, UpdateFormFollowsKeyAndRecord) {
    enum Form { Channel, Remark, Full, Nothing };
    struct Case {
        const char *key;
        const char *devId;
        int32_t chanNo;
        int32_t dealType;
        Form form;
    };
    const std::vector<Case> cases = {
        {"", "D", 3, 7, Channel},
        {"", "D", 3, 0, Nothing},  // the full form: an empty key names no
                                   // stored alarm
        {"", "", 3, 7, Nothing},
        {"", "D", 0, 7, Nothing},
        {"K", "", 0, 7, Remark},
        {"K", "", 0, 0, Remark},
        {"K", "D", 0, 7, Full},
        {"K", "", 3, 7, Full},
        {"K", "D", 3, 7, Full},
        {"other", "", 0, 7, Nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("key '") + c.key + "' devId '" + c.devId + "' chanNo " +
                     std::to_string(c.chanNo) + " dealType " + std::to_string(c.dealType));
        ASSERT_EQ(kovi_SQLite_DelAllAlarmInfoData(db, 1), 0);
        add(alarm("K", "D", 3, 0, 0));
        AlarmInfoData rec = alarm("new key", c.devId, c.chanNo, 0, c.dealType);
        test::setText(rec.remark, "new remark");
        test::setText(rec.devName, "new name");
        EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, c.key, &rec), 0);

        AlarmInfoData any = zeroed<AlarmInfoData>();
        int32_t n = 0;
        AlarmInfoData *rows = nullptr;
        ASSERT_EQ(kovi_SQLite_SelectAlarmInfoDataSave(db, &any, &n, &rows, 1, 0), 0);
        ASSERT_EQ(n, 1);
        const AlarmInfoData &got = rows[0];
        EXPECT_STREQ(got.gId, "K");
        const bool remarkSet = c.form == Remark || c.form == Full;
        EXPECT_STREQ(got.remark, remarkSet ? "new remark" : "old remark");
        EXPECT_STREQ(got.devName, c.form == Full ? "new name" : "old name");
        EXPECT_EQ(got.dealType, c.form == Nothing ? 0 : c.dealType);
        EXPECT_STREQ(got.devId, c.form == Full ? c.devId : "D");
        EXPECT_EQ(got.devChanNo, c.form == Full ? c.chanNo : 3);
        kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
    }
}

TEST_F(Alarms, ChannelFormSetsTheStateOnOneChannelAndType) {
    add(alarm("a", "D", 3, 0, 0));
    add(alarm("b", "D", 3, 1, 0));  // another type
    add(alarm("c", "D", 4, 0, 0));  // another channel
    add(alarm("d", "E", 3, 0, 0));  // another device
    add(alarm("e", "D", 3, 0, 9));  // the same channel, any state
    AlarmInfoData rec = alarm("", "D", 3, 0, 2);
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, "", &rec), 0);
    EXPECT_EQ(fileRows("SELECT gId, dealType, remark FROM alarminfo_tab ORDER BY id"),
              (test::Rows{{"a", "2", "old remark"},
                          {"b", "0", "old remark"},
                          {"c", "0", "old remark"},
                          {"d", "0", "old remark"},
                          {"e", "2", "old remark"}}));
}

TEST_F(Alarms, FullFormKeepsKeysAndOverlayAndWritesTheCounters) {
    const AlarmInfoData before = distinctAlarm(1);
    add(before);
    const AlarmInfoData rec = distinctAlarm(2);
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, before.gId, &rec), 0);
    auto rows = fileRows(selectByName(""));
    ASSERT_EQ(rows.size(), 1u);
    const auto &fields = test::alarmFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name = fields[i].field.name;
        SCOPED_TRACE(name);
        const bool kept =
            name == "gId" || name == "overlayGId" || name == "overlayTimes" || name == "alarmLevel";
        EXPECT_EQ(rows[0][i], fieldText(kept ? before : rec, fields[i].field));
    }
}

TEST_F(Alarms, FullFormWithAnEmptyKeyRewritesTheAlarmsWithoutKey) {
    add(alarm("", "D", 3, 0, 0));
    add(alarm("K", "D", 3, 0, 0));
    AlarmInfoData rec = alarm("", "", 5, 1, 4);
    test::setText(rec.remark, "new remark");
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, "", &rec), 0);
    EXPECT_EQ(fileRows("SELECT gId, devChanNo, dealType, remark FROM alarminfo_tab ORDER BY id"),
              (test::Rows{{"", "5", "4", "new remark"}, {"K", "3", "0", "old remark"}}));
}

TEST_F(Alarms, RefusedArgumentsTouchNothing) {
    AlarmInfoData a = alarm("K", "D", 3, 0, 0);
    add(a);
    int32_t n = 0;
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(nullptr, &a), -1);
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, nullptr, &a), -1);
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, "K", nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateAlarmInfoData(nullptr, "K", &a), -1);
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, nullptr, &n), -1);
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, &a, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(nullptr, &a, &n), -1);
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(nullptr, &a), -1);
    EXPECT_EQ(kovi_SQLite_DelAllAlarmInfoData(db, 0), -1);
    EXPECT_EQ(kovi_SQLite_DelAllAlarmInfoData(nullptr, 1), -1);
    EXPECT_EQ(fileRows("SELECT gId, remark FROM alarminfo_tab"), (test::Rows{{"K", "old remark"}}));

    EXPECT_EQ(kovi_SQLite_DelAllAlarmInfoData(db, -3), 0);
    EXPECT_EQ(fileRows("SELECT count(*) FROM alarminfo_tab"), (test::Rows{{"0"}}));
}

TEST_F(Alarms, InjectionTextIsStoredAndMatchedAsText) {
    const char *key = "x'); DROP TABLE alarminfo_tab; --\"";
    add(alarm(key, "D", 1, 0, 0));
    add(alarm("plain", "D", 1, 0, 0));
    AlarmInfoData filter = zeroed<AlarmInfoData>();
    test::setText(filter.gId, key);
    EXPECT_EQ(count(filter), 1);
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, &filter), 0);
    EXPECT_EQ(gIds(), std::vector<std::string>{"plain"});
}

TEST_F(Alarms, CountIsZeroWhenTheQueryFailsAndRefusedWhenDisconnected) {
    DbContext *bare = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("bare.db").c_str(), &bare), 0);
    AlarmInfoData filter = zeroed<AlarmInfoData>();
    int32_t n = 99;
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(bare, &filter, &n), 0);  // no alarm table
    EXPECT_EQ(n, 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(bare), 0);
    n = 99;
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(bare, &filter, &n), -1);
    EXPECT_EQ(n, 99);
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(bare, &filter), -1);
}

}  // namespace
