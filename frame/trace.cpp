// Writing the failure trace.
#include "frame/trace.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

namespace drelm {

namespace {

// Text inside double quotes, with quotes, backslashes and line breaks escaped so that a
// line of the trace stays one line.
void appendQuoted(std::string &line, const char *text) {
    line += '"';
    for (const char *p = text; *p; ++p) {
        switch (*p) {
            case '"':
            case '\\':
                line += '\\';
                line += *p;
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\t':
                line += "\\t";
                break;
            default:
                line += *p;
        }
    }
    line += '"';
}

}  // namespace

std::unique_ptr<Trace> Trace::fromEnvironment() noexcept {
    const char *target = std::getenv(kVariable);
    if (!target || !*target) return nullptr;
    std::FILE *file = nullptr;
    bool owned = false;
    if (target[0] == '-' && target[1] == '\0') {
        file = stderr;
    } else {
        file = std::fopen(target, "a");
        owned = true;
    }
    if (!file) return nullptr;
    Trace *trace = new (std::nothrow) Trace(file, owned);
    if (!trace && owned) std::fclose(file);
    return std::unique_ptr<Trace>(trace);
}

Trace::~Trace() {
    if (owned_) std::fclose(file_);
}

void Trace::write(const void *handle, const char *operation, const char *event, int rc,
                  const char *message, const char *statement) noexcept {
    try {
        using namespace std::chrono;
        auto now = system_clock::now();
        std::time_t seconds = system_clock::to_time_t(now);
        auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm utc{};
#if defined(_WIN32)
        gmtime_s(&utc, &seconds);
#else
        gmtime_r(&seconds, &utc);
#endif
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        char head[160];
        std::snprintf(head, sizeof head, "%s.%03dZ handle=%p export=%s event=%s rc=%d", stamp,
                      static_cast<int>(millis), handle, operation ? operation : "-", event, rc);
        std::string line(head);
        line += " message=";
        appendQuoted(line, message ? message : "");
        if (statement) {
            line += " statement=";
            appendQuoted(line, statement);
        }
        line += '\n';
        // One write per line, so that lines from several handles do not interleave.
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    } catch (...) {
        // A trace line that cannot be built is skipped.
    }
}

}  // namespace drelm
