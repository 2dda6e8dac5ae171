// Keeping the last error text and tracing failures.
#include "frame/report.h"

#include "frame/record.h"

namespace drelm {

void Reporter::fail(sqlite3 *db, const char *event, const char *statement, const char *message,
                    int rc) {
    // Without a message the caller's rc is replaced too, so text and code both describe db's
    // latest error; another SQLite call on db beforehand could overwrite them.
    if (!message) {
        message = sqlite3_errmsg(db);
        rc = sqlite3_extended_errcode(db);
    }
    keep(message);
    if (trace_) trace_->write(handle_, operation_, event, rc, message, statement);
    // The file's identity is checked only when rc counts as damage; until watchDamage supplies
    // one, lost stays false.
    const bool lost = damageOf(rc) != Damage::None && identity_ && identity_->moved();
    const DamageWatch::Told told = damage_.observe(rc, message, lost);
    if (told.first) note("damaged", rc, message);
    if (told.unmarked)
        note("not-marked", rc, "no marker beside the file: its directory cannot be written");
}

void Reporter::keep(const char *message) {
    copyText(errorText_, sizeof errorText_, message);
}

}  // namespace drelm
