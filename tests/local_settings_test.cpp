// The remembered login and the local configuration: a save replaces the one row, a
// read zero-fills its record and gives 1 or 0, a clear empties the table.
#include <atomic>
#include <thread>

#include "family_cases.h"
#include "support.h"

namespace {

using test::setText;
using test::zeroed;

LoginData login(int32_t lock, int32_t autoLogin, const char *name, const std::string &password) {
    LoginData l = zeroed<LoginData>();
    l.lock = lock;
    l.autoLogin = autoLogin;
    setText(l.userName, name);
    setText(l.loginPsw, password);
    return l;
}

// The three calls of a single-row table, so that both tables go through the same cases.
template <class Record>
struct SingleRow {
    // The members are filled by position below, in the order save, read, clear. save and clear
    // give 0 or -1; read gives 1 for a row, 0 for an empty table and -1 when refused.
    int32_t (*save)(DbContext *, const Record *);
    int32_t (*read)(DbContext *, Record *);
    int32_t (*clear)(DbContext *);
};
const SingleRow<LoginData> kLogin = {kovi_SQLite_AddLoginData, kovi_SQLite_SelectLoginData,
                                     kovi_SQLite_DelLoginData};
const SingleRow<LocalConfigData> kLocal = {kovi_SQLite_AddLocalConfigData,
                                           kovi_SQLite_SelectLocalConfigData,
                                           kovi_SQLite_DelLocalConfigData};

template <class Record>
bool allZero(const Record &r) {
    // Compares whole records, padding included, so a single leftover byte from garbage() is enough
    // to fail.
    const Record zero = zeroed<Record>();
    return std::memcmp(&r, &zero, sizeof r) == 0;
}

// A record with every byte set, to see that a read clears what it does not fill.
template <class Record>
Record garbage() {
    Record r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

class LocalSettingsTest : public test::DbTest {
  protected:
    template <class Record>
    void readsEmptyAsZeros(const SingleRow<Record> &table, const Record &saved) {
        // Takes the table through empty, saved and cleared again. The record is refilled with
        // garbage before each read, because the previous one would otherwise leave the very bytes
        // being looked for.
        Record out = garbage<Record>();
        EXPECT_EQ(table.read(db, &out), 0);
        EXPECT_TRUE(allZero(out));
        EXPECT_EQ(table.clear(db), 0);  // already empty

        ASSERT_EQ(table.save(db, &saved), 0);
        out = garbage<Record>();
        EXPECT_EQ(table.read(db, &out), 1);
        // Holds only if the read zeroes the record before filling it: saved was built on zeroes,
        // so the bytes behind each text's end must be zero in out too.
        EXPECT_EQ(std::memcmp(&out, &saved, sizeof out), 0);

        EXPECT_EQ(table.clear(db), 0);
        out = garbage<Record>();
        EXPECT_EQ(table.read(db, &out), 0);
        EXPECT_TRUE(allZero(out));
    }

    template <class Record>
    void refusesBadArguments(const SingleRow<Record> &table) {
        // db is open here, so each -1 comes from the one missing argument and not from the handle.
        Record rec = zeroed<Record>();
        EXPECT_EQ(table.save(nullptr, &rec), -1);
        EXPECT_EQ(table.save(db, nullptr), -1);
        EXPECT_EQ(table.read(nullptr, &rec), -1);
        EXPECT_EQ(table.read(db, nullptr), -1);
        EXPECT_EQ(table.clear(nullptr), -1);
    }

    template <class Record>
    void closedHandleZeroFills(const SingleRow<Record> &table) {
        // db still holds the pointer from before the disconnect, and the library has to recognise
        // it as closed. A refused read gives -1 but must clear the record all the same.
        Record out = garbage<Record>();
        EXPECT_EQ(table.read(db, &out), -1);
        EXPECT_TRUE(allZero(out));
        EXPECT_EQ(table.save(db, &out), -1);
        EXPECT_EQ(table.clear(db), -1);
    }
};

LocalConfigData everySetting() {
    LocalConfigData c = zeroed<LocalConfigData>();
    setText(c.divisionScreen, std::string(35, 'd'));
    setText(c.autoTaskName, "patrol 'night'");
    setText(c.recordPath, test::fullWidth(511));
    setText(c.picPath, "C:\\pics");
    setText(c.talkPath, "C:\\talk");
    setText(c.downloadPath, "D:\\down");
    setText(c.bkColor, "");
    setText(c.textColor, "#ffffff");
    // Each integer setting gets its own value (the first is -1, the second 0), so that
    // a setting copied into the wrong column shows.
    int32_t *ints[] = {&c.treeLevel,    &c.mainScreen,   &c.checkScreen, &c.mapScreen,
                       &c.alarmScreen,  &c.autoTaskId,   &c.fullScreen,  &c.OnlyRead,
                       &c.recordTime,   &c.talkDownload, &c.windowTool,  &c.devName,
                       &c.mapShow,      &c.logNum,       &c.connectType, &c.preTimeForPlayback,
                       &c.timeInterval, &c.timeBound,    &c.videoRecord, &c.VideoMotion,
                       &c.VideoShelter, &c.videoLost,    &c.videoOut,    &c.solution,
                       &c.OSDPostion,   &c.OSDSize,      &c.OSDAble,     &c.comm,
                       &c.baudRate,     &c.Parity,       &c.byteSize,    &c.stopBits};
    // The numbers run from -1 for treeLevel to 30 for stopBits in the order of the list above. The
    // test of the column names repeats them by position, so inserting or moving a field here
    // shifts the expected values there.
    int32_t value = -1;
    for (int32_t *field : ints) *field = value++;
    return c;
}

TEST_F(LocalSettingsTest, EmptyTablesReadAsZerosAndSavedRecordsReadBackWhole) {
    {
        SCOPED_TRACE("login");
        readsEmptyAsZeros(kLogin, login(1, 1, "\xE7\x8E\x8B", test::fullWidth(255)));
    }
    {
        SCOPED_TRACE("local configuration");
        readsEmptyAsZeros(kLocal, everySetting());
    }
}

TEST_F(LocalSettingsTest, ASaveReplacesTheRowAndAutoLoginIsTheAutoColumn) {
    // The two records have lock and autoLogin the other way round, so swapped columns would show.
    // The quotes and SQL in the second must come back as plain text.
    const LoginData first = login(1, 0, "first", "one");
    const LoginData second = login(0, 1, "O'Neil\"; DELETE FROM login_tab; --", "x' OR '1'='1");
    ASSERT_EQ(kovi_SQLite_AddLoginData(db, &first), 0);
    ASSERT_EQ(kovi_SQLite_AddLoginData(db, &second), 0);
    // Reads the file past the library: exactly one row, the second, with autoLogin in the column
    // named auto.
    EXPECT_EQ(fileRows("SELECT lock, auto, userName, loginPsw FROM login_tab"),
              (test::Rows{{"0", "1", second.userName, second.loginPsw}}));
    LoginData out;
    EXPECT_EQ(kovi_SQLite_SelectLoginData(db, &out), 1);
    EXPECT_EQ(std::memcmp(&out, &second, sizeof out), 0);
}

TEST_F(LocalSettingsTest, EveryConfigurationFieldHasItsNamedColumn) {
    const LocalConfigData c = everySetting();
    ASSERT_EQ(kovi_SQLite_AddLocalConfigData(db, &c), 0);
    // Saved twice on purpose: the comparison below expects a single row, so it also fails if the
    // second save adds to the first.
    ASSERT_EQ(kovi_SQLite_AddLocalConfigData(db, &c), 0);
    test::Rows rows = fileRows(
        "SELECT divisionScreen, treeLevel, mainScreen, checkScreen, mapScreen, alarmScreen, "
        "autoTaskId, autoTaskName, fullScreen, OnlyRead, recordPath, picPath, talkPath, "
        "downloadPath, recordTime, talkDownload, windowTool, devName, mapShow, logNum, "
        "connectType, preTimeForPlayback, timeInterval, timeBound, videoRecord, VideoMotion, "
        "VideoShelter, videoLost, videoOut, solution, OSDPostion, OSDSize, OSDAble, bkColor, "
        "textColor, comm, baudRate, Parity, byteSize, stopBits FROM local_tab");
    // Follows the column order of the SELECT, in which texts stand between the integers; that is
    // why the numbers of everySetting() are added in runs.
    std::vector<std::string> expected = {c.divisionScreen};
    for (int v = -1; v <= 4; ++v) expected.push_back(std::to_string(v));  // treeLevel..autoTaskId
    expected.push_back(c.autoTaskName);
    expected.push_back("5");  // fullScreen
    expected.push_back("6");  // OnlyRead
    expected.insert(expected.end(), {c.recordPath, c.picPath, c.talkPath, c.downloadPath});
    for (int v = 7; v <= 25; ++v) expected.push_back(std::to_string(v));  // recordTime..OSDAble
    expected.insert(expected.end(), {c.bkColor, c.textColor});
    for (int v = 26; v <= 30; ++v) expected.push_back(std::to_string(v));  // comm..stopBits
    EXPECT_EQ(rows, test::Rows{expected});
}

TEST_F(LocalSettingsTest, AFailedInsertLeavesTheTableEmpty) {
    const LoginData saved = login(1, 1, "kept", "pw");
    ASSERT_EQ(kovi_SQLite_AddLoginData(db, &saved), 0);
    settle();
    // The trigger stops the insert but not the clear that precedes it. ABORT undoes the failing
    // statement alone, so the old row stays deleted, the save gives -1 and the next read finds an
    // empty table.
    test::Raw(path).exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON login_tab BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(kovi_SQLite_AddLoginData(db, &saved), -1);
    LoginData out;
    EXPECT_EQ(kovi_SQLite_SelectLoginData(db, &out), 0);
    EXPECT_EQ(fileRows("SELECT count(*) FROM login_tab"), (test::Rows{{"0"}}));
}

// A save whose clear is refused changes nothing and says so: its row does not go in
// beside the stored one.
TEST_F(LocalSettingsTest, ASaveWhoseClearFailsKeepsTheStoredRowAndGivesMinusOne) {
    const LoginData kept = login(1, 1, "kept", "pw");
    const LoginData other = login(0, 0, "other", "pw");
    const LocalConfigData config = everySetting();
    LocalConfigData changed = config;
    // Differs from the stored -1, so the final query can tell which of the two records is in the
    // table.
    changed.treeLevel = 99;
    ASSERT_EQ(kovi_SQLite_AddLoginData(db, &kept), 0);
    ASSERT_EQ(kovi_SQLite_AddLocalConfigData(db, &config), 0);
    settle();
    // SQLite fires these triggers once for each row to be deleted, so both tables need their row
    // before the saves are tried.
    test::Raw(path).exec(
        "CREATE TRIGGER keepLogin BEFORE DELETE ON login_tab BEGIN SELECT RAISE(ABORT, 'no'); "
        "END; CREATE TRIGGER keepLocal BEFORE DELETE ON local_tab BEGIN SELECT "
        "RAISE(ABORT, 'no'); END");
    EXPECT_EQ(kovi_SQLite_AddLoginData(db, &other), -1);
    EXPECT_EQ(kovi_SQLite_AddLocalConfigData(db, &changed), -1);
    EXPECT_EQ(fileRows("SELECT userName FROM login_tab"), (test::Rows{{"kept"}}));
    EXPECT_EQ(fileRows("SELECT treeLevel FROM local_tab"), (test::Rows{{"-1"}}));
}

// A read on another thread never finds the table between a save's clear and its insert.
TEST_F(LocalSettingsTest, AReadNeverSeesASaveHalfDone) {
    // The row is stored before the thread starts, so from then on a read has no valid reason to
    // find the table empty.
    const LoginData saved = login(1, 1, "user", "pw");
    ASSERT_EQ(kovi_SQLite_AddLoginData(db, &saved), 0);
    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (int i = 0; i < 2000; ++i) kovi_SQLite_AddLoginData(db, &saved);
        done = true;
    });
    int empty = 0;
    while (!done) {
        LoginData out;
        // Counts a refused read as well as an empty one. The total is checked once, after the
        // thread has been joined.
        if (kovi_SQLite_SelectLoginData(db, &out) != 1) ++empty;
    }
    saver.join();
    EXPECT_EQ(empty, 0);
}

TEST_F(LocalSettingsTest, OtherProgramsRowsReadAsTheFirstWithCellsCutOrZeroed) {
    settle();
    {
        test::Raw raw(path);
        // The cells are of the wrong kind or too long: '7 days' is read as its leading number 7,
        // NULL as 0, and the texts are cut to 63 and 255 bytes.
        raw.exec("INSERT INTO login_tab(lock, auto, userName, loginPsw) VALUES('7 days', NULL, '" +
                 test::fullWidth(90) + "', '" + std::string(400, 'p') + "')");
        // A second row, which the library's own save would not leave behind; the read must give
        // the values of the first.
        raw.exec("INSERT INTO login_tab(lock, auto, userName, loginPsw) VALUES(2, 2, 'b', 'b')");
        raw.exec("INSERT INTO local_tab(divisionScreen, treeLevel, recordPath, bkColor) VALUES('" +
                 std::string(40, 's') + "', '2147483648', NULL, '" + test::fullWidth(300) + "')");
    }
    LoginData l;
    ASSERT_EQ(kovi_SQLite_SelectLoginData(db, &l), 1);
    EXPECT_EQ(l.lock, 7);
    EXPECT_EQ(l.autoLogin, 0);
    EXPECT_EQ(std::string(l.userName), test::fullWidth(63));
    EXPECT_EQ(std::string(l.loginPsw), std::string(255, 'p'));

    LocalConfigData c;
    ASSERT_EQ(kovi_SQLite_SelectLocalConfigData(db, &c), 1);
    EXPECT_EQ(std::string(c.divisionScreen), std::string(35, 's'));
    // The stored 2147483648 is one more than an int32_t can hold, so it is read as the largest
    // value and does not wrap to a negative one.
    EXPECT_EQ(c.treeLevel, INT32_MAX);
    EXPECT_STREQ(c.recordPath, "");
    EXPECT_EQ(std::string(c.bkColor), test::fullWidth(255));
}

TEST_F(LocalSettingsTest, RefusesMissingArgumentsAndAClosedHandle) {
    refusesBadArguments(kLogin);
    refusesBadArguments(kLocal);
    // The checks for missing arguments come before this, as they need an open handle; those after
    // it need a closed one.
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    closedHandleZeroFills(kLogin);
    closedHandleZeroFills(kLocal);
}

}  // namespace
