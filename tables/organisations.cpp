// Organisations: the client's organisation tree in org_tab. Several rows may share an
// orgId; every operation by orgId acts on all of them.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(OrgData, orgId),  DRELM_FIELD(OrgData, parentId), DRELM_FIELD(OrgData, orgName),
    DRELM_FIELD(OrgData, orgDes), DRELM_FIELD(OrgData, treeitem),
};
constexpr Table kOrgs = describeTable<OrgData>("org_tab", kColumns);

// Selects and deletes alike.
constexpr Rule kFilter[] = {
    when(DRELM_FIELD(OrgData, orgId), Test::Positive),
    when(DRELM_FIELD(OrgData, parentId), Test::Positive),
    when(DRELM_FIELD(OrgData, orgName), Test::TextSet),
};

// An update neither changes an organisation's key nor moves it in the tree.
constexpr Column kUpdated[] = {
    DRELM_FIELD(OrgData, orgName),
    DRELM_FIELD(OrgData, orgDes),
    DRELM_FIELD(OrgData, treeitem),
};

// A filter that sets nothing selects, and deletes, every organisation.
constexpr Family kFamily = {kOrgs, kFilter, kFilter, EmptyFilter::DeletesAll};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddOrgData(DbContext *h, const OrgData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectOrgData(DbContext *h, const OrgData *filter, int32_t count,
                                            OrgData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectOrgDataSave(DbContext *h, const OrgData *filter, int32_t *count,
                                                OrgData **array) {
    return selectReturned(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateOrgData(DbContext *h, int32_t orgId, const OrgData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kOrgs, kUpdated, rec).where("orgId", Op::Eq, orgId));
    });
}

DRELM_API int32_t kovi_SQLite_DelOrgData(DbContext *h, const OrgData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

}  // extern "C"
