// Map nodes: the items placed on the client's maps, in node_tab. Here devId is the
// number of a device, not the text key of dev_tab. Integer filter fields take part
// whenever they are not 0, so negative codes are matched like any other.
#include "frame/family.h"

namespace drelm {
namespace {

#define DRELM_NODE(field) DRELM_FIELD(NodeData, field)
constexpr Column kColumns[] = {
    DRELM_NODE(nodeId),   DRELM_NODE(nodeType),  DRELM_NODE(devId),    DRELM_NODE(chanNum),
    DRELM_NODE(nodeName), DRELM_NODE(imageName), DRELM_NODE(devName),  DRELM_NODE(cameraType),
    DRELM_NODE(X),        DRELM_NODE(Y),         DRELM_NODE(prePos),   DRELM_NODE(parentNo),
    DRELM_NODE(addMap),   DRELM_NODE(devFac),    DRELM_NODE(nodeItem),
};
constexpr Table kNodes = describeTable<NodeData>("node_tab", kColumns);

// The coordinates and prePos never select.
constexpr Rule kSelectFilter[] = {
    when(DRELM_NODE(nodeId), Test::NonZero),   when(DRELM_NODE(nodeType), Test::NonZero),
    when(DRELM_NODE(devId), Test::NonZero),    when(DRELM_NODE(chanNum), Test::NonZero),
    when(DRELM_NODE(nodeName), Test::TextSet), when(DRELM_NODE(imageName), Test::TextSet),
    when(DRELM_NODE(devName), Test::TextSet),  when(DRELM_NODE(cameraType), Test::NonZero),
    when(DRELM_NODE(devFac), Test::NonZero),   when(DRELM_NODE(parentNo), Test::NonZero),
    when(DRELM_NODE(addMap), Test::NonZero),   when(DRELM_NODE(nodeItem), Test::NonZero),
};

// A delete goes by fewer fields, and one that sets none of them deletes nothing.
constexpr Rule kDeleteFilter[] = {
    when(DRELM_NODE(nodeId), Test::NonZero),   when(DRELM_NODE(devId), Test::NonZero),
    when(DRELM_NODE(nodeType), Test::NonZero), when(DRELM_NODE(chanNum), Test::NonZero),
    when(DRELM_NODE(nodeName), Test::TextSet), when(DRELM_NODE(addMap), Test::NonZero),
};

// A select that sets nothing lists every node; a delete that sets nothing deletes none.
constexpr Family kFamily = {kNodes, kSelectFilter, kDeleteFilter, EmptyFilter::DeletesNothing};

// The full update sets every column after the three leading keys (nodeId, nodeType and
// devId): an update never changes a node's keys.
constexpr Span<Column> kUpdated = Span<Column>(kColumns).tail(3);

// The device-name update carries a device's new name to all its nodes.
constexpr Column kRenamed[] = {DRELM_NODE(devName)};
#undef DRELM_NODE

// The keys are decimal texts compared with integer columns, which SQLite reads as
// numbers ("7" matches 7). A null key binds as NULL and matches no node.
Sql updateNodes(const char *nodeKey, const char *devKey, int32_t nodeType, const NodeData *rec) {
    if (devKey && !nodeKey && nodeType == 0)
        return Sql::update(kNodes, kRenamed, rec).where("devId", Op::Eq, devKey);
    Sql sql = Sql::update(kNodes, kUpdated, rec);
    sql.where("nodeId", Op::Eq, nodeKey).where("nodeType", Op::Eq, nodeType);
    sql.where("devId", Op::Eq, devKey);
    return sql;
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddNodeData(DbContext *h, const NodeData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectNodeData(DbContext *h, const NodeData *filter, int32_t count,
                                             NodeData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateNodeData(DbContext *h, const char *nodeKey, const char *devKey,
                                             int32_t nodeType, const NodeData *rec) {
    if (!rec) return -1;
    return modifying(
        h, [&](Connection &c) { return c.run(updateNodes(nodeKey, devKey, nodeType, rec)); });
}

DRELM_API int32_t kovi_SQLite_DelNodeData(DbContext *h, const NodeData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

}  // extern "C"
