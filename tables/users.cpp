// Users: the client's accounts in user_tab, keyed by the caller's userId (not unique:
// every operation by userId acts on all rows that share it). userPaper is a number in
// the record although its column is declared as text: it is bound as an integer,
// stored as its decimal text and read back by decimal conversion.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(UserData, userId),        DRELM_FIELD(UserData, orgId),
    DRELM_FIELD(UserData, userName),      DRELM_FIELD(UserData, loginName),
    DRELM_FIELD(UserData, loginPassword), DRELM_FIELD(UserData, userType),
    DRELM_FIELD(UserData, userState),     DRELM_FIELD(UserData, userRight),
    DRELM_FIELD(UserData, userPaper),     DRELM_FIELD(UserData, paperId),
    DRELM_FIELD(UserData, agentName),     DRELM_FIELD(UserData, agentTel),
    DRELM_FIELD(UserData, contactName),   DRELM_FIELD(UserData, contactTel),
    DRELM_FIELD(UserData, address),
};
constexpr Table kUsers = describeTable<UserData>("user_tab", kColumns);

constexpr Rule kOrg = when(DRELM_FIELD(UserData, orgId), Test::Positive);
constexpr Rule kUser = when(DRELM_FIELD(UserData, userId), Test::Positive);
constexpr Rule kName = when(DRELM_FIELD(UserData, userName), Test::TextSet);
constexpr Rule kLogin = when(DRELM_FIELD(UserData, loginName), Test::TextSet);
constexpr Rule kType = when(DRELM_FIELD(UserData, userType), Test::Positive);
constexpr Rule kState = when(DRELM_FIELD(UserData, userState), Test::Positive);

// A caller finds the account for a login by setting only loginName.
constexpr Rule kSelectFilter[] = {kOrg, kUser, kName, kLogin, kType, kState};
// A delete never goes by login name, and a filter that sets nothing deletes nothing.
constexpr Rule kDeleteFilter[] = {kOrg, kUser, kName, kType, kState};

// An update sets every column after the leading userId and orgId: it changes neither
// the user's key nor the organisation the user belongs to.
constexpr Span<Column> kUpdated = Span<Column>(kColumns).tail(2);

constexpr Family kFamily = {kUsers, kSelectFilter, kDeleteFilter, EmptyFilter::DeletesNothing};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddUserData(DbContext *h, const UserData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectUserData(DbContext *h, const UserData *filter, int32_t count,
                                             UserData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectUserDataSave(DbContext *h, const UserData *filter,
                                                 int32_t *count, UserData **array) {
    return selectReturned(h, kFamily, filter, count, array);
}

// The user is named by the record's own userId; the second argument is not read.
DRELM_API int32_t kovi_SQLite_UpdateUserData(DbContext *h, const void *, const UserData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kUsers, kUpdated, rec).where("userId", Op::Eq, rec->userId));
    });
}

DRELM_API int32_t kovi_SQLite_DelUserData(DbContext *h, const UserData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

}  // extern "C"
