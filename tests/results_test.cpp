// How rows reach the caller's records: a returned array is filled as the rows come and
// caches nothing; the cached rows of a count-then-copy keep integers as integers. Both
// paths convert every stored value alike, values another program stored with types
// other than the library's own included.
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

}  // namespace
