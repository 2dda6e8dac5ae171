// Organisations: the client's organisation tree in org_tab. Several rows may share an
// orgId; every operation by orgId acts on all of them.
#include "frame/query.h"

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

int32_t selectOrgs(Connection &c, const OrgData *filter) {
    return selectRecords(c, kOrgs, kFilter, filter);
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddOrgData(DbContext *h, const OrgData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, kOrgs, rec); });
}

DRELM_API int32_t kovi_SQLite_SelectOrgData(DbContext *h, const OrgData *filter, int32_t count,
                                            OrgData *array) {
    if (!filter) return -1;
    return countThenCopy(h, kOrgs, count, array,
                         [&](Connection &c) { return selectOrgs(c, filter); });
}

DRELM_API int32_t kovi_SQLite_SelectOrgDataSave(DbContext *h, const OrgData *filter, int32_t *count,
                                                OrgData **array) {
    if (!filter) return -1;
    return returnArray(h, kOrgs, count, array,
                       [&](Connection &c) { return selectOrgs(c, filter); });
}

DRELM_API int32_t kovi_SQLite_UpdateOrgData(DbContext *h, int32_t orgId, const OrgData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kOrgs, kUpdated, rec).where("orgId", Op::Eq, orgId));
    });
}

DRELM_API int32_t kovi_SQLite_DelOrgData(DbContext *h, const OrgData *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, kOrgs, kFilter, filter, EmptyFilter::DeletesAll);
    });
}

}  // extern "C"
