// Users: the client's accounts in user_tab, keyed by the caller's userId (not unique:
// every operation by userId acts on all rows that share it). userPaper is a number in
// the record although its column is declared as text: it is bound as an integer,
// stored as its decimal text and read back by decimal conversion.
#include "tables/tables.h"

namespace drelm {
namespace {

// The update goes by the record's own userId and sets every column after userId and
// orgId: it changes neither the user's key nor the organisation the user belongs to.
constexpr Forms kUpdate = 1;

// A caller finds the account for a login by setting only loginName; a delete never
// goes by login name.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(UserData, userId).filters(Test::Positive).keyOf(kUpdate),
    DRELM_COLUMN(UserData, orgId).filters(Test::Positive),
    DRELM_COLUMN(UserData, userName).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(UserData, loginName).selects(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(UserData, loginPassword).setBy(kUpdate),
    DRELM_COLUMN(UserData, userType).filters(Test::Positive).setBy(kUpdate),
    DRELM_COLUMN(UserData, userState).filters(Test::Positive).setBy(kUpdate),
    DRELM_COLUMN(UserData, userRight).setBy(kUpdate),
    DRELM_COLUMN(UserData, userPaper).setBy(kUpdate),
    DRELM_COLUMN(UserData, paperId).setBy(kUpdate),
    DRELM_COLUMN(UserData, agentName).setBy(kUpdate),
    DRELM_COLUMN(UserData, agentTel).setBy(kUpdate),
    DRELM_COLUMN(UserData, contactName).setBy(kUpdate),
    DRELM_COLUMN(UserData, contactTel).setBy(kUpdate),
    DRELM_COLUMN(UserData, address).setBy(kUpdate),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kUsersSchema = {
    "user_tab",
    "( id INTEGER PRIMARY KEY, userId INTEGER, orgId INTEGER, userName VARCHAR(200), loginName "
    "VARCHAR(200), \t\t\t\t\t\t\t  loginPassword VARCHAR(100), userType INTEGER, userState "
    "INTEGER, userRight VARCHAR(512), userPaper VARCHAR(50), paperId VARCHAR(100), "
    "\t\t\t\t\t\t\t  agentName VARCHAR(100), agentTel VARCHAR(100), contactName VARCHAR(100), "
    "contactTel VARCHAR(100), address VARCHAR(512) );"};
// A filter that sets nothing deletes nothing.
const Table kUsers =
    describeTable<UserData>(kUsersSchema.name, kColumns, EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddUserData(DbContext *h, const UserData *rec) {
    return addRecord(h, __func__, kUsers, rec);
}

DRELM_API int32_t kovi_SQLite_SelectUserData(DbContext *h, const UserData *filter, int32_t count,
                                             UserData *array) {
    return selectCounted(h, __func__, kUsers, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectUserDataSave(DbContext *h, const UserData *filter,
                                                 int32_t *count, UserData **array) {
    return selectReturned(h, __func__, kUsers, filter, count, array);
}

// The user is named by the record's own userId; the second argument is not read.
DRELM_API int32_t kovi_SQLite_UpdateUserData(DbContext *h, const void *, const UserData *rec) {
    if (!rec) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return c.run(Sql::updateByOwnKey(kUsers, kUpdate, rec));
    });
}

DRELM_API int32_t kovi_SQLite_DelUserData(DbContext *h, const UserData *filter) {
    return deleteFiltered(h, __func__, kUsers, filter);
}

}  // extern "C"
