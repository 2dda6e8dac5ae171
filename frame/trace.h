// The opt-in failure trace. When the environment variable DRELM_SQLITE_TRACE names a
// file as a handle connects ("-" for standard error; a relative name is taken in the
// directory the process was in when its first connect began, not in the one connect
// moves it to), the handle appends one line to it for every statement SQLite refuses,
// commit that fails, wait for another connection's lock that runs out, rolled-back
// transaction whose writes are applied again, file found no longer at its path
// (frame/file_identity.h) and path refused before it was opened (frame/platform.h,
// pathRefusal). A line
// carries the time, the handle, the export that was running, SQLite's result code and
// message, and the statement's text, in which every value is a parameter (`?`): no
// bound value, and so no password, ever reaches the trace. Texts are quoted with every
// control character escaped (the C1 controls and line separators of UTF-8 too).
// Without the variable nothing is opened and nothing is written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace drelm {

class Trace {
  public:
    static constexpr const char *kVariable = "DRELM_SQLITE_TRACE";

    // The trace the environment asks for, or null; a relative file name is taken
    // inside `directory` (as given when that is empty).
    static std::unique_ptr<Trace> fromEnvironment(const std::string &directory) noexcept;
    ~Trace();
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    // One line; `statement` and `message` may be null.
    void write(const void *handle, const char *operation, const char *event, int rc,
               const char *message, const char *statement) noexcept;

  private:
    Trace(std::FILE *file, bool owned) : file_(file), owned_(owned) {}
    std::FILE *file_;
    bool owned_;
};

}  // namespace drelm
