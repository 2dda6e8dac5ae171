// Alarm pages asked for one after the other: whatever changes the file between two
// pages, by this handle, another handle or another program, every page holds exactly
// the rows that skipping to it from the start would give.
#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "alarm_fields.h"

namespace {

using test::returned;
using test::zeroed;
using Alarms = std::vector<AlarmInfoData>;

constexpr int kAlarms = 600;
constexpr size_t kPage = 50;

// Alarm i: handling state 1 for most, 0 for every third and every seventh, on
// channels 1 to 3 of one device.
int32_t stateOf(int i) {
    return i % 3 == 0 || i % 7 == 0 ? 0 : 1;
}

std::string gIdOf(int i) {
    return "alarm-" + std::to_string(i);
}

class Paging : public test::DbTest {
  public:
    // The changes between pages are made from outside the fixture.
    using DbTest::db;
    using DbTest::path;
    using DbTest::settle;

    void SetUp() override {
        DbTest::SetUp();
        for (int i = 0; i < kAlarms; ++i) add(i);
    }
    void add(int i) {
        const AlarmInfoData a =
            test::channelAlarm(gIdOf(i).c_str(), "dev", 1 + i % 3, 5, stateOf(i));
        ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &a), 0);
    }
    static AlarmInfoData channel(int32_t chanNo, int32_t dealType) {
        return test::channelAlarm("", "dev", chanNo, 5, dealType);
    }
    static AlarmInfoData inState(int32_t dealType) {
        AlarmInfoData filter = zeroed<AlarmInfoData>();
        filter.dealType = dealType;
        return filter;
    }

    Alarms statePage(DbContext *h, int32_t page, int32_t dealType) {
        return returned<AlarmInfoData>(h, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataShowSave(h, page, dealType, n, rows);
        });
    }
    Alarms channelPage(int32_t page, const AlarmInfoData &filter) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, page, &filter, n, rows);
        });
    }
    // Every alarm under a filter, in row-key order, from the filtered listing: the
    // pages' reference, read through the same handle (so that it sees the handle's
    // uncommitted writes too).
    Alarms all(const AlarmInfoData &filter) {
        return returned<AlarmInfoData>(db, [&](int32_t *n, AlarmInfoData **rows) {
            return kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, n, rows, 0, 0);
        });
    }
    // Page `page` of `rows`, as skipping from the first row gives it.
    static Alarms slice(const Alarms &rows, int32_t page) {
        const size_t from = std::min(rows.size(), (static_cast<size_t>(page) - 1) * kPage);
        return Alarms(rows.begin() + static_cast<long>(from),
                      rows.begin() + static_cast<long>(std::min(rows.size(), from + kPage)));
    }
    static void expectSame(const Alarms &got, const Alarms &expected, const std::string &where) {
        ASSERT_EQ(got.size(), expected.size()) << where;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof got[i]), 0)
                << where << ", row " << i << ": " << got[i].gId << " for " << expected[i].gId;
    }

    // Runs `change(other)` on another handle of the file, this handle's writes
    // committed first unless `settleFirst` is false, and disconnects it (which commits
    // what it wrote).
    template <class Change>
    void onOtherHandle(Change &&change, bool settleFirst = true) {
        if (settleFirst) settle();
        DbContext *other = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &other), 0);
        change(other);
        EXPECT_EQ(kovi_SQLite_DisConnect(other), 0);
    }

    void deleteAlarm(DbContext *h, int i) {
        AlarmInfoData filter = zeroed<AlarmInfoData>();
        test::setText(filter.gId, gIdOf(i));
        ASSERT_EQ(kovi_SQLite_DelAlarmInfoData(h, &filter), 0);
    }
    // Moves alarm i to the other handling state.
    void moveAlarm(DbContext *h, int i) {
        AlarmInfoData rec = zeroed<AlarmInfoData>();
        rec.dealType = 1 - stateOf(i);
        ASSERT_EQ(kovi_SQLite_UpdateAlarmInfoData(h, gIdOf(i).c_str(), &rec), 0);
    }
};

// The count of a filter, as GetAlarmCount gives it.
int32_t alarmCount(DbContext *h, const AlarmInfoData &filter) {
    int32_t n = -1;
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(h, &filter, &n), 0);
    return n;
}

// A change made between two pages.
struct Change {
    const char *name;
    std::function<void(Paging &, int step)> apply;
};

void PrintTo(const Change &change, std::ostream *out) {
    *out << change.name;
}

class PagingAcross : public Paging, public ::testing::WithParamInterface<Change> {};

// The walk through pages that every change meets: forward one at a time, the same
// page again, forward past pages, back, and past the end.
const int32_t kWalk[] = {1, 2, 3, 3, 4, 7, 8, 2, 3, 4, 5, 6, 9, 10};

TEST_P(PagingAcross, PagesAreOffsetsPages) {
    int step = 0;
    for (int32_t page : kWalk) {
        // The change comes between pages, never before the first.
        if (step > 0) GetParam().apply(*this, step);
        const Alarms got = statePage(db, page, 1);
        expectSame(got, slice(all(inState(1)), page),
                   "page " + std::to_string(page) + " at step " + std::to_string(step));
        ++step;
    }
}

// Alarms 1, 2, 4, 5, 8 ... are in state 1: deleting or moving one of the early ones
// shifts every later page of that state by a row.
const Change kChanges[] = {
    {"Nothing", [](Paging &, int) {}},
    {"ThisHandleDeletesAnEarlyAlarm",
     [](Paging &t, int step) { t.deleteAlarm(t.db, 1 + 3 * step); }},
    {"ThisHandleMovesAnEarlyAlarmToTheOtherState",
     [](Paging &t, int step) { t.moveAlarm(t.db, 2 + 3 * step); }},
    {"ThisHandleAddsAlarms",
     [](Paging &t, int step) {
         for (int i = 0; i < 5; ++i) t.add(kAlarms + 10 * step + i);
     }},
    {"AnotherHandleDeletesAnEarlyAlarm",
     [](Paging &t, int step) {
         t.onOtherHandle([&](DbContext *other) { t.deleteAlarm(other, 4 + 3 * step); }, false);
     }},
    {"ThisHandleAddsAlarmsAndTheWorkerCommits",
     [](Paging &t, int step) {
         for (int i = 0; i < 3; ++i) t.add(kAlarms + 10 * step + i);
         t.settle();
     }},
    {"ThisHandleAddsAnAlarmOfTheOtherState",
     [](Paging &t, int step) {
         const AlarmInfoData a = test::channelAlarm(gIdOf(kAlarms + step).c_str(), "dev", 2, 5, 0);
         ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(t.db, &a), 0);
     }},
    {"AnotherHandleAddsAlarmsAndCommits",
     [](Paging &t, int step) {
         t.onOtherHandle([&](DbContext *other) {
             for (int i = 0; i < 2; ++i) {
                 const AlarmInfoData a =
                     test::channelAlarm(gIdOf(kAlarms + 10 * step + i).c_str(), "dev", 2, 5, 1);
                 ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(other, &a), 0);
             }
         });
     }},
    {"AnotherHandleCommitsThenThisHandleAdds",
     [](Paging &t, int step) {
         t.onOtherHandle([&](DbContext *other) {
             const AlarmInfoData a = test::channelAlarm("other", "dev", 2, 5, 1);
             ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(other, &a), 0);
         });
         t.add(kAlarms + step);
     }},
    // Another connection's commit that removes rows, or moves them out of the state,
    // then an add of this handle: the add must not carry a count from before that
    // commit forward, as it may after a commit that only added rows with higher keys.
    {"AnotherHandleDeletesThenThisHandleAdds",
     [](Paging &t, int step) {
         t.onOtherHandle([&](DbContext *other) { t.deleteAlarm(other, 2 + 3 * step); });
         t.add(kAlarms + step);
     }},
    {"AnotherHandleMovesAnAlarmThenThisHandleAdds",
     [](Paging &t, int step) {
         t.onOtherHandle([&](DbContext *other) { t.moveAlarm(other, 1 + 3 * step); });
         t.add(kAlarms + step);
     }},
    {"AnotherProgramMovesTheFirstAlarmOfTheStateThenThisHandleAdds",
     [](Paging &t, int step) {
         t.settle();
         {
             test::Raw raw(t.path);
             raw.exec(
                 "UPDATE alarminfo_tab SET dealType = 0 WHERE id = "
                 "(SELECT min(id) FROM alarminfo_tab WHERE dealType = 1 AND id > 0)");
         }
         t.add(kAlarms + step);
     }},
    // From the second step on, the trigger is the file's as it was: each add of this
    // handle then deletes a row as well, which no count can see from the add alone.
    {"AnotherProgramsTriggerDeletesTheFirstAlarmOfTheStateAtEachAdd",
     [](Paging &t, int step) {
         t.settle();
         {
             test::Raw raw(t.path);
             raw.exec(
                 "CREATE TRIGGER IF NOT EXISTS takeOne AFTER INSERT ON alarminfo_tab BEGIN "
                 "DELETE FROM alarminfo_tab WHERE id = "
                 "(SELECT min(id) FROM alarminfo_tab WHERE dealType = 1 AND id > 0); END");
         }
         t.add(kAlarms + step);
     }},
    {"AnotherProgramDeletesTheFirstAlarmOfTheState",
     [](Paging &t, int) {
         t.settle();
         test::Raw raw(t.path);
         raw.exec(
             "DELETE FROM alarminfo_tab WHERE id = "
             "(SELECT min(id) FROM alarminfo_tab WHERE dealType = 1)");
     }},
};

std::vector<std::string> gIdsOf(const Alarms &alarms) {
    std::vector<std::string> gIds;
    for (const AlarmInfoData &a : alarms) gIds.push_back(a.gId);
    return gIds;
}

std::vector<std::string> firstColumn(const test::Rows &rows) {
    std::vector<std::string> cells;
    for (const std::vector<std::string> &row : rows) cells.push_back(row.at(0));
    return cells;
}

// A list view's refresh, as clients make it: the count of one listing, then its last
// page by that count and the pages around it, for one state and for one device
// channel. The refresh comes first after each change, so that the count is the first
// read to meet it, and is then held to what another program reads in the file once
// the handle's writes are committed: COUNT(*), and OFFSET's pages (each record as the
// filtered listing gives it). The row key 0, which the pages leave out and the count
// does not, is among the rows.
TEST_P(PagingAcross, ListViewRefreshesMatchCountAndOffset) {
    {
        settle();
        test::Raw raw(path);
        raw.exec(
            "INSERT INTO alarminfo_tab(id, gId, devId, devChanNo, alarmType, dealType) "
            "VALUES(0, 'zero', 'dev', 2, 5, 1)");
    }
    struct View {
        AlarmInfoData filter;
        bool byChannel;
        std::string where;  // the same rows in SQL
    };
    const View views[] = {
        {inState(1), false, "dealType = 1"},
        {channel(2, 1), true, "devId = 'dev' AND devChanNo = 2 AND alarmType = 5 AND dealType = 1"},
    };
    struct Refresh {
        int32_t count;
        std::vector<std::pair<int32_t, Alarms>> pages;
        Alarms listed;  // the listing's records, but row key 0, read after the refresh
    };
    for (int step = 0; step < 8; ++step) {
        if (step > 0) GetParam().apply(*this, step);
        std::vector<Refresh> refreshes;
        for (const View &view : views) {
            Refresh refresh{alarmCount(db, view.filter), {}, {}};
            const auto last = static_cast<int32_t>((refresh.count + kPage - 1) / kPage);
            for (int32_t page : {last, last, last - 1, last + 1}) {
                refresh.pages.emplace_back(page, view.byChannel
                                                     ? channelPage(page, view.filter)
                                                     : statePage(db, page, view.filter.dealType));
            }
            for (const AlarmInfoData &a : all(view.filter))
                if (std::strcmp(a.gId, "zero") != 0) refresh.listed.push_back(a);
            refreshes.push_back(refresh);
        }
        settle();
        test::Raw raw(path);
        for (size_t v = 0; v < refreshes.size(); ++v) {
            const std::string at = views[v].where + " at step " + std::to_string(step);
            EXPECT_EQ(std::to_string(refreshes[v].count),
                      raw.scalar("SELECT count(*) FROM alarminfo_tab WHERE " + views[v].where))
                << at;
            for (const auto &[page, got] : refreshes[v].pages) {
                const std::string where = "page " + std::to_string(page) + " of " + at;
                EXPECT_EQ(gIdsOf(got),
                          firstColumn(raw.query("SELECT gId FROM alarminfo_tab WHERE " +
                                                views[v].where + " AND id <> 0 ORDER BY id LIMIT " +
                                                std::to_string(kPage) + " OFFSET " +
                                                std::to_string((page - 1) * kPage))))
                    << where;
                expectSame(got, slice(refreshes[v].listed, page), where);
            }
        }
    }
}

std::string changeName(const ::testing::TestParamInfo<Change> &change) {
    return change.param.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, PagingAcross, ::testing::ValuesIn(kChanges), changeName);

// Two list views on one handle, each paging through its own listing, do not take each
// other's place; nor does another handle's view of the same listing.
TEST_F(Paging, InterleavedListingsKeepTheirOwnPlace) {
    DbContext *other = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &other), 0);
    settle();
    const AlarmInfoData inState0 = inState(0), channel2 = channel(2, 1), channel3 = channel(3, 0);
    for (int32_t page = 1; page <= 6; ++page) {
        const std::string at = "page " + std::to_string(page);
        expectSame(statePage(db, page, 0), slice(all(inState0), page), "state 0, " + at);
        expectSame(channelPage(page, channel2), slice(all(channel2), page), "channel 2, " + at);
        expectSame(channelPage(page, channel3), slice(all(channel3), page), "channel 3, " + at);
        expectSame(statePage(other, 7 - page, 0), slice(all(inState0), 7 - page),
                   "other handle, page " + std::to_string(7 - page));
        // The same listing with another value is another listing.
        expectSame(statePage(db, page, 1), slice(all(inState(1)), page), "state 1, " + at);
    }
    EXPECT_EQ(kovi_SQLite_DisConnect(other), 0);
}

}  // namespace
