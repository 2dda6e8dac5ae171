// Power cuts: a short workload of adds, updates and deletes with explicit commits and a
// final disconnect, through the library's public interface (and, as a check of the
// model itself, through raw SQLite), with the power cut at each of its sync points in
// turn, the unsynced writes lost whole, by sector or torn (power_cut.h). After each cut
// the storage's image is opened by plain SQLite, which rolls back any hot journal;
// then the file must pass integrity_check and hold, exactly once each, what some
// prefix of the acknowledged writes gives, a prefix that takes in every write made
// before the last commit that returned 0 before the cut.
//
// DRELM_POWER_CUT_SEEDS=K runs K seeds per sync point and kind of loss (1 by default);
// the figures of every sweep are printed, and with DRELM_POWER_CUT_VERBOSE=1 every
// round that lost or broke something.
#include "power_cut.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DrelmSQLite.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory, removed with its files.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "drelm-power-cut-XXXXXX").string();
        if (!mkdtemp(&pattern[0])) std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const char *name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// One organisation as the workload keeps it: orgId is the workload's own key.
struct Org {
    std::string name, description;
    int32_t treeitem = 0;
    bool operator==(const Org &o) const {
        return name == o.name && description == o.description && treeitem == o.treeitem;
    }
};
using Contents = std::map<int32_t, Org>;

struct Write {
    enum Kind { Add, Update, Delete } kind;
    int32_t orgId;
    Org org;  // what an add or update sets
    void apply(Contents &contents) const {
        if (kind == Delete)
            contents.erase(orgId);
        else
            contents[orgId] = org;
    }
};

// A step of the workload: a write or a commit.
struct Step {
    bool commit;
    Write write;
};

// Six groups of three adds, each from the second on with an update and a delete of
// rows of the group before, each group ended by an explicit commit but the last, which
// the disconnect commits.
std::vector<Step> workload() {
    std::vector<Step> steps;
    const int groups = 6;
    for (int g = 0; g < groups; ++g) {
        for (int i = 1; i <= 3; ++i) {
            int32_t id = 3 * g + i;
            steps.push_back(
                {false,
                 {Write::Add,
                  id,
                  {"org " + std::to_string(id), "added in group " + std::to_string(g), 0}}});
        }
        if (g > 0) {
            int32_t id = 3 * (g - 1) + 1;
            steps.push_back({false,
                             {Write::Update,
                              id,
                              {"org " + std::to_string(id) + " renamed",
                               "updated in group " + std::to_string(g), g}}});
            steps.push_back({false, {Write::Delete, 3 * (g - 1) + 2, {}}});
        }
        if (g + 1 < groups) steps.push_back({true, {}});
    }
    return steps;
}

// What writes the workload's steps: the library, or raw SQLite at a synchronous level.
class Writer {
  public:
    virtual ~Writer() = default;
    virtual bool connect(const std::string &path) = 0;
    virtual bool write(const Write &write) = 0;
    virtual bool commit() = 0;
    // Commits what is pending and closes.
    virtual bool disconnect() = 0;
};

void fill(OrgData &rec, int32_t orgId, const Org &org) {
    std::memset(&rec, 0, sizeof rec);
    rec.orgId = orgId;
    std::snprintf(rec.orgName, sizeof rec.orgName, "%s", org.name.c_str());
    std::snprintf(rec.orgDes, sizeof rec.orgDes, "%s", org.description.c_str());
    rec.treeitem = org.treeitem;
}

class Library : public Writer {
  public:
    bool connect(const std::string &path) override {
        return kovi_SQLite_Connect(path.c_str(), &db_) == 0;
    }
    bool write(const Write &w) override {
        OrgData rec;
        fill(rec, w.orgId, w.org);
        switch (w.kind) {
            case Write::Add:
                return kovi_SQLite_AddOrgData(db_, &rec) == 0;
            case Write::Update:
                return kovi_SQLite_UpdateOrgData(db_, w.orgId, &rec) == 0;
            case Write::Delete:
                break;
        }
        OrgData filter;
        std::memset(&filter, 0, sizeof filter);
        filter.orgId = w.orgId;
        return kovi_SQLite_DelOrgData(db_, &filter) == 0;
    }
    bool commit() override { return kovi_SQLite_EndTransaction(db_) == 0; }
    bool disconnect() override { return kovi_SQLite_DisConnect(db_) == 0; }

  private:
    DbContext *db_ = nullptr;
};

class RawSqlite : public Writer {
  public:
    explicit RawSqlite(const char *synchronous) : synchronous_(synchronous) {}
    ~RawSqlite() override {
        if (db_) sqlite3_close_v2(db_);
    }
    bool connect(const std::string &path) override {
        return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               exec((std::string("PRAGMA synchronous=") + synchronous_).c_str()) && exec("BEGIN");
    }
    bool write(const Write &w) override {
        static const char *const texts[] = {
            "INSERT INTO org_tab(orgId, orgName, orgDes, treeitem) VALUES(?1, ?2, ?3, ?4)",
            "UPDATE org_tab SET orgName = ?2, orgDes = ?3, treeitem = ?4 WHERE orgId = ?1",
            "DELETE FROM org_tab WHERE orgId = ?1"};
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, texts[w.kind], -1, &s, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_int(s, 1, w.orgId);
        if (w.kind != Write::Delete) {
            sqlite3_bind_text(s, 2, w.org.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, w.org.description.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 4, w.org.treeitem);
        }
        bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return done;
    }
    bool commit() override { return exec("COMMIT") && exec("BEGIN"); }
    bool disconnect() override {
        bool committed = exec("COMMIT");
        bool closed = sqlite3_close(db_) == SQLITE_OK;
        db_ = nullptr;
        return committed && closed;
    }

  private:
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == 0; }
    const char *synchronous_;
    sqlite3 *db_ = nullptr;
};

using MakeWriter = std::function<std::unique_ptr<Writer>()>;

// What one round found.
struct Round {
    enum Verdict { Kept, Lost, Wrong } verdict = Kept;
    int64_t syncPoints = 0;
    size_t acknowledged = 0;  // writes made before the last commit completed before the cut
    std::string problem;
};

std::string describe(const Contents &contents) {
    std::string text;
    for (const auto &row : contents)
        text += std::to_string(row.first) + ":" + row.second.name + "/" +
                std::to_string(row.second.treeitem) + " ";
    return text.empty() ? "(no rows)" : text;
}

// The store every round starts from: the library's tables, durable before the round.
const std::string &storeTemplate() {
    static const Scratch dir;
    static const std::string path = [] {
        std::string file = dir.file("template.db");
        DbContext *db = nullptr;
        if (kovi_SQLite_Connect(file.c_str(), &db) != 0 || kovi_SQLite_CreateTab(db) != 0 ||
            kovi_SQLite_DisConnect(db) != 0)
            std::abort();
        return file;
    }();
    return path;
}

Round runRound(const MakeWriter &make, const powercut::Cut &cut) {
    Round round;
    Scratch live, image;
    const std::string store = live.file("store.db");
    fs::copy_file(storeTemplate(), store);
    powercut::arm(cut);
    std::vector<Write> done;  // the writes that returned 0, in order
    size_t committed = 0;
    {
        std::unique_ptr<Writer> writer = make();
        if (!writer->connect(store)) {
            round.verdict = Round::Wrong;
            round.problem = "cannot connect";
            return round;
        }
        for (const Step &step : workload()) {
            if (step.commit) {
                if (writer->commit() && !powercut::cut()) committed = done.size();
            } else if (writer->write(step.write)) {
                done.push_back(step.write);
            } else {
                round.verdict = Round::Wrong;
                round.problem = "a write failed with no fault injected";
            }
        }
        if (writer->disconnect() && !powercut::cut()) committed = done.size();
    }
    powercut::cutNow();
    round.syncPoints = powercut::syncPoints();
    round.acknowledged = committed;
    powercut::materialise(image.path());

    // Plain SQLite, not watched, opens the image as it would find it after the cut.
    sqlite3 *db = nullptr;
    Contents seen;
    std::string integrity = "(none)";
    bool readable = sqlite3_open_v2(image.file("store.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                                    powercut::baseVfs()) == SQLITE_OK;
    sqlite3_stmt *s = nullptr;
    if (readable &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        integrity = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    s = nullptr;
    bool twice = false;
    readable =
        readable && sqlite3_prepare_v2(db, "SELECT orgId, orgName, orgDes, treeitem FROM org_tab",
                                       -1, &s, nullptr) == SQLITE_OK;
    int rc = SQLITE_ERROR;
    while (readable && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto text = [s](int column) {
            const unsigned char *t = sqlite3_column_text(s, column);
            return t ? std::string(reinterpret_cast<const char *>(t)) : std::string("<null>");
        };
        Org org{text(1), text(2), sqlite3_column_int(s, 3)};
        twice = !seen.emplace(sqlite3_column_int(s, 0), org).second || twice;
    }
    readable = readable && rc == SQLITE_DONE;
    sqlite3_finalize(s);
    sqlite3_close(db);

    if (integrity != "ok" || !readable || twice) {
        round.verdict = Round::Wrong;
        round.problem = "integrity_check: " + integrity + (readable ? "" : "; org_tab unreadable") +
                        (twice ? "; a row twice" : "");
        return round;
    }
    // The file must be what some prefix of the acknowledged writes made of it.
    Contents prefix;
    bool matched = false, matchedShorter = false;
    for (size_t n = 0; n <= done.size() && !matched; ++n) {
        if (n) done[n - 1].apply(prefix);
        if (prefix == seen) (n >= committed ? matched : matchedShorter) = true;
    }
    if (!matched && round.verdict == Round::Kept) {
        round.verdict = matchedShorter ? Round::Lost : Round::Wrong;
        round.problem = std::string(matchedShorter ? "acknowledged writes lost: "
                                                   : "no prefix of the writes gives ") +
                        describe(seen) + "; " + std::to_string(committed) + " of " +
                        std::to_string(done.size()) + " writes were committed before the cut";
    }
    return round;
}

struct Sweep {
    int64_t rounds = 0, lost = 0, wrong = 0, writes = 0;
    std::string firstProblem;
};

const bool verbose = [] {
    const char *text = std::getenv("DRELM_POWER_CUT_VERBOSE");
    return text && text[0] == '1';
}();

int seedsPerPoint() {
    const char *text = std::getenv("DRELM_POWER_CUT_SEEDS");
    int n = text ? std::atoi(text) : 1;
    return n > 0 ? n : 1;
}

// Every sync point of the workload and the end of the run (a cut after the disconnect),
// each kind of loss, each seed.
Sweep sweep(const char *name, const MakeWriter &make, powercut::Directories directories) {
    Sweep result;
    powercut::Cut never;
    never.directories = directories;
    const int64_t points = runRound(make, never).syncPoints;
    const int seeds = seedsPerPoint();
    std::vector<int64_t> cuts;
    for (int64_t at = 1; at <= points; ++at) cuts.push_back(at);
    cuts.push_back(0);  // no sync point: the power goes once the run is over
    for (int64_t at : cuts)
        for (powercut::Loss loss :
             {powercut::Loss::Whole, powercut::Loss::Sectors, powercut::Loss::Torn})
            for (int seed = 0; seed < seeds; ++seed) {
                powercut::Cut cut{at, loss, static_cast<uint64_t>(seed), directories};
                Round round = runRound(make, cut);
                ++result.rounds;
                result.writes += static_cast<int64_t>(round.acknowledged);
                if (round.verdict == Round::Kept) continue;
                ++(round.verdict == Round::Lost ? result.lost : result.wrong);
                std::string problem = (at ? "cut at sync point " + std::to_string(at) + " of " +
                                                std::to_string(round.syncPoints)
                                          : std::string("cut after the run")) +
                                      ", " + powercut::lossName(loss) + ", seed " +
                                      std::to_string(seed) + ": " + round.problem;
                if (verbose) std::printf("  %s\n", problem.c_str());
                if (result.firstProblem.empty()) result.firstProblem = problem;
            }
    std::printf(
        "%s, %s directories: %lld sync points, %lld rounds, %lld acknowledged writes "
        "committed before their cut; %lld rounds lost some, %lld wrong\n",
        name, directories == powercut::Directories::Posix ? "POSIX" : "durable",
        static_cast<long long>(points), static_cast<long long>(result.rounds),
        static_cast<long long>(result.writes), static_cast<long long>(result.lost),
        static_cast<long long>(result.wrong));
    return result;
}

TEST(PowerCut, EveryCommitTheLibraryCompletedSurvivesACutAtEachSyncPoint) {
    Sweep s = sweep(
        "library", [] { return std::make_unique<Library>(); }, powercut::Directories::Posix);
    EXPECT_GT(s.writes, 0) << "no round had a commit completed before its cut";
    EXPECT_EQ(s.lost + s.wrong, 0) << s.firstProblem;
}

// The model must see what it is there to see: raw SQLite at FULL deletes its journal
// without syncing the directory, and a cut after the commit brings the journal back.
TEST(PowerCut, TheModelBringsBackAJournalDeletedWithoutADirectorySync) {
    struct Case {
        const char *synchronous;
        powercut::Directories directories;
        bool loses;
    } cases[] = {
        {"FULL", powercut::Directories::Posix, true},
        {"EXTRA", powercut::Directories::Posix, false},
        {"FULL", powercut::Directories::AtOnce, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.synchronous) +
                     (c.directories == powercut::Directories::Posix ? ", POSIX" : ", durable"));
        const std::string name = std::string("raw SQLite at ") + c.synchronous;
        Sweep s = sweep(
            name.c_str(), [&] { return std::make_unique<RawSqlite>(c.synchronous); },
            c.directories);
        EXPECT_EQ(s.wrong, 0) << s.firstProblem;
        if (c.loses)
            EXPECT_GT(s.lost, 0);
        else
            EXPECT_EQ(s.lost, 0) << s.firstProblem;
    }
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    powercut::install();
    return RUN_ALL_TESTS();
}
