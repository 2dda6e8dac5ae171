// Applying a rolled-back transaction's writes again, part after part: noticing the
// rollback, running each logged write again with the row key it got (a key another
// connection took meanwhile moves the row, and the writes that name it follow), and
// passing over, alone, a write that no longer applies.
#include <algorithm>
#include <string>

#include "frame/commit_policy.h"
#include "frame/connection.h"

namespace drelm {

namespace {

// Faults that roll a statement or transaction back without anything being wrong with
// the statement itself: the same write succeeds once they clear. A statement stopped
// for running too long (SQLITE_INTERRUPT) would run as long again.
bool isFault(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        // A damaged page stops the write, not the write's own fault: it waits to be
        // applied again rather than passed over, and the disconnect reports it lost.
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

}  // namespace

void DbConnection::noticeRollback() {
    if (!open_ || inTransaction()) return;
    version_.rolledBack();
    // SQLite ended the transaction itself: the writes logged in it are gone from the
    // file and wait to be applied again.
    open_ = false;
    // A part applied again that could not be committed was too large for the free
    // space (its journal, the file's growth): the next part is half as large, down to
    // one write, so that a disk with room for anything at all takes the backlog.
    if (replaying() && applied_ > 0) part_ = std::max<size_t>(1, std::min(part_, applied_) / 2);
    applied_ = 0;
    replaying_.store(false, std::memory_order_release);
    if (!log_.empty()) {
        // The first rollback is made good by the next call. Each one after it in a row
        // puts the next attempt by a writing call further off, so that a fault that
        // lasts (a disk that stays full) costs a caller a refused write, not a replay of
        // everything pending; the worker keeps trying on its own.
        ++rollbacks_;
        reporter_.note("rolled-back", sqlite3_extended_errcode(db_),
                       "SQLite rolled the transaction back; its writes wait to be applied again");
        retryNotBefore_ =
            Clock::now() + (rollbacks_ < 2 ? Clock::duration(0) : policy::backoff(rollbacks_ - 1));
    }
}

DbConnection::Applied DbConnection::apply(size_t index, std::vector<Value> &values) {
    assert(inTransaction() && "only a transaction's own writes are applied again");
    version_.ownChange();
    const WriteLog::Write write = log_.at(index, values);
    if (write.passedOver) return Applied::Ran;
    const std::string text(write.text, write.textLength);
    // An insert whose key SQLite chose is applied again with the key the row got.
    const bool keyed = write.newRow == Sql::NewRow::KeyChosen && write.key != 0 &&
                       write.keySlot >= 0 && static_cast<size_t>(write.keySlot) < values.size();
    Value *key = keyed ? &values[static_cast<size_t>(write.keySlot)] : nullptr;
    if (key) {
        key->type = Value::Integer;
        key->integer = write.key;
    }
    int rc = statements_.stepText(text, write.once, values.data(), values.size());
    const int code = sqlite3_extended_errcode(db_);
    if (key && rc == SQLITE_CONSTRAINT &&
        (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_ROWID)) {
        // Another connection took the key meanwhile: the row gets one that no row has
        // and none of this handle's writes will give, and the later writes that name it
        // by its key follow it.
        const std::string table(write.table, write.tableLength);
        key->integer = std::max(statements_.firstInteger("SELECT max(rowid) FROM " + table),
                                log_.largestKey(index)) +
                       1;
        rc = statements_.stepText(text, write.once, values.data(), values.size());
        if (rc == SQLITE_DONE) {
            log_.setKey(index, key->integer);
            log_.moveKey(index, write.key, key->integer);
            reporter_.note("moved", SQLITE_OK,
                           "a row applied again took a new key: its own was taken");
        }
    }
    // A write that no longer applies for a reason of its own (another connection
    // dropped its table or took its explicit row key meanwhile, another program's
    // trigger refuses it) is passed over, it alone, and the loss is reported; a fault
    // stops the replay, to be tried again.
    if (rc == SQLITE_DONE) return Applied::Ran;
    if (isFault(rc)) return Applied::Fault;
    log_.passOver(index);
    ++doubtful_;
    reporter_.note("passed-over", rc,
                   "a write applied again after a rollback no longer applies: it is lost");
    return inTransaction() ? Applied::Ran : Applied::RolledBack;
}

bool DbConnection::replay(Attempt attempt) {
    assertLocked();
    if (!replayPending()) return true;
    if (!db_ || !rollBackIfMoved()) return false;
    Clock::time_point now = Clock::now();
    // A replay that failed is not tried again by a call before its pause is over; a
    // writing call also waits out the pause after rollbacks in a row.
    if (attempt != Attempt::Always && now < replayFailedUntil_) return false;
    if (attempt == Attempt::Write && now < retryNotBefore_) return false;
    bool applied = inTransaction() || begin() == SQLITE_OK;
    if (applied) {
        open_ = true;
        replaying_.store(true, std::memory_order_release);
        std::vector<Value> values;
        while (applied && applied_ < log_.size() && applied_ < part_) {
            const Applied outcome = apply(applied_, values);
            if (outcome == Applied::Ran) {
                ++applied_;
            } else if (outcome == Applied::RolledBack) {
                // The refused write took the transaction, and the writes applied before
                // it, along: they are applied again from the first, without it (each
                // such refusal passes one more write over, so this ends).
                version_.ownChange();
                applied_ = 0;
                applied = begin() == SQLITE_OK;
            } else {
                applied = false;
            }
        }
        if (!applied) {
            // Half a replay must never be committed.
            if (inTransaction()) transaction(rollback_);
            open_ = true;
            noticeRollback();
        }
    }
    if (!applied) {
        replayFailedUntil_ = now + policy::backoff(++replayFailures_);
        return false;
    }
    replayFailures_ = 0;
    markUncommitted(now);
    reporter_.note("replayed", SQLITE_OK, "writes of a rolled-back transaction were applied again");
    return !replayPending();
}

}  // namespace drelm
