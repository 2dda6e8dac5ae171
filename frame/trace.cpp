// Writing the failure trace.
#include "frame/trace.h"

#include <chrono>
#include <ctime>
#include <new>
#include <string>

#include "frame/platform.h"

namespace drelm {

namespace {

// Text inside double quotes, with quotes and backslashes escaped and no control byte
// left raw: line breaks and tabs as \n, \r and \t, every other byte below 0x20 and
// DEL as \xHH. A line of the trace stays one line, and a table name a caller chose
// cannot send escape sequences to the terminal that shows the trace. Bytes from 0x80
// up pass unchanged, so UTF-8 text stays readable.
void appendQuoted(std::string &line, const char *text) {
    static const char kHex[] = "0123456789ABCDEF";
    line += '"';
    for (const char *p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        switch (byte) {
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
                if (byte < 0x20 || byte == 0x7F) {
                    line += "\\x";
                    line += kHex[byte >> 4];
                    line += kHex[byte & 0xF];
                } else {
                    line += *p;
                }
        }
    }
    line += '"';
}

}  // namespace

std::unique_ptr<Trace> Trace::fromEnvironment(const std::string &directory) noexcept {
    std::FILE *file = nullptr;
    bool owned = false;
    try {
        const std::string target = environmentVariable(kVariable);
        if (target.empty()) return nullptr;
        if (target == "-") {
            file = stderr;
        } else {
            file = openToAppend(
                isAbsolutePath(target.c_str()) ? target : joinPath(directory, target.c_str()));
            owned = true;
        }
    } catch (...) {
        return nullptr;  // out of memory for the name: no trace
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
        const std::string stamp = utcText(seconds, "%Y-%m-%dT%H:%M:%S");
        char head[160];
        std::snprintf(head, sizeof head, "%s.%03dZ handle=%p export=%s event=%s rc=%d",
                      stamp.c_str(), static_cast<int>(millis), handle, operation ? operation : "-",
                      event, rc);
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
