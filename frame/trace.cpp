// Writing the failure trace.
#include "frame/trace.h"

#include <chrono>
#include <ctime>
#include <new>
#include <string>

#include "frame/platform.h"

namespace drelm {

namespace {

// The length of the UTF-8 form of a character that breaks a line or steers a terminal
// beyond the single-byte controls: U+0080..U+009F (NEL, CSI and the other C1 controls)
// and the line and paragraph separators U+2028 and U+2029; 0 when `p` starts no such
// character. `*code` is its code point. Reads no byte past a NUL.
size_t wideControl(const unsigned char *p, unsigned *code) {
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
        *code = p[1];
        return 2;
    }
    if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        *code = 0x2000u + (p[2] & 0x3Fu);
        return 3;
    }
    return 0;
}

// Text inside double quotes, with quotes and backslashes escaped and no control
// character left raw: line breaks and tabs as \n, \r and \t, every other byte below
// 0x20 and DEL as \xHH, and the C1 controls and the line and paragraph separators
// as \uHHHH. A line of the trace stays one line in any viewer, and a table name a
// caller chose cannot send escape sequences to the terminal that shows the trace.
// Other bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
void appendQuoted(std::string &line, const char *text) {
    static const char kHex[] = "0123456789ABCDEF";
    line += '"';
    for (const char *p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        unsigned code = 0;
        if (const size_t length = wideControl(reinterpret_cast<const unsigned char *>(p), &code)) {
            line += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(code >> shift) & 0xF];
            p += length - 1;
            continue;
        }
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
