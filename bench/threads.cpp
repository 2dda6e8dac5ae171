// The threads mode: eight threads, 80% reads and 20% writes, on one shared handle and
// on a handle each, through the library beside raw SQLite doing the same work: on one
// shared connection (a lock of the client's around each call, one transaction
// committed every 10 ms) and on a connection each (reads in autocommit, writes in a
// transaction begun IMMEDIATE and committed once 10 ms old). A read is a keyed
// returned array of one alarm; a write an update (handling an alarm) or an add, half
// and half. Each case runs in a child process on its own copy of the file.
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

constexpr int kThreads = 8;
constexpr double kSeconds = 2.0;
constexpr int64_t kAlarms = 10000;

enum class Op { Read, Update, Add };

// The operations of one thread: a fixed mix drawn from a seeded generator.
class Mix {
  public:
    Mix(int thread, int repetition) : random_(static_cast<unsigned>(thread * 7919 + repetition)) {}
    Op next() {
        auto roll = random_() % 10;
        return roll < 8 ? Op::Read : roll == 8 ? Op::Update : Op::Add;
    }
    int64_t alarm() { return 1 + static_cast<int64_t>(random_() % kAlarms); }

  private:
    std::minstd_rand random_;
};

// How one side performs an operation; `thread` picks the connection.
class Side {
  public:
    virtual ~Side() = default;
    virtual int32_t read(int thread, const char *gId) = 0;  // rows found
    // False when the write was refused.
    virtual bool update(int thread, const char *gId, const AlarmInfoData &rec) = 0;
    virtual bool add(int thread, const AlarmInfoData &rec) = 0;
};

class LibrarySide : public Side {
  public:
    LibrarySide(const std::string &path, int handles) {
        for (int i = 0; i < handles; ++i) libs_.push_back(std::make_unique<Library>(path));
    }
    int32_t read(int thread, const char *gId) override {
        DbContext *db = handle(thread);
        AlarmInfoData filter{}, *rows = nullptr;
        std::snprintf(filter.gId, sizeof filter.gId, "%s", gId);
        int32_t count = 0;
        kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &count, &rows, 1, 0);
        if (count > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
        return count;
    }
    bool update(int thread, const char *gId, const AlarmInfoData &rec) override {
        return kovi_SQLite_UpdateAlarmInfoData(handle(thread), gId, &rec) == 0;
    }
    bool add(int thread, const AlarmInfoData &rec) override {
        return kovi_SQLite_AddAlarmInfoData(handle(thread), &rec) == 0;
    }

  private:
    DbContext *handle(int thread) {
        return libs_[static_cast<size_t>(thread) % libs_.size()]->db();
    }
    std::vector<std::unique_ptr<Library>> libs_;
};

const char kReadSql[] = "SELECT * FROM alarminfo_tab WHERE gId=?";
const char kUpdateSql[] = "UPDATE alarminfo_tab SET remark=?,dealType=? WHERE gId=?";

// One raw connection shared by every thread, under the client's lock.
class RawShared : public Side {
  public:
    explicit RawShared(const std::string &path) : raw_(path, Raw::Commit::Interval) {}
    int32_t read(int, const char *gId) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s = raw_.statement(kReadSql);
        sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
        int32_t count = 0;
        std::free(readAll<AlarmInfoData>(s, count));
        raw_.afterRead();
        return count;
    }
    bool update(int, const char *gId, const AlarmInfoData &rec) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s = raw_.statement(kUpdateSql);
        Binder(s).text(rec.remark).integer(rec.dealType);
        sqlite3_bind_text(s, 3, gId, -1, SQLITE_STATIC);
        raw_.write(s);
        return true;
    }
    bool add(int, const AlarmInfoData &rec) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s = raw_.statement(Rows<AlarmInfoData>::insert);
        bindRecord(s, rec);
        raw_.write(s);
        return true;
    }

  private:
    std::mutex lock_;
    Raw raw_;
};

// A raw connection per thread. Reads run in autocommit unless the thread's write
// transaction is open; the first write begins one IMMEDIATE (so that two connections
// never both hold a read lock and wait for each other's), and it commits once 10 ms
// old, checked at each of the thread's calls.
class RawEach : public Side {
  public:
    RawEach(const std::string &path, int threads) {
        for (int i = 0; i < threads; ++i) {
            auto c = std::make_unique<Connection>();
            if (sqlite3_open(path.c_str(), &c->db) != SQLITE_OK) fail("raw SQLite cannot open");
            sqlite3_busy_handler(c->db, waitBriefly, nullptr);
            // Commits that survive a power cut, as the library's do.
            sqlite3_exec(c->db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
            sqlite3_prepare_v2(c->db, kReadSql, -1, &c->read, nullptr);
            sqlite3_prepare_v2(c->db, kUpdateSql, -1, &c->update, nullptr);
            sqlite3_prepare_v2(c->db, Rows<AlarmInfoData>::insert, -1, &c->insert, nullptr);
            connections_.push_back(std::move(c));
        }
    }
    ~RawEach() override {
        for (auto &c : connections_) {
            if (c->open) exec(*c, "COMMIT");
            sqlite3_finalize(c->read);
            sqlite3_finalize(c->update);
            sqlite3_finalize(c->insert);
            sqlite3_close(c->db);
        }
    }
    int32_t read(int thread, const char *gId) override {
        Connection &c = *connections_[static_cast<size_t>(thread)];
        commitWhenDue(c);
        sqlite3_bind_text(c.read, 1, gId, -1, SQLITE_STATIC);
        int32_t count = 0;
        std::free(readAll<AlarmInfoData>(c.read, count));
        return count;
    }
    bool update(int thread, const char *gId, const AlarmInfoData &rec) override {
        Connection &c = *connections_[static_cast<size_t>(thread)];
        Binder(c.update).text(rec.remark).integer(rec.dealType);
        sqlite3_bind_text(c.update, 3, gId, -1, SQLITE_STATIC);
        return write(c, c.update);
    }
    bool add(int thread, const AlarmInfoData &rec) override {
        Connection &c = *connections_[static_cast<size_t>(thread)];
        bindRecord(c.insert, rec);
        return write(c, c.insert);
    }

  private:
    struct Connection {
        sqlite3 *db = nullptr;
        sqlite3_stmt *read = nullptr, *update = nullptr, *insert = nullptr;
        bool open = false;
        Clock::time_point begun;
    };
    // Another connection's lock: tried again every millisecond (SQLite's own busy
    // timeout backs off to 100 ms sleeps, and a connection then loses the file to the
    // others for seconds), for up to the library's busy timeout.
    static int waitBriefly(void *, int attempts) {
        if (attempts >= DRELM_SQLITE_BUSY_TIMEOUT_MS) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }
    static void exec(Connection &c, const char *sql) {
        if (sqlite3_exec(c.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(std::string("raw SQLite: ") + sql + ": " + sqlite3_errmsg(c.db));
    }
    static void commitWhenDue(Connection &c) {
        if (c.open && Clock::now() - c.begun >= std::chrono::milliseconds(10)) {
            exec(c, "COMMIT");
            c.open = false;
        }
    }
    // False when the write lock could not be had within the timeout.
    static bool write(Connection &c, sqlite3_stmt *statement) {
        commitWhenDue(c);
        if (!c.open) {
            if (sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                return false;
            c.open = true;
            c.begun = Clock::now();
        }
        int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) fail(std::string("raw write failed: ") + sqlite3_errmsg(c.db));
        return true;
    }
    std::vector<std::unique_ptr<Connection>> connections_;
};

enum class Case { LibShared, LibEach, RawShared, RawEach };

// more[]: ops/s, p50, p99, p99 of reads, p99 of writes.
ChildResult runCase(Case which, const std::string &master, int repetition) {
    return inChild([&](ChildResult &result) {
        std::string path = scratchPath("threads.db");
        copyFile(master, path);
        {
            std::unique_ptr<Side> side;
            switch (which) {
                case Case::LibShared:
                    side = std::make_unique<LibrarySide>(path, 1);
                    break;
                case Case::LibEach:
                    side = std::make_unique<LibrarySide>(path, kThreads);
                    break;
                case Case::RawShared:
                    side = std::make_unique<RawShared>(path);
                    break;
                case Case::RawEach:
                    side = std::make_unique<RawEach>(path, kThreads);
                    break;
            }
            std::atomic<bool> stop{false};
            std::atomic<int64_t> faults{0};
            std::vector<std::vector<double>> reads(kThreads), writes(kThreads);
            std::vector<std::thread> threads;
            Clock::time_point start = Clock::now();
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    Mix mix(t, repetition);
                    AlarmInfoData handled{};
                    std::snprintf(handled.remark, sizeof handled.remark, "confirmed");
                    handled.dealType = 2;
                    int64_t added = 0;
                    char gId[64];
                    while (!stop.load(std::memory_order_relaxed)) {
                        Op op = mix.next();
                        Clock::time_point began = Clock::now();
                        if (op == Op::Read) {
                            alarmKey(gId, sizeof gId, mix.alarm());
                            if (side->read(t, gId) != 1) ++faults;
                            reads[t].push_back(secondsSince(began));
                        } else {
                            bool done;
                            if (op == Op::Update) {
                                alarmKey(gId, sizeof gId, mix.alarm());
                                done = side->update(t, gId, handled);
                            } else {
                                done = side->add(t, makeAlarm(10000000LL * (t + 1) + ++added));
                            }
                            if (!done) ++faults;
                            writes[t].push_back(secondsSince(began));
                        }
                    }
                });
            std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
            stop.store(true);
            for (std::thread &thread : threads) thread.join();
            double elapsed = secondsSince(start);
            std::vector<double> all, allReads, allWrites;
            for (int t = 0; t < kThreads; ++t) {
                allReads.insert(allReads.end(), reads[t].begin(), reads[t].end());
                allWrites.insert(allWrites.end(), writes[t].begin(), writes[t].end());
            }
            all = allReads;
            all.insert(all.end(), allWrites.begin(), allWrites.end());
            result.calls = static_cast<int64_t>(all.size());
            result.more[0] = static_cast<double>(all.size()) / elapsed;
            result.more[1] = median(all);
            result.more[2] = percentile(all, 0.99);
            result.more[3] = percentile(allReads, 0.99);
            result.more[4] = percentile(allWrites, 0.99);
            result.faults = faults.load();
        }  // closed: what is pending commits
        removeFile(path);
    });
}

}  // namespace

void runThreads(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 3;
    std::printf(
        "== threads: %d threads for %.0f s, 80%% keyed reads (returned array of one alarm by "
        "gId), 10%% updates by gId, 10%% adds, on %s alarms; %d repetitions, the library's "
        "and raw SQLite's cases in turn; medians of the repetitions\n",
        kThreads, kSeconds, formatCount(kAlarms).c_str(), repetitions);
    Clock::time_point started = Clock::now();
    FamilyFiles files = buildFamilies(Sizes{0, kAlarms, 0, 0}, "threads");
    struct Row {
        const char *name;
        Case which;
        std::vector<double> figures[5];
        int64_t faults = 0;
    };
    Row rows[] = {
        {"lib, one shared handle", Case::LibShared, {}, 0},
        {"raw, one shared connection", Case::RawShared, {}, 0},
        {"lib, a handle per thread", Case::LibEach, {}, 0},
        {"raw, a connection per thread", Case::RawEach, {}, 0},
    };
    for (int r = 0; r < repetitions; ++r)
        for (int pair = 0; pair < 2; ++pair)
            for (int k = 0; k < 2; ++k) {
                Row &row = rows[pair * 2 + (k + r) % 2];
                ChildResult result = runCase(row.which, files.alarms, r);
                for (int f = 0; f < 5; ++f) row.figures[f].push_back(result.more[f]);
                row.faults += result.faults;
            }
    Table table({"case", "ops/s", "median", "p99", "p99 reads", "p99 writes", "results"});
    double ops[4];
    for (int i = 0; i < 4; ++i) {
        Row &row = rows[i];
        ops[i] = median(row.figures[0]);
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", ops[i]);
        table.add({row.name, rate, formatTime(median(row.figures[1])),
                   formatTime(median(row.figures[2])), formatTime(median(row.figures[3])),
                   formatTime(median(row.figures[4])),
                   row.faults ? std::to_string(row.faults) + " wrong" : "as expected"});
    }
    table.print();
    std::printf("lib/raw ops/s: shared %s, a handle per thread %s\n",
                formatRatio(ops[0] / ops[1]).c_str(), formatRatio(ops[2] / ops[3]).c_str());
    recordFigure("threads: ops/s on one shared handle, lib/raw", ops[0] / ops[1]);
    recordFigure("threads: ops/s on a handle per thread, lib/raw", ops[2] / ops[3]);
    recordFigure("threads: p99 on one shared handle, lib (ms)", median(rows[0].figures[2]) * 1e3);
    removeFile(files.alarms);
    std::printf("threads mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
