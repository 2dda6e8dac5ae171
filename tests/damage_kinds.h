// The kinds of damage a store meets on a real disk, made on purpose in a closed store
// file: a table's page overwritten, an inner page of its b-tree, pages zeroed, the
// file's header zeroed, the file cut, the schema's page overwritten, random pages, the
// whole file overwritten.
// Shared by the damaged-store tests and the recovery benchmark, so that both damage a
// file the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace damage {

enum class Kind {
    AlarmPage,     // a leaf page in the middle of the alarm table
    InnerPage,     // an inner page of the alarm table's b-tree, below its root
    LogPage,       // a leaf page in the middle of the log
    ZeroedPages,   // 16 pages in the middle of the file
    ZeroedHeader,  // the file's first 100 bytes
    FileCut,       // the file cut to 60 % of its pages
    SchemaPage,    // the schema table's first page, after the file's header
    RandomPages,   // 5 pages chosen at random (a fixed seed)
    Overwritten,   // the whole file overwritten in place by a text of another program's
};

struct KindName {
    Kind kind;
    const char *name;
};
extern const KindName kKinds[9];

// The pages of a table's b-tree in a file's bytes, walked from its root.
struct Tree {
    std::vector<uint32_t> interior;  // the root first
    std::vector<uint32_t> leaves;    // left to right
};

// The b-tree of `table` in the closed store at `path`; empty with `error` set when it
// cannot be read.
Tree treeOf(const std::string &path, const std::string &table, std::string &error);

// Damages the closed store at `path`; an empty text, or what went wrong.
std::string apply(const std::string &path, Kind kind);

// A file's bytes, and writing them back.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

}  // namespace damage
