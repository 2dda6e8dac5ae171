// The cached result's encoding: every cell read back as it was added, whatever row it is
// read from and in whatever order, across the marked rows, texts that share their first
// bytes with the row above and texts and integers at the edges of their short forms.
#include "frame/result_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace drelm;

struct Expected {
    Cell::Type type = Cell::Null;
    int64_t integer = 0;
    std::string text;
};
using Rows = std::vector<std::vector<Expected>>;

Expected null() {
    return Expected();
}
Expected integer(int64_t value) {
    Expected e;
    e.type = Cell::Integer;
    e.integer = value;
    return e;
}
Expected text(std::string value) {
    Expected e;
    e.type = Cell::Text;
    e.text = std::move(value);
    return e;
}

void fill(ResultTable &table, const Rows &rows, int columns) {
    table.start(columns);
    for (const auto &row : rows) {
        for (const Expected &cell : row) {
            if (cell.type == Cell::Integer)
                table.addInteger(cell.integer);
            else if (cell.type == Cell::Text)
                table.addText(cell.text.data(), cell.text.size());
            else
                table.addNull();
        }
        table.endRow();
    }
}

// Row `row` (from 1) as the reader gives it, against what was added.
void expectRow(const ResultTable::Reader &reader, const Rows &rows, int row) {
    const auto &expected = rows[static_cast<size_t>(row - 1)];
    for (size_t c = 0; c < expected.size(); ++c) {
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(c));
        const Cell cell = reader.cell(static_cast<int>(c));
        ASSERT_EQ(cell.type, expected[c].type);
        if (cell.type == Cell::Integer) EXPECT_EQ(cell.integer, expected[c].integer);
        if (cell.type == Cell::Text) EXPECT_EQ(std::string(cell.text), expected[c].text);
    }
    EXPECT_EQ(reader.cell(static_cast<int>(expected.size())).type, Cell::Null);
    EXPECT_EQ(reader.cell(-1).type, Cell::Null);
}

// Rows whose cells meet every form: integers at the edges of each size, texts at the
// edges of the short length and of those read in place, texts equal to, longer than, shorter than
// and different from the one above, and texts after a null or an integer in the same column. Column
// 0 counts the rows.
Rows edgeRows() {
    const int64_t integers[] = {0,       1,       111,       112,          -1,        127,
                                128,     -128,    -129,      32767,        32768,     -32769,
                                INT_MAX, INT_MIN, 1LL << 40, -(1LL << 47), INT64_MAX, INT64_MIN};
    const std::string long63(63, 'x'), long64(64, 'y'), longer(70000, 'z'), inRoom(4096, 'p'),
        inPlace(4097, 'p');
    const std::string texts[] = {"",
                                 "a",
                                 "alarm-00000001",
                                 "alarm-00000002",
                                 "alarm-0000000",
                                 "alarm-00000002-extra",
                                 "b",
                                 long63,
                                 long63 + "!",
                                 long64,
                                 long64.substr(0, 62),
                                 longer,
                                 longer + "tail",
                                 "中文路径/文件",
                                 "中文路径/图片",
                                 "ab",
                                 "ac",
                                 inRoom,
                                 inPlace,
                                 inRoom,
                                 inRoom + "q",
                                 inPlace};
    Rows rows;
    const size_t n = 400;  // past several marks
    for (size_t r = 0; r < n; ++r) {
        std::vector<Expected> row;
        row.push_back(integer(static_cast<int64_t>(r + 1)));
        row.push_back(integer(integers[r % (sizeof integers / sizeof *integers)]));
        row.push_back(text(texts[r % (sizeof texts / sizeof *texts)]));
        // A text column that is null or an integer now and then.
        if (r % 5 == 3)
            row.push_back(null());
        else if (r % 7 == 4)
            row.push_back(integer(-5));
        else
            row.push_back(text("/var/pics/scene/" + std::to_string(100000 + r) + ".jpg"));
        row.push_back(text(r % 3 ? "same in every row" : ""));
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(ResultTable, EveryCellReadsBackInOrderAndFromAnyRow) {
    const Rows rows = edgeRows();
    ResultTable table;
    fill(table, rows, 5);
    ASSERT_EQ(table.rows(), static_cast<int>(rows.size()));

    ResultTable::Reader inOrder(table);
    for (int row = 1; row <= table.rows(); ++row) {
        ASSERT_TRUE(inOrder.moveTo(row));
        expectRow(inOrder, rows, row);
    }
    // Backwards, by jumps and at the edges of the marked rows.
    ResultTable::Reader jumping(table);
    std::vector<int> order;
    for (int row = table.rows(); row >= 1; --row) order.push_back(row);
    for (int row : {1, 64, 65, 66, 128, 129, 63, 400, 2, 257, 256, 255, 200, 201, 7})
        order.push_back(row);
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) order.push_back(1 + static_cast<int>(random() % rows.size()));
    for (int row : order) {
        ASSERT_TRUE(jumping.moveTo(row));
        expectRow(jumping, rows, row);
    }
    // Rows outside the result read as nulls.
    for (int row : {0, -1, table.rows() + 1}) {
        EXPECT_FALSE(jumping.moveTo(row));
        EXPECT_EQ(jumping.cell(0).type, Cell::Null);
    }
}

// A result replaced by another shares nothing with it: not its rows, nor the texts
// its last row would lend to the next.
TEST(ResultTable, ANewResultSharesNothingWithTheLastOne) {
    ResultTable table;
    fill(table, Rows{{text("prefix-shared-text"), integer(5)}}, 2);
    const Rows next = {{text("prefix-shared-text")}, {text("prefix-other")}};
    fill(table, next, 1);
    ResultTable::Reader reader(table);
    ASSERT_EQ(table.rows(), 2);
    for (int row = 1; row <= 2; ++row) {
        ASSERT_TRUE(reader.moveTo(row));
        expectRow(reader, next, row);
    }
    table.clear();
    EXPECT_EQ(table.rows(), 0);
    EXPECT_FALSE(reader.moveTo(1));
}

// What the rows cost: a tag a cell and the bytes the row above does not lend.
TEST(ResultTable, RowsOfSimilarTextsTakeLittleMoreThanTheirNewBytes) {
    ResultTable table;
    table.start(3);
    const int rows = 10000;
    for (int r = 0; r < rows; ++r) {
        const std::string key = "alarm-" + std::to_string(10000000 + r);
        const std::string time = "2026-01-01 10:" + std::to_string(10 + r % 50) + ":00";
        table.addText(key.data(), key.size());
        table.addText(time.data(), time.size());
        table.addInteger(r);
        table.endRow();
    }
    // Each row: three tags, two shared counts, about seven new bytes and the integer's
    // two, some 15 bytes; kept whole, with a NUL a text and eight bytes an integer, 45.
    EXPECT_LT(table.bytes(), static_cast<size_t>(rows) * 20);
}

}  // namespace
