// The recording index: recordings are added when they start, completed with their end
// time and length, listed (completed ones only, at most 100) and deleted by filter.
#include <string>
#include <vector>

#include "family_cases.h"
#include "support.h"

namespace {

using test::zeroed;
using Recordings = std::vector<RecordData>;

// Drives the library's recording calls through a test connection and compares what comes back with
// rows built in memory. recording() fills one record, which serves either as a row to add or as a
// filter. list() runs the returned-array select, and names() reduces its result to the labels kept
// in facType. everything() is the filter that restricts nothing, so most checks read back through
// it. The one test that writes a row past the library settles the connection first.
RecordData recording(const char *devId, int32_t chanNo, int32_t recordType, const char *start,
                     const char *end, int32_t fileLength, const char *name) {
    RecordData r = zeroed<RecordData>();
    test::setText(r.devId, devId);
    r.chanNo = chanNo;
    r.recordType = recordType;
    test::setText(r.startTime, start);
    test::setText(r.endTime, end);
    r.fileLength = fileLength;
    test::setText(r.facType, name);  // names the row in the checks
    return r;
}

// Lists every completed recording.
RecordData everything() {
    RecordData filter = zeroed<RecordData>();
    // -1 is the unset value for channel and type here, because 0 is a real channel and a real
    // type. A filter left fully zeroed would list only rows with channel 0 and type 0.
    filter.chanNo = -1;
    filter.recordType = -1;
    return filter;
}

// Keeps the order of the rows, so comparing the result with a list of labels checks the order of a
// listing as well as its content.
std::vector<std::string> names(const Recordings &rows) {
    std::vector<std::string> out;
    for (const RecordData &r : rows) out.push_back(r.facType);
    return out;
}

class RecordingIndex : public test::DbTest {
  protected:
    // A failed ASSERT_EQ returns only from add(), not from the test that called it, so the test's
    // later checks still run. It also needs a function returning void.
    void add(const RecordData &r) { ASSERT_EQ(kovi_SQLite_AddRecordData(db, &r), 0); }
    Recordings list(const RecordData &filter) {
        return test::returned<RecordData>(db, [&](int32_t *n, RecordData **rows) {
            return kovi_SQLite_SelectRecordDataSave(db, &filter, n, rows);
        });
    }
};

TEST_F(RecordingIndex, OnlyCompletedRecordingsAreListed) {
    add(recording("D", 3, 1, "2024-05-01 08:00:00", "", 0, "r"));
    EXPECT_EQ(list(everything()).size(), 0u);
    RecordData done = zeroed<RecordData>();
    test::setText(done.endTime, "2024-05-01 09:00:00");
    // The nonzero length is what brings the row into the listing; see the rows without an end time
    // in ListingStopsAtAHundred.
    done.fileLength = 4096;
    test::setText(done.devId, "ignored");  // only endTime and fileLength are read
    // Device, channel and start time together pick the row to complete, and they must equal what
    // was added.
    EXPECT_EQ(kovi_SQLite_UpdateRecordData(db, "D", 3, "2024-05-01 08:00:00", &done), 0);
    Recordings got = list(everything());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].devId, "D");
    EXPECT_STREQ(got[0].endTime, "2024-05-01 09:00:00");
    EXPECT_EQ(got[0].fileLength, 4096);
}

TEST_F(RecordingIndex, ListingFilterAndStartTimeRange) {
    add(recording("D1", 0, 0, "2024-01-01 10:00:00", "2024-01-02 12:00:00", 1, "r1"));
    add(recording("D1", 1, 1, "2024-01-02 10:00:00", "2024-01-02 11:00:00", 1, "r2"));
    add(recording("D2", 0, 1, "2024-01-03 10:00:00", "2024-01-03 11:00:00", 1, "r3"));
    add(recording("D2", 2, 0, "2024-01-04 10:00:00", "2024-01-04 11:00:00", 1, "r4"));
    add(recording("D1", 1, 0, "2024-01-02 10:30:00", "", 0, "open"));  // never listed
    // What a listing's filter sets; each case gives the recordings listed.
    struct Listing {
        // An empty text leaves devId, from or to out of the filter; -1 does the same for chanNo
        // and recordType.
        const char *devId;
        int32_t chanNo;
        const char *from;
        const char *to;
        int32_t recordType;
    };
    const std::vector<test::FilterCase<Listing, std::vector<std::string>>> cases = {
        {"everything", {"", -1, "", "", -1}, {"r1", "r2", "r3", "r4"}},
        {"channel 0 is a channel", {"", 0, "", "", -1}, {"r1", "r3"}},
        {"and type 0 a type", {"", -1, "", "", 0}, {"r1", "r4"}},
        {"channel 2", {"", 2, "", "", -1}, {"r4"}},
        {"a device", {"D1", -1, "", "", -1}, {"r1", "r2"}},
        {"a device, channel and type", {"D1", 1, "", "", 1}, {"r2"}},
        {"from a start time", {"", -1, "2024-01-02 10:00:00", "", -1}, {"r2", "r3", "r4"}},
        {"up to a start time", {"", -1, "", "2024-01-02 10:00:00", -1}, {"r1", "r2"}},
        {"both bounds included",
         {"", -1, "2024-01-03 10:00:00", "2024-01-03 10:00:00", -1},
         {"r3"}},
        // r1 ended within the range but started before it.
        {"start times in the range",
         {"", -1, "2024-01-02 00:00:00", "2024-01-02 23:59:59", -1},
         {"r2"}},
        {"an empty range", {"", -1, "2024-01-05", "2024-01-01", -1}, {}},
        {"quotes in the device", {"D1' OR '1'='1", -1, "", "", -1}, {}},
        {"a channel with none", {"", 5, "", "", -1}, {}},
    };
    test::forEachCase(cases, [&](const Listing &l, const std::vector<std::string> &listed) {
        // The same builder makes the filter: startTime carries the lower bound and endTime the
        // upper one, and both are compared with a row's start time. With both set to 2024-01-03
        // 10:00:00 only r3 matches, although it ends an hour later.
        RecordData filter = recording(l.devId, l.chanNo, l.recordType, l.from, l.to, 0, "");
        EXPECT_EQ(names(list(filter)), listed);
    });
}

TEST_F(RecordingIndex, ListingStopsAtAHundred) {
    // Adds 300 rows, of which 250 have a length: all 150 c rows and the 100 i rows whose number is
    // not a multiple of 3. All share one start time, so the expected order is the order of adding.
    for (int i = 0; i < 150; ++i) {
        // The end time stays empty even where the length is 1, and those rows are still expected
        // below: the length alone decides whether a row is listed.
        add(recording("D", 1, 0, "2024", "", i % 3 == 0 ? 0 : 1,
                      ("i" + std::to_string(i)).c_str()));
        add(recording("D", 1, 0, "2024", "", 1, ("c" + std::to_string(i)).c_str()));
    }
    std::vector<std::string> expected;
    // Each three rounds give five listed rows, such as c0, i1, c1, i2, c2, so the hundredth is
    // c59. Rows without a length must not use up places in the hundred.
    for (int i = 0; expected.size() < 100; ++i) {
        if (i % 3 != 0) expected.push_back("i" + std::to_string(i));
        // The size is tested again because the push above may already have brought the list to
        // 100.
        if (expected.size() < 100) expected.push_back("c" + std::to_string(i));
    }
    EXPECT_EQ(names(list(everything())), expected);
}

// The path column is declared with 256 characters, but every path the add accepts
// (up to 511 bytes) is listed whole; a longer one another program wrote is cut to fit.
TEST_F(RecordingIndex, PathsComeBackWhole) {
    RecordData byDevice = zeroed<RecordData>();
    test::setText(byDevice.devId, "D");
    // The lengths lie just below and at the declared column size, and at the longest path the add
    // accepts.
    for (size_t length : {255u, 256u, 511u}) {
        SCOPED_TRACE(length);
        // Empties the index before each round so that exactly one row is listed. In the first
        // round there is nothing to delete, which still returns 0. The zero channel in byDevice
        // does not restrict a delete.
        ASSERT_EQ(kovi_SQLite_DelRecordData(db, &byDevice), 0);
        RecordData r = recording("D", 0, 0, "t", "e", 1, "r");
        // The prefix is 9 characters once the escapes are read, so length 255 takes 246 fillers.
        const std::string stored = "C:\\video\\" + std::string(length - 9, 'v');
        ASSERT_EQ(stored.size(), length);
        test::setText(r.path, stored);
        add(r);
        Recordings got = list(everything());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::string(got[0].path), stored);
    }
    ASSERT_EQ(kovi_SQLite_DelRecordData(db, &byDevice), 0);
    // SQLite lets one connection write at a time, so the library's own changes are settled before
    // another handle inserts.
    settle();
    {
        test::Raw raw(path);
        // The length 5 is needed for the row to be listed at all; the NULL columns check that
        // missing values read as empty text and 0.
        raw.exec(
            "INSERT INTO record_tab(devId, chanNo, startTime, path, fileLength) VALUES(NULL, "
            "NULL, NULL, '" +
            std::string(600, 'p') + "', 5)");
    }
    Recordings got = list(everything());
    ASSERT_EQ(got.size(), 1u);
    // Of the 600 characters stored, the first 511 are kept.
    EXPECT_EQ(std::string(got[0].path), std::string(511, 'p'));
    EXPECT_STREQ(got[0].devId, "");
    EXPECT_EQ(got[0].chanNo, 0);
    EXPECT_EQ(got[0].fileLength, 5);
}

TEST_F(RecordingIndex, DeleteFilterTakesPartFieldByField) {
    // The flag tells whether a delete looks at the field. recordType is false here although the
    // listing does filter by it, so the two filters don't follow the same rules.
    const std::vector<test::FieldCase> cases = {
        {TEST_FIELD(RecordData, devId), true},     {TEST_FIELD(RecordData, chanNo), true},
        {TEST_FIELD(RecordData, source), false},   {TEST_FIELD(RecordData, recordType), false},
        {TEST_FIELD(RecordData, startTime), true}, {TEST_FIELD(RecordData, endTime), true},
        {TEST_FIELD(RecordData, path), false},     {TEST_FIELD(RecordData, fileLength), false},
        {TEST_FIELD(RecordData, facType), false},
    };
    test::Operations<RecordData> family;
    family.clear = [&] {
        RecordData all = zeroed<RecordData>();
        // A delete needs at least one field set, so clearing goes device by device. These texts
        // must match the devId values of the two seeded records below; with other seeds, rows
        // would be left over between steps.
        for (const char *dev : {"devId'\"1", "devId'\"2"}) {
            test::setText(all.devId, dev);
            ASSERT_EQ(kovi_SQLite_DelRecordData(db, &all), 0);
        }
    };
    family.add = [&](const RecordData &r) { add(r); };
    family.all = [&] { return list(everything()); };
    family.remove = [&](const RecordData &f) { return kovi_SQLite_DelRecordData(db, &f); };
    // Seeds 1 and 2: positive lengths (listed) and channel numbers other than -1.
    test::checkFieldByField(family, cases, zeroed<RecordData>(),
                            test::distinctRecord<RecordData>(cases, 1),
                            test::distinctRecord<RecordData>(cases, 2));
}

TEST_F(RecordingIndex, DeleteByChannelCoversEveryDevice) {
    add(recording("D1", 2, 0, "t1", "e1", 1, "a"));
    add(recording("D2", 2, 0, "t2", "e2", 1, "b"));
    add(recording("D1", 0, 0, "t3", "e3", 1, "c"));
    // Channel 0 with empty texts sets nothing: nothing is deleted.
    const RecordData empty = zeroed<RecordData>();
    EXPECT_EQ(kovi_SQLite_DelRecordData(db, &empty), 0);
    EXPECT_EQ(names(list(everything())), (std::vector<std::string>{"a", "b", "c"}));
    // In a delete 0 means no channel given, unlike in the listing, where -1 does. Channel 2 alone
    // matches a and b on both devices, and c on channel 0 stays.
    RecordData byChannel = zeroed<RecordData>();
    byChannel.chanNo = 2;
    EXPECT_EQ(kovi_SQLite_DelRecordData(db, &byChannel), 0);
    EXPECT_EQ(names(list(everything())), std::vector<std::string>{"c"});
}

TEST_F(RecordingIndex, UpdateTestsItsArguments) {
    add(recording("D", 0, 0, "2024-05-01", "", 0, "r"));
    RecordData done = zeroed<RecordData>();
    test::setText(done.endTime, "2024-05-02");
    done.fileLength = 10;
    struct Case {
        const RecordData *rec;
        const char *devKey;
        int32_t chanNo;
        const char *start;
        int32_t result;
    };
    // The first six cases lack a usable argument and are refused with -1. The last three are well
    // formed but differ from the stored row in one key part each, so they change nothing and still
    // return 0.
    const std::vector<Case> cases = {
        {nullptr, "D", 0, "2024-05-01", -1}, {&done, nullptr, 0, "2024-05-01", -1},
        {&done, "", 0, "2024-05-01", -1},    {&done, "D", -1, "2024-05-01", -1},
        {&done, "D", 0, nullptr, -1},        {&done, "D", 0, "", -1},
        {&done, "D", 0, "2024-05-03", 0},    {&done, "D", 1, "2024-05-01", 0},
        {&done, "E", 0, "2024-05-01", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.devKey ? c.devKey : "null") + " " + std::to_string(c.chanNo) +
                     " " + (c.start ? c.start : "null"));
        EXPECT_EQ(kovi_SQLite_UpdateRecordData(db, c.devKey, c.chanNo, c.start, c.rec), c.result);
        EXPECT_EQ(list(everything()).size(), 0u);  // still not completed
    }
    EXPECT_EQ(kovi_SQLite_UpdateRecordData(nullptr, "D", 0, "2024-05-01", &done), -1);
    // The same record with the right key does complete the row, which shows that the cases above
    // failed to match because of their keys alone.
    EXPECT_EQ(kovi_SQLite_UpdateRecordData(db, "D", 0, "2024-05-01", &done), 0);
    EXPECT_EQ(names(list(everything())), std::vector<std::string>{"r"});
}

TEST_F(RecordingIndex, RefusedArguments) {
    add(recording("D", 0, 0, "t", "e", 1, "r"));
    const RecordData filter = everything();
    // Start values that no refused call may change; both are checked after the calls.
    int32_t n = 7;
    RecordData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_AddRecordData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_AddRecordData(nullptr, &filter), -1);
    EXPECT_EQ(kovi_SQLite_SelectRecordDataSave(db, nullptr, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectRecordDataSave(db, &filter, nullptr, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectRecordDataSave(db, &filter, &n, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectRecordDataSave(nullptr, &filter, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_DelRecordData(db, nullptr), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(list(everything()).size(), 1u);
    // Comes last because list() needs the open connection. Afterwards the old handle is refused
    // like a null one.
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(kovi_SQLite_SelectRecordDataSave(db, &filter, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_AddRecordData(db, &filter), -1);
}

}  // namespace
