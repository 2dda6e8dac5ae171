// Face records: dubious and target faces under an alarm's gId, their filters, the
// six-decimal scores, sex as a signed byte, and the updates by alarm key.
#include <cmath>
#include <string>
#include <vector>

#include "family_cases.h"
#include "support.h"

namespace {

using test::zeroed;
using Dubious = std::vector<DubiousFaceData>;
using Targets = std::vector<TargetFaceData>;

// The order matters: distinctRecord multiplies the seed by a field's position to give integers
// their values. The list is static, so the returned reference stays valid.
const std::vector<test::FieldCase> &dubiousCases() {
    static const std::vector<test::FieldCase> cases = {
        {TEST_FIELD(DubiousFaceData, gId), true},
        {TEST_FIELD(DubiousFaceData, dubiousId), true},
        {TEST_FIELD(DubiousFaceData, count), true},
        {TEST_FIELD(DubiousFaceData, rtCount), true},
        {TEST_FIELD(DubiousFaceData, capRect), true},
        {TEST_FIELD(DubiousFaceData, imagePath), true},
    };
    return cases;
}

// The select filter; the delete filter is the same without sex.
std::vector<test::FieldCase> targetCases(bool deleting) {
    // The flag changes only whether sex takes part, not the order of the fields, so records built
    // from either list are the same.
    return {
        {TEST_FIELD(TargetFaceData, gId), true},     {TEST_FIELD(TargetFaceData, personId), true},
        {TEST_FIELD(TargetFaceData, score), true},   {TEST_FIELD(TargetFaceData, sex), !deleting},
        {TEST_FIELD(TargetFaceData, name), true},    {TEST_FIELD(TargetFaceData, phone), true},
        {TEST_FIELD(TargetFaceData, tel), true},     {TEST_FIELD(TargetFaceData, cardId), true},
        {TEST_FIELD(TargetFaceData, address), true}, {TEST_FIELD(TargetFaceData, imagePath), true},
    };
}

// Different small seeds give records that differ in each listed field, which checkFieldByField
// needs to tell its two rows apart.
DubiousFaceData dubious(int seed) {
    return test::distinctRecord<DubiousFaceData>(dubiousCases(), seed);
}
TargetFaceData target(int seed) {
    // Scores are eighths of the seed, such as -0.125 for -1 and 0.25 for 2, so they are exact at
    // six decimals. sex takes the seed itself.
    return test::distinctRecord<TargetFaceData>(targetCases(false), seed);
}

// Compares raw bytes, including those after the end of a text. It works because the test records
// start zeroed, and it requires the library to leave the unused bytes of its rows zero as well.
template <class Record>
bool same(const Record &a, const Record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fixture that gives the shared field-by-field check its operations for both kinds of face.
class FaceRecords : public test::DbTest {
  protected:
    // Runs both kinds of selection with the same filter. The rows come from the copying call; the
    // returned array is compared with them by number only.
    Dubious selectDubious(const DubiousFaceData &filter) {
        int32_t n = kovi_SQLite_SelectDubiousFaceData(db, &filter, 0, nullptr);
        EXPECT_GE(n, 0);
        Dubious rows(static_cast<size_t>(n > 0 ? n : 0));
        // The copying call gets exactly the capacity that the counting call reported, and is
        // skipped when there is nothing to copy.
        if (n > 0) EXPECT_EQ(kovi_SQLite_SelectDubiousFaceData(db, &filter, n, rows.data()), 0);
        Dubious saved = test::returned<DubiousFaceData>(db, [&](int32_t *c, DubiousFaceData **a) {
            return kovi_SQLite_SelectDubiousFaceDataSave(db, &filter, c, a);
        });
        EXPECT_EQ(saved.size(), rows.size());
        return rows;
    }
    Targets selectTargets(const TargetFaceData &filter) {
        return test::returned<TargetFaceData>(db, [&](int32_t *c, TargetFaceData **a) {
            return kovi_SQLite_SelectTargetFaceDataSave(db, &filter, c, a);
        });
    }
    void addTarget(const TargetFaceData &t) { ASSERT_EQ(kovi_SQLite_AddTargetFaceData(db, &t), 0); }
    void addDubious(const DubiousFaceData &d) {
        ASSERT_EQ(kovi_SQLite_AddDubiousFaceData(db, &d), 0);
    }

    // select and remove are left null here. The test sets one of them, and that choice decides
    // whether checkFieldByField checks selects or deletes.
    test::Operations<DubiousFaceData> dubiousFamily() {
        test::Operations<DubiousFaceData> f;
        // The last argument confirms the wish to empty the table: 0 is refused, as
        // RefusedArgumentsTouchNothing shows.
        f.clear = [&] { ASSERT_EQ(kovi_SQLite_DelAllDubiousFaceData(db, 1), 0); };
        f.add = [&](const DubiousFaceData &d) { addDubious(d); };
        f.all = [&] { return selectDubious(zeroed<DubiousFaceData>()); };
        return f;
    }
    test::Operations<TargetFaceData> targetFamily() {
        test::Operations<TargetFaceData> f;
        f.clear = [&] { ASSERT_EQ(kovi_SQLite_DelAllTargetFaceData(db, 1), 0); };
        f.add = [&](const TargetFaceData &t) { addTarget(t); };
        f.all = [&] { return selectTargets(zeroed<TargetFaceData>()); };
        return f;
    }
};

TEST_F(FaceRecords, RecordsComeBackWhole) {
    DubiousFaceData d = dubious(1);
    // With its terminator this makes 1024 bytes, and it must come back without being cut.
    test::setText(d.imagePath, std::string(1023, 'p'));
    addDubious(d);
    Dubious ds = selectDubious(zeroed<DubiousFaceData>());
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_TRUE(same(ds[0], d));

    // name and address at their longest, a negative sex.
    TargetFaceData t = target(-1);
    // The limit agrees with the last test, where a name of 80 characters comes back as 30.
    test::setText(t.name, std::string(30, 'n'));
    test::setText(t.address, std::string(254, 'a'));
    addTarget(t);
    Targets ts = selectTargets(zeroed<TargetFaceData>());
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_TRUE(same(ts[0], t));
    // The byte is signed on the whole way: it must not come back as 255 or be clamped to 0.
    EXPECT_EQ(ts[0].sex, -1);
}

TEST_F(FaceRecords, DubiousFilterTakesPartFieldByField) {
    auto family = dubiousFamily();
    family.select = [&](const DubiousFaceData &f) { return selectDubious(f); };
    // Row a is built from seed -1, so numeric filters are negative here and must still narrow the
    // result, unlike a negative orgId in a device filter.
    test::checkFieldByField(family, dubiousCases(), zeroed<DubiousFaceData>(), dubious(-1),
                            dubious(2));
    // With select null the same cases run again as deletes only.
    family.select = nullptr;
    family.remove = [&](const DubiousFaceData &f) {
        return kovi_SQLite_DelDubiousFaceData(db, &f);
    };
    test::checkFieldByField(family, dubiousCases(), zeroed<DubiousFaceData>(), dubious(-1),
                            dubious(2));
    // The last case deleted a and left b, so adding a again makes two rows. An empty filter then
    // deletes neither and still gives 0, where the device delete would empty its table.
    addDubious(dubious(-1));
    const DubiousFaceData empty = zeroed<DubiousFaceData>();
    EXPECT_EQ(kovi_SQLite_DelDubiousFaceData(db, &empty), 0);
    EXPECT_EQ(selectDubious(empty).size(), 2u);
}

TEST_F(FaceRecords, TargetFiltersTakePartFieldByField) {
    auto family = targetFamily();
    family.select = [&](const TargetFaceData &f) { return selectTargets(f); };
    test::checkFieldByField(family, targetCases(false), zeroed<TargetFaceData>(), target(-1),
                            target(2));
    family.select = nullptr;
    family.remove = [&](const TargetFaceData &f) { return kovi_SQLite_DelTargetFaceData(db, &f); };
    // The delete list marks sex as not taking part, so the case that sets only sex must leave both
    // rows.
    test::checkFieldByField(family, targetCases(true), zeroed<TargetFaceData>(), target(-1),
                            target(2));
}

// Scores travel at six decimals: a stored score is the six-decimal value, and a filter
// finds it with any score that writes as the same six-decimal text.
TEST_F(FaceRecords, ScoresHaveSixDecimals) {
    struct Case {
        // The value handed to the add call, which may have more than six decimals.
        float stored;
        float filter;
        // The score as a query on the table shows it.
        const char *inFile;
    };
    // 0.1234567 and 0.1234571 both write as 0.123457, so each finds the other. 0.9999996 writes as
    // 1.000000 and is found with 1.0.
    const std::vector<Case> cases = {
        {0.875f, 0.875f, "0.875"},
        {0.1234567f, 0.123457f, "0.123457"},
        {0.1234567f, 0.1234571f, "0.123457"},
        {-0.5f, -0.5f, "-0.5"},
        {0.9999996f, 1.0f, "1.0"},  // rounds up at the sixth decimal
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(kovi_SQLite_DelAllTargetFaceData(db, 1), 0);
        TargetFaceData t = zeroed<TargetFaceData>();
        test::setText(t.gId, "g");
        t.score = c.stored;
        addTarget(t);
        // Relies on the table being emptied for each case, since the query has no condition.
        EXPECT_EQ(fileRows("SELECT score FROM targetface_tab"), (test::Rows{{c.inFile}}));
        TargetFaceData filter = zeroed<TargetFaceData>();
        filter.score = c.filter;
        Targets got = selectTargets(filter);
        ASSERT_EQ(got.size(), 1u);
        // What comes back is the rounded value: 0.1234567 returns as 0.123457, not as it was
        // passed in.
        EXPECT_EQ(got[0].score, static_cast<float>(std::stod(c.inFile)));
        // The step is ten units of the sixth decimal, so 0.875 becomes 0.87501 and no longer
        // matches.
        filter.score = c.stored + 1e-5f;  // another six-decimal text
        EXPECT_EQ(selectTargets(filter).size(), 0u);
        filter.score = c.filter;
        // The delete must match scores by the same rule as the select, so it is given the filter's
        // score and not the stored one.
        EXPECT_EQ(kovi_SQLite_DelTargetFaceData(db, &filter), 0);
        EXPECT_EQ(selectTargets(zeroed<TargetFaceData>()).size(), 0u);
    }
}

// A delete filter with nothing but sex counts as empty: it succeeds and removes no row.
TEST_F(FaceRecords, SexSelectsButNeverDeletes) {
    TargetFaceData man = target(1), woman = target(2);
    man.sex = 1;
    // A negative sex is a real filter value, not a sign for "not set".
    woman.sex = -2;
    addTarget(man);
    addTarget(woman);
    TargetFaceData bySex = zeroed<TargetFaceData>();
    bySex.sex = -2;
    Targets got = selectTargets(bySex);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(same(got[0], woman));
    EXPECT_EQ(kovi_SQLite_DelTargetFaceData(db, &bySex), 0);
    EXPECT_EQ(selectTargets(zeroed<TargetFaceData>()).size(), 2u);
}

// The update matches on gId alone, so faces that differed before become identical, dubiousId
// included.
TEST_F(FaceRecords, DubiousUpdateGivesEveryFaceOfTheAlarmTheSameValues) {
    for (int seed : {1, 2, 3}) {
        DubiousFaceData d = dubious(seed);
        // The quote in the key must be taken as part of the value, both when storing and when
        // updating.
        test::setText(d.gId, "alarm'1");
        addDubious(d);
    }
    addDubious(dubious(4));
    const DubiousFaceData rec = dubious(9);  // its gId is not read
    EXPECT_EQ(kovi_SQLite_UpdateDubiousFaceData(db, "alarm'1", &rec), 0);
    // The updated rows should equal the record except for gId, which stays the key they were found
    // by.
    DubiousFaceData byKey = zeroed<DubiousFaceData>(), expected = rec;
    test::setText(byKey.gId, "alarm'1");
    test::setText(expected.gId, "alarm'1");
    Dubious got = selectDubious(byKey);
    ASSERT_EQ(got.size(), 3u);
    for (const DubiousFaceData &d : got) EXPECT_TRUE(same(d, expected));
    const DubiousFaceData other = dubious(4);
    // The face of another alarm is looked up by its complete old record, so it is found only if
    // the update left it alone; at() throws if it is not.
    EXPECT_TRUE(same(selectDubious(other).at(0), other));
}

// Unlike the dubious update, this one writes the record's gId too, so the rows are no longer found
// under the old key.
TEST_F(FaceRecords, TargetUpdateMovesTheFacesToTheRecordsAlarm) {
    TargetFaceData t = target(1);
    test::setText(t.gId, "old");
    addTarget(t);
    // The same face may be stored twice, and the update has to reach both rows.
    addTarget(t);
    TargetFaceData rec = target(5);
    test::setText(rec.gId, "new");
    EXPECT_EQ(kovi_SQLite_UpdateTargetFaceData(db, "old", &rec), 0);
    TargetFaceData byKey = zeroed<TargetFaceData>();
    test::setText(byKey.gId, "old");
    EXPECT_EQ(selectTargets(byKey).size(), 0u);
    test::setText(byKey.gId, "new");
    Targets got = selectTargets(byKey);
    ASSERT_EQ(got.size(), 2u);
    for (const TargetFaceData &g : got) EXPECT_TRUE(same(g, rec));
}

// Null handles, null records, null result pointers, missing keys and an unconfirmed "delete all"
// each give -1 and leave the rows in place.
TEST_F(FaceRecords, RefusedArgumentsTouchNothing) {
    const DubiousFaceData d = dubious(1);
    const TargetFaceData t = target(1);
    addDubious(d);
    addTarget(t);
    // A value no call here would produce, so that a refused selection writing the count would be
    // noticed.
    int32_t n = 7;
    DubiousFaceData *ds = nullptr;
    TargetFaceData *ts = nullptr;
    EXPECT_EQ(kovi_SQLite_AddDubiousFaceData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_AddTargetFaceData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_AddTargetFaceData(nullptr, &t), -1);
    EXPECT_EQ(kovi_SQLite_SelectDubiousFaceData(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectDubiousFaceDataSave(db, nullptr, &n, &ds), -1);
    EXPECT_EQ(kovi_SQLite_SelectDubiousFaceDataSave(db, &d, &n, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectTargetFaceDataSave(db, nullptr, &n, &ts), -1);
    EXPECT_EQ(kovi_SQLite_SelectTargetFaceDataSave(db, &t, nullptr, &ts), -1);
    // The cast gives both entries the same type, which the list needs. An empty key is refused
    // like a null one.
    for (const char *key : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(kovi_SQLite_UpdateDubiousFaceData(db, key, &d), -1);
        EXPECT_EQ(kovi_SQLite_UpdateTargetFaceData(db, key, &t), -1);
    }
    EXPECT_EQ(kovi_SQLite_UpdateDubiousFaceData(db, d.gId, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateTargetFaceData(db, t.gId, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelDubiousFaceData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelTargetFaceData(db, nullptr), -1);
    // Zero means not confirmed. Any of the other values tried, 1, -1 and 5, is accepted.
    EXPECT_EQ(kovi_SQLite_DelAllDubiousFaceData(db, 0), -1);
    EXPECT_EQ(kovi_SQLite_DelAllTargetFaceData(db, 0), -1);
    EXPECT_EQ(kovi_SQLite_DelAllTargetFaceData(nullptr, 1), -1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(selectDubious(zeroed<DubiousFaceData>()).size(), 1u);
    EXPECT_EQ(selectTargets(zeroed<TargetFaceData>()).size(), 1u);

    // Deleting comes last because the checks above need the two rows.
    EXPECT_EQ(kovi_SQLite_DelAllDubiousFaceData(db, -1), 0);
    EXPECT_EQ(kovi_SQLite_DelAllTargetFaceData(db, 5), 0);
    EXPECT_EQ(selectDubious(zeroed<DubiousFaceData>()).size(), 0u);
    EXPECT_EQ(selectTargets(zeroed<TargetFaceData>()).size(), 0u);
}

// Cells another program wrote: a sex beyond the signed byte clamps, NULLs read as 0,
// texts longer than their field are cut to fit.
TEST_F(FaceRecords, OverlongAndNullCellsFitTheirFields) {
    settle();
    {
        test::Raw raw(path);
        // A sex of 300 must clamp to 127; simply cutting it to one byte would give 44. Likewise
        // -300 must give -128 and not -44.
        raw.exec(
            "INSERT INTO targetface_tab(gId, personId, score, sex, name) VALUES('g', NULL, "
            "NULL, 300, '" +
            std::string(80, 'n') + "')");
        raw.exec("INSERT INTO targetface_tab(gId, sex) VALUES('h', -300)");
    }
    Targets got = selectTargets(zeroed<TargetFaceData>());
    ASSERT_EQ(got.size(), 2u);
    // The checks by index expect the rows in the order they were inserted.
    EXPECT_EQ(got[0].personId, 0);
    EXPECT_EQ(got[0].score, 0.0f);
    EXPECT_EQ(got[0].sex, 127);
    // Of the 80 characters, 30 are kept, the same length that RecordsComeBackWhole stores uncut.
    EXPECT_EQ(std::string(got[0].name), std::string(30, 'n'));
    EXPECT_EQ(got[1].sex, -128);
}

}  // namespace
