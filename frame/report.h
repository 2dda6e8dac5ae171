// What a connection tells of its failures: the text of the last error, which a caller
// never sees but the tests and the trace do, the lines of the trace (frame/trace.h),
// each naming the handle and the export that was running, and damage to the file
// (frame/damage.h), told once and marked for the next connect.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>

#include "frame/damage.h"
#include "frame/file_identity.h"
#include "frame/trace.h"

namespace drelm {

class Reporter {
  public:
    static constexpr size_t kErrorTextSize = 512;

    // Failures are traced to `trace` (null: not at all) as failures of `handle`.
    void setTrace(std::unique_ptr<Trace> trace, const void *handle) {
        trace_ = std::move(trace);
        handle_ = handle;
    }
    // Failures are watched for damage to `store`, whose identity `identity` keeps (a
    // file no longer at its path is not damage).
    void watchDamage(const std::string &store, const StoreWatch *identity) {
        damage_.watch(store);
        identity_ = identity;
    }
    // The export now running, named in the trace.
    void setOperation(const char *name) { operation_ = name; }
    // Keeps `message` (SQLite's own of `db` when null) as the error text and traces the
    // failure of `statement` (null: none).
    void fail(sqlite3 *db, const char *event, const char *statement, const char *message = nullptr,
              int rc = SQLITE_ERROR);
    // Keeps an error text of the connection's own, tracing nothing.
    void keep(const char *message);
    // Traces an event that is not a statement's failure.
    void note(const char *event, int rc, const char *message) {
        if (trace_) trace_->write(handle_, operation_, event, rc, message, nullptr);
    }
    const char *errorText() const { return errorText_; }

  private:
    std::unique_ptr<Trace> trace_;
    const void *handle_ = nullptr;
    const char *operation_ = nullptr;
    char errorText_[kErrorTextSize] = {};
    DamageWatch damage_;
    const StoreWatch *identity_ = nullptr;
};

}  // namespace drelm
