// Users: adding, both selections, the select and delete filters, the update by the
// record's userId, and cells that another program wrote.
#include "family_cases.h"
#include "support.h"

namespace {

using test::keysOf;
using test::setText;
using test::zeroed;

// Builds both rows and filters: a 0 or an empty text leaves a field out of a filter. Whatever is
// not a parameter stays zeroed, which the byte-wise comparisons below depend on.
UserData user(int32_t userId, int32_t orgId, const char *name, const char *login, int32_t type,
              int32_t state) {
    UserData u = zeroed<UserData>();
    u.userId = userId;
    u.orgId = orgId;
    setText(u.userName, name);
    setText(u.loginName, login);
    u.userType = type;
    u.userState = state;
    return u;
}

using Case = test::FilterCase<UserData, std::vector<int32_t>>;

class UsersTest : public test::DbTest {
  protected:
    // A failed ASSERT returns only from this helper, so the calling test carries on with the row
    // missing.
    void add(const UserData &u) { ASSERT_EQ(kovi_SQLite_AddUserData(db, &u), 0); }
    // The values overlap on purpose: 1 and 2 share an organisation and a state, 1 and 3 share a
    // login name and a type. User -4 is negative in every number, to show that negative filter
    // values are ignored.
    void addSample() {
        for (const UserData &u : {user(1, 10, "ann", "a", 1, 1), user(2, 10, "bob", "b", 2, 1),
                                  user(3, 20, "cat", "a", 1, 2), user(-4, -10, "dan", "d", -1, -1)})
            add(u);
    }
    // Gives the userIds of the rows a filter selects. The expected lists are in ascending order,
    // with -4 first although it is added last.
    std::vector<int32_t> found(const UserData &filter) {
        return keysOf(test::selectAll(kovi_SQLite_SelectUserData, db, filter), &UserData::userId);
    }
};

TEST_F(UsersTest, EveryFieldRoundTripsThroughBothSelections) {
    UserData u = user(7, 3, "\xE5\xBC\xB5\xE4\xB8\x89", "zhang", 2, 5);
    setText(u.loginPassword, test::fullWidth(31));
    setText(u.userRight, std::string(255, 'r'));
    u.userPaper = 3;
    setText(u.paperId, test::fullWidth(63));
    setText(u.agentName, "agent");
    setText(u.agentTel, std::string(31, '1'));
    setText(u.contactName, "contact");
    setText(u.contactTel, "555");
    setText(u.address, test::fullWidth(255));
    ASSERT_EQ(kovi_SQLite_AddUserData(db, &u), 0);

    std::vector<UserData> rows =
        test::selectAll(kovi_SQLite_SelectUserData, db, zeroed<UserData>());
    // Must stop the test on failure, because the next check reads rows[0].
    ASSERT_EQ(rows.size(), 1u);
    // Compares every byte, including padding and the unused ends of the text fields. It holds
    // because u began zeroed and the selection leaves those bytes zero too.
    EXPECT_EQ(std::memcmp(&rows[0], &u, sizeof u), 0);

    const UserData filter = zeroed<UserData>();
    // Starts at a value no successful call returns, so the check for 1 shows that the call wrote
    // the count.
    int32_t count = -1;
    UserData *array = nullptr;
    ASSERT_EQ(kovi_SQLite_SelectUserDataSave(db, &filter, &count, &array), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::memcmp(array, &u, sizeof u), 0);
    // The array stays with the caller after the call and goes back through the library's own free
    // function, together with the handle it was selected with.
    EXPECT_EQ(kovi_SQLite_FreeUserDataSave(db, array), 0);

    // userPaper is stored as the decimal text of the number under the column's text affinity.
    EXPECT_EQ(fileRows("SELECT userId, orgId, userPaper, typeof(userPaper), address FROM user_tab"),
              (test::Rows{{"7", "3", "3", "text", test::fullWidth(255)}}));
}

TEST_F(UsersTest, SelectFilterFieldByField) {
    addSample();
    // Sets only fields that a select filter does not look at, with values no sample row has. If
    // one of them became a condition, the case would find nothing instead of all four users.
    UserData paper = zeroed<UserData>();
    paper.userPaper = 1;
    setText(paper.address, "x");
    setText(paper.loginPassword, "p");
    // Set fields are joined with AND: organisation 20 and the name "ann" each match a row, but not
    // the same one, so nothing is found. The all-negative filter equals user -4 in each number it
    // sets and still selects everyone, since negative values add no condition.
    const std::vector<Case> cases = {
        {"empty", zeroed<UserData>(), {-4, 1, 2, 3}},
        {"orgId", user(0, 10, "", "", 0, 0), {1, 2}},
        {"userId", user(3, 0, "", "", 0, 0), {3}},
        {"userName", user(0, 0, "bob", "", 0, 0), {2}},
        {"loginName", user(0, 0, "", "a", 0, 0), {1, 3}},
        {"userType", user(0, 0, "", "", 1, 0), {1, 3}},
        {"userState", user(0, 0, "", "", 0, 2), {3}},
        {"orgId and userType", user(0, 10, "", "", 2, 0), {2}},
        {"no match", user(0, 20, "ann", "", 0, 0), {}},
        {"negatives never take part", user(-4, -10, "", "", -1, -1), {-4, 1, 2, 3}},
        {"other fields ignored", paper, {-4, 1, 2, 3}},
    };
    // Each filter runs through both selections, the one that hands over rows and the one that
    // returns an array, so the two cannot come to differ unnoticed.
    test::forEachCase(cases, [&](const UserData &filter, const std::vector<int32_t> &expected) {
        EXPECT_EQ(found(filter), expected);
        UserData *array = nullptr;
        int32_t count = -1;
        ASSERT_EQ(kovi_SQLite_SelectUserDataSave(db, &filter, &count, &array), 0);
        EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
        // Only a result that has rows is given back to be freed.
        if (count > 0) EXPECT_EQ(kovi_SQLite_FreeUserDataSave(db, array), 0);
    });
}

TEST_F(UsersTest, DeleteFilterFieldByField) {
    // Each list holds the users that remain: organisation 10 removes 1 and 2, and adding type 1
    // narrows that to user 1. Two rules differ from the selection: an empty filter deletes nothing
    // instead of matching everything, and loginName adds no condition, so alone it deletes nothing
    // either.
    const std::vector<Case> cases = {
        {"empty deletes nothing", zeroed<UserData>(), {-4, 1, 2, 3}},
        {"orgId", user(0, 10, "", "", 0, 0), {-4, 3}},
        {"userId", user(2, 0, "", "", 0, 0), {-4, 1, 3}},
        {"userName", user(0, 0, "cat", "", 0, 0), {-4, 1, 2}},
        {"loginName is no condition", user(0, 0, "", "a", 0, 0), {-4, 1, 2, 3}},
        {"userType", user(0, 0, "", "", 1, 0), {-4, 2}},
        {"userState", user(0, 0, "", "", 0, 1), {-4, 3}},
        {"orgId and userType", user(0, 10, "", "", 1, 0), {-4, 2, 3}},
        {"negatives never take part", user(-4, -10, "", "", -1, -1), {-4, 1, 2, 3}},
    };
    test::forEachCase(cases, [&](const UserData &filter, const std::vector<int32_t> &left) {
        addSample();
        // The result is 0 even when the filter removes no row, so the rows left over are what
        // tells the cases apart.
        EXPECT_EQ(kovi_SQLite_DelUserData(db, &filter), 0);
        EXPECT_EQ(found(zeroed<UserData>()), left);
        // settle() comes first because emptyTable goes to the file by its path and not through db.
        // Without the emptying, the next case would add the sample on top of the rows left by this
        // one.
        settle();
        test::emptyTable(path, "user_tab");
    });
}

TEST_F(UsersTest, UpdateGoesByTheRecordsUserIdAndKeepsTheOrganisation) {
    addSample();
    // A second row with userId 2 in another organisation. userId is not unique in the table, so
    // one update has to change both rows.
    add(user(2, 30, "twin", "t", 1, 1));
    // Organisation 99 must not reach the table: the rows keep 10 and 30, while the other fields
    // set here replace the old ones.
    UserData changed = user(2, 99, "robert", "rob", 5, 6);
    setText(changed.loginPassword, "it's \"new\"");
    changed.userPaper = 8;
    setText(changed.address, "1 Main St");
    int ignored = 0;
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, &ignored, &changed), 0);
    // Repeats the update with a null second argument in place of a valid pointer. Both calls
    // return 0, so that argument is not needed for the update to succeed.
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, nullptr, &changed), 0);

    EXPECT_EQ(
        fileRows("SELECT userId, orgId, userName, loginName, loginPassword, userType, "
                 "userState, userPaper, address FROM user_tab WHERE userId=2 ORDER BY id"),
        (test::Rows{{"2", "10", "robert", "rob", "it's \"new\"", "5", "6", "8", "1 Main St"},
                    {"2", "30", "robert", "rob", "it's \"new\"", "5", "6", "8", "1 Main St"}}));
    // User 1 still answers to the old name, so the update did not spread beyond userId 2.
    EXPECT_EQ(found(user(0, 0, "ann", "", 0, 0)), (std::vector<int32_t>{1}));

    UserData nobody = user(42, 0, "ghost", "", 0, 0);
    // An update that matches no row still returns 0, and the lookup below shows that it does not
    // insert the record instead.
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, nullptr, &nobody), 0);
    EXPECT_EQ(found(user(0, 0, "ghost", "", 0, 0)), std::vector<int32_t>{});
}

TEST_F(UsersTest, QuotesAndStatementTextAreStoredAndMatchedExactly) {
    // The quotes would end a text literal if the name were pasted into a statement. As a bound
    // value it is plain data and has to come back byte for byte.
    const char *name = "O'Brien\"; DROP TABLE user_tab; --";
    add(user(5, 1, name, "x' OR '1'='1", 1, 1));
    add(user(6, 1, "other", "y", 1, 1));
    EXPECT_EQ(found(user(0, 0, name, "", 0, 0)), (std::vector<int32_t>{5}));
    // Read as SQL, this condition would hold for every row and find user 6 too. Compared as text,
    // it matches the one login name that is equal to it.
    EXPECT_EQ(found(user(0, 0, "", "x' OR '1'='1", 0, 0)), (std::vector<int32_t>{5}));
    const UserData byName = user(0, 0, name, "", 0, 0);
    EXPECT_EQ(kovi_SQLite_DelUserData(db, &byName), 0);
    // Shows two things at once: the table still exists, and the delete removed user 5 alone.
    EXPECT_EQ(fileRows("SELECT userId FROM user_tab"), (test::Rows{{"6"}}));
}

TEST_F(UsersTest, CellsWrittenByAnotherProgramAreCutOrZeroed) {
    // Comes before the file is written through a second connection, as it does before emptyTable
    // above.
    settle();
    {
        // The inner block ends the raw connection before the library reads the row.
        test::Raw raw(path);
        raw.exec(
            "INSERT INTO user_tab(userId, orgId, userName, loginPassword, userPaper, "
            "address) VALUES('12abc', NULL, NULL, '" +
            test::fullWidth(120) + "', 'id card', '" + std::string(600, 'a') + "')");
    }
    std::vector<UserData> rows =
        test::selectAll(kovi_SQLite_SelectUserData, db, zeroed<UserData>());
    ASSERT_EQ(rows.size(), 1u);
    // The number is read from the leading digits, so '12abc' gives 12. 'id card' has none and
    // gives 0 for userPaper below, and a NULL gives 0 or an empty text.
    EXPECT_EQ(rows[0].userId, 12);
    EXPECT_EQ(rows[0].orgId, 0);
    EXPECT_STREQ(rows[0].userName, "");
    EXPECT_EQ(std::string(rows[0].loginPassword), test::fullWidth(30));  // whole characters only
    EXPECT_EQ(rows[0].userPaper, 0);
    // The 600 characters are cut to 255, which leaves one byte of the field for the terminator.
    // These are single-byte characters, so the cut can use the full length.
    EXPECT_EQ(std::string(rows[0].address), std::string(255, 'a'));
}

TEST_F(UsersTest, RefusesMissingArgumentsAndAClosedHandle) {
    UserData u = user(1, 1, "ann", "a", 1, 1);
    UserData *array = nullptr;
    int32_t count = 0;
    // In this first group each call lacks its handle or its record and has to answer -1 instead of
    // reading through the null pointer.
    EXPECT_EQ(kovi_SQLite_AddUserData(nullptr, &u), -1);
    EXPECT_EQ(kovi_SQLite_AddUserData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectUserData(db, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectUserDataSave(db, nullptr, &count, &array), -1);
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, nullptr, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelUserData(db, nullptr), -1);

    // From here on db is a non-null pointer to a handle that has been disconnected. Each call gets
    // a valid record and must still return -1, so a null check on the handle alone would not be
    // enough.
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(kovi_SQLite_AddUserData(db, &u), -1);
    EXPECT_EQ(kovi_SQLite_SelectUserData(db, &u, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectUserDataSave(db, &u, &count, &array), -1);
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, nullptr, &u), -1);
    EXPECT_EQ(kovi_SQLite_DelUserData(db, &u), -1);
}

}  // namespace
