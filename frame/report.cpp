// Keeping the last error text and tracing failures.
#include "frame/report.h"

#include "frame/record.h"

namespace drelm {

void Reporter::fail(sqlite3 *db, const char *event, const char *statement, const char *message,
                    int rc) {
    if (!message) {
        message = sqlite3_errmsg(db);
        rc = sqlite3_extended_errcode(db);
    }
    keep(message);
    if (trace_) trace_->write(handle_, operation_, event, rc, message, statement);
}

void Reporter::keep(const char *message) {
    copyText(errorText_, sizeof errorText_, message);
}

}  // namespace drelm
