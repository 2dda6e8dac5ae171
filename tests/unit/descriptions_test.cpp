// Every family's table description held against the table that kovi_SQLite_CreateTab
// makes, as SQLite reports its columns: a misspelt or missing column would otherwise
// only show as a query SQLite refuses, which reads as no rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/schema.h"
#include "tables/tables.h"

namespace {

using namespace drelm;

// The column names of every fixed table of a new file, `id` included.
std::map<std::string, std::vector<std::string>> createdColumns() {
    char pattern[] = "/tmp/drelm-unit-XXXXXX";
    const char *dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    if (!dir) return {};
    const std::string path = std::string(dir) + "/tables.db";
    DbContext *db = nullptr;
    EXPECT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);

    std::map<std::string, std::vector<std::string>> tables;
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    for (const TableSchema &table : kSchema) {
        sqlite3_stmt *info = nullptr;
        const std::string sql = std::string("PRAGMA table_info(") + table.name + ")";
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &info, nullptr), SQLITE_OK);
        std::vector<std::string> &columns = tables[table.name];
        while (info && sqlite3_step(info) == SQLITE_ROW)
            columns.push_back(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
        sqlite3_finalize(info);
    }
    sqlite3_close(raw);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return tables;
}

bool isText(Test test) {
    return test == Test::TextSet || test == Test::Bound || test == Test::LeadingPositive;
}

TEST(Descriptions, EveryTableIsDescribedOnce) {
    std::set<std::string> described, created;
    for (const Table *table : kDescribedTables) described.insert(table->name());
    for (const TableSchema &table : kSchema) created.insert(table.name);
    EXPECT_EQ(std::size(kDescribedTables), kFixedTableCount);
    EXPECT_EQ(described, created);
}

// The written rows are the table's columns but `id`, each once; every other row names
// one of them; the written fields do not overlap in the record, and every condition's
// test suits its field.
TEST(Descriptions, MatchTheColumnsCreateTabMakes) {
    const auto tables = createdColumns();
    for (const Table *table : kDescribedTables) {
        SCOPED_TRACE(table->name());
        ASSERT_EQ(tables.count(table->name()), 1u);
        const std::vector<std::string> &columns = tables.at(table->name());
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(columns[0], "id");
        const std::set<std::string> expected(columns.begin() + 1, columns.end());

        std::multiset<std::string> written;
        std::vector<bool> used(table->recordSize(), false);
        for (const Column &row : table->columns()) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(expected.count(row.name), 1u) << "no such column";
            EXPECT_LE(row.offset + row.size, table->recordSize());
            for (const Condition &condition : row.conditions) {
                if (condition.test == drelm::Test::Never || condition.test == drelm::Test::Always ||
                    condition.test == drelm::Test::AgainstZero)
                    continue;
                EXPECT_EQ(isText(condition.test), row.kind == Kind::Text);
            }
            if (!row.written()) continue;
            written.insert(row.name);
            for (size_t at = row.offset; at < row.offset + row.size && at < used.size(); ++at) {
                EXPECT_FALSE(used[at]) << "two written rows share a field";
                used[at] = true;
            }
        }
        EXPECT_EQ(written, std::multiset<std::string>(expected.begin(), expected.end()));
    }
}

}  // namespace
