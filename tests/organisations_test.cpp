// Organisations, and through them the conventions every table shares: count-then-copy,
// returned arrays and their release, and how cells become record fields.
#include "family_cases.h"
#include "support.h"

namespace {

// Tests adding, selecting, updating and deleting organisations, and uses them to pin down rules
// about cached rows, returned arrays and odd cells. org() builds a record that serves as data, as
// filter or as expected result. The fixture stores a small tree of four, and its select() runs
// each filter through both the copying and the array-returning selection and requires them to
// agree. Tests that change the file from outside first end or settle the handle's transaction,
// since SQLite lets only one connection write at a time.
OrgData org(int32_t orgId, int32_t parentId, const std::string &name,
            const std::string &description = "", int32_t treeitem = 0) {
    // The empty braces zero each field, so the bytes behind a short name are zero too.
    // CopiesEveryFieldBack compares such a record byte by byte.
    OrgData o{};
    o.orgId = orgId;
    o.parentId = parentId;
    test::setText(o.orgName, name);
    test::setText(o.orgDes, description);
    o.treeitem = treeitem;
    return o;
}

// Organisation 1 is the top, 2 and 3 are its children, and 4 is a child of 2. Tests expect the ids
// in this order of adding.
class Organisations : public test::DbTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the adds below need its open handle.
        DbTest::SetUp();
        for (const OrgData &o : {org(1, 0, "Head office", "hq", 10), org(2, 1, "North", "n", 11),
                                 org(3, 1, "South", "s", 12), org(4, 2, "Gate", "g", 13)})
            ASSERT_EQ(kovi_SQLite_AddOrgData(db, &o), 0);
    }
    // The orgIds a filter selects, through both selections.
    std::vector<int32_t> select(const OrgData &filter) {
        int32_t n = kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr);
        // A failed count is negative and would turn into a huge size when cast, so it becomes 0
        // here; the count comparison further down still reports it.
        std::vector<OrgData> copied(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &filter, n, copied.data()), 0);
        std::vector<int32_t> ids;
        for (const OrgData &o : copied) ids.push_back(o.orgId);

        OrgData *array = nullptr;
        // Starting at -1 makes a call that does not write the count show up as a mismatch, and the
        // loop below then runs zero times.
        int32_t count = -1;
        EXPECT_EQ(kovi_SQLite_SelectOrgDataSave(db, &filter, &count, &array), 0);
        EXPECT_EQ(count, n);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(array[i].orgId, ids[static_cast<size_t>(i)]);
            EXPECT_EQ(std::memcmp(&array[i], &copied[static_cast<size_t>(i)], sizeof(OrgData)), 0);
        }
        // Without matches the pointer stays null, and releasing null is refused with -1, so only a
        // real array is handed back.
        if (array) EXPECT_EQ(kovi_SQLite_FreeOrgDataSave(db, array), 0);
        return ids;
    }
    // Reads the ids with plain SQL instead of the selections, so that the checks after a delete do
    // not depend on them.
    std::vector<int32_t> idsInFile() {
        std::vector<int32_t> ids;
        for (auto &row : fileRows("SELECT orgId FROM org_tab ORDER BY id"))
            ids.push_back(std::stoi(row[0]));
        return ids;
    }
};

using Ids = std::vector<int32_t>;

TEST_F(Organisations, FilterFieldsTakePartByTheirTests) {
    // Numbers take part when positive and the name when not empty. A parentId of 0 therefore means
    // no condition: it cannot ask for the top organisation alone, although that is the value
    // stored there.
    const std::vector<test::FilterCase<OrgData, Ids>> cases = {
        {"nothing set", org(0, 0, ""), {1, 2, 3, 4}},
        {"negative numbers are not set", org(-1, -5, ""), {1, 2, 3, 4}},
        {"orgId", org(3, 0, ""), {3}},
        {"parentId lists the children", org(0, 1, ""), {2, 3}},
        {"orgName", org(0, 0, "Gate"), {4}},
        {"all joined with AND", org(2, 1, "North"), {2}},
        {"AND that matches nothing", org(2, 1, "South"), {}},
        {"orgDes and treeitem are ignored", org(0, 0, "", "nothing like it", 99), {1, 2, 3, 4}},
    };
    test::forEachCase(cases, [&](const OrgData &filter, const Ids &expected) {
        EXPECT_EQ(select(filter), expected);
    });
}

TEST_F(Organisations, CopiesEveryFieldBack) {
    OrgData *array = nullptr;
    int32_t count = 0;
    OrgData filter = org(4, 0, "");
    ASSERT_EQ(kovi_SQLite_SelectOrgDataSave(db, &filter, &count, &array), 0);
    // Has to stop the test on failure, because array is still null if no row was found and the
    // comparison below reads through it.
    ASSERT_EQ(count, 1);
    OrgData expected = org(4, 2, "Gate", "g", 13);
    EXPECT_EQ(std::memcmp(array, &expected, sizeof expected), 0);
    kovi_SQLite_FreeOrgDataSave(db, array);
}

TEST_F(Organisations, UpdateKeepsKeyAndParentAndReachesEveryRowOfTheKey) {
    // orgId is not unique: this second row with orgId 2 is accepted, under another parent.
    OrgData twin = org(2, 3, "Twin", "second row with orgId 2");
    ASSERT_EQ(kovi_SQLite_AddOrgData(db, &twin), 0);
    // The 99 and 98 must not reach the file. The rows to change are chosen by the key argument,
    // and the record's own orgId and parentId are ignored.
    OrgData change = org(99, 98, "Renamed", "new", 7);
    EXPECT_EQ(kovi_SQLite_UpdateOrgData(db, 2, &change), 0);
    test::Rows rows = fileRows(
        "SELECT orgId, parentId, orgName, orgDes, treeitem FROM org_tab WHERE orgId=2 ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2", "1", "Renamed", "new", "7"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "3", "Renamed", "new", "7"}));
    EXPECT_EQ(kovi_SQLite_UpdateOrgData(db, 1234, &change), 0) << "no such key: nothing to do";
    EXPECT_EQ(fileRows("SELECT count(*) FROM org_tab WHERE orgName='Renamed'")[0][0], "2");
}

TEST_F(Organisations, DeleteUsesTheFilterAndAnEmptyOneDeletesAll) {
    OrgData both = org(2, 1, "");
    EXPECT_EQ(kovi_SQLite_DelOrgData(db, &both), 0);
    EXPECT_EQ(idsInFile(), (Ids{1, 3, 4}));
    // Organisation 3 exists, but its parent is 1, so the two conditions together match nothing.
    // Joined by OR they would have removed both 3 and 4.
    OrgData unmatched = org(3, 2, "");
    EXPECT_EQ(kovi_SQLite_DelOrgData(db, &unmatched), 0);
    EXPECT_EQ(idsInFile(), (Ids{1, 3, 4}));
    // A negative parent, a description and a treeitem are no conditions, so this filter counts as
    // empty and clears the table. The log's delete by filter treats an empty filter the opposite
    // way.
    OrgData none = org(0, -1, "", "ignored", 5);
    EXPECT_EQ(kovi_SQLite_DelOrgData(db, &none), 0);
    EXPECT_EQ(idsInFile(), Ids{});
}

TEST_F(Organisations, RefusesNullArguments) {
    OrgData o = org(1, 0, "x");
    OrgData *array = nullptr;
    int32_t count = 0;
    EXPECT_EQ(kovi_SQLite_AddOrgData(nullptr, &o), -1);
    EXPECT_EQ(kovi_SQLite_AddOrgData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(nullptr, &o, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgDataSave(db, nullptr, &count, &array), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgDataSave(db, &o, nullptr, &array), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgDataSave(db, &o, &count, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateOrgData(db, 1, nullptr), -1);
    // A null filter is an error and not an empty filter, which would delete every row.
    EXPECT_EQ(kovi_SQLite_DelOrgData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelOrgData(nullptr, &o), -1);
    EXPECT_EQ(idsInFile(), (Ids{1, 2, 3, 4}));
}

TEST_F(Organisations, StatementsOnAMissingTableFail) {
    test::Raw raw(path);
    // Ends the handle's transaction so that the other connection can get the write lock for its
    // DROP TABLE.
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    raw.exec("DROP TABLE org_tab");
    OrgData o = org(1, 0, "x");
    EXPECT_EQ(kovi_SQLite_AddOrgData(db, &o), -1);
    EXPECT_EQ(kovi_SQLite_UpdateOrgData(db, 1, &o), -1);
    EXPECT_EQ(kovi_SQLite_DelOrgData(db, &o), -1);
    // The selection reports a failed query as 0 matches, while the writes above return -1. A
    // caller cannot tell a missing table from an empty one by this count.
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &o, 0, nullptr), 0);
}

TEST_F(Organisations, CountThenCopyRules) {
    OrgData all{};
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 4);

    // More records than rows: the extra ones are zeroed.
    std::vector<OrgData> six(6);
    // Filled with a non-zero pattern so that records 4 and 5 compare equal to zero only if the
    // call has cleared them.
    std::memset(six.data(), 0xAB, six.size() * sizeof(OrgData));
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 6, six.data()), 0);
    EXPECT_EQ(six[3].orgId, 4);
    const OrgData zero{};
    EXPECT_EQ(std::memcmp(&six[4], &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&six[5], &zero, sizeof zero), 0);

    // Fewer: only the first ones, and the cache is still there for another copy.
    OrgData two[2];
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 2, two), 0);
    EXPECT_EQ(two[0].orgId, 1);
    EXPECT_EQ(two[1].orgId, 2);

    // Other combinations do nothing.
    OrgData untouched[1];
    std::memset(untouched, 0xCD, sizeof untouched);
    // A count of 0 asks for the number of matches only when the array is null. With an array it
    // returns 0, not 4, and writes nothing.
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, untouched), 0);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, -3, untouched), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(untouched)[0], 0xCD);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 5, nullptr), 0);
}

TEST_F(Organisations, CachedRowsSurviveWritesAndTheWorkersCommits) {
    OrgData children = org(0, 1, "");
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &children, 0, nullptr), 2);
    // Also a child of 1, so it would come back as the third record if the copy ran the query
    // again. The copy gives 2 and 3 from the earlier count and zeroes the rest.
    OrgData extra = org(9, 1, "Late");
    ASSERT_EQ(kovi_SQLite_AddOrgData(db, &extra), 0);
    settle();  // the worker commits and begins in between
    OrgData out[3];
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &children, 3, out), 0);
    EXPECT_EQ(out[0].orgId, 2);
    EXPECT_EQ(out[1].orgId, 3);
    EXPECT_EQ(out[2].orgId, 0) << "the copy runs no query";
}

// Uses a fresh handle on which no selection has run, so there are no cached rows to copy. The call
// still succeeds and clears both records instead of reporting an error.
TEST(CountThenCopy, CopyWithoutAnyQueryYieldsZeros) {
    test::TempDir dir;
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &db), 0);
    OrgData filter{};
    OrgData out[2];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &filter, 2, out), 0);
    const OrgData zero{};
    EXPECT_EQ(std::memcmp(&out[0], &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&out[1], &zero, sizeof zero), 0);
    // Closes the database while its directory object is still in scope.
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
}

TEST_F(Organisations, RefusedQueryEmptiesTheCache) {
    OrgData all{};
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 4);
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    test::Raw raw(path);
    // The rows stay in the file under another name, but the selection's query now fails. That must
    // drop the four rows cached above, or the copy below would return organisation 1.
    raw.exec("ALTER TABLE org_tab RENAME TO org_old");
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 0) << "not the earlier count";
    OrgData out[1];
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &all, 1, out), 0);
    EXPECT_EQ(out[0].orgId, 0);
}

TEST_F(Organisations, ReturnedArrayWithoutRowsLeavesThePointer) {
    OrgData none = org(77, 0, "");
    OrgData sentinel;
    // A valid address that the call must leave alone. Since the pointer is not set to null when
    // nothing matches, a caller has to go by the count before reading or releasing the array.
    OrgData *array = &sentinel;
    int32_t count = 5;
    EXPECT_EQ(kovi_SQLite_SelectOrgDataSave(db, &none, &count, &array), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(array, &sentinel);
}

TEST_F(Organisations, AnyReleaseFunctionReleasesAnyArray) {
    using Release = int32_t (*)(DbContext *, void *);
    // All of these share one signature taking an untyped pointer, so each can be tried on an array
    // of organisations.
    const Release releases[] = {
        kovi_SQLite_FreeAlarmInfoDataExSave, kovi_SQLite_FreeAlarmInfoDataSave,
        kovi_SQLite_FreeChanDataSave,        kovi_SQLite_FreeDevDataSave,
        kovi_SQLite_FreeDubiousFaceDataSave, kovi_SQLite_FreeOrgDataSave,
        kovi_SQLite_FreeRecordDataSave,      kovi_SQLite_FreeRelateChanDataSave,
        kovi_SQLite_FreeTargetFaceDataSave,  kovi_SQLite_FreeUserDataSave,
    };
    OrgData all{};
    for (Release release : releases) {
        OrgData *array = nullptr;
        int32_t count = 0;
        ASSERT_EQ(kovi_SQLite_SelectOrgDataSave(db, &all, &count, &array), 0);
        ASSERT_EQ(count, 4);
        EXPECT_EQ(release(db, nullptr), -1);
        // A refused release leaves the array allocated and owned by the caller, so the valid call
        // that follows is the one that frees it.
        EXPECT_EQ(release(nullptr, array), -1);
        EXPECT_EQ(release(db, array), 0);  // leak or double free shows under ASan
    }
}

TEST_F(Organisations, QuotesAndInjectionTextAreJustText) {
    // Pasted into a statement unescaped, the first would break it, the second would match every
    // row and the third would try to drop the table. The last holds the wildcards of LIKE and
    // GLOB.
    const std::string names[] = {"O'Brien's \"depot\"", "x' OR '1'='1",
                                 "a'); DROP TABLE org_tab;--", "%_*?"};
    int32_t id = 100;
    for (const std::string &name : names) {
        OrgData o = org(id++, 0, name, name);
        ASSERT_EQ(kovi_SQLite_AddOrgData(db, &o), 0);
    }
    // The names are looked up only after all four are stored, so each lookup must pick its own
    // row, 100 to 103, from among the others.
    id = 100;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(select(org(0, 0, name)), (Ids{id++}));
    }
    // The four organisations of the fixture plus the four added here.
    EXPECT_EQ(fileRows("SELECT count(*) FROM org_tab")[0][0], "8");
}

TEST_F(Organisations, FullWidthTextsComeBackWhole) {
    // 63 and 255 are the lengths to which longer cells are cut in OddCellsFromAnotherProgram, so
    // these are the longest texts that come back unchanged.
    OrgData full = org(50, 0, std::string(63, 'n'), std::string(255, 'd'));
    ASSERT_EQ(kovi_SQLite_AddOrgData(db, &full), 0);
    OrgData *array = nullptr;
    int32_t count = 0;
    OrgData filter = org(50, 0, "");
    ASSERT_EQ(kovi_SQLite_SelectOrgDataSave(db, &filter, &count, &array), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(array[0].orgName), std::string(63, 'n'));
    EXPECT_EQ(std::string(array[0].orgDes), std::string(255, 'd'));
    kovi_SQLite_FreeOrgDataSave(db, array);
}

// Cells written by another program may be longer than a field, NULL, or not numbers.
TEST_F(Organisations, OddCellsFromAnotherProgram) {
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    test::Raw raw(path);
    // 62 ASCII bytes then a two-byte character: it would end at byte 64 and is dropped.
    const std::string longName = std::string(62, 'a') + "\xC3\xA9" + "tail";
    // The values follow the column order: row key, orgId, parentId, orgName, orgDes, treeitem. A
    // NULL row key lets SQLite assign the next one, so the rows come back in the order written
    // here.
    raw.exec(
        "DELETE FROM org_tab;"
        "INSERT INTO org_tab VALUES(NULL, 60, NULL, '" +
        longName +
        "', NULL, NULL);"
        "INSERT INTO org_tab VALUES(NULL, ' 61abc', '99999999999', '" +
        std::string(64, 'b') + "', '" + std::string(600, 'c') +
        "', '-99999999999');"
        "INSERT INTO org_tab VALUES(NULL, 'x', 2.9, 'n', 'd', 1e3);");
    OrgData all{};
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 3);
    OrgData out[3];
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 3, out), 0);
    EXPECT_EQ(std::string(out[0].orgName), std::string(62, 'a'));
    EXPECT_EQ(out[0].parentId, 0);
    EXPECT_EQ(out[0].orgDes[0], '\0');
    EXPECT_EQ(out[0].treeitem, 0);
    // Leading blanks are skipped and reading stops at the first non-digit, so ' 61abc' gives 61,
    // while 'x' in the third row has no digits and gives 0.
    EXPECT_EQ(out[1].orgId, 61);
    // Numbers beyond 32 bits stop at the nearest limit instead of wrapping: 99999999999 becomes
    // the largest value and -99999999999 the smallest.
    EXPECT_EQ(out[1].parentId, INT32_MAX);
    EXPECT_EQ(out[1].treeitem, INT32_MIN);
    EXPECT_EQ(std::string(out[1].orgName), std::string(63, 'b'));
    EXPECT_EQ(std::string(out[1].orgDes), std::string(255, 'c'));
    EXPECT_EQ(out[2].orgId, 0);
    EXPECT_EQ(out[2].parentId, 2) << "2.9 reads as 2";
    EXPECT_EQ(out[2].treeitem, 1000) << "the integer column holds 1000";
}

}  // namespace
