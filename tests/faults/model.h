// What the workload's calls promised, and the judgement of what the file and the
// selects show against it.
//
// The data is cut into units: one row of a table under a key of the workload's own,
// or one table's existence. Each unit keeps the calls that touched it in order, each
// with its outcome: acknowledged (returned 0), failed (-1: it must have changed
// nothing), or a documented partial effect that may or may not have happened. A
// unit's state is text (the row's checked fields joined by '|'), absent when there is
// no such row.
//
// A state seen is judged against the unit's history:
//  - expected: what applying every acknowledged call (and any of the partial ones)
//    gives;
//  - lost: what dropping some acknowledged calls gives, so acknowledged writes are
//    missing;
//  - twice: a write applied a second time (a unit's row held twice, or a row no call
//    wrote holding what a call wrote to a row that is there too): judged by the
//    workload, which sees the rows beside each other;
//  - wrong: anything else, such as the effect of a call that returned -1.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace faults {

using State = std::optional<std::string>;

enum class Outcome { Acknowledged, Failed, Partial };

enum class Verdict { Expected, Lost, Wrong, Twice };

struct Change {
    std::string call;  // the step that made it
    Outcome outcome;
    std::function<State(const State &)> apply;
};

struct Unit {
    std::string table;
    std::string key;
    std::vector<Change> changes;
};

// A finding, with enough text to name the unit, the calls and what was seen.
struct Finding {
    Verdict verdict;
    std::string text;
};

class Model {
  public:
    Unit &unit(const std::string &table, const std::string &key);
    const Unit *find(const std::string &table, const std::string &key) const;
    std::vector<const Unit *> units(const std::string &table) const;

    void change(const std::string &table, const std::string &key, const std::string &call,
                Outcome outcome, std::function<State(const State &)> apply);
    // The state with every acknowledged change applied and no partial one.
    State strict(const Unit &unit) const;
    // States the unit may be in: every acknowledged change with any of the partial
    // ones; with `dropping`, also with any acknowledged ones left out.
    std::set<State> possible(const Unit &unit, bool dropping) const;
    Verdict judge(const Unit &unit, const State &seen) const;
    // The acknowledged calls of a unit, for a report.
    std::string history(const Unit &unit) const;

  private:
    std::map<std::pair<std::string, std::string>, Unit> units_;
};

std::string show(const State &state);

}  // namespace faults
