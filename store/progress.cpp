// The progress line (progress.h).
#include "store/progress.h"

namespace drelm::store {

namespace {

// Updates come at most this often, and only once the work has lasted this long.
constexpr std::chrono::milliseconds kInterval{250};

}  // namespace

Progress::Progress(std::FILE *err, bool enabled, bool inPlace)
    : err_(err), enabled_(enabled), inPlace_(inPlace) {}

// Callers may call this as often as they like, since it drops what comes too early: a terminal
// gets a line at most every 250 ms, a log every 1000 ms. The seconds shown run from construction,
// not from the current step.
void Progress::update(const std::string &what, int64_t done, int64_t total) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kInterval || now - last_ < (inPlace_ ? kInterval : 4 * kInterval)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char figures[96];
    if (total > 0)
        std::snprintf(figures, sizeof figures, " %lld of %lld (%.0f %%), %.1f s", (long long)done,
                      (long long)total, 100.0 * double(done) / double(total), seconds);
    else
        std::snprintf(figures, sizeof figures, " %.1f s", seconds);
    std::string line = what + figures;
    if (inPlace_) {
        const size_t length = line.size();
        // Spaces cover the rest of a longer line before it: after 30 characters, a line of 25 gets
        // 5 spaces. width_ keeps the length without them.
        if (length < width_) line.append(width_ - length, ' ');
        width_ = length;
        std::fprintf(err_, "\r%s", line.c_str());
    } else {
        std::fprintf(err_, "%s\n", line.c_str());
    }
    std::fflush(err_);
    written_ = true;
}

// Blanks the line on a terminal. A second call does nothing until update() has written again, so
// the destructor may follow an explicit call.
void Progress::finish() {
    if (!written_) return;
    if (inPlace_) std::fprintf(err_, "\r%*s\r", int(width_), "");
    std::fflush(err_);
    written_ = false;
}

}  // namespace drelm::store
