// The progress line of long work on stderr: one line, rewritten in place on a
// terminal, at most a few times a second; nothing at all when it is switched off.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace drelm::store {

class Progress {
  public:
    // `enabled`: whether anything is written; `inPlace`: rewrite one line with \r
    // (a terminal) rather than write a line per update (a log).
    Progress(std::FILE *err, bool enabled, bool inPlace);
    ~Progress() { finish(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // What is being done now; `done` of `total` (total 0: no known end, the time spent
    // is shown instead). Written when enough time has passed since the last line.
    void update(const std::string &what, int64_t done = 0, int64_t total = 0);
    // Ends the line, if one was written.
    void finish();

  private:
    using Clock = std::chrono::steady_clock;
    std::FILE *err_;
    bool enabled_, inPlace_;
    bool written_ = false;
    size_t width_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

}  // namespace drelm::store
