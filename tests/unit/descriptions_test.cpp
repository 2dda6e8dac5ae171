// Every family's table description held against the table that kovi_SQLite_CreateTab
// makes, as SQLite reports its columns: a misspelt or missing column would otherwise
// only show as a query SQLite refuses, which reads as no rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "frame/schema.h"
#include "tables/tables.h"
#include "unit/scratch.h"

namespace {

using namespace drelm;

// A new file with the tables that kovi_SQLite_CreateTab makes, opened as another
// program would open it.
class CreatedFile {
  public:
    CreatedFile() {
        EXPECT_FALSE(dir_.path().empty());
        const std::string path = dir_.file("tables.db");
        DbContext *db = nullptr;
        EXPECT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~CreatedFile() { sqlite3_close(db_); }
    // The column names of a table, `id` included.
    std::vector<std::string> columns(const char *table) {
        std::vector<std::string> names;
        sqlite3_stmt *info = nullptr;
        const std::string sql = std::string("PRAGMA table_info(") + table + ")";
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &info, nullptr), SQLITE_OK);
        while (info && sqlite3_step(info) == SQLITE_ROW)
            names.push_back(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
        sqlite3_finalize(info);
        return names;
    }
    // SQLite's message when it refuses a statement's text; empty when it accepts it.
    std::string refusal(const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        sqlite3_finalize(statement);
        return rc == SQLITE_OK ? "" : sqlite3_errmsg(db_);
    }

  private:
    unit::ScratchDir dir_;
    sqlite3 *db_ = nullptr;
};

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
    CreatedFile file;
    for (const Table *table : kDescribedTables) {
        SCOPED_TRACE(table->name());
        const std::vector<std::string> columns = file.columns(table->name());
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(columns[0], "id");
        const std::set<std::string> expected(columns.begin() + 1, columns.end());

        std::multiset<std::string> written;
        std::vector<bool> used(table->recordSize(), false);
        for (const FieldBinding &row : table->columns()) {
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

// SQLite accepts every text a description derives: the insert, the select, the count,
// the delete, each update form, each key and each column set alone.
TEST(Descriptions, EveryDerivedTextPrepares) {
    CreatedFile file;
    for (const Table *table : kDescribedTables) {
        SCOPED_TRACE(table->name());
        std::vector<std::string> texts = {
            table->insertText(), table->insertKeyedText(), table->selectText(), table->countText(),
            table->deleteText(), table->idsText(),         table->maxIdText()};
        for (size_t bit = 0; bit < Table::kForms; ++bit) {
            const Forms form = static_cast<Forms>(1u << bit);
            if (!table->updateText(form).empty()) texts.push_back(table->updateText(form));
            if (table->keyCount(form))
                texts.push_back(table->selectText() + " WHERE " + table->keyText(form));
        }
        for (const FieldBinding &row : table->columns())
            if (row.sets) texts.push_back(table->setColumnText(row));
        for (const std::string &text : texts) EXPECT_EQ(file.refusal(text), "") << text;
    }
}

}  // namespace
