// The operation log: the record's order against the table's, the listing newest first
// under its filter and time range, and both deletes with their empty-filter rules.
#include "family_cases.h"
#include "support.h"

namespace {

using test::setText;
using test::zeroed;

// Exercises the four log calls: add, select, delete by filter and delete by time range. Tests
// write their data as short Entry values; entry() turns one into a LogData record and filter()
// adds a time range to it. The fixture can add four sample entries whose contents are e1 to e4,
// and listed() and left() reduce a selection to those contents, so each case states its result as
// a short list. Checks that go around the library read or write the file itself, and the handle's
// own writes have to be settled before another connection writes there.
const char *const kDay1 = "2024-01-01 10:00:00";
const char *const kDay2 = "2024-01-02 10:00:00";
const char *const kDay3 = "2024-01-03 10:00:00";
const char *const kDay4 = "2024-01-04 10:00:00";
// Holds both kinds of quote, a statement end and a comment marker. It is stored as e4's operation
// and then used as a filter, so it has to match exactly that entry and leave the table standing.
const char *const kOdd = "it's \"x\"; DROP TABLE log_tab--";

// Filled by position, so the order of the members matters: content comes right after time, while
// the stored row has the device id there. errorInfo and the two range bounds have no member here
// and are set separately.
struct Entry {
    const char *time, *content, *devId;
    int32_t devType;
    const char *operation;
    int32_t logType, queryType;
    const char *user;
    int32_t language;
};

// Starts from a zeroed record, so errorInfo, fromTime and toTime stay empty unless a test sets
// them afterwards.
LogData entry(const Entry &e) {
    LogData l = zeroed<LogData>();
    setText(l.logTime, e.time);
    setText(l.logContent, e.content);
    setText(l.devId, e.devId);
    l.devType = e.devType;
    setText(l.operationType, e.operation);
    l.logType = e.logType;
    l.queryType = e.queryType;
    setText(l.userName, e.user);
    l.language = e.language;
    return l;
}

// A filter or range with the given fields set and every other field empty.
LogData filter(const Entry &e, const char *from = "", const char *to = "") {
    LogData l = entry(e);
    setText(l.fromTime, from);
    setText(l.toTime, to);
    return l;
}

// The texts are empty strings rather than null pointers because entry() hands each one to setText.
// As a filter it sets no condition, which makes it the base for cases that test only a range.
const Entry kNone = {"", "", "", 0, "", 0, 0, "", 0};

class OperationLogTest : public test::DbTest {
  protected:
    // Adds the entries oldest first, so newest first reads e4, e3, e2, e1. The device ids "12" and
    // "012" are equal as numbers but not as text, which shows how devId is compared. This is not
    // done in SetUp because other tests count on an empty table.
    void addSample() {
        const Entry sample[] = {
            {kDay1, "e1", "12", 1, "login", 1, 1, "ann", 1},
            {kDay2, "e2", "012", 2, "logout", 2, 1, "bob", 2},
            {kDay3, "e3", "cam7", 1, "login", 1, 2, "ann", 1},
            {kDay4, "e4", "12", 3, kOdd, 3, 3, "cat", 2},
        };
        for (const Entry &e : sample) {
            const LogData l = entry(e);
            // A failed ASSERT returns from this helper only; the calling test goes on with fewer
            // entries.
            ASSERT_EQ(kovi_SQLite_AddLogData(db, &l), 0);
        }
    }
    // The contents of the entries a listing gives, in the order it gives them.
    std::vector<std::string> listed(const LogData &f) {
        std::vector<std::string> contents;
        for (const LogData &l : test::selectAll(kovi_SQLite_SelectLogData, db, f))
            contents.push_back(l.logContent);
        return contents;
    }
    // A zeroed filter sets no condition and lists the whole table, so this gives what a delete has
    // kept.
    std::vector<std::string> left() { return listed(zeroed<LogData>()); }
};

using Contents = std::vector<std::string>;

TEST_F(OperationLogTest, AnEntryIsStoredInColumnOrderAndReadBackInRecordOrder) {
    LogData l = entry({kDay1, "\xE6\x97\xA5\xE5\xBF\x97", "42", 7, "export", 5, 6, "ann", 9});
    setText(l.errorInfo, test::fullWidth(255));
    setText(l.logContent, test::fullWidth(255));
    setText(l.fromTime, "2000");  // the bounds are never stored
    setText(l.toTime, "3000");
    ASSERT_EQ(kovi_SQLite_AddLogData(db, &l), 0);
    // The row is read from the file, not through the selection, so a column mix-up made in both
    // writing and reading would still show. The leading "1" is the row key.
    EXPECT_EQ(fileRows("SELECT * FROM log_tab"),
              (test::Rows{{"1", kDay1, "42", "7", test::fullWidth(255), "export",
                           test::fullWidth(255), "5", "6", "ann", "9"}}));

    std::vector<LogData> rows = test::selectAll(kovi_SQLite_SelectLogData, db, zeroed<LogData>());
    ASSERT_EQ(rows.size(), 1u);
    // The listing returns empty bounds, so they are cleared here before the comparison. The whole
    // arrays are cleared, not just the first byte, because memcmp also reads what follows the
    // terminator.
    std::memset(l.fromTime, 0, sizeof l.fromTime);
    std::memset(l.toTime, 0, sizeof l.toTime);
    EXPECT_EQ(std::memcmp(&rows[0], &l, sizeof l), 0);
}

TEST_F(OperationLogTest, TheCopyingCallHandsBackTheNewestFirst) {
    for (const char *content : {"first", "second", "third"}) {
        // These entries all have the same empty logTime, so the order expected below cannot come
        // from the time; it follows the order of adding, reversed.
        LogData l = entry(kNone);
        setText(l.logContent, content);
        ASSERT_EQ(kovi_SQLite_AddLogData(db, &l), 0);
    }
    const LogData none = zeroed<LogData>();
    // A count of 0 with no array runs the query and returns the number of matches. The copies in
    // the loop then return 0 for success, not a number of records.
    ASSERT_EQ(kovi_SQLite_SelectLogData(db, &none, 0, nullptr), 3);
    struct Case {
        int32_t count;
        Contents contents;
    };
    const std::vector<Case> cases = {
        {3, {"third", "second", "first"}},
        {2, {"third", "second"}},
        {5, {"third", "second", "first", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<LogData> rows(static_cast<size_t>(c.count));
        // The filler makes a record that the call leaves untouched differ from one that it zeroes.
        for (LogData &row : rows) std::memset(&row, 0x5A, sizeof row);
        ASSERT_EQ(kovi_SQLite_SelectLogData(db, &none, c.count, rows.data()), 0);
        Contents contents;
        for (const LogData &row : rows) contents.push_back(row.logContent);
        EXPECT_EQ(contents, c.contents);
        const LogData zero = zeroed<LogData>();
        // Three entries exist, so the loop has work only for a count of 5, where records 3 and 4
        // must be zero.
        for (size_t i = 3; i < rows.size(); ++i)
            EXPECT_EQ(std::memcmp(&rows[i], &zero, sizeof zero), 0) << "record " << i;
    }
}

// A number takes part when it is positive. devId takes part when the number it starts with is
// positive, yet is then compared as whole text: "12" finds e1 and e4 but not "012", "12abc" takes
// part and finds nothing, and "cam7" or "0" is ignored and lists everything.
TEST_F(OperationLogTest, ListingFilterFieldByField) {
    addSample();
    using Case = test::FilterCase<LogData, Contents>;
    const Contents all = {"e4", "e3", "e2", "e1"};
    // A range needs both bounds, excludes them and compares as text. "2024-01-02" sorts before
    // kDay2, being its prefix, and "2024-01-03 99" sorts after kDay3 because 9 is above 1, so e2
    // and e3 both fall inside.
    const std::vector<Case> cases = {
        {"empty", zeroed<LogData>(), all},
        {"range", filter(kNone, kDay1, kDay4), {"e3", "e2"}},
        {"range excludes both bounds", filter(kNone, kDay2, kDay3), {}},
        {"range of text bounds", filter(kNone, "2024-01-02", "2024-01-03 99"), {"e3", "e2"}},
        {"only fromTime", filter(kNone, kDay2), all},
        {"only toTime", filter(kNone, "", kDay2), all},
        {"devId compared as the whole text",
         filter({"", "", "12", 0, "", 0, 0, "", 0}),
         {"e4", "e1"}},
        {"devId starting with a letter", filter({"", "", "cam7", 0, "", 0, 0, "", 0}), all},
        {"devId 0", filter({"", "", "0", 0, "", 0, 0, "", 0}), all},
        {"devId with a positive lead", filter({"", "", "12abc", 0, "", 0, 0, "", 0}), {}},
        {"devType", filter({"", "", "", 1, "", 0, 0, "", 0}), {"e3", "e1"}},
        {"operationType", filter({"", "", "", 0, "login", 0, 0, "", 0}), {"e3", "e1"}},
        {"operationType with quotes", filter({"", "", "", 0, kOdd, 0, 0, "", 0}), {"e4"}},
        {"logType", filter({"", "", "", 0, "", 2, 0, "", 0}), {"e2"}},
        {"queryType", filter({"", "", "", 0, "", 0, 1, "", 0}), {"e2", "e1"}},
        {"userName", filter({"", "", "", 0, "", 0, 0, "ann", 0}), {"e3", "e1"}},
        {"language", filter({"", "", "", 0, "", 0, 0, "", 2}), {"e4", "e2"}},
        {"range and userName", filter({"", "", "", 0, "", 0, 0, "ann", 0}, kDay1, kDay4), {"e3"}},
        {"negatives never take part", filter({"", "", "-3", -1, "", -1, -1, "", -1}), all},
        {"logTime and texts not filtered", filter({kDay1, "e1", "", 0, "", 0, 0, "", 0}), all},
    };
    test::forEachCase(cases, [&](const LogData &filter, const Contents &expected) {
        EXPECT_EQ(listed(filter), expected);
    });
}

TEST_F(OperationLogTest, DeletesByFilterAndByRange) {
    using Delete = int32_t (*)(DbContext *, const LogData *);
    // A delete and its filter; each case gives the entries it leaves.
    struct Deletion {
        Delete del;
        LogData filter;
    };
    // Unlike the listing, this delete compares logTime and ignores language and the range. A
    // filter left without a condition deletes nothing, so devId "cam7" keeps all entries here,
    // though the same filter lists them all.
    const Delete byFilter = kovi_SQLite_DelLogData;
    // Reads the two bounds and nothing else, and deletes nothing unless both are set. From kDay2
    // to "2024-01-03 99" only e3 goes: e2 lies on the excluded bound, and the other fields, which
    // describe e1, have no effect.
    const Delete byRange = kovi_SQLite_DelLogRangeData;
    const Contents all = {"e4", "e3", "e2", "e1"};
    const std::vector<test::FilterCase<Deletion, Contents>> cases = {
        {"empty filter deletes nothing", {byFilter, zeroed<LogData>()}, all},
        {"logTime", {byFilter, filter({kDay2, "", "", 0, "", 0, 0, "", 0})}, {"e4", "e3", "e1"}},
        {"logTime and userName",
         {byFilter, filter({kDay1, "", "", 0, "", 0, 0, "ann", 0})},
         {"e4", "e3", "e2"}},
        {"logTime and another user",
         {byFilter, filter({kDay1, "", "", 0, "", 0, 0, "bob", 0})},
         all},
        {"devId", {byFilter, filter({"", "", "12", 0, "", 0, 0, "", 0})}, {"e3", "e2"}},
        {"devId starting with a letter",
         {byFilter, filter({"", "", "cam7", 0, "", 0, 0, "", 0})},
         all},
        {"devType", {byFilter, filter({"", "", "", 1, "", 0, 0, "", 0})}, {"e4", "e2"}},
        {"operationType",
         {byFilter, filter({"", "", "", 0, kOdd, 0, 0, "", 0})},
         {"e3", "e2", "e1"}},
        {"logType", {byFilter, filter({"", "", "", 0, "", 3, 0, "", 0})}, {"e3", "e2", "e1"}},
        {"queryType", {byFilter, filter({"", "", "", 0, "", 0, 1, "", 0})}, {"e4", "e3"}},
        {"userName", {byFilter, filter({"", "", "", 0, "", 0, 0, "bob", 0})}, {"e4", "e3", "e1"}},
        {"language is no condition", {byFilter, filter({"", "", "", 0, "", 0, 0, "", 2})}, all},
        {"a range is no condition", {byFilter, filter(kNone, kDay1, kDay4)}, all},
        {"range", {byRange, filter(kNone, kDay1, kDay4)}, {"e4", "e1"}},
        {"range reads only its bounds",
         {byRange, filter({kDay1, "", "12", 1, "", 1, 1, "ann", 1}, kDay2, "2024-01-03 99")},
         {"e4", "e2", "e1"}},
        {"range without toTime", {byRange, filter(kNone, kDay1)}, all},
        {"range without fromTime", {byRange, filter(kNone, "", kDay4)}, all},
        {"range of other fields", {byRange, filter({kDay1, "", "", 0, "", 0, 0, "ann", 0})}, all},
    };
    test::forEachCase(cases, [&](const Deletion &d, const Contents &kept) {
        addSample();
        // The result is 0 even when nothing is deleted, so only the entries left tell the cases
        // apart.
        EXPECT_EQ(d.del(db, &d.filter), 0);
        EXPECT_EQ(left(), kept);
        // The handle's writes must be committed before the table is emptied through the file's
        // path; the next case then starts from its own four entries.
        settle();
        test::emptyTable(path, "log_tab");
    });
}

TEST_F(OperationLogTest, CellsWrittenByAnotherProgramAreCutOrZeroed) {
    settle();
    // The language is one below the smallest 32-bit integer and is read as that smallest value
    // rather than wrapping round. NULL texts read as empty and the non-numeric devType as 0.
    test::Raw(path).exec(
        "INSERT INTO log_tab(logTime, devId, devType, logContent, userName, language) "
        "VALUES(NULL, NULL, 'x', '" +
        test::fullWidth(700) + "', '" + std::string(100, 'u') + "', '-2147483649')");
    std::vector<LogData> rows = test::selectAll(kovi_SQLite_SelectLogData, db, zeroed<LogData>());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].logTime, "");
    EXPECT_STREQ(rows[0].devId, "");
    EXPECT_EQ(rows[0].devType, 0);
    EXPECT_EQ(std::string(rows[0].logContent), test::fullWidth(255));
    EXPECT_EQ(std::string(rows[0].userName), std::string(63, 'u'));
    EXPECT_EQ(rows[0].language, INT32_MIN);
}

TEST_F(OperationLogTest, RefusesMissingArgumentsAndAClosedHandle) {
    const LogData l = entry(kNone);
    EXPECT_EQ(kovi_SQLite_AddLogData(nullptr, &l), -1);
    EXPECT_EQ(kovi_SQLite_AddLogData(db, nullptr), -1);
    // A refusal is -1, which keeps it apart from 0, the count of a listing without matches.
    EXPECT_EQ(kovi_SQLite_SelectLogData(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelLogData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelLogRangeData(db, nullptr), -1);
    // From here on db is a closed handle. The same record is passed as before, and each call has
    // to refuse because of the handle.
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(kovi_SQLite_AddLogData(db, &l), -1);
    EXPECT_EQ(kovi_SQLite_SelectLogData(db, &l, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelLogData(db, &l), -1);
    EXPECT_EQ(kovi_SQLite_DelLogRangeData(db, &l), -1);
}

}  // namespace
