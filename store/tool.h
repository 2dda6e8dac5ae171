// The drelm-store command line: its options, its commands and their reports, as
// text or --json on the output, messages and the progress line on the error stream.
// main.cpp hands it the arguments as UTF-8; the tests call it directly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace drelm::store {

// Runs one command line (without the program's name) and returns the exit code.
// `errIsTerminal` makes the progress line rewrite itself in place.
int runTool(const std::vector<std::string> &args, std::FILE *out, std::FILE *err,
            bool errIsTerminal);

}  // namespace drelm::store
