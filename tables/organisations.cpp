// Organisations: the client's organisation tree in org_tab. Several rows may share an
// orgId; every operation by orgId acts on all of them.
#include "tables/tables.h"

namespace drelm {
namespace {

// The one update form: it neither changes an organisation's key nor moves it in the
// tree.
constexpr Forms kUpdate = 1;

// Selects and deletes go by the same fields.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(OrgData, orgId).filters(Test::Positive).keyOf(kUpdate),
    DRELM_COLUMN(OrgData, parentId).filters(Test::Positive),
    DRELM_COLUMN(OrgData, orgName).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(OrgData, orgDes).setBy(kUpdate),
    DRELM_COLUMN(OrgData, treeitem).setBy(kUpdate),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kOrganisationsSchema = {
    "org_tab",
    "( id INTEGER PRIMARY KEY, orgId INTEGER, parentId INTEGER, orgName VARCHAR(128), orgDes "
    "VARCHAR(512), treeitem INTEGER );"};
// A filter that sets nothing selects, and deletes, every organisation.
const Table kOrganisations =
    describeTable<OrgData>(kOrganisationsSchema.name, kColumns, EmptyFilter::DeletesAll);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddOrgData(DbContext *h, const OrgData *rec) {
    return addRecord(h, __func__, kOrganisations, rec);
}

DRELM_API int32_t kovi_SQLite_SelectOrgData(DbContext *h, const OrgData *filter, int32_t count,
                                            OrgData *array) {
    return selectCounted(h, __func__, kOrganisations, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectOrgDataSave(DbContext *h, const OrgData *filter, int32_t *count,
                                                OrgData **array) {
    return selectReturned(h, __func__, kOrganisations, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateOrgData(DbContext *h, int32_t orgId, const OrgData *rec) {
    return updateRecords(h, __func__, kOrganisations, kUpdate, rec, {orgId});
}

DRELM_API int32_t kovi_SQLite_DelOrgData(DbContext *h, const OrgData *filter) {
    return deleteFiltered(h, __func__, kOrganisations, filter);
}

}  // extern "C"
