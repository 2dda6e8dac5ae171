// Alarm listings: by the alarm filter (with its handling-state switch and the first
// ten), by windows of 50 row keys, and by pages of 50 per state and per channel.
#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "alarm_fields.h"

namespace {

using test::distinctAlarm;
using test::returned;
using test::zeroed;
using Alarms = std::vector<AlarmInfoData>;

class AlarmQueries : public test::DbTest {
  protected:
    void add(const char *gId, int32_t dealType, const char *devId = "D", int32_t chanNo = 1,
             int32_t alarmType = 0) {
        const AlarmInfoData a = test::channelAlarm(gId, devId, chanNo, alarmType, dealType);
        ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &a), 0);
    }
    // Alarms "<prefix><i>" for i in [from, to).
    void addNumbered(const char *prefix, int from, int to, int32_t dealType) {
        for (int i = from; i < to; ++i) add((prefix + std::to_string(i)).c_str(), dealType);
    }

    Alarms save(const AlarmInfoData &filter, int32_t anyDealType, int32_t firstTenOnly) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, n, rows, anyDealType,
                                                       firstTenOnly);
        });
    }
    Alarms window(int32_t firstId) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataExSave(db, firstId, n, rows);
        });
    }
    Alarms statePage(int32_t page, int32_t dealType) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataShowSave(db, page, dealType, n, rows);
        });
    }
    Alarms channelPage(int32_t page, const AlarmInfoData &filter) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, page, &filter, n, rows);
        });
    }
    // Both calls of a count-then-copy listing.
    Alarms counted(const std::function<int32_t(int32_t, AlarmInfoData *)> &call) {
        int32_t n = call(0, nullptr);
        EXPECT_GE(n, 0);
        Alarms records(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) EXPECT_EQ(call(n, records.data()), 0);
        return records;
    }
};

std::vector<std::string> keys(const Alarms &alarms) {
    std::vector<std::string> out;
    for (const AlarmInfoData &a : alarms) out.push_back(a.gId);
    return out;
}

std::vector<std::string> numbered(const char *prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

AlarmInfoData inState(int32_t dealType) {
    AlarmInfoData filter = zeroed<AlarmInfoData>();
    filter.dealType = dealType;
    return filter;
}

// Every listing copies the 33 columns into their fields (remark and checkInfo, and the
// overlay pair, sit elsewhere in the record than in the table) and leaves the three
// counters 0.
TEST_F(AlarmQueries, EveryListingCopiesAllButTheCounters) {
    const AlarmInfoData stored = distinctAlarm(3);
    ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &stored), 0);
    const struct {
        const char *name;
        std::function<Alarms()> list;
    } listings[] = {
        {"Select",
         [&] {
             return counted([&](int32_t n, AlarmInfoData *rows) {
                 return kovi_SQLite_SelectAlarmInfoData(db, &stored, n, rows);
             });
         }},
        {"SelectSave", [&] { return save(stored, 0, 1); }},
        {"SelectEx",
         [&] {
             return counted([&](int32_t n, AlarmInfoData *rows) {
                 return kovi_SQLite_SelectAlarmInfoDataEx(db, 1, n, rows);
             });
         }},
        {"SelectExSave", [&] { return window(0); }},
        {"ShowSave", [&] { return statePage(1, stored.dealType); }},
        {"ChanShowSave", [&] { return channelPage(1, stored); }},
    };
    for (const auto &listing : listings) {
        SCOPED_TRACE(listing.name);
        Alarms got = listing.list();
        ASSERT_EQ(got.size(), 1u);
        for (const test::AlarmField &f : test::alarmFields()) {
            SCOPED_TRACE(f.field.name);
            const std::string name = f.field.name;
            const bool counter =
                name == "regAlarmNum" || name == "inlineAlarmNum" || name == "losedAlarmNum";
            AlarmInfoData expected = counter ? zeroed<AlarmInfoData>() : stored;
            EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char *>(&got[0]) + f.field.offset,
                                     reinterpret_cast<const char *>(&expected) + f.field.offset,
                                     f.field.size));
        }
    }
}

TEST_F(AlarmQueries, CountThenCopyFollowsTheCountAndArray) {
    addNumbered("a", 0, 3, 0);
    const AlarmInfoData filter = inState(0);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, nullptr), 3);
    Alarms five(5, distinctAlarm(9));
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 5, five.data()), 0);
    EXPECT_EQ(keys(five), (std::vector<std::string>{"a0", "a1", "a2", "", ""}));
    EXPECT_EQ(five[4].dealType, 0);  // zero-filled beyond the rows

    Alarms two(2, distinctAlarm(9));
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 2, two.data()), 0);
    EXPECT_EQ(keys(two), (std::vector<std::string>{"a0", "a1"}));

    // An array with count 0, or a count without an array, does nothing.
    Alarms untouched(1, distinctAlarm(9));
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, untouched.data()), 0);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, -1, untouched.data()), 0);
    EXPECT_STREQ(untouched[0].gId, distinctAlarm(9).gId);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 2, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, nullptr, 0, nullptr), -1);
}

TEST_F(AlarmQueries, HandlingStateIsComparedUnlessAnyIsAsked) {
    add("zero1", 0);
    add("one", 1);
    add("zero2", 0, "E");
    add("two", 2, "E");
    const AlarmInfoData none = zeroed<AlarmInfoData>();
    EXPECT_EQ(counted([&](int32_t n, AlarmInfoData *rows) {
                  return kovi_SQLite_SelectAlarmInfoData(db, &none, n, rows);
              }).size(),
              2u);
    EXPECT_EQ(keys(save(none, 0, 0)), (std::vector<std::string>{"zero1", "zero2"}));
    EXPECT_EQ(keys(save(none, 1, 0)), (std::vector<std::string>{"zero1", "one", "zero2", "two"}));
    EXPECT_EQ(keys(save(inState(2), 0, 0)), std::vector<std::string>{"two"});
    // Any state, but the other fields still filter.
    AlarmInfoData onE = zeroed<AlarmInfoData>();
    test::setText(onE.devId, "E");
    EXPECT_EQ(keys(save(onE, 7, 0)), (std::vector<std::string>{"zero2", "two"}));
}

TEST_F(AlarmQueries, FirstTenAreTheLowestKeysInOrder) {
    for (int i = 0; i < 25; ++i) {
        add(("m" + std::to_string(i)).c_str(), 1);
        add(("other" + std::to_string(i)).c_str(), 2);
    }
    EXPECT_EQ(keys(save(inState(1), 0, 1)), numbered("m", 0, 10));
    EXPECT_EQ(keys(save(inState(1), 0, 0)), numbered("m", 0, 25));
    EXPECT_EQ(save(inState(1), 1, 1).size(), 10u);
}

TEST_F(AlarmQueries, WindowsCoverFiftyKeys) {
    addNumbered("a", 1, 61, 0);  // keys 1 to 60
    auto ex = [&](int32_t firstId) {
        return keys(counted([&](int32_t n, AlarmInfoData *rows) {
            return kovi_SQLite_SelectAlarmInfoDataEx(db, firstId, n, rows);
        }));
    };
    EXPECT_EQ(ex(1), numbered("a", 1, 51));
    EXPECT_EQ(ex(11), numbered("a", 11, 61));
    EXPECT_EQ(ex(51), numbered("a", 51, 61));
    EXPECT_EQ(ex(61), std::vector<std::string>{});
    // The window starting at 0 holds keys 0 to 49: at most 49 rows.
    EXPECT_EQ(keys(window(0)), numbered("a", 1, 50));
    EXPECT_EQ(keys(window(40)), numbered("a", 40, 61));

    // Deleted rows leave gaps; the window does not stretch past its 50 keys.
    AlarmInfoData byKey = zeroed<AlarmInfoData>();
    for (int i = 5; i < 10; ++i) {
        test::setText(byKey.gId, "a" + std::to_string(i));
        ASSERT_EQ(kovi_SQLite_DelAlarmInfoData(db, &byKey), 0);
    }
    EXPECT_EQ(ex(1).size(), 45u);

    // A first key of 0 or below is refused on both calls of the count-then-copy form.
    Alarms one(1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataEx(db, 0, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataEx(db, 0, 1, one.data()), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataEx(db, -1, 0, nullptr), -1);
    int32_t n = 7;
    AlarmInfoData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataExSave(db, -1, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataExSave(db, 0, nullptr, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataExSave(db, 0, &n, nullptr), -1);
    EXPECT_EQ(n, 7);
}

// Row keys beyond the int32 range can be in a file another program wrote; a window
// near the limit ends 49 keys later instead of wrapping around.
TEST_F(AlarmQueries, WindowsNearTheInt32LimitDoNotWrap) {
    settle();  // the tables are committed
    {
        test::Raw raw(path);
        for (const char *id : {"1", "2147483640", "2147483647", "2147483689", "2147483700"})
            raw.exec(std::string("INSERT INTO alarminfo_tab(id, gId, dealType) VALUES(") + id +
                     ", 'k" + id + "', 0)");
    }
    EXPECT_EQ(keys(counted([&](int32_t n, AlarmInfoData *rows) {
                  return kovi_SQLite_SelectAlarmInfoDataEx(db, 2147483640, n, rows);
              })),
              (std::vector<std::string>{"k2147483640", "k2147483647", "k2147483689"}));
    EXPECT_EQ(keys(window(INT32_MAX)), (std::vector<std::string>{"k2147483647", "k2147483689"}));
}

TEST_F(AlarmQueries, StatePagesHoldFiftyRows) {
    for (int i = 0; i < 120; ++i) {
        add(("s" + std::to_string(i)).c_str(), 1);
        if (i % 4 == 0) add(("t" + std::to_string(i)).c_str(), 2);
    }
    EXPECT_EQ(keys(statePage(1, 1)), numbered("s", 0, 50));
    EXPECT_EQ(keys(statePage(2, 1)), numbered("s", 50, 100));
    EXPECT_EQ(keys(statePage(3, 1)), numbered("s", 100, 120));
    EXPECT_EQ(statePage(4, 1).size(), 0u);
    EXPECT_EQ(statePage(1, 2).size(), 30u);
    // A page far past the end is empty: its offset does not wrap to a first page.
    EXPECT_EQ(statePage(INT32_MAX, 1).size(), 0u);
    // In 32 bits (page - 1) * 50 would wrap negative and read as page 1; it must not.
    EXPECT_EQ(statePage(42949674, 1).size(), 0u);

    int32_t n = 7;
    AlarmInfoData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataShowSave(db, 0, 1, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataShowSave(db, -1, 1, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 1, nullptr, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 1, &n, nullptr), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(rows, nullptr);
}

TEST_F(AlarmQueries, ChannelPagesCompareAllFourFields) {
    add("match0", 1, "D", 2, 0);
    add("otherType", 1, "D", 2, 5);
    add("otherChan", 1, "D", 3, 0);
    add("otherDev", 1, "E", 2, 0);
    add("otherState", 0, "D", 2, 0);
    add("match1", 1, "D", 2, 0);
    add("noDev", 0, "", 0, 0);
    AlarmInfoData filter = distinctAlarm(4);  // fields other than the four are ignored
    filter.dealType = 1;
    test::setText(filter.devId, "D");
    filter.devChanNo = 2;
    filter.alarmType = 0;
    EXPECT_EQ(keys(channelPage(1, filter)), (std::vector<std::string>{"match0", "match1"}));
    filter.alarmType = 5;
    EXPECT_EQ(keys(channelPage(1, filter)), std::vector<std::string>{"otherType"});
    // An empty devId and zeros are compared too.
    EXPECT_EQ(keys(channelPage(1, zeroed<AlarmInfoData>())), std::vector<std::string>{"noDev"});

    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, nullptr, nullptr, nullptr), -1);
    int32_t n = 7;
    AlarmInfoData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, nullptr, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 0, &filter, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, &filter, &n, nullptr), -1);
    EXPECT_EQ(n, 7);
}

TEST_F(AlarmQueries, ChannelPagesHoldFiftyRows) {
    for (int i = 0; i < 60; ++i) add(("c" + std::to_string(i)).c_str(), 3, "D", 1, 2);
    AlarmInfoData filter = zeroed<AlarmInfoData>();
    filter.dealType = 3;
    test::setText(filter.devId, "D");
    filter.devChanNo = 1;
    filter.alarmType = 2;
    EXPECT_EQ(keys(channelPage(1, filter)), numbered("c", 0, 50));
    EXPECT_EQ(keys(channelPage(2, filter)), numbered("c", 50, 60));
    EXPECT_EQ(channelPage(3, filter).size(), 0u);
    EXPECT_EQ(channelPage(42949674, filter).size(), 0u);
    EXPECT_EQ(channelPage(INT32_MAX, filter).size(), 0u);
}

// Cells another program wrote: NULLs read as 0 and empty text, texts longer than their
// field are cut to fit, numbers beyond int32 clamp, and stored counters stay unread.
TEST_F(AlarmQueries, OverlongAndNullCellsFitTheirFields) {
    const std::string longIp(40, '9'), longRect(2000, 'r');
    settle();  // the tables are committed
    {
        test::Raw raw(path);
        raw.exec(
            "INSERT INTO alarminfo_tab(gId, devChanNo, devIp, capAlarmRect, alarmType, "
            "dealType, regAlarmNum) VALUES(NULL, NULL, '" +
            longIp + "', '" + longRect + "', '99999999999', 0, 9)");
    }
    Alarms got = save(zeroed<AlarmInfoData>(), 1, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].gId, "");
    EXPECT_EQ(got[0].devChanNo, 0);
    EXPECT_EQ(std::string(got[0].devIp), longIp.substr(0, 19));
    EXPECT_EQ(std::string(got[0].capAlarmRect), longRect.substr(0, 1023));
    EXPECT_EQ(got[0].alarmType, INT32_MAX);
    EXPECT_EQ(got[0].regAlarmNum, 0);
}

TEST_F(AlarmQueries, RefusedWhenDisconnected) {
    add("a", 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    const AlarmInfoData filter = zeroed<AlarmInfoData>();
    int32_t n = 7;
    AlarmInfoData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &n, &rows, 1, 0), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataEx(db, 1, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataExSave(db, 1, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, 0, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, &filter, &n, &rows), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(rows, nullptr);
}

}  // namespace

// A count the handle remembers is kept across its own updates and deletes of alarms
// named by key, by counting the named alarms before and after; it must still be the
// table's count afterwards, also when the write names more alarms than are counted one
// by one, names none, or sets off another program's trigger that changes other rows.
TEST_F(AlarmQueries, RememberedCountsFollowKeyedUpdatesAndDeletes) {
    struct Case {
        const char *name;
        const char *trigger;  // made by another program before the write, or null
        std::function<int32_t(DbContext *)> write;
    };
    auto handle = [](const char *gId, int32_t dealType) {
        return [=](DbContext *h) {
            AlarmInfoData rec = zeroed<AlarmInfoData>();
            rec.dealType = dealType;
            return kovi_SQLite_UpdateAlarmInfoData(h, gId, &rec);
        };
    };
    auto remove = [](const char *gId) {
        return [=](DbContext *h) {
            AlarmInfoData filter = zeroed<AlarmInfoData>();
            test::setText(filter.gId, gId);
            return kovi_SQLite_DelAlarmInfoData(h, &filter);
        };
    };
    const Case cases[] = {
        {"one alarm out of the state", nullptr, handle("a3", 0)},
        {"one alarm into the state", nullptr, handle("b3", 1)},
        {"one alarm within the state", nullptr, handle("a4", 1)},
        {"an alarm that is not there", nullptr, handle("none", 0)},
        {"the alarms that share a key", nullptr, handle("twin", 0)},
        {"a channel's alarms, many at once", nullptr,
         [](DbContext *h) {
             AlarmInfoData rec = test::channelAlarm("", "D", 1, 0, 2);
             return kovi_SQLite_UpdateAlarmInfoData(h, "", &rec);
         }},
        {"a delete of one alarm in the state", nullptr, remove("a5")},
        {"a delete of one alarm out of it", nullptr, remove("b5")},
        {"a delete of the alarms that share a key", nullptr, remove("twin")},
        {"an update whose trigger moves another alarm",
         "CREATE TRIGGER moves AFTER UPDATE ON alarminfo_tab BEGIN "
         "UPDATE alarminfo_tab SET dealType = 0 WHERE gId = 'a7'; END",
         handle("b3", 0)},
        {"a delete whose trigger deletes another alarm",
         "CREATE TRIGGER deletes AFTER DELETE ON alarminfo_tab BEGIN "
         "DELETE FROM alarminfo_tab WHERE gId = 'a7'; END",
         remove("b5")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kovi_SQLite_DelAllAlarmInfoData(db, 1), 0);
        addNumbered("a", 0, 10, 1);
        addNumbered("b", 0, 10, 0);
        add("twin", 1);
        add("twin", 1);
        add("twin", 0);
        if (c.trigger) {
            settle();
            test::Raw(path).exec(c.trigger);
        }
        const AlarmInfoData listed = inState(1);
        int32_t before = -1;
        ASSERT_EQ(kovi_SQLite_GetAlarmCount(db, &listed, &before), 0);
        ASSERT_EQ(c.write(db), 0);
        int32_t after = -1;
        ASSERT_EQ(kovi_SQLite_GetAlarmCount(db, &listed, &after), 0);
        settle();
        test::Raw raw(path);
        EXPECT_EQ(std::to_string(after),
                  raw.scalar("SELECT count(*) FROM alarminfo_tab WHERE dealType = 1"));
        // The last page, read from the end by that count, is OFFSET's.
        const int32_t last = std::max(1, (after + 49) / 50);
        std::string page = "<null>";  // what group_concat gives for no rows
        for (const std::string &key : keys(statePage(last, 1)))
            page = (page == "<null>" ? "" : page + ",") + key;
        EXPECT_EQ(page, raw.scalar("SELECT group_concat(gId) FROM (SELECT gId FROM alarminfo_tab "
                                   "WHERE dealType = 1 ORDER BY id LIMIT 50 OFFSET " +
                                   std::to_string(last * 50 - 50) + ")"));
        if (c.trigger) raw.exec("DROP TRIGGER IF EXISTS moves; DROP TRIGGER IF EXISTS deletes");
    }
}

// The count a handle remembers for a device channel is kept across a keyed update with
// the channel's texts as they were when it was counted, not as the caller's filter
// record holds them later: the record is the caller's, to reuse or free.
TEST_F(AlarmQueries, RememberedCountsKeepTheTextsTheyWereCountedWith) {
    addNumbered("d", 0, 6, 1);  // on device D, channel 1
    add("e0", 1, "E", 1);
    AlarmInfoData filter = test::channelAlarm("", "D", 1, 0, 1);
    int32_t before = -1;
    ASSERT_EQ(kovi_SQLite_GetAlarmCount(db, &filter, &before), 0);
    ASSERT_EQ(before, 6);
    test::setText(filter.devId, "E");  // the caller reuses its record
    AlarmInfoData handled = zeroed<AlarmInfoData>();
    handled.dealType = 2;
    ASSERT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, "d2", &handled), 0);
    test::setText(filter.devId, "D");
    int32_t after = -1;
    ASSERT_EQ(kovi_SQLite_GetAlarmCount(db, &filter, &after), 0);
    EXPECT_EQ(after, 5);
}
