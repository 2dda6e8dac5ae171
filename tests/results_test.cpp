// How rows reach the caller's records: a returned array is filled as the rows come and
// caches nothing; the cached rows of a count-then-copy keep integers as integers. Both
// paths convert every stored value alike, values another program stored with types
// other than the library's own included.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

class Results : public test::DbTest {};

std::string bytesOf(const void *records, size_t size) {
    return std::string(static_cast<const char *>(records), size);
}

TEST_F(Results, ASaveCallLeavesNoCachedRows) {
    RelateChanData rec = test::zeroed<RelateChanData>();
    test::setText(rec.gId, "g");
    rec.chanNum = 5;
    ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &rec), 0);
    ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &rec), 0);
    const RelateChanData filter = test::zeroed<RelateChanData>();
    ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 0, nullptr), 2);

    int32_t count = 0;
    RelateChanData *array = nullptr;
    ASSERT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, &filter, &count, &array), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bytesOf(&array[1], sizeof rec), bytesOf(&rec, sizeof rec));
    kovi_SQLite_FreeRelateChanDataSave(db, array);

    std::vector<RelateChanData> copied(2);
    std::memset(copied.data(), 0x5a, 2 * sizeof rec);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 2, copied.data()), 0);
    const RelateChanData zero = test::zeroed<RelateChanData>();
    EXPECT_EQ(bytesOf(&copied[0], sizeof rec), bytesOf(&zero, sizeof rec)) << "nothing cached";
}

// Writes between a count and its copy leave the cached rows alone, also when the
// handle remembers a count of the table written to: keeping that count right reads the
// rows the write names, and those reads are the write's own, not a selecting call.
TEST_F(Results, WritesBetweenACountAndItsCopyLeaveTheCachedRows) {
    AlarmInfoData alarm = test::zeroed<AlarmInfoData>();
    test::setText(alarm.gId, "g1");
    alarm.dealType = 1;
    ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), 0);
    int32_t alarms = -1;
    const AlarmInfoData inState = alarm;
    ASSERT_EQ(kovi_SQLite_GetAlarmCount(db, &inState, &alarms), 0);  // remembered
    ASSERT_EQ(alarms, 1);

    RelateChanData rec = test::zeroed<RelateChanData>();
    test::setText(rec.gId, "g1");
    for (int32_t n = 1; n <= 3; ++n) {
        rec.chanNum = n;
        ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &rec), 0);
    }
    const RelateChanData filter = test::zeroed<RelateChanData>();
    ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 0, nullptr), 3);
    AlarmInfoData handled = alarm;
    handled.dealType = 2;
    ASSERT_EQ(kovi_SQLite_UpdateAlarmInfoData(db, "g1", &handled), 0);
    AlarmInfoData gone = test::zeroed<AlarmInfoData>();
    test::setText(gone.gId, "none");
    ASSERT_EQ(kovi_SQLite_DelAlarmInfoData(db, &gone), 0);

    std::vector<RelateChanData> copied(3);
    ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 3, copied.data()), 0);
    for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(copied[n - 1].chanNum, n);
}

// Values as another program may store them: related channels read through both paths
// (chanNum and chanId are int32 fields, chanTitle and cameraType texts), and a target
// face's score and 8-bit sex through the returned array.
TEST_F(Results, StoredValuesOfEveryTypeReadTheSameThroughBothPaths) {
    const struct {
        const char *name;
        const char *values;  // chanNum, chanId, chanTitle, cameraType
        int32_t chanNum, chanId;
        const char *chanTitle, *cameraType;
    } cases[] = {
        {"integers in range", "7, -3, 12, 0042", 7, -3, "12", "42"},
        {"integers beyond int32",
         "9000000000, -9000000000, -9223372036854775808, "
         "9223372036854775807",
         INT32_MAX, INT32_MIN, "-9223372036854775808", "9223372036854775807"},
        {"texts and reals", "' 12abc', '-2x', 'x', 1.5", 12, -2, "x", "1.5"},
        {"nulls", "NULL, NULL, NULL, NULL", 0, 0, "", ""},
    };
    const RelateChanData filter = test::zeroed<RelateChanData>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kovi_SQLite_DelAllRelateChanData(db, 1), 0);
        ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
        test::Raw(path).exec(
            std::string("INSERT INTO relatechan_tab(gId, chanNum, chanId, chanTitle, cameraType) "
                        "VALUES('g', ") +
            c.values + ")");
        RelateChanData expected = test::zeroed<RelateChanData>();
        test::setText(expected.gId, "g");
        expected.chanNum = c.chanNum;
        expected.chanId = c.chanId;
        test::setText(expected.chanTitle, c.chanTitle);
        test::setText(expected.cameraType, c.cameraType);

        int32_t count = 0;
        RelateChanData *array = nullptr;
        ASSERT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, &filter, &count, &array), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(bytesOf(array, sizeof expected), bytesOf(&expected, sizeof expected));
        kovi_SQLite_FreeRelateChanDataSave(db, array);

        ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 0, nullptr), 1);
        RelateChanData copied;
        ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 1, &copied), 0);
        EXPECT_EQ(bytesOf(&copied, sizeof copied), bytesOf(&expected, sizeof expected));
    }

    test::Raw(path).exec(
        "INSERT INTO targetface_tab(gId, score, sex) VALUES('a', 9007199254740993, 300),"
        "('b', '2.5e1', -200), ('c', 3, '-5')");
    const TargetFaceData all = test::zeroed<TargetFaceData>();
    int32_t count = 0;
    TargetFaceData *faces = nullptr;
    ASSERT_EQ(kovi_SQLite_SelectTargetFaceDataSave(db, &all, &count, &faces), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(faces[0].score, static_cast<float>(9007199254740993.0));
    EXPECT_EQ(faces[0].sex, 127);
    EXPECT_EQ(faces[1].score, 25.0f);
    EXPECT_EQ(faces[1].sex, -128);
    EXPECT_EQ(faces[2].score, 3.0f);
    EXPECT_EQ(faces[2].sex, -5);
    kovi_SQLite_FreeTargetFaceDataSave(db, faces);
}

// Many rows, as another program may store them, copied from the cached rows exactly as
// the returned array reads them straight from the file: keys and texts that share their
// first bytes with the row above, texts longer than their fields, nulls, reals and
// integers beyond int32 in every column, past several of the rows the cache marks; then
// fewer records than rows, more, and the same rows copied a second time.
TEST_F(Results, ManyCachedRowsCopyAsTheReturnedArrayReadsThem) {
    const int rows = 300;
    std::string values;
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        const char *number[] = {n.c_str(), "NULL", "2.75", "'12x'", "9000000000", "-7"};
        const std::string title =
            r % 9 == 4 ? "NULL" : "'channel title that is longer than its field " + n + "'";
        const std::string camera = r % 4 == 1 ? "1.5e300" : r % 4 == 2 ? "''" : "'cam-" + n + "'";
        values += std::string(values.empty() ? "" : ",") + "('alarm-" +
                  std::to_string(10000000 + r / 3) + "', " + number[r % 6] + ", " + title + ", " +
                  number[(r + 1) % 6] + ", 'dev-" + std::to_string(r % 40) + "', " + camera + ", " +
                  number[(r + 2) % 6] + ")";
    }
    test::Raw(path).exec(
        "INSERT INTO relatechan_tab(gId, chanNum, chanTitle, chanId, devId, cameraType, type) "
        "VALUES" +
        values);
    const RelateChanData filter = test::zeroed<RelateChanData>();
    int32_t count = 0;
    RelateChanData *read = nullptr;
    ASSERT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, &filter, &count, &read), 0);
    ASSERT_EQ(count, rows);
    const std::string expected = bytesOf(read, rows * sizeof *read);
    kovi_SQLite_FreeRelateChanDataSave(db, read);

    ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, 0, nullptr), rows);
    for (int32_t n : {rows, 100, 1, rows + 10, rows}) {
        SCOPED_TRACE(n);
        std::vector<RelateChanData> copied(static_cast<size_t>(n));
        std::memset(copied.data(), 0x5a, copied.size() * sizeof copied[0]);
        ASSERT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, n, copied.data()), 0);
        const size_t found = static_cast<size_t>(std::min(n, rows));
        EXPECT_EQ(bytesOf(copied.data(), found * sizeof copied[0]),
                  expected.substr(0, found * sizeof copied[0]));
        EXPECT_EQ(bytesOf(copied.data() + found, (copied.size() - found) * sizeof copied[0]),
                  std::string((copied.size() - found) * sizeof copied[0], '\0'));
    }
}

// The log's rows are copied newest first, a count below the rows found giving the
// newest, also across the rows the cache marks.
TEST_F(Results, CachedLogRowsAreCopiedNewestFirst) {
    const int rows = 150;
    for (int r = 0; r < rows; ++r) {
        LogData entry = test::zeroed<LogData>();
        test::setText(entry.logTime, "2026-01-01 00:00:" + std::to_string(10 + r % 50));
        test::setText(entry.logContent, "operator changed setting " + std::to_string(r));
        entry.logType = r;
        ASSERT_EQ(kovi_SQLite_AddLogData(db, &entry), 0);
    }
    const LogData filter = test::zeroed<LogData>();
    ASSERT_EQ(kovi_SQLite_SelectLogData(db, &filter, 0, nullptr), rows);
    for (int32_t n : {rows, 70, 65, 1}) {
        SCOPED_TRACE(n);
        std::vector<LogData> copied(static_cast<size_t>(n));
        ASSERT_EQ(kovi_SQLite_SelectLogData(db, &filter, n, copied.data()), 0);
        for (int32_t i = 0; i < n; ++i) {
            const int r = rows - 1 - i;
            EXPECT_EQ(copied[i].logType, r);
            EXPECT_STREQ(copied[i].logContent,
                         ("operator changed setting " + std::to_string(r)).c_str());
        }
    }
}

}  // namespace
