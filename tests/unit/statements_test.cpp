// Statements derived from a table description: which rows each statement names, the
// conditions a filter record adds, keys, row-key windows and pages.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "frame/sql.h"

namespace {

using namespace drelm;

// A record with one field for each kind of binding in kColumns. Two of its fields, from and to,
// are only filter values and both apply to the column key.
struct Rec {
    char key[8];
    int32_t number;
    int32_t counter;
    char from[8];
    char to[8];
    int32_t length;
};

// Flags that can be combined, each naming one way to address or change a row. Under kRename the
// column key is set and number finds the row; under kByNumber key and number together find it.
constexpr Forms kRename = 1 << 0, kByNumber = 1 << 1;

// key and number select; number only when the caller includes it; from and to bound
// a range of keys and have no column of their own; counter is written but never read;
// length always takes part in a delete, against 0.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(Rec, key).selects(Test::TextSet).setBy(kRename).keyOf(kByNumber),
    DRELM_COLUMN(Rec, number).selectsOptionally(Test::Positive).keyOf(kRename | kByNumber),
    DRELM_COLUMN(Rec, counter).writtenOnly(),
    DRELM_COLUMN_AS(Rec, from, "key").filterOnly().selects(Test::Bound, Op::Gt),
    DRELM_COLUMN_AS(Rec, to, "key").filterOnly().selects(Test::Bound, Op::Lt),
    DRELM_COLUMN(Rec, length).deletes(Test::AgainstZero, Op::Gt),
};
const Table kTable = describeTable<Rec>("t", kColumns);

// snprintf cuts each text to seven characters and a NUL. counter stays 0, and length is 7 so that
// it can be told from the zero a delete compares with.
Rec record(const char *key, int32_t number, const char *from, const char *to) {
    Rec r{};
    std::snprintf(r.key, sizeof r.key, "%s", key);
    r.number = number;
    std::snprintf(r.from, sizeof r.from, "%s", from);
    std::snprintf(r.to, sizeof r.to, "%s", to);
    r.length = 7;
    return r;
}

TEST(Statements, EachNamesTheRowsItWritesOrReads) {
    const Rec r = record("k", 1, "", "");
    // The first run leaves the row key to SQLite; a replay binds the key it got.
    EXPECT_EQ(Sql::insert(kTable, &r).str(),
              "INSERT INTO t(key,number,counter,length) VALUES(?,?,?,?)");
    EXPECT_EQ(Sql::insert(kTable, &r).replayText(),
              "INSERT INTO t(id,key,number,counter,length) VALUES(?,?,?,?,?)");
    // Five values match the five placeholders of the replay text; the text of the first run has
    // four, as it leaves out id.
    EXPECT_EQ(Sql::insert(kTable, &r).valueCount(), 5u);
    EXPECT_EQ(Sql::insert(kTable, &r).runValues(), 1u);
    // counter is missing because it is only written, and from and to because they only filter.
    EXPECT_EQ(Sql::select(kTable).str(), "SELECT key,number,length FROM t");
    EXPECT_EQ(Sql::count(kTable).str(), "SELECT COUNT(*) FROM t");
    EXPECT_EQ(Sql::selectIds(kTable).str(), "SELECT id FROM t");
    // The 3 is the value for number, the key column of kRename; the new value of key comes from
    // the record.
    EXPECT_EQ(Sql::update(kTable, kRename, &r, {3}).str(), "UPDATE t SET key=? WHERE number=?");
}

TEST(Statements, AFilterAddsTheConditionsOfTheFieldsItSets) {
    struct Case {
        const char *name;
        Rec filter;
        Optional optional;
        std::string where;
        size_t values;
    };
    // number takes part only when positive and included, so 5 adds a condition while 0 and -5 add
    // none. The bounds count only as a pair: "a" without an upper bound leaves the query
    // unrestricted.
    const std::vector<Case> cases = {
        {"nothing set", record("", 0, "", ""), Optional::Included, "", 0},
        {"a text", record("k", 0, "", ""), Optional::Included, " WHERE key=?", 1},
        {"an optional number", record("", 5, "", ""), Optional::Included, " WHERE number=?", 1},
        {"an optional number omitted", record("", 5, "", ""), Optional::Omitted, "", 0},
        {"a number that fails its test", record("", -5, "", ""), Optional::Included, "", 0},
        {"one bound", record("", 0, "a", ""), Optional::Included, "", 0},
        {"the other bound", record("", 0, "", "z"), Optional::Included, "", 0},
        {"both bounds", record("", 0, "a", "z"), Optional::Included, " WHERE key>? AND key<?", 2},
        {"all of them", record("k", 5, "a", "z"), Optional::Included,
         " WHERE key=? AND number=? AND key>? AND key<?", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sql sql = Sql::select(kTable).where(Filter::Select, &c.filter, c.optional);
        EXPECT_EQ(sql.str(), "SELECT key,number,length FROM t" + c.where);
        EXPECT_EQ(sql.valueCount(), c.values);
        // A filter that sets nothing leaves a statement over the whole table, and hasCondition()
        // is how a caller can tell.
        EXPECT_EQ(sql.hasCondition(), c.values > 0);
    }
}

TEST(Statements, AConditionAgainstZeroBindsZeroWhateverTheField) {
    const Rec r = record("", 0, "", "");  // length 7
    Sql sql = Sql::deleteFrom(kTable).where(Filter::Delete, &r);
    EXPECT_EQ(sql.str(), "DELETE FROM t WHERE length>?");
    ASSERT_EQ(sql.valueCount(), 1u);
    // The bound value is the 0 of the test, not the record's 7, so the statement deletes rows
    // whose length is above zero.
    EXPECT_EQ(sql.value(0).integer, 0);
}

// Whatever adds them, the first condition is introduced with WHERE and every later one
// with AND.
TEST(Statements, KeysAndRowKeysJoinTheConditionsBeforeThem) {
    const Rec r = record("k", 0, "", "");
    // Conditions are appended, not merged, so key=? appears twice, once from the filter and once
    // from the key. The filter skips number because it is 0.
    Sql sql = Sql::select(kTable).where(Filter::Select, &r).whereKey(kByNumber, {"x", 4});
    sql.whereId(Op::Ne, 0).whereIdBetween(10, 59);
    EXPECT_EQ(sql.str(),
              "SELECT key,number,length FROM t WHERE key=? AND key=? AND number=? AND id<>? AND id "
              "BETWEEN ? AND ?");
    // One value from the filter, two from the key, one for id<>? and two for BETWEEN, in the order
    // of their placeholders.
    EXPECT_EQ(sql.valueCount(), 6u);
    // A key takes its columns whatever they hold: number is 0 here and still gets its condition,
    // where the filter above left it out.
    EXPECT_EQ(Sql::select(kTable).whereKeyFromRecord(kByNumber, &r).str(),
              "SELECT key,number,length FROM t WHERE key=? AND number=?");
    // setBy(kRename, 0) picks the first column that kRename sets, which is key. Its new value
    // comes before the key's 2, as SET precedes WHERE in the text.
    Sql set = Sql::setColumn(kTable, kTable.setBy(kRename, 0), "new").whereKey(kRename, {2});
    EXPECT_EQ(set.str(), "UPDATE t SET key=? WHERE number=?");
    EXPECT_EQ(std::string(set.value(0).text, set.value(0).length), "new");
}

TEST(Statements, PagesAreComputedIn64Bits) {
    Sql sql = Sql::select(kTable).orderById().limit(10);
    EXPECT_EQ(sql.str(), "SELECT key,number,length FROM t ORDER BY id LIMIT ?");
    // Pages count from 1, so the offset is (page - 1) * size. Here that is 2147483646 * 50 =
    // 107374182300, far beyond 32 bits.
    Sql page = Sql::select(kTable).page(INT32_MAX, 50);
    EXPECT_EQ(page.str(), "SELECT key,number,length FROM t LIMIT ? OFFSET ?");
    ASSERT_EQ(page.valueCount(), 2u);
    // The page size is bound first because LIMIT stands before OFFSET in the text.
    EXPECT_EQ(page.value(0).integer, 50);
    EXPECT_EQ(page.value(1).integer, (int64_t(INT32_MAX) - 1) * 50);
}

}  // namespace
