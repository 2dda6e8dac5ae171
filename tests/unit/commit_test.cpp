// The pieces behind the commit contract, seen from inside: the statement cache's
// bound, the write log, a connection applying a rolled-back transaction's writes again,
// and the worker's cycle after an explicit commit.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/connection.h"
#include "frame/context.h"
#include "unit/scratch.h"

namespace {

using namespace drelm;
using namespace std::chrono_literals;

TEST(StatementCache, EvictsTheLeastRecentlyUsedOneAtATimeAndNeverARunningStatement) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    StatementCache cache;
    auto text = [](int i) { return "SELECT " + std::to_string(i); };
    // A statement stepped but not finished is running: it holds its place even when it
    // is the least recently used.
    sqlite3_stmt *running = cache.get(db, std::string("SELECT 1 UNION ALL SELECT 2"));
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
    sqlite3_stmt *kept = cache.get(db, text(0));
    for (int i = 1; i < 400; ++i) {
        ASSERT_NE(cache.get(db, text(i)), nullptr);
        EXPECT_EQ(cache.get(db, text(0)), kept);  // used again, so never the oldest
        EXPECT_LE(cache.size(), StatementCache::kCapacity);
    }
    EXPECT_EQ(cache.size(), StatementCache::kCapacity);
    EXPECT_EQ(sqlite3_step(running), SQLITE_ROW);  // still valid: not finalized
    EXPECT_EQ(sqlite3_step(running), SQLITE_DONE);
    cache.clear();
    sqlite3_close(db);
}

// Two tables of one layout, so that their statements have the same pieces.
struct Pair {
    char key[8];
    int32_t number;
};
constexpr Forms kByKey = 1 << 0;
constexpr FieldBinding kPairColumns[] = {
    DRELM_COLUMN(Pair, key).filters(Test::TextSet).keyOf(kByKey),
    DRELM_COLUMN(Pair, number).filters(Test::Positive).setBy(kByKey),
};
const Table kFirst = describeTable<Pair>("first", kPairColumns);
const Table kSecond = describeTable<Pair>("second", kPairColumns);

TEST(StatementCache, FindsEachStatementOfADescribedTableByItsShape) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE first(id INTEGER PRIMARY KEY, key, number);"
                           "CREATE TABLE second(id INTEGER PRIMARY KEY, key, number)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const Pair none{}, key{"k", 0}, number{"", 3}, both{"k", 3};
    std::vector<Sql> statements;
    for (const Table *table : {&kFirst, &kSecond}) {
        statements.push_back(Sql::insert(*table, &both));
        statements.push_back(Sql::update(*table, kByKey, &both, {"k"}));
        for (const Pair *filter : {&none, &key, &number, &both}) {
            statements.push_back(Sql::select(*table).where(Filter::Select, filter));
            statements.push_back(Sql::count(*table).where(Filter::Select, filter));
            statements.push_back(Sql::deleteFrom(*table).where(Filter::Delete, filter));
        }
        statements.push_back(Sql::select(*table).whereKey(kByKey, {"k"}));
        statements.push_back(Sql::select(*table).whereId(Op::Gt, 1).orderById().limit(5));
        statements.push_back(Sql::select(*table).whereId(Op::Lt, 1).orderById().limit(5));
        statements.push_back(Sql::select(*table).orderById().page(2, 10));
        statements.push_back(Sql::selectIds(*table).whereIdBetween(1, 9));
    }
    StatementCache cache;
    auto check = [&](const char *round) {
        for (const Sql &sql : statements) {
            ASSERT_NE(sql.shape(), nullptr) << sql.str();
            sqlite3_stmt *statement = cache.get(db, sql.str(), sql.shape());
            ASSERT_NE(statement, nullptr) << sql.str();
            EXPECT_EQ(sqlite3_sql(statement), sql.str()) << round;
        }
    };
    check("prepared");
    check("found by shape");
    // Statements that leave the cache take their shapes with them.
    for (size_t i = 0; i < 2 * StatementCache::kCapacity; ++i)
        ASSERT_NE(cache.get(db, "SELECT " + std::to_string(i)), nullptr);
    check("prepared again after eviction");
    // Caller text makes a statement one that is found by its text.
    EXPECT_EQ(Sql("SELECT 1").shape(), nullptr);
    EXPECT_EQ(Sql::select(kFirst).where("number", Op::Eq, 1).shape(), nullptr);
    cache.clear();
    sqlite3_close(db);
}

TEST(WriteLog, KeepsCopiesOfTextValuesAndForgetsTheLastOnDemand) {
    WriteLog log;
    std::string name = "first";
    Sql one("INSERT INTO t(a,b) VALUES(");
    one.param(name.c_str()).text(",").param(int64_t{7}).text(")");
    ASSERT_TRUE(log.record(one));
    name = "XXXXX";  // the caller's record changes after the call
    Sql two("INSERT INTO t(a,b) VALUES(");
    two.param("second").text(",").param(int64_t{8}).text(")");
    ASSERT_TRUE(log.record(two));
    Sql three("DELETE FROM t");
    ASSERT_TRUE(log.record(three));
    log.dropLast();
    std::vector<std::string> seen;
    EXPECT_TRUE(log.forEach([&](const WriteLog::Write &w) {
        seen.push_back(std::string(w.text, w.textLength) + " " +
                       std::string(w.values[0].text, w.values[0].length) + " " +
                       std::to_string(w.values[1].integer));
        return true;
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "INSERT INTO t(a,b) VALUES(?,?) first 7");
    EXPECT_EQ(seen[1], "INSERT INTO t(a,b) VALUES(?,?) second 8");
}

struct Mixed {
    char name[8];
    int32_t number;
    int8_t small;
    float score;
};
constexpr FieldBinding kMixedColumns[] = {
    DRELM_COLUMN(Mixed, name),
    DRELM_COLUMN(Mixed, number),
    DRELM_COLUMN(Mixed, small),
    DRELM_COLUMN(Mixed, score),
};
const Table kMixed = describeTable<Mixed>("mixed", kMixedColumns);

TEST(WriteLog, GivesBackEveryKindOfValueAsItWasBound) {
    Mixed record{"full!!!", -123456789, -7, 0.25f};
    record.name[7] = 'x';  // filled to the last byte, without a NUL
    const Sql insert = Sql::insert(kMixed, &record);
    Sql withNull("UPDATE mixed SET name=");
    withNull.param(static_cast<const char *>(nullptr)).text(" WHERE number=").param(int64_t{5});
    WriteLog log;
    ASSERT_TRUE(log.record(insert));
    ASSERT_TRUE(log.record(withNull));
    record = Mixed{};  // the caller's record changes after the call
    const Sql *expected[] = {&insert, &withNull};
    size_t n = 0;
    EXPECT_TRUE(log.forEach([&](const WriteLog::Write &w) {
        const Sql &sql = *expected[n++];
        EXPECT_EQ(std::string(w.text, w.textLength), sql.replayText());
        EXPECT_EQ(w.valueCount, sql.valueCount());
        for (size_t i = 0; i < w.valueCount && i < sql.valueCount(); ++i) {
            const Value &got = w.values[i], &want = sql.value(i);
            EXPECT_EQ(got.type, want.type) << sql.str() << " value " << i;
            if (want.type == Value::Integer) EXPECT_EQ(got.integer, want.integer);
            if (want.type == Value::Real) EXPECT_EQ(got.real, want.real);
            if (want.type == Value::Text) EXPECT_EQ(std::string(got.text, got.length), "full!!!x");
        }
        return true;
    }));
    EXPECT_EQ(n, 2u);
}

// A log drained a part at a time while new writes come in (a replay committing in
// parts): the bound counts only the writes still waiting, and each waiting write keeps
// its text and values however often the committed ones before it give their room back.
TEST(WriteLog, BoundsOnlyTheWritesStillWaiting) {
    // Runs of seven writes share a text, so that the oldest waiting write often shares
    // its text with a committed one.
    auto write = [](int64_t n) {
        Sql sql((n / 7) % 2 ? "UPDATE t SET v=" : "INSERT INTO t(v) VALUES(");
        sql.param(n);
        if ((n / 7) % 2 == 0) sql.text(")");
        return sql;
    };
    auto holds = [&](const WriteLog::Write &w, int64_t n) {
        return std::string(w.text, w.textLength) == write(n).str() && w.valueCount == 1 &&
               w.values[0].integer == n;
    };
    WriteLog log;
    std::vector<Value> values;
    int64_t next = 0, oldest = 0;
    while (log.record(write(next))) ++next;
    ASSERT_EQ(log.size(), WriteLog::kMaxWrites);
    const size_t part = 256;
    for (int round = 0; round < 1000; ++round) {
        log.dropFirst(part);
        oldest += part;
        ASSERT_TRUE(holds(log.at(0, values), oldest)) << round;
        for (size_t i = 0; i < part; ++i) ASSERT_TRUE(log.record(write(next++))) << round;
        ASSERT_FALSE(log.record(write(next))) << round;
    }
    int64_t expected = oldest;
    EXPECT_TRUE(log.forEach([&](const WriteLog::Write &w) { return holds(w, expected++); }));
    EXPECT_EQ(expected, next);
}

#if !defined(_WIN32)
int64_t scalar(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *statement = nullptr;
    int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Opens the file with a table t(id, v) made in a transaction of its own, as every
// write runs in one, and opens the next transaction.
bool openWithTable(DbConnection &connection, const std::string &path, const char *table) {
    return connection.open(path.c_str()) &&
           connection.run(
               Sql("CREATE TABLE ").table(table).text("( id INTEGER PRIMARY KEY, v TEXT )")) == 0 &&
           connection.commit() == SQLITE_OK && connection.begin() == SQLITE_OK;
}

// A connection whose commit fails because the file cannot grow (the file-size limit,
// with its signal ignored): SQLite rolls the transaction back, and the connection
// applies the same writes again, with the same row keys, once the file can grow.
TEST(Replay, WritesOfARolledBackTransactionAreAppliedAgainInOrder) {
    unit::ScratchDir dir;
    std::string path = dir.file("replay.db");
    DbConnection connection;
    ASSERT_TRUE(openWithTable(connection, path, "t"));

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // The file has two pages; the journal may hold both, the file may not grow by more
    // than one.
    tight.rlim_cur = 12288;
    setrlimit(RLIMIT_FSIZE, &tight);

    const std::string value(600, 'v');
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        Sql insert("INSERT INTO t(v) VALUES(");
        insert.param(value.c_str()).text(")");
        if (connection.run(insert) == 0) ++accepted;
    }
    EXPECT_EQ(accepted, 20);  // all fit in memory; the commit is what cannot be written
    EXPECT_NE(connection.commit(), SQLITE_OK);
    EXPECT_TRUE(connection.replayPending());
    EXPECT_TRUE(connection.hasUncommitted());
    // While the fault lasts, the writes are applied again and their commit fails again.
    connection.commitAndBegin();
    EXPECT_NE(connection.commit(), SQLITE_OK);

    setrlimit(RLIMIT_FSIZE, &saved);
    // The part that failed twice is halved: the writes come back in two parts.
    EXPECT_FALSE(connection.replay());
    ASSERT_TRUE(connection.flush());
    EXPECT_FALSE(connection.hasUncommitted());

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(scalar(raw, "SELECT count(*) FROM t"), accepted);
    EXPECT_EQ(scalar(raw, "SELECT min(id) FROM t"), 1);
    EXPECT_EQ(scalar(raw, "SELECT max(id) FROM t"), accepted);
    sqlite3_close(raw);
    connection.close();
}

// Makes the process unable to grow a file past `bytes` until it goes out of scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() { lift(); }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

Sql insertValue(const char *table, const std::string &value) {
    Sql insert("INSERT INTO ");
    insert.table(table)
        .text("(id, v) VALUES(")
        .newRowKey()
        .text(", ")
        .param(value.c_str())
        .text(")");
    return insert.insertsRow(Sql::NewRow::KeyChosen);
}

// A rolled-back transaction larger than a part is applied again a part at a time,
// each committed on its own; until the last part is applied, writes are refused.
TEST(Replay, ALargeTransactionIsAppliedAgainInPartsAndNewWritesWaitBehindThem) {
    unit::ScratchDir dir;
    std::string path = dir.file("parts.db");
    DbConnection connection;
    ASSERT_TRUE(openWithTable(connection, path, "t"));
    const int writes = static_cast<int>(DbConnection::kReplayPart) * 2 + 50;
    {
        FileSizeLimit limit(12288);
        for (int i = 0; i < writes; ++i)
            ASSERT_EQ(connection.run(insertValue("t", "row " + std::to_string(i))), 0);
        EXPECT_NE(connection.commit(), SQLITE_OK);
    }
    ASSERT_TRUE(connection.replayPending());
    EXPECT_FALSE(connection.replay());  // one part applied, more wait behind it
    EXPECT_TRUE(connection.replaying());
    EXPECT_EQ(connection.run(insertValue("t", "late")), -1);
    ASSERT_EQ(connection.commit(), SQLITE_OK);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(scalar(raw, "SELECT count(*) FROM t"),
              static_cast<int64_t>(DbConnection::kReplayPart));
    EXPECT_TRUE(connection.hasUncommitted());
    ASSERT_TRUE(connection.flush());
    EXPECT_FALSE(connection.hasUncommitted());
    // Every row once, with the key it had before the rollback.
    EXPECT_EQ(scalar(raw, "SELECT count(*) FROM t"), writes);
    EXPECT_EQ(scalar(raw, "SELECT count(DISTINCT v) FROM t"), writes);
    EXPECT_EQ(scalar(raw, "SELECT count(*) FROM t WHERE v = 'row ' || (id - 1)"), writes);
    sqlite3_close(raw);
    connection.close();
}

// Rows applied again keep their keys; a key another connection took meanwhile gives
// the row a new one, and the handle's later writes that name the row by its key
// follow it instead of touching the other connection's row.
TEST(Replay, ARowWhoseKeyWasTakenMovesAndWritesByItsKeyFollowIt) {
    // Table names are the caller's text: brackets, quotes and spaces name a table like
    // any other and never change where a write lands.
    for (const char *table : {"r t", "rig(hts", "a\"b (c", "x) VALUES("}) {
        SCOPED_TRACE(table);
        unit::ScratchDir dir;
        std::string path = dir.file("keys.db");
        DbConnection connection;
        ASSERT_TRUE(openWithTable(connection, path, table));
        {
            // Rows too large for the one page the file may grow by.
            FileSizeLimit limit(12288);
            for (const char *v : {"a", "b", "c"})
                ASSERT_EQ(connection.run(insertValue(table, v + std::string(1500, ' '))), 0)
                    << connection.errorText();
            Sql update("UPDATE ");
            update.table(table).text(" SET v=").param("b2").where("id", Op::Eq, int64_t(2));
            ASSERT_EQ(connection.run(update), 0);
            Sql remove("DELETE FROM ");
            remove.table(table).where("id", Op::Eq, int64_t(3));
            ASSERT_EQ(connection.run(remove), 0);
            EXPECT_NE(connection.commit(), SQLITE_OK);
        }
        ASSERT_TRUE(connection.replayPending());
        const std::string quoted = Sql("").identifier(table).str();
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(
                      raw,
                      ("INSERT INTO " + quoted + "(id, v) VALUES(2, 'theirs'), (3, 'theirs too')")
                          .c_str(),
                      nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(connection.flush());
        auto rows = [&](const std::string &where) {
            return scalar(raw, "SELECT count(*) FROM " + quoted + " WHERE " + where);
        };
        EXPECT_EQ(rows("1"), 4);
        EXPECT_EQ(rows("id = 1 AND v LIKE 'a %'"), 1);
        EXPECT_EQ(rows("id = 2 AND v = 'theirs'"), 1);
        EXPECT_EQ(rows("id = 3 AND v = 'theirs too'"), 1);
        // Ours moved past every key in the table, and its update went with it; the row
        // deleted by its key was ours, so theirs stays.
        EXPECT_EQ(rows("id > 3 AND v = 'b2'"), 1);
        sqlite3_close(raw);
        connection.close();
    }
}
// When the worker is to commit a change (nothing else calls here). A read just before
// the first change after a quiet spell leaves it the first change: the end of the
// read-only transaction is no commit of changes. A change shortly after a commit that
// no other change follows is the worker's to commit within kLoneChange, not at the
// interval's end plus its lateness.
TEST(CommitDue, ALoneChangeIsTheWorkersToCommitWithoutWaitingForTheInterval) {
    unit::ScratchDir dir;
    std::string path = dir.file("due.db");
    DbConnection connection;
    ASSERT_TRUE(openWithTable(connection, path, "t"));
    using Who = DbConnection::Committer;
    std::this_thread::sleep_for(policy::kCommitInterval * 2);  // a quiet spell
    ASSERT_EQ(connection.query(Sql("SELECT count(*) FROM t")), 0);
    ASSERT_EQ(connection.commit(), SQLITE_OK);  // the read-only transaction ends
    ASSERT_EQ(connection.begin(), SQLITE_OK);
    ASSERT_EQ(connection.run(insertValue("t", "first")), 0);
    EXPECT_LE(connection.commitDue(Who::Worker), connection.uncommittedSince())
        << "the first change after a quiet spell is due at once";
    ASSERT_EQ(connection.commit(), SQLITE_OK);
    ASSERT_EQ(connection.begin(), SQLITE_OK);
    ASSERT_EQ(connection.run(insertValue("t", "lone")), 0);
    EXPECT_LE(connection.commitDue(Who::Worker), connection.lastChangeTime() + policy::kLoneChange);
    // A caller in a stream still commits at the interval's end (unless this thread was
    // kept from the processor for a whole interval, which makes the change a first one).
    const Clock::time_point interval = connection.lastCommitTime() + policy::kCommitInterval;
    if (connection.uncommittedSince() < interval)
        EXPECT_EQ(connection.commitDue(Who::Caller), interval);
    connection.close();
}

// A write applied again after a failed commit that meets a damaged page waits to be
// applied again, as after any fault: it is not passed over as a write that no longer
// applies, which would lose it while the disconnect reported nothing.
TEST(Replay, AWriteThatMeetsADamagedPageWaitsAndIsNotPassedOver) {
    unit::ScratchDir dir;
    std::string path = dir.file("damaged.db");
    DbConnection connection;
    ASSERT_TRUE(openWithTable(connection, path, "t"));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(connection.run(insertValue("t", std::string(600, char('a' + i % 26)))), 0);
    ASSERT_EQ(connection.commit(), SQLITE_OK);
    ASSERT_EQ(connection.begin(), SQLITE_OK);
    {
        // A row that needs a new page, in a file that may not grow.
        FileSizeLimit limit(static_cast<rlim_t>(fileSize(path)));
        ASSERT_EQ(connection.run(insertValue("t", std::string(3000, 'z'))), 0);
        EXPECT_NE(connection.commit(), SQLITE_OK);
    }
    ASSERT_TRUE(connection.replayPending());
    // Meanwhile the disk spoils the table's root page; the file's change counter moves
    // on, so that the connection reads its pages again.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const int64_t root = scalar(raw, "SELECT rootpage FROM sqlite_schema WHERE name='t'");
    const int64_t pageSize = scalar(raw, "PRAGMA page_size");
    sqlite3_close(raw);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((root - 1) * pageSize);
        file << std::string(static_cast<size_t>(pageSize), '\x5a');
        file.seekp(24);
        file << "\x7f\x7f\x7f\x7f";
    }
    // However often it is tried.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(connection.flush()) << "attempt " << attempt;
    EXPECT_TRUE(connection.hasUncommitted()) << "the write was passed over";
    connection.close();
}
#endif

// After an explicit commit the handle runs in autocommit mode; the next write opens a
// transaction again, and no commit of nothing is refused on the way.
TEST(Worker, WriteAfterAnExplicitCommitOpensTheNextTransaction) {
    unit::ScratchDir dir;
    std::string path = dir.file("worker.db");
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &h), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(h), 0);
    ASSERT_EQ(kovi_SQLite_EndTransaction(h), 0);
    OrgData org{};
    org.orgId = 5;
    ASSERT_EQ(kovi_SQLite_AddOrgData(h, &org), 0);
    bool begun = false;
    for (int i = 0; i < 200 && !begun; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard<HandleLock> guard(h->lock);
        // Open again, with the write committed by the worker.
        begun = h->connection->inTransaction() && !h->connection->hasUncommitted();
    }
    EXPECT_TRUE(begun);
    {
        std::lock_guard<HandleLock> guard(h->lock);
        EXPECT_EQ(std::string(h->connection->errorText()).find("no transaction"), std::string::npos)
            << h->connection->errorText();
        EXPECT_FALSE(h->connection->hasUncommitted());
    }
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
}

}  // namespace

namespace {

// The first write after a quiet spell is the worker's to commit at once, also when a
// read shortly before has already marked the handle: the write must wake the worker,
// which would otherwise sleep until the read's transaction is due to end.
TEST(Worker, AWriteWakesTheWorkerWhileAReadsMarkIsSet) {
    DbContext context;
    tellWorker(&context, Activity::Read);
    EXPECT_TRUE(context.wake.waitFor(std::chrono::milliseconds(0)));  // an idle worker wakes
    tellWorker(&context, Activity::Wrote);
    EXPECT_TRUE(context.wake.waitFor(std::chrono::milliseconds(0)));
    // A later read finds the worker on its way already.
    tellWorker(&context, Activity::Read);
    EXPECT_FALSE(context.wake.waitFor(std::chrono::milliseconds(0)));
}

}  // namespace
