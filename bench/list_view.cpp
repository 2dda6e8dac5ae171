// drelm_list_view: the alarm list view's refresh (count one handling state, read its
// last page) on files of 10^5 and 10^6 alarms, half in the listed state, beside raw
// SQLite doing the same work in the same run: nothing changed, after this handle's
// add, after another handle's commit; and one device's alarms and a channel's page 1.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

AlarmInfoData alarm(int i, int state) {
    AlarmInfoData a{};
    std::snprintf(a.gId, sizeof a.gId, "g%d", i);
    std::snprintf(a.devId, sizeof a.devId, "dev%d", i % 500);
    a.devChanNo = 1 + i % 4;
    a.alarmType = 5;
    a.dealType = state;
    return a;
}

// The median of `reps` timings of `work`, preceded by `before` each time (untimed).
template <class Before, class Work>
double median(int reps, Before &&before, Work &&work) {
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        before(r);
        const Clock::time_point t = Clock::now();
        work();
        times.push_back(msSince(t));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int32_t refresh(DbContext *h) {
    AlarmInfoData filter{};
    filter.dealType = 1;
    int32_t n = 0;
    kovi_SQLite_GetAlarmCount(h, &filter, &n);
    int32_t rows = 0;
    AlarmInfoData *page = nullptr;
    kovi_SQLite_SelectAlarmInfoDataShowSave(h, (n + 49) / 50, 1, &rows, &page);
    if (page) kovi_SQLite_FreeAlarmInfoDataSave(h, page);
    return rows;
}

void exec(sqlite3 *db, const char *sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int64_t rawScalar(sqlite3 *db, const char *sql) {
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    int64_t v = 0;
    while (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

void run(const std::string &dir, int alarms) {
    const std::string path = dir + "/drelm_list_view_" + std::to_string(alarms) + ".db";
    std::remove(path.c_str());
    DbContext *h = nullptr, *other = nullptr;
    kovi_SQLite_Connect(path.c_str(), &h);
    kovi_SQLite_CreateTab(h);
    kovi_SQLite_DisConnect(h);
    sqlite3 *raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    exec(raw, "BEGIN");
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO alarminfo_tab(gId,devId,devChanNo,alarmType,dealType) "
                       "VALUES(?,?,?,?,?)",
                       -1, &ins, nullptr);
    for (int i = 0; i < alarms; ++i) {
        const AlarmInfoData a = alarm(i, i % 2);
        sqlite3_bind_text(ins, 1, a.gId, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, a.devId, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 3, a.devChanNo);
        sqlite3_bind_int(ins, 4, a.alarmType);
        sqlite3_bind_int(ins, 5, a.dealType);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(raw, "COMMIT");
    kovi_SQLite_Connect(path.c_str(), &h);
    kovi_SQLite_Connect(path.c_str(), &other);
    const int reps = 11;
    int next = alarms;
    refresh(h);
    const double quiet = median(
        reps, [](int) {}, [&] { refresh(h); });
    const double own = median(
        reps,
        [&](int) {
            const AlarmInfoData a = alarm(next++, 1);
            kovi_SQLite_AddAlarmInfoData(h, &a);
        },
        [&] { refresh(h); });
    const double others = median(
        reps,
        [&](int) {
            kovi_SQLite_EndTransaction(h);
            const AlarmInfoData a = alarm(next++, 1);
            kovi_SQLite_AddAlarmInfoData(other, &a);
            kovi_SQLite_EndTransaction(other);
        },
        [&] { refresh(h); });
    AlarmInfoData device{};
    std::strcpy(device.devId, "dev7");
    device.dealType = 1;
    const double deviceList = median(
        reps, [](int) {},
        [&] {
            const int32_t n = kovi_SQLite_SelectAlarmInfoData(h, &device, 0, nullptr);
            std::vector<AlarmInfoData> rows(static_cast<size_t>(std::max(n, 1)));
            kovi_SQLite_SelectAlarmInfoData(h, &device, n, rows.data());
        });
    AlarmInfoData chan = alarm(7, 1);
    const double channelPage = median(
        reps, [](int) {},
        [&] {
            int32_t rows = 0;
            AlarmInfoData *page = nullptr;
            kovi_SQLite_SelectAlarmInfoDataChanShowSave(h, 1, &chan, &rows, &page);
            if (page) kovi_SQLite_FreeAlarmInfoDataSave(h, page);
        });
    kovi_SQLite_DisConnect(other);
    kovi_SQLite_DisConnect(h);
    // Raw SQLite on the same file, with the same indexes.
    const double rawNewest = median(
        reps, [](int) {},
        [&] { rawScalar(raw, "SELECT id FROM alarminfo_tab ORDER BY id DESC LIMIT 50"); });
    const double rawOffset = median(
        reps, [](int) {},
        [&] {
            const int64_t n = rawScalar(raw, "SELECT count(*) FROM alarminfo_tab WHERE dealType=1");
            const std::string page =
                "SELECT * FROM alarminfo_tab WHERE dealType=1 AND id<>0 ORDER BY id LIMIT 50 "
                "OFFSET " +
                std::to_string((n + 49) / 50 * 50 - 50);
            rawScalar(raw, page.c_str());
        });
    sqlite3_close(raw);
    std::printf(
        "%8d alarms | refresh quiet %.3f ms | after own add %.3f ms | after other's commit "
        "%.3f ms | raw newest 50 %.3f ms | raw count+OFFSET %.3f ms | one device "
        "(count+copy) %.3f ms | channel page 1 %.3f ms\n",
        alarms, quiet, own, others, rawNewest, rawOffset, deviceList, channelPage);
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    for (int alarms : {100000, 1000000}) run(dir, alarms);
    return 0;
}
