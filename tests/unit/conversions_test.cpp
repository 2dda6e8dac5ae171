// Conversions between result cells and record fields, and statement building.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/connection.h"
#include "frame/record.h"
#include "frame/sql.h"

using namespace drelm;

// Checks how SQLite result cells become record fields and how statements are put together from
// text and bound values. The text conversions run first, against tables of expected values or
// against strtod. The cell test then sends each value through copyCell twice, once from the cell
// in place and once from its text, and compares the two records. The statement tests build Sql
// objects and read back their text and values without opening a database. The numeric locale is
// shared by the whole process, so the test that changes it puts "C" back at its end.
TEST(TextToInt32, ReadsLikeADecimalConversion) {
    struct Case {
        const char *text;
        int32_t value;
    };
    // Leading white space and one sign are taken, then digits up to the first other character, so
    // " 0x1F" stops at the x and gives 0. Input without digits gives 0, and values outside the
    // 32-bit range clamp to the nearer end instead of wrapping.
    const Case cases[] = {
        {"42", 42},
        {"  \t-17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {" 0x1F", 0},
        {"3.9", 3},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textToInt32(c.text), c.value);
    }
    EXPECT_EQ(textToInt32(nullptr), 0);
}

TEST(TextToInt32, StopsAtTheFieldSize) {
    // There is no terminating null here, so only the size argument can end the read: two of the
    // four digits are used, giving 12 and not 1234.
    const char unterminated[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(textToInt32(unterminated, 2), 12);
}

TEST(TextToDouble, IgnoresTheCallersLocale) {
    EXPECT_DOUBLE_EQ(textToDouble("0.875"), 0.875);
    // The exponent is applied and the trailing x ends the number: -1.5 times 100 is -150.
    EXPECT_DOUBLE_EQ(textToDouble(" -1.5e2x"), -150.0);
    EXPECT_DOUBLE_EQ(textToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(textToDouble(nullptr), 0.0);
}

// strtod in the C locale is the reference: the same value for every form it reads,
// signs, hexadecimal, infinities and NaN, and values beyond the double range included.
TEST(TextToDouble, ReadsAsStrtodInTheCLocale) {
#if defined(_WIN32)
    GTEST_SKIP() << "the reference is the C library's strtod, which differs on Windows";
#endif
    // Many of these stop partway: "1e" reads as 1 because an exponent without digits is not
    // consumed, and "0x" reads as 0 with the x left over.
    std::vector<std::string> cases = {
        "0",
        "-0",
        "+1.5",
        "\t\n\v\f\r 2",
        ".5",
        "5.",
        ".",
        "-.",
        "1e",
        "1e+",
        "1e-3x",
        "1E5",
        "+-5",
        "-+5",
        "- 5",
        "0x1p3",
        "0x3p+-1",
        "-0X.8p1",
        "0x",
        "0xg",
        "0x-1",
        "0xinf",
        "0x1p99999",
        "0x1p-9999",
        "inf",
        "-Infinity",
        "infin",
        "nan",
        "-nan(12)",
        "1e999",
        "-1e999",
        "1e-999",
        "2e-324",
        "4e-324",
        "1e-310",
        "0.1",
        "2.2250738585072011e-308",
        "3.14159265358979323846",
        "  -0x1.fffffffffffffp1023",
    };
    cases.push_back("1" + std::string(400, '0'));         // beyond the range, no exponent
    cases.push_back("0." + std::string(400, '0') + "1");  // below it
    cases.push_back(std::string(300, '0') + "12.5e-2");
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        // strtod follows the current numeric locale, so this reference holds only while that
        // locale is "C".
        const double expected = strtod(text.c_str(), nullptr);
        const double got = textToDouble(text.c_str());
        // NaN never compares equal to itself, and its payload bits are left out of the check: only
        // being NaN and the sign must agree.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
            EXPECT_EQ(std::signbit(got), std::signbit(expected));
        } else {
            // Comparing bytes tells -0 from 0, which == would treat as equal, and allows no
            // rounding difference in the last bit.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " for " << expected;
        }
    }
}

TEST(TextToDouble, IgnoresADecimalCommaLocale) {
#ifdef _WIN32
    const char *locales[] = {"de-DE", "German_Germany.1252", "fr-FR", "French_France.1252"};
#else
    const char *locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
#endif
    const char *found = nullptr;
    // setlocale returns null and changes nothing when a locale is not installed; the first name
    // that works stays in effect for the checks below.
    for (const char *name : locales)
        if ((found = setlocale(LC_NUMERIC, name))) break;
    if (!found) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_DOUBLE_EQ(textToDouble("0.25"), 0.25);
    EXPECT_DOUBLE_EQ(scoreValue(0.5f), 0.5);
    // The seventh decimal is rounded away: 0.1234567 becomes 0.123457.
    EXPECT_DOUBLE_EQ(scoreValue(0.1234567f), 0.123457);
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and later
    // tests do not inherit the comma locale.
    setlocale(LC_NUMERIC, "C");
}

TEST(ScoreValue, TravelsWithSixDecimals) {
    EXPECT_DOUBLE_EQ(scoreValue(0.875f), 0.875);
    EXPECT_DOUBLE_EQ(scoreValue(0.1234567f), 0.123457);
    EXPECT_DOUBLE_EQ(scoreValue(-2.0f), -2.0);
}

// A floating-point value read in place goes into each kind of field as its text would,
// though a score field takes it without asking SQLite for that text where it can.
TEST(CopyCell, AFloatingPointValueReadInPlaceGivesWhatItsTextGives) {
    struct Fields {
        float score;
        int32_t number;
        char text[32];
    };
    const FieldBinding score = DRELM_COLUMN(Fields, score);
    const FieldBinding number = DRELM_COLUMN(Fields, number);
    const FieldBinding text = DRELM_COLUMN(Fields, text);
    // Includes edges of the target fields: 3.5e38 is above the largest float, 1e-40 is a subnormal
    // float, and 2147483648.5 is beyond INT32_MAX.
    std::vector<double> values = {0.55,         1.0 / 3, 25.0,  -2.5,  0.0,     -0.0,
                                  3.4e38,       3.5e38,  1e-40, 1e300, -1e-300, 9007199254740993.0,
                                  2147483648.5, -7.9e9};
    // Values a step from the middle between two floats, which their fifteen-digit text
    // puts on the other side of it.
    values.insert(values.end(), {0.00027495449467096472, 3889.115356445313, 1801.4519653320315});
    // Floats next to 1.0 are 2^-23 apart above it, so 1 + 2^-24 lies exactly halfway; the offsets
    // then move the value slightly to either side, where rounding twice can differ from rounding
    // once.
    for (double middle : {1.0 + std::ldexp(1.0, -24), 0.1 + std::ldexp(0.1, -24) * 0.999999})
        for (double offset : {0.0, 1e-16, -1e-16, 1e-15, -1e-15, 1e-12, -1e-12})
            values.push_back(middle + middle * offset);
    // A fixed seed gives the same values on every run, so a failure can be repeated. The unsigned
    // multiplication below wraps modulo 2^64 by definition.
    uint64_t state = 12345;  // and a spread of others
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 53 bits, which a double holds exactly; the exponent then runs from -70
        // to 19.
        values.push_back(
            std::ldexp(static_cast<double>(state >> 11), static_cast<int>(i % 90) - 70));
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?", -1, &statement, nullptr), SQLITE_OK);
    for (double value : values) {
        sqlite3_bind_double(statement, 1, value);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        Fields inPlace{}, byText{};
        const Cell cell = StatementRow(statement).cell(0);
        ASSERT_EQ(cell.type, Cell::Real);
        // The in-place copies come before sqlite3_column_text, because asking for the text may
        // convert the column's value inside SQLite.
        for (const FieldBinding *field : {&score, &number, &text}) copyCell(*field, &inPlace, cell);
        const char *sqliteText = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        for (const FieldBinding *field : {&score, &number, &text})
            copyCell(*field, &byText, sqliteText);
        EXPECT_EQ(std::memcmp(&inPlace.score, &byText.score, sizeof(float)), 0)
            << sqliteText << ": " << inPlace.score << " against " << byText.score;
        EXPECT_EQ(inPlace.number, byText.number) << sqliteText;
        EXPECT_STREQ(inPlace.text, byText.text);
        // SQLite refuses a new binding on a statement that has been stepped and not reset. The
        // reset also ends the life of sqliteText, so it follows the comparisons.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(CopyText, CutsWithoutSplittingACharacter) {
    struct Case {
        const char *text;
        size_t size;
        std::string expected;
    };
    // The size counts the terminating null: 4 leaves room for three bytes, so "abcdefgh" becomes
    // "abc". In "ab\xC3\xA9z" the third byte would be the first half of a character, so only "ab"
    // stays.
    const Case cases[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 4, "abc"},
        {"", 4, ""},
        {nullptr, 4, ""},
        // "é" is two bytes: a cut after its first byte drops it whole.
        {"ab\xC3\xA9z", 4, "ab"},
        {"ab\xC3\xA9z", 5, "ab\xC3\xA9"},
        // A three-byte character cut in its middle.
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xE2\x82\xAC", 5, "a\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        // Traces the expected text, as the input is null in one case.
        SCOPED_TRACE(c.expected);
        char field[16];
        // The filler makes the byte just after the given size a sentinel. The largest size is 8,
        // so that byte lies within the 16.
        std::memset(field, 'X', sizeof field);
        copyText(field, c.size, c.text);
        EXPECT_EQ(std::string(field), c.expected);
        EXPECT_EQ(field[c.size], 'X') << "wrote past the field";
    }
}

TEST(Sql, QuotesIdentifiersAndBindsValues) {
    Sql sql("SELECT id FROM ");
    sql.identifier("odd \"name\"; DROP TABLE x")
        .where("right", Op::Eq, 7)
        .where("id", Op::Ne, "it's");
    // A quote inside the identifier is doubled, which keeps the DROP part inside the name. The
    // first condition opens with WHERE and the next with AND, and their values appear only as
    // question marks.
    EXPECT_EQ(sql.str(),
              "SELECT id FROM \"odd \"\"name\"\"; DROP TABLE x\" WHERE right=? AND id<>?");
    ASSERT_EQ(sql.valueCount(), 2u);
    EXPECT_EQ(sql.value(0).integer, 7);
    EXPECT_EQ(std::string(sql.value(1).text, sql.value(1).length), "it's");
}

TEST(Sql, ReadsAnUnterminatedTextFieldOnlyToItsSize) {
    struct Rec {
        char name[4];
        int32_t n;
    };
    const FieldBinding name = DRELM_COLUMN(Rec, name);
    Rec rec;
    // All four bytes are filled, leaving no null in the field. On a little-endian machine the next
    // byte, from n, is 1, so reading on would give a length above 4.
    std::memcpy(rec.name, "abcd", 4);
    rec.n = 1;
    Sql sql;
    sql.param(name, &rec);
    EXPECT_EQ(sql.value(0).length, 4u);
}

TEST(Sql, RefusesAStatementWithTooManyValues) {
    Sql sql("SELECT 1");
    // The <= adds one value more than kMaxValues, the first count that must make the statement
    // invalid.
    for (size_t i = 0; i <= Sql::kMaxValues; ++i) sql.param(int64_t(1));
    EXPECT_FALSE(sql.valid());
}

TEST(Sql, BindsAMissingTextAsNull) {
    Sql sql("UPDATE t SET a=1");
    // The condition stays in the text with NULL bound to it. In SQL k=NULL is never true, so such
    // an update matches no rows rather than all of them.
    sql.where("k", Op::Eq, static_cast<const char *>(nullptr));
    EXPECT_EQ(sql.str(), "UPDATE t SET a=1 WHERE k=?");
    ASSERT_EQ(sql.valueCount(), 1u);
    EXPECT_EQ(sql.value(0).type, Value::Null);
}

TEST(Sql, UpdatesAFormsColumnsOnTheRowsOfItsKey) {
    struct Rec {
        int32_t key;
        int32_t a;
        char b[8];
    };
    constexpr Forms kForm = 1;
    // The keyOf column goes to the WHERE part and the setBy columns to the SET part, which is why
    // key is not among the assignments.
    static constexpr FieldBinding kColumns[] = {DRELM_COLUMN(Rec, key).keyOf(kForm),
                                                DRELM_COLUMN(Rec, a).setBy(kForm),
                                                DRELM_COLUMN(Rec, b).setBy(kForm)};
    static const Table kTable = describeTable<Rec>("t", kColumns);
    Rec rec{1, 2, "x"};
    Sql sql = Sql::update(kTable, kForm, &rec, {rec.key});
    EXPECT_EQ(sql.str(), "UPDATE t SET a=?,b=? WHERE key=?");
    // Two values for the assigned columns and one for the key.
    EXPECT_EQ(sql.valueCount(), 3u);
}

TEST(Sql, InsertAndUpdateOfTheSameColumnsKeepTheirOwnTexts) {
    struct Rec {
        int32_t a;
        char b[8];
    };
    constexpr Forms kForm = 1;
    static constexpr FieldBinding kColumns[] = {DRELM_COLUMN(Rec, a).setBy(kForm),
                                                DRELM_COLUMN(Rec, b).setBy(kForm)};
    static const Table kTable = describeTable<Rec>("t", kColumns);
    Rec rec{1, "x"};
    for (int round = 0; round < 2; ++round) {  // the second round reads the built texts
        EXPECT_EQ(Sql::insert(kTable, &rec).str(), "INSERT INTO t(a,b) VALUES(?,?)");
        // The replay text differs from the plain insert by naming id ahead of the other columns,
        // with a placeholder of its own.
        EXPECT_EQ(Sql::insert(kTable, &rec).replayText(), "INSERT INTO t(id,a,b) VALUES(?,?,?)");
        // An empty key list yields no WHERE, so this statement would update every row.
        EXPECT_EQ(Sql::update(kTable, kForm, &rec, {}).str(), "UPDATE t SET a=?,b=?");
    }
}
