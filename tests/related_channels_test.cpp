// Related channels: rows under an alarm's gId, selected and deleted by one filter,
// updated by the alarm key.
#include <string>
#include <vector>

#include "family_cases.h"
#include "support.h"

namespace {

using test::zeroed;
using Related = std::vector<RelateChanData>;

// Exercises the related-channel calls with rows from two builders: related() derives a record from
// a seed, and underAlarm() makes a simple one from an alarm key and a channel number. The field
// table here serves both related() and the field-by-field checks, so a field belongs in it to be
// filled and tested. Rows are read back through select(), which runs the count-then-copy form and
// the returned-array form on the same filter.
const std::vector<test::FieldCase> &relatedCases() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<test::FieldCase> cases = {
        {TEST_FIELD(RelateChanData, gId), true},
        {TEST_FIELD(RelateChanData, chanNum), true},
        {TEST_FIELD(RelateChanData, chanTitle), true},
        {TEST_FIELD(RelateChanData, chanId), true},
        {TEST_FIELD(RelateChanData, devId), true},
        {TEST_FIELD(RelateChanData, cameraType), true},
        {TEST_FIELD(RelateChanData, type), true},
    };
    return cases;
}

RelateChanData related(int seed) {
    return test::distinctRecord<RelateChanData>(relatedCases(), seed);
}

RelateChanData underAlarm(const char *gId, int32_t chanNum) {
    RelateChanData r = zeroed<RelateChanData>();
    test::setText(r.gId, gId);
    r.chanNum = chanNum;
    test::setText(r.chanTitle, "title " + std::to_string(chanNum));
    return r;
}

class RelatedChannels : public test::DbTest {
  protected:
    void add(const RelateChanData &r) { ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &r), 0); }

    Related select(const RelateChanData &filter) {
        // With no room and no array the call returns the number of matches and keeps the rows for
        // the copy that follows.
        int32_t n = kovi_SQLite_SelectRelateChanData(db, &filter, 0, nullptr);
        EXPECT_GE(n, 0);
        // A negative result would turn into a huge size when cast, so it is treated as no rows;
        // the EXPECT_GE above still reports it.
        Related rows(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) EXPECT_EQ(kovi_SQLite_SelectRelateChanData(db, &filter, n, rows.data()), 0);
        // The returned-array form finds the same rows.
        Related saved = test::returned<RelateChanData>(db, [&](int32_t *c, RelateChanData **a) {
            return kovi_SQLite_SelectRelateChanDataSave(db, &filter, c, a);
        });
        EXPECT_EQ(saved.size(), rows.size());
        return rows;
    }
    Related all() { return select(zeroed<RelateChanData>()); }
};

bool same(const RelateChanData &a, const RelateChanData &b) {
    // Compares raw bytes, including those behind the end of each text, so the unused parts of both
    // records must agree too; the records built here start out zeroed for this.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(RelatedChannels, RowsComeBackWhole) {
    const RelateChanData r = related(1);
    add(r);
    Related rows = all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(same(rows[0], r));
}

// Rows a (seed -1: negative integers) and b, different in every field: every field
// takes part in the select and in the delete.
TEST_F(RelatedChannels, FilterTakesPartFieldByField) {
    test::Operations<RelateChanData> family;
    // The second argument must be nonzero for the delete to happen; 0 is refused, as
    // RefusedArgumentsAndDeleteAll shows.
    family.clear = [&] { ASSERT_EQ(kovi_SQLite_DelAllRelateChanData(db, 1), 0); };
    family.add = [&](const RelateChanData &r) { add(r); };
    family.all = [&] { return all(); };
    family.select = [&](const RelateChanData &filter) { return select(filter); };
    test::checkFieldByField(family, relatedCases(), zeroed<RelateChanData>(), related(-1),
                            related(2));
    // The second run swaps the select for the delete, so the same table of fields is checked
    // against the other call.
    family.select = nullptr;
    family.remove = [&](const RelateChanData &filter) {
        return kovi_SQLite_DelRelateChanData(db, &filter);
    };
    test::checkFieldByField(family, relatedCases(), zeroed<RelateChanData>(), related(-1),
                            related(2));

    // An empty filter selects every row and deletes none.
    add(related(-1));
    const RelateChanData empty = zeroed<RelateChanData>();
    // Two rows: the one just added and one that the check before it left in the table.
    EXPECT_EQ(select(empty).size(), 2u);
    EXPECT_EQ(kovi_SQLite_DelRelateChanData(db, &empty), 0);
    EXPECT_EQ(all().size(), 2u);
}

TEST_F(RelatedChannels, UpdateRewritesEveryRowOfTheAlarm) {
    for (int32_t chan : {1, 2, 3}) add(underAlarm("alarm'1\"", chan));
    add(underAlarm("alarm2", 4));
    RelateChanData rec = related(5);  // its gId is not used
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(db, "alarm'1\"", &rec), 0);
    RelateChanData byKey = zeroed<RelateChanData>();
    test::setText(byKey.gId, "alarm'1\"");
    Related rows = select(byKey);
    ASSERT_EQ(rows.size(), 3u);
    // The update takes every field from rec except gId, which keeps the key. The three rows, with
    // channels 1, 2 and 3 before, therefore end up identical.
    RelateChanData expected = rec;
    test::setText(expected.gId, "alarm'1\"");
    for (const RelateChanData &r : rows) EXPECT_TRUE(same(r, expected));
    test::setText(byKey.gId, "alarm2");
    ASSERT_EQ(select(byKey).size(), 1u);
    EXPECT_EQ(select(byKey)[0].chanNum, 4);

    // No key, or an empty one, names no alarm: refused, nothing changes.
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(db, "", &rec), -1);
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(db, nullptr, &rec), -1);
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(db, "alarm2", nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(nullptr, "alarm2", &rec), -1);
    // byKey still names alarm2, whose channel 4 shows that none of the refused updates touched it.
    EXPECT_EQ(select(byKey)[0].chanNum, 4);
    // A key that matches no row is not an error, unlike an empty one.
    EXPECT_EQ(kovi_SQLite_UpdateRelateChanData(db, "no such alarm", &rec), 0);
}

TEST_F(RelatedChannels, RefusedArgumentsAndDeleteAll) {
    add(underAlarm("a", 1));
    const RelateChanData filter = zeroed<RelateChanData>();
    int32_t n = 7;
    RelateChanData *rows = nullptr;
    EXPECT_EQ(kovi_SQLite_AddRelateChanData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_AddRelateChanData(nullptr, &filter), -1);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanData(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, nullptr, &n, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, &filter, nullptr, &rows), -1);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanDataSave(db, &filter, &n, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelRelateChanData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelAllRelateChanData(db, 0), -1);
    EXPECT_EQ(kovi_SQLite_DelAllRelateChanData(nullptr, 1), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(all().size(), 1u);
    EXPECT_EQ(kovi_SQLite_DelAllRelateChanData(db, 2), 0);
    EXPECT_EQ(all().size(), 0u);
}

// Cells another program wrote: texts longer than their field are cut to fit without
// splitting a UTF-8 character, NULLs read as empty text and 0.
TEST_F(RelatedChannels, OverlongAndNullCellsFitTheirFields) {
    // Ends the library's pending work before another handle writes to the same file.
    settle();
    {
        test::Raw raw(path);
        // 30 ASCII bytes and a two-byte character: 32 bytes, one too many for char[32].
        raw.exec(
            "INSERT INTO relatechan_tab(gId, chanNum, chanTitle, devId) VALUES(NULL, NULL, "
            "'" +
            std::string(30, 't') + "\xc3\xa9', '" + std::string(100, 'd') + "')");
    }
    Related rows = all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].gId, "");
    EXPECT_EQ(rows[0].chanNum, 0);
    // char[32] holds 31 bytes and the terminator. Cutting at 31 would keep only the first byte of
    // the two-byte character, so the whole character goes and 30 remain.
    EXPECT_EQ(std::string(rows[0].chanTitle), std::string(30, 't'));
    // Plain ASCII can be cut anywhere, so here all 31 bytes are used.
    EXPECT_EQ(std::string(rows[0].devId), std::string(31, 'd'));
}

}  // namespace
