// Alarms, the widest record (36 columns), through the library beside raw SQLite doing
// the same work: adding one, and reading a page of 50 alarms in one handling state.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "harness.h"
#include "records.h"

namespace {

// Builds numbered alarms and times two jobs on them, storing one and reading one page of fifty,
// each done once through the library and once through plain SQLite calls. Both sides draw on the
// same generator, so alarm i has the same contents wherever it is stored. The setup structs create
// a scratch file, open it and fill it before the timed loop starts. Inside the loop the raw side
// binds or copies each column by position, so the order of those calls has to follow the table's
// column order.
AlarmInfoData makeAlarm(int32_t i) {
    // The braces zero the whole record, so fields not set below are stored as empty text or 0.
    AlarmInfoData a{};
    std::snprintf(a.gId, sizeof a.gId, "alarm-%08d", i);
    std::snprintf(a.devId, sizeof a.devId, "dev-%d", i % 40);
    a.devChanNo = i % 16;
    std::snprintf(a.devName, sizeof a.devName, "device %d", i % 40);
    std::snprintf(a.chanName, sizeof a.chanName, "channel %d", i % 16);
    std::snprintf(a.devIp, sizeof a.devIp, "10.0.%d.%d", i % 40, i % 16);
    a.alarmType = 1 + i % 5;
    // A third of the alarms fall in each state: of 30,000, 10,000 have state 1, so page 20
    // (matches 951 to 1,000) is full.
    a.dealType = i % 3;
    // Minutes and seconds come from i and wrap after 3,600 alarms: i = 3725 gives 62 % 60 = 2
    // minutes and 5 seconds, so 10:02:05.
    std::snprintf(a.startTime, sizeof a.startTime, "2026-12-22 10:%02d:%02d", i / 60 % 60, i % 60);
    std::snprintf(a.remark, sizeof a.remark, "motion in zone %d", i % 9);
    a.captureId = i;
    a.faceCount = i % 4;
    a.alarmLevel = 1 + i % 3;
    return a;
}

// Binds a record's values in table order, as a hand-written client would.
void bindAlarm(sqlite3_stmt *s, const AlarmInfoData &a) {
    int k = 1;
    // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so the record must
    // stay alive until the statement has been stepped.
    auto text = [&](const char *t) { sqlite3_bind_text(s, k++, t, -1, SQLITE_STATIC); };
    auto integer = [&](int32_t v) { sqlite3_bind_int(s, k++, v); };
    // The comma operator runs these calls left to right, and each one advances k, so their order
    // alone decides which parameter gets which field.
    text(a.gId), text(a.overlayGId), text(a.devId), integer(a.devChanNo), text(a.devName);
    text(a.chanName), text(a.devIp), integer(a.alarmType), integer(a.dealType), text(a.alarmOrg);
    text(a.startTime), text(a.confirmTime), text(a.checkTime), text(a.remark), text(a.checkInfo);
    integer(a.captureId), integer(a.capAreaCount), text(a.capAlarmRect), text(a.scenePic);
    text(a.picInfo), integer(a.faceCount), text(a.preside), text(a.presideTel), text(a.technic);
    text(a.technicTel), integer(a.alarmPause), integer(a.flashIndex), integer(a.confirmRight);
    integer(a.checkRight), text(a.sonNet), text(a.netGate), integer(a.overlayTimes);
    integer(a.alarmLevel), integer(a.regAlarmNum), integer(a.inlineAlarmNum);
    integer(a.losedAlarmNum);
}

// Copies the 33 columns a listing returns.
void copyAlarm(sqlite3_stmt *s, AlarmInfoData &a) {
    // Result columns count from 0, so starting at 1 skips the id in front of the alarm's fields.
    int k = 1;
    auto text = [&](char *field, size_t size) {
        perf::copyColumnText(field, size, sqlite3_column_text(s, k++));
    };
    auto integer = [&](int32_t &field) { field = sqlite3_column_int(s, k++); };
// A macro, because sizeof must see the array member itself to give its capacity.
#define T(f) text(a.f, sizeof a.f)
    T(gId), T(overlayGId), T(devId), integer(a.devChanNo), T(devName), T(chanName), T(devIp);
    integer(a.alarmType), integer(a.dealType), T(alarmOrg), T(startTime), T(confirmTime);
    T(checkTime), T(remark), T(checkInfo), integer(a.captureId), integer(a.capAreaCount);
    T(capAlarmRect), T(scenePic), T(picInfo), integer(a.faceCount), T(preside), T(presideTel);
    T(technic), T(technicTel), integer(a.alarmPause), integer(a.flashIndex);
    integer(a.confirmRight), integer(a.checkRight), T(sonNet), T(netGate);
    integer(a.overlayTimes), integer(a.alarmLevel);
#undef T
}

// The library, holding `rows` alarms.
struct Library {
    explicit Library(int rows) {
        for (int i = 1; i <= rows; ++i) {
            AlarmInfoData a = makeAlarm(i);
            kovi_SQLite_AddAlarmInfoData(db, &a);
        }
    }
    // Members initialise in this order before the constructor body runs and are destroyed in
    // reverse, so the handle closes before the file is removed.
    perf::TablesFile file{"alarm-lib.db"};
    perf::Library handle{file.path};
    DbContext *db = handle.db();
};

std::string insertText() {
    std::string text = "INSERT INTO alarminfo_tab VALUES(NULL";
    // One NULL for the id plus 36 parameters, matching the 36 binds in bindAlarm.
    for (int i = 0; i < 36; ++i) text += ",?";
    return text + ")";
}

// Raw SQLite with the same rows, in the tables the library made.
struct Raw {
    explicit Raw(int rows) {
        for (int i = 1; i <= rows; ++i) add(makeAlarm(i));
    }
    void add(const AlarmInfoData &a) {
        bindAlarm(insert, a);
        // The write also resets the statement, which SQLite requires before the next add can bind
        // to it.
        raw.write(insert);
    }
    perf::TablesFile file{"alarm-raw.db"};
    perf::Raw raw{file.path, perf::Raw::Commit::Interval};
    const std::string insertSql = insertText();
    sqlite3_stmt *insert = raw.statement(insertSql.c_str());
    sqlite3_stmt *page =
        raw.statement("SELECT * FROM alarminfo_tab WHERE dealType=? AND id LIMIT ?,50");
};

void LibraryAddAlarm(benchmark::State &state) {
    Library lib(0);
    int32_t i = 0;
    for (auto _ : state) {
        // Building the record is timed here and in the raw add alike, so it weighs on both sides.
        AlarmInfoData a = makeAlarm(++i);
        benchmark::DoNotOptimize(kovi_SQLite_AddAlarmInfoData(lib.db, &a));
    }
    state.SetItemsProcessed(state.iterations());
}

void RawAddAlarm(benchmark::State &state) {
    Raw raw(0);
    int32_t i = 0;
    for (auto _ : state) raw.add(makeAlarm(++i));
    state.SetItemsProcessed(state.iterations());
}

// Page 20 of the alarms in handling state 1, among 30,000 alarms.
void LibraryAlarmPage(benchmark::State &state) {
    Library lib(30000);
    for (auto _ : state) {
        AlarmInfoData *array = nullptr;
        int32_t count = 0;
        kovi_SQLite_SelectAlarmInfoDataShowSave(lib.db, 20, 1, &count, &array);
        if (count != 50) state.SkipWithError("short page");
        // Each listing is released inside the loop, as the raw side's vector is, so both pay for
        // their memory.
        kovi_SQLite_FreeAlarmInfoDataSave(lib.db, array);
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

void RawAlarmPage(benchmark::State &state) {
    Raw raw(30000);
    for (auto _ : state) {
        std::vector<AlarmInfoData> out;
        sqlite3_bind_int(raw.page, 1, 1);
        // The offset skips 19 * 50 = 950 matches, so the page starts at the 951st.
        sqlite3_bind_int64(raw.page, 2, 19 * 50);
        while (sqlite3_step(raw.page) == SQLITE_ROW) {
            out.emplace_back();
            copyAlarm(raw.page, out.back());
        }
        // Without this reset the binds of the next iteration would be refused.
        sqlite3_reset(raw.page);
        if (out.size() != 50) state.SkipWithError("short page");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts alarms rather than pages, so the rate is per record read.
    state.SetItemsProcessed(state.iterations() * 50);
}

BENCHMARK(LibraryAddAlarm);
BENCHMARK(RawAddAlarm);
BENCHMARK(LibraryAlarmPage);
BENCHMARK(RawAlarmPage);

}  // namespace
