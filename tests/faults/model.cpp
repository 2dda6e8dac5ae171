/*
 * Keeps an ordered history of changes for each table and key, and replays it to decide whether an
 * observed state is explained. Callers record through change(), then pass a unit from find() or
 * units() to judge(). Nothing is applied at recording time: strict() and possible() start from an
 * absent state and run the stored functions in call order.
 */
#include "model.h"

namespace faults {

Unit &Model::unit(const std::string &table, const std::string &key) {
    Unit &u = units_[{table, key}];
    u.table = table;
    u.key = key;
    return u;
}

const Unit *Model::find(const std::string &table, const std::string &key) const {
    auto found = units_.find({table, key});
    return found == units_.end() ? nullptr : &found->second;
}

std::vector<const Unit *> Model::units(const std::string &table) const {
    std::vector<const Unit *> out;
    for (const auto &entry : units_)
        if (entry.first.first == table) out.push_back(&entry.second);
    return out;
}

void Model::change(const std::string &table, const std::string &key, const std::string &call,
                   Outcome outcome, std::function<State(const State &)> apply) {
    // A Failed change's function is never run, while the others may run many times, so it should
    // depend only on its argument.
    unit(table, key).changes.push_back(Change{call, outcome, std::move(apply)});
}

State Model::strict(const Unit &u) const {
    State state;
    for (const Change &c : u.changes)
        if (c.outcome == Outcome::Acknowledged) state = c.apply(state);
    return state;
}

std::set<State> Model::possible(const Unit &u, bool dropping) const {
    // The changes that may or may not have taken effect; the others always did (or,
    // having failed, never did).
    std::vector<size_t> optional;
    for (size_t i = 0; i < u.changes.size(); ++i) {
        Outcome o = u.changes[i].outcome;
        if (o == Outcome::Partial || (dropping && o == Outcome::Acknowledged))
            optional.push_back(i);
    }
    std::set<State> states;
    // Each optional change doubles the replays, so 16 caps them at 65536.
    if (optional.size() > 16) {
        states.insert(strict(u));  // too many to enumerate; no unit of the workload has so many
        return states;
    }
    for (size_t mask = 0; mask < (size_t(1) << optional.size()); ++mask) {
        State state;
        size_t bit = 0;
        for (size_t i = 0; i < u.changes.size(); ++i) {
            const Change &c = u.changes[i];
            bool taken = c.outcome == Outcome::Acknowledged;
            // Indices in optional ascend, so bit moves on only at a match. With an acknowledged
            // change 0 and a partial change 1, mask 0 replays only change 0 and mask 1 replays
            // both.
            if (bit < optional.size() && optional[bit] == i) taken = (mask >> bit++) & 1;
            if (taken) state = c.apply(state);
        }
        states.insert(state);
    }
    return states;
}

Verdict Model::judge(const Unit &u, const State &seen) const {
    // Asked first because the wider set below also holds the strict state, which would otherwise
    // count as Lost.
    if (possible(u, false).count(seen)) return Verdict::Expected;
    if (possible(u, true).count(seen)) return Verdict::Lost;
    return Verdict::Wrong;
}

// Failed and partial calls are listed too.
std::string Model::history(const Unit &u) const {
    std::string text;
    for (const Change &c : u.changes) {
        if (!text.empty()) text += ", ";
        text += c.call;
        text += c.outcome == Outcome::Acknowledged ? " (0)"
                : c.outcome == Outcome::Failed     ? " (-1)"
                                                   : " (-1, partial)";
    }
    return text;
}

std::string show(const State &state) {
    // Quotes keep an empty text distinct from an absent row.
    return state ? "\"" + *state + "\"" : "absent";
}

}  // namespace faults
