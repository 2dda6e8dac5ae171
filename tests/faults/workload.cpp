// The workload and its checks. Every library call goes through call(), which names the
// step for the injection and catches an exception that leaves the interface; every
// modifying call's outcome goes into the model; every select's rows are judged against
// the model as it stands at that moment; and at the end the file is judged as a plain
// SQLite connection sees it, after the fault is lifted and the handle disconnected.
//
// Results counted as documented: 0 or -1 from a modifying call; a row count, or no rows
// once a fault has been injected (a refused query counts as no rows); -1 from a select
// only while allocations fail, as the header allows when memory runs out, with a
// ...Save call's count and array pointer left as they were.
#include "workload.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "DrelmSQLite.h"

namespace faults {
namespace {

// Zeroes the whole record, so numbers are 0 and character arrays are empty strings. Record must be
// a plain C structure for memset to be valid. The result serves as a record to fill in and as a
// filter; with a filter left blank the checks below expect every row.
template <class Record>
Record blank() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Takes the array by reference so that its size comes from the type; a pointer would not compile.
// A text too long for the field is cut to N - 1 characters and still terminated.
template <size_t N>
void put(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

std::string str(int64_t value) {
    return std::to_string(value);
}

using Apply = std::function<State(const State &)>;

// Ignores the state before, as an add or a save does. The text is captured by value because the
// change may be applied after the caller's string is gone.
Apply becomes(const std::string &state) {
    return [state](const State &) { return State(state); };
}

// Ignores the state before too: deleting a row that is already missing leaves no row.
Apply removed() {
    return [](const State &) { return State(); };
}

// Changes a row that exists; no row stays no row.
Apply edits(std::function<std::string(const std::string &)> edit) {
    // The add before an edit may have failed or been lost, and an update in SQL does not bring a
    // missing row back.
    return [edit](const State &state) { return state ? State(edit(*state)) : State(); };
}

// Removes the row when its state passes `test`.
Apply removedIf(std::function<bool(const std::string &)> test) {
    // No row fails the test and is returned as it is, so the test function can rely on having a
    // text.
    return [test](const State &state) { return state && test(*state) ? State() : state; };
}

// Splits at each bar and keeps empty fields: "0|" gives "0" and "", and an empty state gives one
// empty field. There is no escaping, so the values the workload stores must not contain a bar.
std::vector<std::string> split(const std::string &state) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = state.find('|', start);
        // substr takes npos as a length meaning the rest of the text, which covers the last field.
        fields.push_back(state.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// A field past the end reads as empty, just like a field that is there and empty.
std::string fieldOf(const std::string &state, size_t index) {
    std::vector<std::string> fields = split(state);
    return index < fields.size() ? fields[index] : std::string();
}

// Takes the state apart and joins it again with one field replaced: "11|c1b|0|0" with index 2 and
// value "1" gives "11|c1b|1|0". An index past the end changes nothing.
std::string withField(const std::string &state, size_t index, const std::string &value) {
    std::vector<std::string> fields = split(state);
    if (index < fields.size()) fields[index] = value;
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "|" : "") + fields[i];
    return joined;
}

using Row = std::pair<std::string, std::string>;  // key, state
using Rows = std::vector<Row>;
using Matches = std::function<bool(const std::string &key, const std::string &state)>;

bool everyRow(const std::string &, const std::string &) {
    return true;
}

// Ignores the state, so it suits a select whose filter names the key. A row of another key must
// then be absent from the result.
Matches keyIs(const std::string &wanted) {
    return [wanted](const std::string &key, const std::string &) { return key == wanted; };
}

// Looks at the state and not at the key, so whether a row belongs in the result depends on which
// of the earlier updates took hold.
Matches fieldIs(size_t index, const std::string &wanted) {
    return [index, wanted](const std::string &, const std::string &state) {
        return fieldOf(state, index) == wanted;
    };
}

// Sorts its own copy, so the text does not depend on the order in which SQLite returned the rows.
// judgeExact() compares such texts, which makes the order part of the result and not just a
// nicety.
std::string showRows(Rows rows) {
    std::sort(rows.begin(), rows.end());
    std::string text = "[";
    // A length above 1 means that something already follows the bracket, so a comma is due.
    for (const Row &row : rows)
        text += (text.size() > 1 ? ", " : "") + row.first + "=" + row.second;
    return text + "]";
}

// The thirteen fixed tables, and how the checks read a row of each: the workload's
// key and the fields its calls change, joined as the selects' records are.
struct TableSpec {
    const char *name;
    // An SQL expression, not necessarily a column: the one-row tables use the literal 'row', which
    // gives a second row the same key and so makes it show as held twice.
    const char *key;
    const char *state;
};

// The state expressions must yield the same text as the helpers that read a record and the strings
// given to becomes() and edits(), field by field. In SQL a NULL in any part makes the whole
// concatenation NULL, which fileRows() shows as "<null>" and which then matches none of those
// strings.
const TableSpec kTables[] = {
    {"org_tab", "orgId", "treeitem || '|' || orgName"},
    {"dev_tab", "devId", "devPort || '|' || userRight"},
    {"devChan_tab", "chanId",
     "chanNum || '|' || chanName || '|' || withPlan || '|' || motionDetect"},
    {"user_tab", "userId", "userName"},
    {"log_tab", "logContent", "logTime"},
    {"local_tab", "'row'", "treeLevel"},
    {"login_tab", "'row'", "userName"},
    {"node_tab", "nodeId", "nodeName"},
    {"alarminfo_tab", "gId", "dealType || '|' || remark"},
    {"relatechan_tab", "gId", "chanNum || '|' || chanTitle"},
    {"dubiousface_tab", "gId", "dubiousId || '|' || count"},
    {"targetface_tab", "gId", "personId"},
    {"record_tab", "startTime", "endTime || '|' || fileLength"},
};

// Units that are not rows of a fixed table.
const char *const kSchema = "<schema>";         // a fixed table exists
const char *const kRightNames = "<rights>";     // a right table exists under a name
const char *const kRightRows = "<right rows>";  // a row of the renamed right table
// These names contain a blank and quote characters, so a statement that uses them has to quote
// them properly, as quoted() does for the check of the file.
const char *const kRightsA = "rights 'a'";
const char *const kRightsB = "rights \"b\"";
const char *const kGone = "gone";

// Takes one handle through a fixed script. A step makes a library call through call(), enters the
// outcome in the model through write() or writeEach(), and has selects judged by judgeRows() or
// judgeExact(). The steps build on each other: the right tables are seeded from the channels, and
// the later checks expect rows the earlier steps left. An object is good for one run, since the
// model and the flags are not reset.
class Workload {
  public:
    Workload(const std::string &path, const RunOptions &options) : path_(path), options_(options) {}

    // The plan is armed before Connect, so the calls that open the file can fail too. When Connect
    // fails the steps are skipped, but the file is still checked.
    RunResult run() {
        arm(options_.plan);
        if (connect()) {
            schema();
            organisations();
            devices();
            channels();
            rightTables();
            users();
            singleRows();
            operationLog();
            mapNodes();
            alarms();
            relatedChannels();
            faces();
            recordings();
            disconnect();
        }
        lift();
        // From here on a missing write is no longer excused as pending.
        lifted_ = true;
        setStep("the check of the file");
        // Read before the file is checked, so that nothing the check does can change the numbers
        // reported.
        result_.counted = counted();
        result_.fired = firedCount();
        if (result_.fired > 0) result_.fault = firstFired().describe();
        checkFile();
        return result_;
    }

  private:
    // Tells whether -1 is an acceptable answer from a select; with any other target it is reported
    // as undocumented.
    bool memoryPlan() const {
        return options_.plan.target == Target::SqliteMemory ||
               options_.plan.target == Target::LibraryMemory;
    }
    // Asks for the count at the moment of the call, so the checks are strict up to the fault and
    // allow for its effects afterwards, within the same run.
    bool faultSeen() const { return firedCount() > 0; }
    // While a fault that lasts is in force, writes that a rollback took away may be
    // impossible to apply again (a full disk takes the journal too); a read then sees
    // the file without them, as the header says. Only the file after the fault is
    // lifted must hold them all.
    bool readMayMissPendingWrites(bool inFile) const {
        return !inFile && isPersistent() && !lifted_ && faultSeen();
    }

    // Adds to the list and lets the run go on; one run can report several findings, and the sweep
    // picks the gravest.
    void report(Verdict verdict, const std::string &text) {
        result_.findings.push_back(Finding{verdict, text});
    }

    // INT32_MIN stands for a call that ended in an exception. It is reported here, so
    // undocumented() stays silent about it, while modified() still takes the call as failed.
    template <class F>
    int32_t call(const char *step, F &&f) {
        setStep(step);
        int32_t rc = INT32_MIN;
        // Marks the stretch that belongs to the library. Both handlers fall through to
        // leaveLibrary(), so the two calls stay paired when an exception comes out.
        enterLibrary();
        try {
            rc = f();
        } catch (const std::exception &e) {
            report(Verdict::Wrong, std::string("an exception (") + e.what() + ") left " + step);
        } catch (...) {
            report(Verdict::Wrong, std::string("an exception left ") + step);
        }
        leaveLibrary();
        return rc;
    }

    void undocumented(const char *step, int64_t rc) {
        if (rc != INT32_MIN)
            report(Verdict::Wrong, std::string(step) + " returned " + str(rc) +
                                       ", a result its description does not give");
    }

    // A modifying call's outcome: 0 acknowledged, -1 failed; anything else is reported.
    Outcome modified(const char *step, int32_t rc) {
        if (rc == 0) return Outcome::Acknowledged;
        if (rc == -1) {
            // Counted per call; the sweep uses a number above 0 to tell a documented refusal from
            // a fault without visible effect.
            ++result_.refusedCalls;
        } else {
            undocumented(step, rc);
        }
        // A result outside the description counts as a failure in the model as well, besides being
        // reported.
        return Outcome::Failed;
    }

    void write(const char *step, const std::string &table, const std::string &key, int32_t rc,
               Apply apply) {
        // Enters one change for one unit. The outcome is worked out once, inside the argument
        // list, so a refusal is counted once.
        model_.change(table, key, step, modified(step, rc), std::move(apply));
    }

    // A call that changes rows chosen by their state, such as a delete or update by a
    // filter: the change goes to every unit of the table.
    void writeEach(const char *step, const std::string &table, int32_t rc, const Apply &apply) {
        // Worked out before the loop: one call that touches many units is one refusal, not one for
        // each unit.
        Outcome outcome = modified(step, rc);
        for (const Unit *unit : model_.units(table))
            model_.change(table, unit->key, step, outcome, apply);
    }

    // Goes by the model's strict state, the one the messages give as expected. A unit without a
    // row and a unit the model does not know both count as absent.
    bool present(const std::string &table, const std::string &key) const {
        const Unit *unit = model_.find(table, key);
        return unit && model_.strict(*unit);
    }

    // Rows a select or the file shows, judged unit by unit. An empty result after a
    // fault is a query SQLite refused, which the library reports as no rows.
    void judgeRows(const char *step, const std::string &table, const Rows &seen,
                   const Matches &matches, bool inFile) {
        // Right-table rows are keyed by row keys SQLite chose, which shift once earlier
        // writes are lost: after a fault, a mismatch there counts as lost writes.
        const Verdict unknown = table == kRightRows && faultSeen() ? Verdict::Lost : Verdict::Wrong;
        // The excuse holds for selects. An empty table in the file is judged unit by unit, because
        // there no fault is left to blame for a refused query.
        if (!inFile && seen.empty() && faultSeen()) {
            ++result_.refusedCalls;
            return;
        }
        // A state held by more rows than there are units that can be in it is a write
        // applied twice: where SQLite chose the keys, the second copy has a key of its own.
        std::map<std::string, size_t> copies, holders;
        // Say one unit of the right rows can be in state "3" and the rows seen are 4=3 and 5=3.
        // Then copies is 2 and holders is 1 for "3", and row 5, which no call wrote, is a second
        // copy of row 4.
        for (const Row &row : seen) ++copies[row.second];
        for (const Unit *unit : model_.units(table))
            for (const State &state : model_.possible(*unit, false))
                if (state && copies.count(*state)) ++holders[*state];
        std::map<std::string, std::string> byKey;
        for (const Row &row : seen) {
            // emplace leaves the first row in place when the key is taken, so the comparison
            // further down uses the first one and the duplicate is reported here.
            if (!byKey.emplace(row.first, row.second).second)
                report(Verdict::Twice, std::string(step) + ": " + table + " holds key " +
                                           row.first + " twice " + showRows(seen));
            // Rows with a unit of their own are judged in the loop over the units; this one deals
            // with rows no call could have put under that key.
            if (model_.find(table, row.first)) continue;
            // Without a holder the state itself is foreign, and the row is unknown and not a copy.
            // With as many holders as copies the row is not a surplus one either.
            const bool twice = holders[row.second] > 0 && copies[row.second] > holders[row.second];
            report(twice ? Verdict::Twice : unknown,
                   std::string(step) + ": " + table + " holds row " + row.first + "=" + row.second +
                       " that no call wrote" +
                       (twice ? ", a copy of a row written once " + showRows(seen) : ""));
        }
        // Goes through the units and not through the rows, since a row that is missing from the
        // result can only be noticed from the model's side.
        for (const Unit *unit : model_.units(table)) {
            auto found = byKey.find(unit->key);
            State shown = found == byKey.end() ? State() : State(found->second);
            // Tries the states the unit may be in, and one that explains the result is enough. A
            // row shown needs a state that the filter selects and that has the same text. A row
            // not shown needs a state the filter leaves out, which includes having no row. With a
            // filter on field 0 equal to "2", a unit in state "1|r1" explains an absence, and one
            // in "2|r1" does not.
            auto allowed = [&](bool dropping) {
                for (const State &state : model_.possible(*unit, dropping)) {
                    bool selected = state && matches(unit->key, *state);
                    if (shown ? selected && *state == *shown : !selected) return true;
                }
                return false;
            };
            // The strict question comes first. The states that arise when writes are dropped are
            // consulted only if the others explain nothing, and a match there makes the result a
            // lost write and not a wrong one.
            Verdict verdict = allowed(false)  ? Verdict::Expected
                              : allowed(true) ? Verdict::Lost
                                              : unknown;
            // A disconnect that reported -1 has said that pending changes were lost.
            if (verdict == Verdict::Lost && inFile && disconnectReportedLoss_)
                verdict = Verdict::Expected;
            if (verdict == Verdict::Lost && readMayMissPendingWrites(inFile)) {
                // Counts as a refusal for each unit excused, so one select can add more than one.
                ++result_.refusedCalls;
                continue;
            }
            if (verdict == Verdict::Expected) continue;
            // The message gives the strict state and the history of the unit, which is what is
            // needed to follow the finding back to a call.
            report(verdict, std::string(step) + ": " + table + " " + unit->key + " is " +
                                show(shown) + ", expected " + show(model_.strict(*unit)) +
                                " after " + model_.history(*unit));
        }
    }

    // Results that depend on row keys SQLite chose (channel row keys, right-table ids,
    // counts): exact when every write kept, and otherwise counted as lost writes.
    void judgeExact(const char *step, const std::string &expected, const std::string &shown,
                    bool empty) {
        // Compares the printed forms, so both sides must be built by the same function and in the
        // same order.
        if (shown == expected) return;
        // An empty answer after a fault is a refused query; a different answer while pending
        // writes cannot be applied is excused as well. The check is made for selects alone, hence
        // the false.
        if ((empty && faultSeen()) || readMayMissPendingWrites(false)) {
            ++result_.refusedCalls;
            return;
        }
        report(faultSeen() ? Verdict::Lost : Verdict::Wrong,
               std::string(step) + " gave " + shown + ", expected " + expected);
    }

    // The counting call, then the copying call; the records, or none when the count
    // was not a row count.
    template <class Record, class Count, class Copy>
    std::vector<Record> countThenCopy(const char *step, Count &&count, Copy &&copy) {
        // Both calls go through call() under one step name, so a fault in either is described by
        // the same step. The counting lambda passes a capacity of 0 and no array.
        int32_t n = call(step, count);
        if (n == -1 && memoryPlan()) {
            ++result_.refusedCalls;
            return {};
        }
        if (n < 0) {
            undocumented(step, n);
            return {};
        }
        std::vector<Record> records(static_cast<size_t>(n));
        // Without rows there is nothing to copy, and the second call is left out.
        if (n == 0) return records;
        // The fill is not zero, so a record the copying call leaves unwritten does not pass for a
        // blank one: its key matches no unit and the judge reports it.
        std::memset(records.data(), 0x5A, records.size() * sizeof(Record));
        int32_t rc = call(step, [&] { return copy(n, records.data()); });
        if (rc != 0) undocumented(step, rc);
        return records;
    }

    // A call that returns an array: the records, released with the family's release
    // function. With no rows the array pointer must be left as it was.
    template <class Record, class Select>
    std::vector<Record> returned(const char *step, Select &&select,
                                 int32_t (*release)(DbContext *, void *)) {
        // Its address is the mark for "pointer not changed". The library cannot hand out the
        // address of this object, so any other value means that the call stored something.
        static Record untouched;
        // Not a possible row count, so a call that stores nothing can be told from one that stores
        // 0.
        int32_t count = -7;
        Record *array = &untouched;
        int32_t rc = call(step, [&] { return select(&count, &array); });
        if (rc != 0 && !(rc == -1 && memoryPlan())) undocumented(step, rc);
        if (rc == -1) {
            // Out of memory: no array, and the count left alone or 0.
            ++result_.refusedCalls;
            if (array != &untouched || count != -7)
                report(Verdict::Wrong, std::string(step) + " gave -1 with count " + str(count) +
                                           (array == &untouched ? "" : " and an array"));
            return {};
        }
        // Three cases are refused: a negative count, a count and an array that disagree, and rows
        // with a null pointer. A count of 0 with a new array fails the middle test, as does a
        // count of 3 with the pointer untouched.
        if (count < 0 || (count == 0) != (array == &untouched) || (count > 0 && !array)) {
            report(Verdict::Wrong,
                   std::string(step) + " stored count " + str(count) + " with " +
                       (array == &untouched ? "the array untouched" : "a new array"));
            return {};
        }
        // The records are copied out first, because the array is released on the next line and
        // must not be read after that.
        std::vector<Record> records(array, array + count);
        // With no rows there is no array to release. The pointer then still leads to the static
        // record, which must not reach the release function.
        if (count > 0 && call(step, [&] { return release(db_, array); }) != 0)
            report(Verdict::Wrong, std::string(step) + ": releasing the array failed");
        return records;
    }

    // Waits until the worker has ended a cycle (a commit, or the end of a read), so
    // that the workload has commits by the worker at known places; gives up after a
    // few polls, as a commit that fails may never come and a cycle with no transaction
    // open touches no file.
    void workerCycle(const char *step) {
        setStep(step);
        // Read before waiting, so a cycle that ended earlier does not satisfy the wait. The loop
        // leaves as soon as the number differs, or after 25 milliseconds, and neither way out is
        // reported as a finding.
        uint64_t before = workerReleases();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
        while (workerReleases() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The model is not told of the outcome. The writes were entered when their own calls returned,
    // and a failure here adds a refusal without taking back what those calls acknowledged.
    void endTransaction(const char *step) {
        int32_t rc = call(step, [&] { return kovi_SQLite_EndTransaction(db_); });
        if (rc == -1) {
            ++result_.refusedCalls;
        } else if (rc != 0) {
            undocumented(step, rc);
        }
    }

    bool connect() {
        int32_t rc = call("Connect", [&] { return kovi_SQLite_Connect(path_.c_str(), &db_); });
        // Success takes both a result of 0 and a handle. A 0 without a handle falls through to the
        // next line and is reported as undocumented, while -1 is an ordinary refusal.
        if (rc == 0 && db_) return true;
        if (rc != -1) undocumented("Connect", rc);
        ++result_.refusedCalls;
        db_ = nullptr;
        return false;
    }

    // The order matters: the transaction is ended while the fault still holds, a lasting fault may
    // then be lifted, and DisConnect comes last. Where the fault is lifted in between, DisConnect
    // runs without it, and lifted_ must be set at the same point so that later checks stop
    // excusing missing writes.
    void disconnect() {
        endTransaction("EndTransaction before DisConnect");
        if (isPersistent() && options_.liftBeforeDisconnect) {
            lift();
            lifted_ = true;
        }
        int32_t rc = call("DisConnect", [&] { return kovi_SQLite_DisConnect(db_); });
        if (rc == -1) {
            // Remembered for the check of the file, where judgeRows() then accepts lost writes,
            // because the caller was told of them.
            disconnectReportedLoss_ = true;
            ++result_.refusedCalls;
        } else if (rc != 0) {
            undocumented("DisConnect", rc);
        }
        // The handle is used twice more on purpose of the check: a second DisConnect has to give 0
        // and an add has to give -1. The add is not entered in the model, so a row it stored would
        // show in the file as one that no call wrote.
        int32_t again = call("DisConnect again", [&] { return kovi_SQLite_DisConnect(db_); });
        if (again != 0) undocumented("DisConnect again", again);
        OrgData org = blank<OrgData>();
        int32_t after =
            call("AddOrgData after DisConnect", [&] { return kovi_SQLite_AddOrgData(db_, &org); });
        if (after != -1) undocumented("AddOrgData after DisConnect", after);
    }

    bool isPersistent() const { return options_.plan.persistence == Persistence::FromN; }

    void schema() {
        // The calls with nothing to store: they succeed under any fault.
        for (auto *f : {kovi_SQLite_Initialize, kovi_SQLite_UnInitialize}) {
            const int32_t rc = call("Initialize or UnInitialize", f);
            if (rc != 0) undocumented("Initialize or UnInitialize", rc);
        }
        // The lambda captures nothing, which is what lets it convert to a plain function pointer.
        // It does nothing, and the registration itself is what is checked.
        const int32_t registered = call("SetMsgCallback", [&] {
            return kovi_SQLite_SetMsgCallback(
                db_, [](DbContext *, int32_t, int32_t, int32_t, void *) {}, nullptr);
        });
        if (registered != 0) undocumented("SetMsgCallback", registered);
        int32_t rc = call("CreateTab", [&] { return kovi_SQLite_CreateTab(db_); });
        // Tables are created one by one and the result is the last one's: 0 promises
        // record_tab, and any other table may or may not have been created.
        Outcome outcome = modified("CreateTab", rc);
        for (const TableSpec &table : kTables) {
            // record_tab alone takes the outcome of the call. The others are entered as partial
            // even after a 0, so a missing org_tab is no finding here, while a missing record_tab
            // is one.
            bool last = std::strcmp(table.name, "record_tab") == 0;
            model_.change(kSchema, table.name, "CreateTab",
                          last && outcome == Outcome::Acknowledged ? outcome : Outcome::Partial,
                          becomes("table"));
        }
        // From this call to the end of rightTables() the steps run between BeginTransaction and
        // EndTransaction. A result other than 0 is reported under any fault.
        rc = call("BeginTransaction", [&] { return kovi_SQLite_BeginTransaction(db_); });
        if (rc != 0) undocumented("BeginTransaction", rc);
    }

    // ---- Organisations: key orgId, state treeitem|orgName ----
    static Rows orgRows(const std::vector<OrgData> &records) {
        // Builds the text a row of org_tab has in the model, such as 1=10|o1. It has to agree with
        // the state expression in kTables, or the select and the file would be judged by different
        // measures. The helpers for the other tables follow the same rule.
        Rows rows;
        for (const OrgData &r : records)
            rows.push_back({str(r.orgId), str(r.treeitem) + "|" + r.orgName});
        return rows;
    }

    // Leaves organisation 1 in state "11|o1b" and organisation 2 deleted, with one select of each
    // form along the way. Those are the rows the file is expected to show at the end.
    void organisations() {
        const char *table = "org_tab";
        struct Add {
            int32_t id, item;
            const char *name, *step;
        };
        for (const Add &add :
             {Add{1, 10, "o1", "AddOrgData 1"}, Add{2, 20, "o2", "AddOrgData 2"}}) {
            OrgData r = blank<OrgData>();
            r.orgId = add.id;
            r.treeitem = add.item;
            put(r.orgName, add.name);
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddOrgData(db_, &r); });
            write(add.step, table, str(add.id), rc, becomes(str(add.item) + "|" + add.name));
        }
        // One filter serves the whole method: blank for the first select, with orgId 2 for the
        // delete, then with orgId 1 for the last select. Its fields must be set before each use.
        OrgData filter = blank<OrgData>();
        auto all = countThenCopy<OrgData>(
            "SelectOrgData", [&] { return kovi_SQLite_SelectOrgData(db_, &filter, 0, nullptr); },
            [&](int32_t n, OrgData *a) { return kovi_SQLite_SelectOrgData(db_, &filter, n, a); });
        judgeRows("SelectOrgData", table, orgRows(all), everyRow, false);

        OrgData rec = blank<OrgData>();
        put(rec.orgName, "o1b");
        rec.treeitem = 11;
        int32_t rc =
            call("UpdateOrgData 1", [&] { return kovi_SQLite_UpdateOrgData(db_, 1, &rec); });
        // The update sets both fields of the state, so the old text is not needed. If the add was
        // refused, edits() keeps the unit without a row.
        write("UpdateOrgData 1", table, "1", rc,
              edits([](const std::string &) { return "11|o1b"; }));

        filter.orgId = 2;
        rc = call("DelOrgData 2", [&] { return kovi_SQLite_DelOrgData(db_, &filter); });
        write("DelOrgData 2", table, "2", rc, removed());

        filter.orgId = 1;
        auto one = returned<OrgData>(
            "SelectOrgDataSave 1",
            [&](int32_t *count, OrgData **array) {
                return kovi_SQLite_SelectOrgDataSave(db_, &filter, count, array);
            },
            kovi_SQLite_FreeOrgDataSave);
        // Organisation 2 is outside the filter, so its absence fits whether or not its delete took
        // effect; if it does appear, no state explains it.
        judgeRows("SelectOrgDataSave 1", table, orgRows(one), keyIs("1"), false);
    }

    // ---- Devices: key devId, state devPort|userRight ----
    static Rows devRows(const std::vector<DevData> &records) {
        Rows rows;
        for (const DevData &r : records)
            rows.push_back({r.devId, str(r.devPort) + "|" + r.userRight});
        return rows;
    }

    // Leaves d1 as "101|", since UpdateDevData sets the port and UpdateDevDataEx clears the right.
    // d2 is deleted after both, so the second update has two rows to work on.
    void devices() {
        const char *table = "dev_tab";
        struct Add {
            const char *id;
            int32_t port;
            const char *step;
        };
        for (const Add &add : {Add{"d1", 100, "AddDevData d1"}, Add{"d2", 200, "AddDevData d2"}}) {
            DevData r = blank<DevData>();
            put(r.devId, add.id);
            r.orgId = 7;
            r.devPort = add.port;
            put(r.userRight, "ur");
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddDevData(db_, &r); });
            write(add.step, table, add.id, rc, becomes(str(add.port) + "|ur"));
        }
        // Carries orgId 7 again because the select further down filters by it and expects d1 among
        // its rows.
        DevData rec = blank<DevData>();
        rec.orgId = 7;
        rec.devPort = 101;
        put(rec.userRight, "ur");
        int32_t rc =
            call("UpdateDevData d1", [&] { return kovi_SQLite_UpdateDevData(db_, "d1", &rec); });
        write("UpdateDevData d1", table, "d1", rc,
              edits([](const std::string &) { return "101|ur"; }));

        rc = call("UpdateDevDataEx ur", [&] { return kovi_SQLite_UpdateDevDataEx(db_, "ur"); });
        // Only rows whose right equals "ur" change: "101|ur" becomes "101|" and "200|ur" becomes
        // "200|". A device with another right would keep its state.
        writeEach("UpdateDevDataEx ur", table, rc, edits([](const std::string &s) {
                      return fieldOf(s, 1) == "ur" ? withField(s, 1, "") : s;
                  }));

        DevData filter = blank<DevData>();
        put(filter.devId, "d2");
        rc = call("DelDevData d2", [&] { return kovi_SQLite_DelDevData(db_, &filter); });
        write("DelDevData d2", table, "d2", rc, removed());

        // Two selects with different filters, one by orgId 7 and one blank, are both expected to
        // give every device, since the devices were added with that orgId.
        filter = blank<DevData>();
        filter.orgId = 7;
        auto some = countThenCopy<DevData>(
            "SelectDevData", [&] { return kovi_SQLite_SelectDevData(db_, &filter, 0, nullptr); },
            [&](int32_t n, DevData *a) { return kovi_SQLite_SelectDevData(db_, &filter, n, a); });
        judgeRows("SelectDevData", table, devRows(some), everyRow, false);
        filter = blank<DevData>();
        auto all = returned<DevData>(
            "SelectDevDataSave",
            [&](int32_t *count, DevData **array) {
                return kovi_SQLite_SelectDevDataSave(db_, &filter, count, array);
            },
            kovi_SQLite_FreeDevDataSave);
        judgeRows("SelectDevDataSave", table, devRows(all), everyRow, false);
    }

    // ---- Channels: key chanId, state chanNum|chanName|withPlan|motionDetect ----
    static Rows chanRows(const std::vector<ChanData> &records) {
        Rows rows;
        for (const ChanData &r : records)
            rows.push_back({r.chanId, str(r.chanNum) + "|" + r.chanName + "|" + str(r.withPlan) +
                                          "|" + str(r.motionDetect)});
        return rows;
    }

    // The row keys of the channels present, as SQLite gave them: each add took one
    // more than the largest present.
    std::vector<int32_t> channelKeys() const {
        // chanRowid_ keeps the keys of channels that were deleted or lost, so the model decides
        // which of them still count. With c1, c2 and c3 at 1, 2 and 3 and c3 deleted, the result
        // is 1 and 2.
        std::vector<int32_t> keys;
        for (const auto &entry : chanRowid_)
            if (present("devChan_tab", entry.first)) keys.push_back(entry.second);
        // The map is ordered by channel name, not by key, and callers take the last element as the
        // largest.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    static std::string showKeys(const std::vector<int32_t> &keys) {
        // Keeps the order it is given, unlike showRows(), so lists to be compared must be sorted
        // beforehand.
        std::string text = "[";
        for (int32_t key : keys) text += (text.size() > 1 ? ", " : "") + str(key);
        return text + "]";
    }

    // Ends with c1 as "11|c1b|1|1", c2 as "12|c2b|1|1" and c3 as "3|c3|1|1" when nothing fails.
    // The changes are made in an order where the updates of one channel reset withPlan and the
    // updates of a whole device set it afterwards.
    void channels() {
        const char *table = "devChan_tab";
        struct Add {
            const char *id;
            int32_t num;
            const char *step;
        };
        for (const Add &add : {Add{"c1", 1, "AddChanData c1"}, Add{"c2", 2, "AddChanData c2"},
                               Add{"c3", 3, "AddChanData c3"}}) {
            ChanData r = blank<ChanData>();
            put(r.chanId, add.id);
            put(r.devId, "d1");
            put(r.chanName, add.id);
            r.orgId = 7;
            r.chanType = 1;
            r.chanNum = add.num;
            // Taken before the add, because the key of the new row follows from the rows that are
            // there when it is inserted.
            std::vector<int32_t> keys = channelKeys();
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddChanData(db_, &r); });
            write(add.step, table, add.id, rc, becomes(str(add.num) + "|" + add.id + "|0|0"));
            // Notes a key for an acknowledged add alone. Normally c1, c2 and c3 take 1, 2 and 3;
            // if the add of c2 is refused, the largest key present is still 1 and c3 takes 2.
            if (rc == 0) chanRowid_[add.id] = keys.empty() ? 1 : keys.back() + 1;
        }
        // Under the plan switch a withPlan of 0 in the filter is compared.
        ChanData filter = blank<ChanData>();
        auto planless = returned<ChanData>(
            "SelectChanDataSave plan 0",
            [&](int32_t *count, ChanData **array) {
                return kovi_SQLite_SelectChanDataSave(db_, &filter, count, array, 1);
            },
            kovi_SQLite_FreeChanDataSave);
        // The three channels were added with a withPlan of 0, so the filter on field 2 selects
        // those that exist at this point.
        judgeRows("SelectChanDataSave plan 0", table, chanRows(planless), fieldIs(2, "0"), false);

        // Comes between the adds and the updates, so that the worker has a chance to commit the
        // channels before they are changed.
        workerCycle("the worker's commit of the channels");

        ChanData rec = blank<ChanData>();
        rec.chanType = 1;
        rec.chanNum = 11;
        put(rec.chanName, "c1b");
        int32_t rc =
            call("UpdateChanData c1", [&] { return kovi_SQLite_UpdateChanData(db_, "c1", &rec); });
        // The record holds a withPlan of 0, and the update writes it; motionDetect is not written
        // and is carried over from the old state. "1|c1|0|0" becomes "11|c1b|0|0".
        write("UpdateChanData c1", table, "c1", rc,
              edits([](const std::string &s) { return "11|c1b|0|" + fieldOf(s, 3); }));
        rec.chanNum = 12;
        put(rec.chanName, "c2b");
        rc = call("UpdateChanDataEx c2",
                  [&] { return kovi_SQLite_UpdateChanDataEx(db_, 1, "d1", "c2", &rec); });
        write("UpdateChanDataEx c2", table, "c2", rc,
              edits([](const std::string &s) { return "12|c2b|0|" + fieldOf(s, 3); }));
        rc = call("UpdateChanDataWithPlan d1",
                  [&] { return kovi_SQLite_UpdateChanDataWithPlan(db_, 1, "d1", 0, 1); });
        // Chosen by device and not by channel. The workload adds channels to d1 alone, so the
        // change goes to every unit of the table: "11|c1b|0|0" becomes "11|c1b|1|0".
        writeEach("UpdateChanDataWithPlan d1", table, rc,
                  edits([](const std::string &s) { return withField(s, 2, "1"); }));
        rc = call("UpdateChanAlarmRecordPlan d1",
                  [&] { return kovi_SQLite_UpdateChanAlarmRecordPlan(db_, 1, "d1", -1, 0, 1); });
        // Sets the last field alone, so c1 goes from "11|c1b|1|0" to "11|c1b|1|1" and what the
        // update before it wrote must still be there.
        writeEach("UpdateChanAlarmRecordPlan d1", table, rc,
                  edits([](const std::string &s) { return withField(s, 3, "1"); }));

        filter = blank<ChanData>();
        put(filter.devId, "d1");
        auto ofDevice = countThenCopy<ChanData>(
            "SelectChanData d1",
            [&] { return kovi_SQLite_SelectChanData(db_, &filter, 0, nullptr, 0); },
            [&](int32_t n, ChanData *a) {
                return kovi_SQLite_SelectChanData(db_, &filter, n, a, 0);
            });
        judgeRows("SelectChanData d1", table, chanRows(ofDevice), everyRow, false);

        // By row key: the channel c1 took, when it was added.
        auto c1 = chanRowid_.find("c1");
        // If the add of c1 was not acknowledged there is no key for it, and 1 is used, the first
        // key of an empty table.
        int32_t rowKey = c1 == chanRowid_.end() ? 1 : c1->second;
        auto byKey = countThenCopy<ChanData>(
            "SelectChanDataEx",
            [&] { return kovi_SQLite_SelectChanDataEx(db_, rowKey, 0, nullptr); },
            [&](int32_t n, ChanData *a) {
                return kovi_SQLite_SelectChanDataEx(db_, rowKey, n, a);
            });
        Rows expected;
        // Looks for whichever channel holds the key, not for c1 by name. When c1 was refused, c2
        // took key 1 and is the row to expect; when no channel holds it, the expected list is
        // empty.
        for (const auto &entry : chanRowid_) {
            const Unit *unit = model_.find(table, entry.first);
            if (entry.second == rowKey && unit && model_.strict(*unit))
                expected.push_back({entry.first, *model_.strict(*unit)});
        }
        judgeExact("SelectChanDataEx", showRows(expected), showRows(chanRows(byKey)),
                   byKey.empty());

        auto keys = countThenCopy<int32_t>(
            "GetKeyIdFromChanDataEx d1",
            [&] { return kovi_SQLite_GetKeyIdFromChanDataEx(db_, "d1", 0, nullptr); },
            [&](int32_t n, int32_t *k) {
                return kovi_SQLite_GetKeyIdFromChanDataEx(db_, "d1", n, k);
            });
        // The library's order is not part of the check, and channelKeys() gives a sorted list to
        // compare with.
        std::sort(keys.begin(), keys.end());
        judgeExact("GetKeyIdFromChanDataEx d1", showKeys(channelKeys()), showKeys(keys),
                   keys.empty());

        auto c2 = countThenCopy<int32_t>(
            "GetKeyIdFromChanData c2",
            [&] { return kovi_SQLite_GetKeyIdFromChanData(db_, 1, "d1", "c2", 0, nullptr); },
            [&](int32_t n, int32_t *k) {
                return kovi_SQLite_GetKeyIdFromChanData(db_, 1, "d1", "c2", n, k);
            });
        std::vector<int32_t> c2Key;
        // The map's operator[] would insert a key of 0 for a channel without an entry, so it is
        // reached only for a c2 the model holds.
        if (present(table, "c2")) c2Key.push_back(chanRowid_["c2"]);
        judgeExact("GetKeyIdFromChanData c2", showKeys(c2Key), showKeys(c2), c2.empty());

        auto largest = countThenCopy<int32_t>(
            "GetMaxKeyIdFromChanData",
            [&] { return kovi_SQLite_GetMaxKeyIdFromChanData(db_, 0, nullptr); },
            [&](int32_t n, int32_t *k) { return kovi_SQLite_GetMaxKeyIdFromChanData(db_, n, k); });
        std::vector<int32_t> all = channelKeys();
        // This call gives one value even for an empty table, so the expected list has a single 0
        // then and is not empty.
        judgeExact("GetMaxKeyIdFromChanData", showKeys({all.empty() ? 0 : all.back()}),
                   showKeys(largest), largest.empty());
    }

    // ---- Right tables: names as units, and the rows of the one renamed ----
    void rightTables() {
        // Read before the call: the new table gets one row for each channel present at that
        // moment, with the channel's row key as id and a right of 0. Channels added or removed
        // later do not change those rows.
        std::vector<int32_t> seeded = channelKeys();
        int32_t rc =
            call("AddUserRightTab", [&] { return kovi_SQLite_AddUserRightTab(db_, kRightsA); });
        Outcome outcome = modified("AddUserRightTab", rc);
        // A failed seeding may leave the table created.
        model_.change(kRightNames, kRightsA, "AddUserRightTab",
                      outcome == Outcome::Acknowledged ? outcome : Outcome::Partial,
                      becomes("table"));
        // The rows share the outcome of the one call, whereas the table itself may be there after
        // a failure. With three channels these are 1=0, 2=0 and 3=0.
        for (int32_t key : seeded)
            model_.change(kRightRows, str(key), "AddUserRightTab", outcome, becomes("0"));

        // The channel c3 goes after the seeding; its right row stays.
        ChanData filter = blank<ChanData>();
        put(filter.chanId, "c3");
        rc = call("DelChanData c3", [&] { return kovi_SQLite_DelChanData(db_, &filter); });
        write("DelChanData c3", "devChan_tab", "c3", rc, removed());

        // Works out the id SQLite will choose, one above the largest in the table: normally 4,
        // after the seeded 1 to 3. In an empty table it is 1.
        int32_t next = 1;
        for (const Unit *unit : model_.units(kRightRows))
            if (model_.strict(*unit)) next = std::max(next, std::stoi(unit->key) + 1);
        rc = call("AddRightData", [&] { return kovi_SQLite_AddRightData(db_, kRightsA, 3); });
        write("AddRightData", kRightRows, str(next), rc, becomes("3"));
        rc = call("AddRightDataEx 1000",
                  [&] { return kovi_SQLite_AddRightDataEx(db_, kRightsA, 4, 1000); });
        // Here the id is given and not chosen by SQLite, so the update after it can name the row
        // without any prediction.
        write("AddRightDataEx 1000", kRightRows, "1000", rc, becomes("4"));
        rc = call("UpdateRightData 1000",
                  [&] { return kovi_SQLite_UpdateRightData(db_, 1000, 9, kRightsA); });
        write("UpdateRightData 1000", kRightRows, "1000", rc,
              edits([](const std::string &) { return "9"; }));
        // The first seeded id, normally 1. If there were no channels the delete goes to id 1 all
        // the same, and deleting a row that is not there is allowed for by removed().
        int32_t first = seeded.empty() ? 1 : seeded.front();
        rc = call("DelRightData", [&] { return kovi_SQLite_DelRightData(db_, first, kRightsA); });
        write("DelRightData", kRightRows, str(first), rc, removed());

        auto ids = countThenCopy<int32_t>(
            "SelectRightData 0",
            [&] { return kovi_SQLite_SelectRightData(db_, 0, 0, nullptr, kRightsA); },
            [&](int32_t n, int32_t *k) {
                return kovi_SQLite_SelectRightData(db_, 0, n, k, kRightsA);
            });
        Rows rows;
        // The call returns ids without their rights, so the state "0" is filled in from the right
        // that was asked for. In a run without a fault the ids are 2 and 3, since 1 was deleted
        // and the others have the rights 3 and 9.
        for (int32_t id : ids) rows.push_back({str(id), "0"});
        judgeRows(
            "SelectRightData 0", kRightRows, rows,
            [](const std::string &, const std::string &s) { return s == "0"; }, false);

        rc = call("UpdateUserRightTab",
                  [&] { return kovi_SQLite_UpdateUserRightTab(db_, kRightsA, kRightsB); });
        outcome = modified("UpdateUserRightTab", rc);
        // A rename is two changes with one outcome: the old name loses its table and the new name
        // gains one. The rows stay under kRightRows, which is not tied to a name, and so need no
        // change here.
        model_.change(kRightNames, kRightsA, "UpdateUserRightTab", outcome, removed());
        model_.change(kRightNames, kRightsB, "UpdateUserRightTab", outcome, becomes("table"));

        rc = call("AddUserRightTab gone", [&] { return kovi_SQLite_AddUserRightTab(db_, kGone); });
        outcome = modified("AddUserRightTab gone", rc);
        // Entered as partial on failure, like the first right table, because the table may exist
        // without its rows.
        model_.change(kRightNames, kGone, "AddUserRightTab gone",
                      outcome == Outcome::Acknowledged ? outcome : Outcome::Partial,
                      becomes("table"));
        rc = call("DelUserRightTab gone", [&] { return kovi_SQLite_DelUserRightTab(db_, kGone); });
        // A delete that was acknowledged has to leave no table of this name in the file, whatever
        // became of the call that created it.
        write("DelUserRightTab gone", kRightNames, kGone, rc, removed());

        endTransaction("EndTransaction after the right tables");
    }

    // ---- Users: key userId, state userName ----
    static Rows userRows(const std::vector<UserData> &records) {
        Rows rows;
        for (const UserData &r : records) rows.push_back({str(r.userId), r.userName});
        return rows;
    }

    // Leaves user 1 as "u1b" and user 2 deleted.
    void users() {
        const char *table = "user_tab";
        struct Add {
            int32_t id;
            const char *name, *step;
        };
        for (const Add &add : {Add{1, "u1", "AddUserData 1"}, Add{2, "u2", "AddUserData 2"}}) {
            UserData r = blank<UserData>();
            r.userId = add.id;
            r.orgId = 7;
            put(r.userName, add.name);
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddUserData(db_, &r); });
            write(add.step, table, str(add.id), rc, becomes(add.name));
        }
        UserData rec = blank<UserData>();
        rec.userId = 1;
        put(rec.userName, "u1b");
        // The key argument is null, so the user is named by userId in the record. The record's
        // orgId is 0, yet the select by orgId 7 below still expects user 1; the check relies on
        // the update leaving the user in that result.
        int32_t rc = call("UpdateUserData 1",
                          [&] { return kovi_SQLite_UpdateUserData(db_, nullptr, &rec); });
        write("UpdateUserData 1", table, "1", rc, edits([](const std::string &) { return "u1b"; }));
        UserData filter = blank<UserData>();
        filter.userId = 2;
        rc = call("DelUserData 2", [&] { return kovi_SQLite_DelUserData(db_, &filter); });
        write("DelUserData 2", table, "2", rc, removed());

        filter = blank<UserData>();
        filter.orgId = 7;
        auto all = countThenCopy<UserData>(
            "SelectUserData", [&] { return kovi_SQLite_SelectUserData(db_, &filter, 0, nullptr); },
            [&](int32_t n, UserData *a) { return kovi_SQLite_SelectUserData(db_, &filter, n, a); });
        judgeRows("SelectUserData", table, userRows(all), everyRow, false);
        filter = blank<UserData>();
        filter.userId = 1;
        auto one = returned<UserData>(
            "SelectUserDataSave 1",
            [&](int32_t *count, UserData **array) {
                return kovi_SQLite_SelectUserDataSave(db_, &filter, count, array);
            },
            kovi_SQLite_FreeUserDataSave);
        // User 2 is outside this filter, so a row for it would be reported even if its delete had
        // been refused.
        judgeRows("SelectUserDataSave 1", table, userRows(one), keyIs("1"), false);
    }

    // ---- The remembered login and the local configuration: one row each ----
    // A save that fails may have emptied the table: that is its documented result.
    void saved(const char *step, const char *table, int32_t rc, const std::string &state) {
        // The saved text becomes the state on success alone. If l1 is stored and the save of l2
        // fails, both l1 and an empty table are accepted, but l2 is not.
        Outcome outcome = modified(step, rc);
        if (outcome == Outcome::Acknowledged)
            model_.change(table, "row", step, outcome, becomes(state));
        else
            model_.change(table, "row", step, Outcome::Partial, removed());
    }

    void readBack(const char *step, const char *table, int32_t rc, const std::string &state) {
        Rows rows;
        // Returns before judging: the call gave no statement about the table, so there is nothing
        // to compare.
        if (rc == -1 && memoryPlan()) {
            ++result_.refusedCalls;
            return;
        }
        if (rc == 1) {
            // The key is the same word the one-row tables have in kTables, so the select and the
            // file are judged against the same unit. The state comes from the caller, which read
            // it from the record the select filled.
            rows.push_back({"row", state});
        } else if (rc != 0) {
            undocumented(step, rc);
            return;
        }
        // A result of 0 arrives here as an empty list: a missing row if nothing has failed yet, a
        // refused query after a fault.
        judgeRows(step, table, rows, everyRow, false);
    }

    // Each save replaces the row, so after the last one the table holds that row
    // alone, in the file too: a save that left the old row beside the new one shows
    // there as a key held twice.
    void singleRows() {
        struct Login {
            const char *name, *step;
        };
        // Two saves in a row show that the second replaces the first: the select after them must
        // give l2.
        for (const Login &save : {Login{"l1", "AddLoginData l1"}, Login{"l2", "AddLoginData l2"}}) {
            LoginData r = blank<LoginData>();
            put(r.userName, save.name);
            int32_t rc = call(save.step, [&] { return kovi_SQLite_AddLoginData(db_, &r); });
            saved(save.step, "login_tab", rc, save.name);
        }
        LoginData login = blank<LoginData>();
        int32_t rc =
            call("SelectLoginData", [&] { return kovi_SQLite_SelectLoginData(db_, &login); });
        readBack("SelectLoginData", "login_tab", rc, login.userName);
        rc = call("DelLoginData", [&] { return kovi_SQLite_DelLoginData(db_); });
        write("DelLoginData", "login_tab", "row", rc, removed());
        // Saved again after the delete so that the file has a row to be checked; l4 is what it
        // should hold.
        for (const Login &save : {Login{"l3", "AddLoginData l3"}, Login{"l4", "AddLoginData l4"}}) {
            LoginData r = blank<LoginData>();
            put(r.userName, save.name);
            rc = call(save.step, [&] { return kovi_SQLite_AddLoginData(db_, &r); });
            saved(save.step, "login_tab", rc, save.name);
        }

        struct Config {
            int32_t level;
            const char *step;
        };
        LocalConfigData config = blank<LocalConfigData>();
        for (const Config &save :
             {Config{3, "AddLocalConfigData 3"}, Config{4, "AddLocalConfigData 4"}}) {
            // The same record is used for all the saves, and treeLevel is the one field that
            // changes. It is also the one field the model follows for this table.
            config.treeLevel = save.level;
            rc = call(save.step, [&] { return kovi_SQLite_AddLocalConfigData(db_, &config); });
            saved(save.step, "local_tab", rc, str(save.level));
        }
        LocalConfigData back = blank<LocalConfigData>();
        rc = call("SelectLocalConfigData",
                  [&] { return kovi_SQLite_SelectLocalConfigData(db_, &back); });
        readBack("SelectLocalConfigData", "local_tab", rc, str(back.treeLevel));
        rc = call("DelLocalConfigData", [&] { return kovi_SQLite_DelLocalConfigData(db_); });
        write("DelLocalConfigData", "local_tab", "row", rc, removed());
        // As with the login, the table is filled again after its delete, and the file should hold
        // level 6.
        for (const Config &save :
             {Config{5, "AddLocalConfigData 5"}, Config{6, "AddLocalConfigData 6"}}) {
            config.treeLevel = save.level;
            rc = call(save.step, [&] { return kovi_SQLite_AddLocalConfigData(db_, &config); });
            saved(save.step, "local_tab", rc, str(save.level));
        }
    }

    // ---- Operation log: key logContent, state logTime ----
    void operationLog() {
        const char *table = "log_tab";
        struct Add {
            const char *content, *time, *step;
        };
        for (const Add &add : {Add{"e1", "2024-01-01 10:00:00", "AddLogData e1"},
                               Add{"e2", "2024-01-02 10:00:00", "AddLogData e2"},
                               Add{"e3", "2024-01-03 10:00:00", "AddLogData e3"}}) {
            LogData r = blank<LogData>();
            put(r.logContent, add.content);
            put(r.logTime, add.time);
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddLogData(db_, &r); });
            write(add.step, table, add.content, rc, becomes(add.time));
        }
        LogData filter = blank<LogData>();
        put(filter.logTime, "2024-01-01 10:00:00");
        int32_t rc = call("DelLogData", [&] { return kovi_SQLite_DelLogData(db_, &filter); });
        // The delete names a time and not an entry, so it is offered to every unit and the test on
        // the state picks the ones it hits.
        writeEach("DelLogData", table, rc,
                  removedIf([](const std::string &s) { return s == "2024-01-01 10:00:00"; }));
        LogData range = blank<LogData>();
        put(range.fromTime, "2024-01-02 12:00:00");
        put(range.toTime, "2024-01-04 00:00:00");
        rc = call("DelLogRangeData", [&] { return kovi_SQLite_DelLogRangeData(db_, &range); });
        // Comparing as text is enough, since times written from the year down at a fixed width
        // sort in order of time. e3, at "2024-01-03 10:00:00", lies inside the range; e2, at ten
        // o'clock on the second, lies before its start at noon.
        writeEach("DelLogRangeData", table, rc, removedIf([](const std::string &s) {
                      return s > "2024-01-02 12:00:00" && s < "2024-01-04 00:00:00";
                  }));
        filter = blank<LogData>();
        auto all = countThenCopy<LogData>(
            "SelectLogData", [&] { return kovi_SQLite_SelectLogData(db_, &filter, 0, nullptr); },
            [&](int32_t n, LogData *a) { return kovi_SQLite_SelectLogData(db_, &filter, n, a); });
        Rows rows;
        for (const LogData &r : all) rows.push_back({r.logContent, r.logTime});
        judgeRows("SelectLogData", table, rows, everyRow, false);
    }

    // ---- Map nodes: key nodeId, state nodeName ----
    void mapNodes() {
        const char *table = "node_tab";
        struct Add {
            int32_t id;
            const char *name, *step;
        };
        for (const Add &add : {Add{1, "n1", "AddNodeData 1"}, Add{2, "n2", "AddNodeData 2"}}) {
            NodeData r = blank<NodeData>();
            // The type and the device are part of what the update below uses to find the node, as
            // "3" and 2, so the values here and there have to agree.
            r.nodeId = add.id;
            r.nodeType = 2;
            r.devId = 3;
            put(r.nodeName, add.name);
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddNodeData(db_, &r); });
            write(add.step, table, str(add.id), rc, becomes(add.name));
        }
        NodeData rec = blank<NodeData>();
        put(rec.nodeName, "n1b");
        int32_t rc = call("UpdateNodeData 1",
                          [&] { return kovi_SQLite_UpdateNodeData(db_, "1", "3", 2, &rec); });
        write("UpdateNodeData 1", table, "1", rc, edits([](const std::string &) { return "n1b"; }));
        NodeData filter = blank<NodeData>();
        filter.nodeId = 2;
        rc = call("DelNodeData 2", [&] { return kovi_SQLite_DelNodeData(db_, &filter); });
        write("DelNodeData 2", table, "2", rc, removed());
        // By type this time. Node 1 must still be found, so the check relies on the update, whose
        // record has a type of 0, not taking the node out of this result.
        filter = blank<NodeData>();
        filter.nodeType = 2;
        auto all = countThenCopy<NodeData>(
            "SelectNodeData", [&] { return kovi_SQLite_SelectNodeData(db_, &filter, 0, nullptr); },
            [&](int32_t n, NodeData *a) { return kovi_SQLite_SelectNodeData(db_, &filter, n, a); });
        Rows rows;
        for (const NodeData &r : all) rows.push_back({str(r.nodeId), r.nodeName});
        judgeRows("SelectNodeData", table, rows, everyRow, false);

        // Gives the worker a chance to commit before the alarms begin, so that a fault can fall on
        // a commit at this place too.
        workerCycle("the worker's commit of the map nodes");
    }

    // ---- Alarms: key gId, state dealType|remark ----
    static Rows alarmRows(const std::vector<AlarmInfoData> &records) {
        Rows rows;
        for (const AlarmInfoData &r : records)
            rows.push_back({r.gId, str(r.dealType) + "|" + r.remark});
        return rows;
    }

    // The fields that tie an alarm to its device channel, kept in one place because the adds, the
    // update without a key and the select by channel must all use the same values.
    static AlarmInfoData alarmOfChannel() {
        AlarmInfoData r = blank<AlarmInfoData>();
        put(r.devId, "ad");
        r.devChanNo = 1;
        r.alarmType = 1;
        return r;
    }

    // The handling state moves to "2" for the whole channel, and the selects after that filter by
    // it. With no fault g1 is "2|r1" and g2 is "2|" while they run, g3 is gone, and the last call
    // empties the table.
    void alarms() {
        const char *table = "alarminfo_tab";
        struct Add {
            const char *id;
            int32_t deal;
            const char *step;
        };
        for (const Add &add :
             {Add{"g1", 0, "AddAlarmInfoData g1"}, Add{"g2", 1, "AddAlarmInfoData g2"},
              Add{"g3", 0, "AddAlarmInfoData g3"}}) {
            AlarmInfoData r = alarmOfChannel();
            put(r.gId, add.id);
            r.dealType = add.deal;
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddAlarmInfoData(db_, &r); });
            // The remark is empty, so the state ends in a bar, as in "0|". The bar has to stay for
            // the later edits to find two fields.
            write(add.step, table, add.id, rc, becomes(str(add.deal) + "|"));
        }
        // With a key and no device channel: the remark and the handling state.
        AlarmInfoData rec = blank<AlarmInfoData>();
        put(rec.remark, "r1");
        rec.dealType = 1;
        int32_t rc = call("UpdateAlarmInfoData g1",
                          [&] { return kovi_SQLite_UpdateAlarmInfoData(db_, "g1", &rec); });
        write("UpdateAlarmInfoData g1", table, "g1", rc,
              edits([](const std::string &) { return "1|r1"; }));
        // Without a key: the handling state of every alarm of the device channel.
        rec = alarmOfChannel();
        rec.dealType = 2;
        rc = call("UpdateAlarmInfoData channel",
                  [&] { return kovi_SQLite_UpdateAlarmInfoData(db_, "", &rec); });
        // Changes the handling state and keeps the remark: "1|r1" becomes "2|r1" and "1|" becomes
        // "2|". g3 is changed too, as it is deleted only afterwards.
        writeEach("UpdateAlarmInfoData channel", table, rc,
                  edits([](const std::string &s) { return withField(s, 0, "2"); }));
        AlarmInfoData filter = blank<AlarmInfoData>();
        put(filter.gId, "g3");
        rc =
            call("DelAlarmInfoData g3", [&] { return kovi_SQLite_DelAlarmInfoData(db_, &filter); });
        write("DelAlarmInfoData g3", table, "g3", rc, removed());

        filter = blank<AlarmInfoData>();
        put(filter.gId, "g1");
        filter.dealType = 2;
        // A value no count can have: a call that returns 0 without storing a count would be shown
        // as -7.
        int32_t count = -7;
        rc = call("GetAlarmCount g1",
                  [&] { return kovi_SQLite_GetAlarmCount(db_, &filter, &count); });
        if (rc != 0 && !(rc == -1 && memoryPlan())) undocumented("GetAlarmCount g1", rc);
        const Unit *g1 = model_.find(table, "g1");
        // The count is 1 only if g1 exists and the update of the channel reached it. If that
        // update was refused, g1 stays at "1|r1" and 0 is the right answer.
        bool g1Dealt = g1 && model_.strict(*g1) && fieldOf(*model_.strict(*g1), 0) == "2";
        // Judged on a 0 alone; after another result the count has no meaning and has been dealt
        // with above.
        if (rc == 0) judgeExact("GetAlarmCount g1", str(g1Dealt ? 1 : 0), str(count), count == 0);

        filter = blank<AlarmInfoData>();
        filter.dealType = 2;
        auto dealt = countThenCopy<AlarmInfoData>(
            "SelectAlarmInfoData",
            [&] { return kovi_SQLite_SelectAlarmInfoData(db_, &filter, 0, nullptr); },
            [&](int32_t n, AlarmInfoData *a) {
                return kovi_SQLite_SelectAlarmInfoData(db_, &filter, n, a);
            });
        judgeRows("SelectAlarmInfoData", table, alarmRows(dealt), fieldIs(0, "2"), false);

        // A blank filter together with the two extra arguments is expected to give the whole
        // table, so no condition on the state is applied.
        AlarmInfoData none = blank<AlarmInfoData>();
        auto any = returned<AlarmInfoData>(
            "SelectAlarmInfoDataSave",
            [&](int32_t *n, AlarmInfoData **a) {
                return kovi_SQLite_SelectAlarmInfoDataSave(db_, &none, n, a, 1, 0);
            },
            kovi_SQLite_FreeAlarmInfoDataSave);
        judgeRows("SelectAlarmInfoDataSave", table, alarmRows(any), everyRow, false);

        // Fewer than 50 alarms were ever added, so the window from 1 holds them all.
        auto window = countThenCopy<AlarmInfoData>(
            "SelectAlarmInfoDataEx",
            [&] { return kovi_SQLite_SelectAlarmInfoDataEx(db_, 1, 0, nullptr); },
            [&](int32_t n, AlarmInfoData *a) {
                return kovi_SQLite_SelectAlarmInfoDataEx(db_, 1, n, a);
            });
        judgeRows("SelectAlarmInfoDataEx", table, alarmRows(window), everyRow, false);
        auto windowArray = returned<AlarmInfoData>(
            "SelectAlarmInfoDataExSave",
            [&](int32_t *n, AlarmInfoData **a) {
                return kovi_SQLite_SelectAlarmInfoDataExSave(db_, 1, n, a);
            },
            kovi_SQLite_FreeAlarmInfoDataExSave);
        judgeRows("SelectAlarmInfoDataExSave", table, alarmRows(windowArray), everyRow, false);

        auto page1 = returned<AlarmInfoData>(
            "SelectAlarmInfoDataShowSave 1",
            [&](int32_t *n, AlarmInfoData **a) {
                return kovi_SQLite_SelectAlarmInfoDataShowSave(db_, 1, 2, n, a);
            },
            kovi_SQLite_FreeAlarmInfoDataSave);
        // Alarms in another handling state must not be shown. The filter on field 0 covers the
        // runs in which the update of the channel failed and left some of them behind.
        judgeRows("SelectAlarmInfoDataShowSave 1", table, alarmRows(page1), fieldIs(0, "2"), false);
        auto page2 = returned<AlarmInfoData>(
            "SelectAlarmInfoDataShowSave 2",
            [&](int32_t *n, AlarmInfoData **a) {
                return kovi_SQLite_SelectAlarmInfoDataShowSave(db_, 2, 2, n, a);
            },
            kovi_SQLite_FreeAlarmInfoDataSave);
        // The first page has room for all the alarms of this run, so the second must be empty.
        // With a condition that selects nothing, an absent row passes and any row shown is
        // reported.
        judgeRows(
            "SelectAlarmInfoDataShowSave 2", table, alarmRows(page2),
            [](const std::string &, const std::string &) { return false; }, false);
        AlarmInfoData channel = alarmOfChannel();
        channel.dealType = 2;
        auto ofChannel = returned<AlarmInfoData>(
            "SelectAlarmInfoDataChanShowSave",
            [&](int32_t *n, AlarmInfoData **a) {
                return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db_, 1, &channel, n, a);
            },
            kovi_SQLite_FreeAlarmInfoDataSave);
        judgeRows("SelectAlarmInfoDataChanShowSave", table, alarmRows(ofChannel), fieldIs(0, "2"),
                  false);
        rc = call("DelAllAlarmInfoData", [&] { return kovi_SQLite_DelAllAlarmInfoData(db_, 1); });
        // Comes last because the selects above need the alarms. The file should show an empty
        // table.
        writeEach("DelAllAlarmInfoData", table, rc, removed());
    }

    // ---- Related channels: key gId, state chanNum|chanTitle ----
    static Rows relatedRows(const std::vector<RelateChanData> &records) {
        Rows rows;
        for (const RelateChanData &r : records)
            rows.push_back({r.gId, str(r.chanNum) + "|" + r.chanTitle});
        return rows;
    }

    // Goes from two rows to one and then to none: g1 is updated to "5|t1b", g2 is deleted, and the
    // last call clears the table after both selects have been judged.
    void relatedChannels() {
        const char *table = "relatechan_tab";
        struct Add {
            const char *id;
            int32_t num;
            const char *title, *step;
        };
        for (const Add &add : {Add{"g1", 1, "t1", "AddRelateChanData g1"},
                               Add{"g2", 2, "t2", "AddRelateChanData g2"}}) {
            RelateChanData r = blank<RelateChanData>();
            put(r.gId, add.id);
            r.chanNum = add.num;
            put(r.chanTitle, add.title);
            int32_t rc = call(add.step, [&] { return kovi_SQLite_AddRelateChanData(db_, &r); });
            write(add.step, table, add.id, rc, becomes(str(add.num) + "|" + add.title));
        }
        RelateChanData rec = blank<RelateChanData>();
        rec.chanNum = 5;
        put(rec.chanTitle, "t1b");
        int32_t rc = call("UpdateRelateChanData g1",
                          [&] { return kovi_SQLite_UpdateRelateChanData(db_, "g1", &rec); });
        write("UpdateRelateChanData g1", table, "g1", rc,
              edits([](const std::string &) { return "5|t1b"; }));
        RelateChanData filter = blank<RelateChanData>();
        put(filter.gId, "g2");
        rc = call("DelRelateChanData g2",
                  [&] { return kovi_SQLite_DelRelateChanData(db_, &filter); });
        write("DelRelateChanData g2", table, "g2", rc, removed());
        filter = blank<RelateChanData>();
        auto all = countThenCopy<RelateChanData>(
            "SelectRelateChanData",
            [&] { return kovi_SQLite_SelectRelateChanData(db_, &filter, 0, nullptr); },
            [&](int32_t n, RelateChanData *a) {
                return kovi_SQLite_SelectRelateChanData(db_, &filter, n, a);
            });
        judgeRows("SelectRelateChanData", table, relatedRows(all), everyRow, false);
        // Adds the key to the filter that was blank for the select before, so this select is
        // narrowed to g1.
        put(filter.gId, "g1");
        auto one = returned<RelateChanData>(
            "SelectRelateChanDataSave g1",
            [&](int32_t *n, RelateChanData **a) {
                return kovi_SQLite_SelectRelateChanDataSave(db_, &filter, n, a);
            },
            kovi_SQLite_FreeRelateChanDataSave);
        judgeRows("SelectRelateChanDataSave g1", table, relatedRows(one), keyIs("g1"), false);
        rc = call("DelAllRelateChanData", [&] { return kovi_SQLite_DelAllRelateChanData(db_, 1); });
        writeEach("DelAllRelateChanData", table, rc, removed());
    }

    // ---- Faces: dubious (key gId, state dubiousId|count), target (key gId, state personId) ----
    static Rows dubiousRows(const std::vector<DubiousFaceData> &records) {
        Rows rows;
        for (const DubiousFaceData &r : records)
            rows.push_back({r.gId, std::string(r.dubiousId) + "|" + str(r.count)});
        return rows;
    }

    // Shared by the adds before and after the table is cleared. The count is part of the state, so
    // "f1" with a count of 1 is entered as "f1|1".
    void addDubious(const char *step, const char *gId, const char *id, int32_t count) {
        DubiousFaceData r = blank<DubiousFaceData>();
        put(r.gId, gId);
        put(r.dubiousId, id);
        r.count = count;
        int32_t rc = call(step, [&] { return kovi_SQLite_AddDubiousFaceData(db_, &r); });
        write(step, "dubiousface_tab", gId, rc, becomes(std::string(id) + "|" + str(count)));
    }

    // Works on the two face tables in turn. The dubious one is cleared and then gets g3, so the
    // file should hold "f3|4" there; the target one ends empty.
    void faces() {
        const char *dubious = "dubiousface_tab";
        addDubious("AddDubiousFaceData g1", "g1", "f1", 1);
        addDubious("AddDubiousFaceData g2", "g2", "f2", 2);
        DubiousFaceData rec = blank<DubiousFaceData>();
        put(rec.dubiousId, "f1b");
        rec.count = 3;
        int32_t rc = call("UpdateDubiousFaceData g1",
                          [&] { return kovi_SQLite_UpdateDubiousFaceData(db_, "g1", &rec); });
        write("UpdateDubiousFaceData g1", dubious, "g1", rc,
              edits([](const std::string &) { return "f1b|3"; }));
        DubiousFaceData filter = blank<DubiousFaceData>();
        auto all = countThenCopy<DubiousFaceData>(
            "SelectDubiousFaceData",
            [&] { return kovi_SQLite_SelectDubiousFaceData(db_, &filter, 0, nullptr); },
            [&](int32_t n, DubiousFaceData *a) {
                return kovi_SQLite_SelectDubiousFaceData(db_, &filter, n, a);
            });
        judgeRows("SelectDubiousFaceData", dubious, dubiousRows(all), everyRow, false);
        // Set once and used twice: for the select of g2 and then for its delete. The order
        // matters, as the select needs the row.
        put(filter.gId, "g2");
        auto one = returned<DubiousFaceData>(
            "SelectDubiousFaceDataSave g2",
            [&](int32_t *n, DubiousFaceData **a) {
                return kovi_SQLite_SelectDubiousFaceDataSave(db_, &filter, n, a);
            },
            kovi_SQLite_FreeDubiousFaceDataSave);
        judgeRows("SelectDubiousFaceDataSave g2", dubious, dubiousRows(one), keyIs("g2"), false);
        rc = call("DelDubiousFaceData g2",
                  [&] { return kovi_SQLite_DelDubiousFaceData(db_, &filter); });
        write("DelDubiousFaceData g2", dubious, "g2", rc, removed());
        rc = call("DelAllDubiousFaceData",
                  [&] { return kovi_SQLite_DelAllDubiousFaceData(db_, 1); });
        writeEach("DelAllDubiousFaceData", dubious, rc, removed());
        // Comes after the table was cleared, so an acknowledged clearing that took effect late
        // would remove this row and show up as a loss.
        addDubious("AddDubiousFaceData g3", "g3", "f3", 4);

        const char *target = "targetface_tab";
        struct Add {
            const char *id;
            int32_t person;
            const char *step;
        };
        for (const Add &add :
             {Add{"g1", 1, "AddTargetFaceData g1"}, Add{"g2", 5, "AddTargetFaceData g2"}}) {
            TargetFaceData r = blank<TargetFaceData>();
            put(r.gId, add.id);
            r.personId = add.person;
            // Not part of the state, so the checks say nothing about whether the score was stored.
            r.score = 0.5f;
            int32_t added = call(add.step, [&] { return kovi_SQLite_AddTargetFaceData(db_, &r); });
            write(add.step, target, add.id, added, becomes(str(add.person)));
        }
        TargetFaceData face = blank<TargetFaceData>();
        put(face.gId, "g1");
        face.personId = 2;
        rc = call("UpdateTargetFaceData g1",
                  [&] { return kovi_SQLite_UpdateTargetFaceData(db_, "g1", &face); });
        // The person is the only field followed here, so "1" becomes "2". The record repeats the
        // key g1 that the call also gets as an argument.
        write("UpdateTargetFaceData g1", target, "g1", rc,
              edits([](const std::string &) { return "2"; }));
        TargetFaceData none = blank<TargetFaceData>();
        auto faces = returned<TargetFaceData>(
            "SelectTargetFaceDataSave",
            [&](int32_t *n, TargetFaceData **a) {
                return kovi_SQLite_SelectTargetFaceDataSave(db_, &none, n, a);
            },
            kovi_SQLite_FreeTargetFaceDataSave);
        Rows rows;
        for (const TargetFaceData &r : faces) rows.push_back({r.gId, str(r.personId)});
        // Judged before g2 is deleted, so both rows are expected: g1 with person 2 and g2 with
        // person 5.
        judgeRows("SelectTargetFaceDataSave", target, rows, everyRow, false);
        TargetFaceData gone = blank<TargetFaceData>();
        put(gone.gId, "g2");
        rc =
            call("DelTargetFaceData g2", [&] { return kovi_SQLite_DelTargetFaceData(db_, &gone); });
        write("DelTargetFaceData g2", target, "g2", rc, removed());
        rc = call("DelAllTargetFaceData", [&] { return kovi_SQLite_DelAllTargetFaceData(db_, 1); });
        writeEach("DelAllTargetFaceData", target, rc, removed());
    }

    // ---- Recordings: key startTime, state endTime|fileLength ----
    void recordings() {
        const char *table = "record_tab";
        const char *t1 = "2024-02-01 00:00:00";
        const char *t2 = "2024-02-02 00:00:00";
        for (const char *start : {t1, t2}) {
            RecordData r = blank<RecordData>();
            put(r.devId, "d1");
            r.chanNo = 1;
            put(r.startTime, start);
            // Compares addresses, not texts. That works because the loop runs over the very
            // pointers t1 and t2.
            const char *step = start == t1 ? "AddRecordData t1" : "AddRecordData t2";
            int32_t rc = call(step, [&] { return kovi_SQLite_AddRecordData(db_, &r); });
            write(step, table, start, rc, becomes("|0"));
        }
        RecordData rec = blank<RecordData>();
        put(rec.endTime, "2024-02-01 01:00:00");
        rec.fileLength = 100;
        int32_t rc = call("UpdateRecordData t1",
                          [&] { return kovi_SQLite_UpdateRecordData(db_, "d1", 1, t1, &rec); });
        // The recording is found by device, channel and start time, the values it was added with,
        // and "|0" becomes "2024-02-01 01:00:00|100".
        write("UpdateRecordData t1", table, t1, rc,
              edits([](const std::string &) { return "2024-02-01 01:00:00|100"; }));
        RecordData filter = blank<RecordData>();
        put(filter.devId, "d1");
        filter.chanNo = 1;
        filter.recordType = -1;
        auto done = returned<RecordData>(
            "SelectRecordDataSave",
            [&](int32_t *n, RecordData **a) {
                return kovi_SQLite_SelectRecordDataSave(db_, &filter, n, a);
            },
            kovi_SQLite_FreeRecordDataSave);
        Rows rows;
        for (const RecordData &r : done)
            rows.push_back({r.startTime, std::string(r.endTime) + "|" + str(r.fileLength)});
        // The select is expected to leave out recordings whose length is still 0. t1 with 100
        // belongs in the result, and t2 in state "|0" does not; if the update was refused, neither
        // does t1.
        judgeRows(
            "SelectRecordDataSave", table, rows,
            [](const std::string &, const std::string &s) { return fieldOf(s, 1) != "0"; }, false);
        filter = blank<RecordData>();
        put(filter.startTime, t2);
        rc = call("DelRecordData t2", [&] { return kovi_SQLite_DelRecordData(db_, &filter); });
        write("DelRecordData t2", table, t2, rc, removed());
    }

    // ---- The file, through a plain connection with no fault ----
    Rows fileRows(sqlite3 *raw, const std::string &sql) {
        Rows rows;
        sqlite3_stmt *statement = nullptr;
        // The failure is reported and an empty list returned, so the caller's judgement goes on
        // and may report the missing rows as well.
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            report(Verdict::Wrong, "the file refuses " + sql + ": " + sqlite3_errmsg(raw));
            return rows;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            auto text = [&](int column) {
                const unsigned char *cell = sqlite3_column_text(statement, column);
                // SQLite gives a null pointer for a NULL cell, from which a string must not be
                // built. The text put in its place matches no state of the workload.
                return cell ? std::string(reinterpret_cast<const char *>(cell)) : "<null>";
            };
            // A query with one column, such as the integrity check, gives a row with an empty
            // state, and the caller reads the key alone.
            rows.push_back({text(0), sqlite3_column_count(statement) > 1 ? text(1) : ""});
        }
        if (rc != SQLITE_DONE)
            report(Verdict::Wrong, "reading the file with " + sql + ": " + sqlite3_errmsg(raw));
        // After the message has been taken: sqlite3_errmsg() speaks of the most recent call on the
        // connection, and finalizing is such a call.
        sqlite3_finalize(statement);
        return rows;
    }

    // Makes an SQL identifier of any name by doubling the quotes inside it: rights "b" becomes
    // "rights ""b""".
    static std::string quoted(const std::string &name) {
        std::string text = "\"";
        for (char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        return text + "\"";
    }

    void checkFile() {
        sqlite3 *raw = nullptr;
        // Opened without the flag that creates a file, so a missing one is noticed and not
        // replaced by an empty one. Write access lets SQLite roll back a journal that an
        // interrupted commit left behind.
        if (sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, baseVfs()) != SQLITE_OK) {
            // SQLite can hand out a handle even when opening fails, and it has to be closed;
            // closing a null one does nothing.
            sqlite3_close(raw);
            // No file: nothing can have been written, since even Connect failed to
            // create it.
            for (const TableSpec &table : kTables)
                if (const Unit *unit = model_.find(kSchema, table.name))
                    if (model_.judge(*unit, State()) != Verdict::Expected)
                        report(Verdict::Wrong, "the file is missing after CreateTab returned 0");
            return;
        }
        Rows integrity = fileRows(raw, "PRAGMA integrity_check");
        // SQLite answers with the single row "ok" when it finds no damage, and with one row for
        // each problem otherwise.
        if (integrity.size() != 1 || integrity[0].first != "ok")
            report(Verdict::Wrong, "integrity_check: " + showRows(integrity));

        std::map<std::string, bool> tables;
        for (const Row &row : fileRows(raw, "SELECT name FROM sqlite_master WHERE type='table'"))
            tables[row.first] = true;
        Rows fixed, rights;
        for (const auto &entry : tables) {
            bool known = false;
            // A table that is not one of the fixed ones is taken as a right table. One with an
            // unexpected name is therefore judged too, and reported as a row that no call wrote.
            for (const TableSpec &table : kTables) known = known || entry.first == table.name;
            if (known)
                fixed.push_back({entry.first, "table"});
            else
                rights.push_back({entry.first, "table"});
        }
        judgeRows("the file's tables", kSchema, fixed, everyRow, true);
        judgeRows("the file's right tables", kRightNames, rights, everyRow, true);

        for (const TableSpec &table : kTables) {
            Rows rows;
            // For a missing table the list stays empty and is judged all the same, so the rows
            // that should have been in it are reported and no query fails on the missing name.
            if (tables.count(table.name))
                rows = fileRows(raw, std::string("SELECT ") + table.key + ", " + table.state +
                                         " FROM " + table.name);
            judgeRows("the file", table.name, rows, everyRow, true);
        }
        // The new name comes first. If only the old one is there, the rename was lost, which has
        // been judged above with the names; the rows are then read from the old table.
        const char *renamed = tables.count(kRightsB)   ? kRightsB
                              : tables.count(kRightsA) ? kRightsA
                                                       : nullptr;
        Rows rightRows;
        if (renamed) rightRows = fileRows(raw, "SELECT id, right FROM " + quoted(renamed));
        // Judged even if neither table exists, since the rows that were acknowledged are then
        // missing.
        judgeRows("the file", kRightRows, rightRows, everyRow, true);
        sqlite3_close(raw);
    }

    std::string path_;
    RunOptions options_;
    // Starts without units, so what the checks expect comes from the calls of this run alone.
    Model model_;
    // Null until Connect succeeds. It keeps its value after DisConnect, because the calls made
    // after that need the same handle.
    DbContext *db_ = nullptr;
    RunResult result_;
    // Set by disconnect() and read when the file is judged, where it turns a lost write into an
    // expected one. It does not excuse wrong or doubled rows.
    bool disconnectReportedLoss_ = false;
    bool lifted_ = false;                       // the fault of a persistent plan no longer holds
    // Holds an entry for each acknowledged add and keeps it when the channel goes, so users of the
    // map ask the model whether the channel is still there.
    std::map<std::string, int32_t> chanRowid_;  // the row key each channel add took
};

}  // namespace

// Builds a new Workload for the run. The path should not hold a database from an earlier run: the
// model starts empty, and rows already in the file would be reported as ones that no call wrote.
RunResult runWorkload(const std::string &path, const RunOptions &options) {
    Workload workload(path, options);
    return workload.run();
}

}  // namespace faults
