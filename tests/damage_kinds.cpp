// Damaging a closed store file on purpose.
#include "damage_kinds.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace damage {

// Damages a closed SQLite file in one chosen way by editing its raw bytes. `apply` loads the whole
// file, changes the copy in memory and writes it back as its last step, so a kind that cannot be
// made returns its message with the file untouched. For damage aimed at one table, `treeOf` asks
// SQLite for the root page, then `walk` follows the child page numbers through the bytes. Page
// numbers count from 1 throughout.
const KindName kKinds[9] = {
    {Kind::AlarmPage, "AlarmPage"},       {Kind::InnerPage, "InnerPage"},
    {Kind::LogPage, "LogPage"},           {Kind::ZeroedPages, "ZeroedPages"},
    {Kind::ZeroedHeader, "ZeroedHeader"}, {Kind::FileCut, "FileCut"},
    {Kind::SchemaPage, "SchemaPage"},     {Kind::RandomPages, "RandomPages"},
    {Kind::Overwritten, "Overwritten"},
};

// A file that cannot be opened reads as an empty string, which callers here catch by their check
// for at least 100 bytes.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters when the new bytes are fewer, as after a cut: no old tail may stay behind.
void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// The cast to unsigned keeps bytes from 0x80 up from being sign-extended; bytes 02 00 give 2 * 256
// = 512.
uint32_t bigEndian(const std::string &bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Depth first, each page recorded before its children, which puts the root first in `interior`. On
// false the tree may be half filled; `treeOf` drops it.
bool walk(const std::string &file, uint32_t pageSize, uint32_t page, Tree &tree) {
    const size_t base = static_cast<size_t>(page - 1) * pageSize;
    // Page 1 starts with the 100-byte file header, yet its cell offsets still count from the
    // page's start, hence both `base` and `header`.
    const size_t header = base + (page == 1 ? 100 : 0);
    if (page == 0 || header + 12 > file.size()) return false;
    const unsigned char type = static_cast<unsigned char>(file[header]);
    if (type == 0x0D) {
        tree.leaves.push_back(page);
        return true;
    }
    if (type != 0x05) return false;  // not a table's b-tree page
    tree.interior.push_back(page);
    const uint32_t cells = bigEndian(file, header + 3, 2);
    for (uint32_t c = 0; c < cells; ++c)
        if (!walk(file, pageSize,
                  bigEndian(file, base + bigEndian(file, header + 12 + 2 * c, 2), 4), tree))
            return false;
    // The rightmost child sits in the page header, not in a cell, so 3 cells mean 4 children;
    // visiting it last keeps the leaves left to right.
    return walk(file, pageSize, bigEndian(file, header + 8, 4), tree);
}

uint32_t pageSizeOf(const std::string &file) {
    const uint32_t size = bigEndian(file, 16, 2);
    // 65536 does not fit in two bytes, so the format stores it as 1.
    return size == 1 ? 65536 : size;
}

}  // namespace

Tree treeOf(const std::string &path, const std::string &table, std::string &error) {
    Tree tree;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    uint32_t root = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name=?1", -1, &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW)
            root = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
    }
    // Finalized first, since `sqlite3_close` refuses a connection with a live statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    const std::string file = readFile(path);
    if (root == 0 || file.size() < 100 || !walk(file, pageSizeOf(file), root, tree)) {
        error = "the b-tree of " + table + " cannot be read";
        return Tree();
    }
    return tree;
}

std::string apply(const std::string &path, Kind kind) {
    std::string file = readFile(path);
    if (file.size() < 100) return "no store at " + path;
    const uint32_t pageSize = pageSizeOf(file);
    const size_t pages = file.size() / pageSize;
    // The fixed seed repeats the same damage for the same file and kind.
    std::mt19937 random(7);
    auto overwrite = [&](size_t page, size_t from) {
        for (size_t i = from; i < pageSize; ++i)
            file[(page - 1) * pageSize + i] = static_cast<char>(random());
    };
    auto zero = [&](size_t page, size_t count) {
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>((page - 1) * pageSize),
                    count * pageSize, '\0');
    };
    std::string error;
    switch (kind) {
        case Kind::AlarmPage:
        case Kind::LogPage: {
            const Tree tree =
                treeOf(path, kind == Kind::LogPage ? "log_tab" : "alarminfo_tab", error);
            if (tree.leaves.size() < 3)
                return error.empty() ? "the table has too few pages" : error;
            // With 3 leaves this takes index 1: never the first or last leaf.
            overwrite(tree.leaves[tree.leaves.size() / 2], 0);
            break;
        }
        case Kind::InnerPage: {
            const Tree tree = treeOf(path, "alarminfo_tab", error);
            if (tree.interior.size() < 3)
                return error.empty() ? "no inner page below the root" : error;
            // Index 0 is the root; with at least 3 entries the index is 1 or more.
            overwrite(tree.interior[tree.interior.size() / 2], 0);
            break;
        }
        case Kind::ZeroedPages:
            // With 40 pages, pages 20 to 35 are zeroed; the minimum keeps the run inside the file.
            if (pages < 40) return "too few pages";
            zero(pages / 2, 16);
            break;
        case Kind::ZeroedHeader:
            std::fill_n(file.begin(), 100, '\0');
            break;
        case Kind::FileCut:
            // Multiplying first matters in integers: 101 pages give 606 / 10 = 60 whole pages.
            file.resize(pages * 6 / 10 * pageSize);
            break;
        case Kind::SchemaPage:
            overwrite(1, 100);
            break;
        case Kind::RandomPages:
            // Picks from 2 to `pages`, sparing page 1; a page may come up twice.
            for (int n = 0; n < 5; ++n) overwrite(2 + random() % (pages - 1), 0);
            break;
        case Kind::Overwritten:
            file = "camera 1 offline\ncamera 2 offline\n";
            break;
    }
    writeFile(path, file);
    return "";
}

}  // namespace damage
