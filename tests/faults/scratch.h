// A scratch directory for the fault tests, removed with its files at the end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace faults {

struct Scratch {
    Scratch() {
        const char *base = std::getenv("TMPDIR");
        // tmpfs makes the many syncs of a sweep cheap.
        std::string root = base && *base                   ? base
                           : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                           : "/tmp";
        std::string pattern = root + "/drelm-faults-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char *made = mkdtemp(buffer.data());
        path = made ? made : "/tmp";
    }
    ~Scratch() {
        std::error_code ignored;
        if (path != "/tmp") std::filesystem::remove_all(path, ignored);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path;
};

}  // namespace faults
