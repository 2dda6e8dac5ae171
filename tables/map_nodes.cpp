// Map nodes: the items placed on the client's maps, in node_tab. Here devId is the
// number of a device, not the text key of dev_tab. Integer filter fields take part
// whenever they are not 0, so negative codes are matched like any other.
#include "tables/tables.h"

namespace drelm {
namespace {

// The full update sets every column but the three keys nodeId, nodeType and devId: an
// update never changes a node's keys. The rename carries a device's new name to all
// its nodes.
constexpr Forms kFull = 1 << 0, kRename = 1 << 1;

// The coordinates and prePos never select; a delete goes by fewer fields.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(NodeData, nodeId).filters(Test::NonZero).keyOf(kFull),
    DRELM_COLUMN(NodeData, nodeType).filters(Test::NonZero).keyOf(kFull),
    DRELM_COLUMN(NodeData, devId).filters(Test::NonZero).keyOf(kFull | kRename),
    DRELM_COLUMN(NodeData, chanNum).filters(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(NodeData, nodeName).filters(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(NodeData, imageName).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(NodeData, devName).selects(Test::TextSet).setBy(kFull | kRename),
    DRELM_COLUMN(NodeData, cameraType).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(NodeData, X).setBy(kFull),
    DRELM_COLUMN(NodeData, Y).setBy(kFull),
    DRELM_COLUMN(NodeData, prePos).setBy(kFull),
    DRELM_COLUMN(NodeData, parentNo).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(NodeData, addMap).filters(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(NodeData, devFac).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(NodeData, nodeItem).selects(Test::NonZero).setBy(kFull),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kMapNodesSchema = {
    "node_tab",
    "( id INTEGER PRIMARY KEY, nodeId INTEGER, nodeType INTEGER, devId INTEGER, chanNum INTEGER, "
    "\t\t\t\t\t\t\t  nodeName VARCHAR(64), imageName VARCHAR(64), devName VARCHAR(64), cameraType "
    "INTEGER, X INTEGER, Y INTEGER, \t\t\t\t\t\t\t  prePos INTEGER, parentNo INTEGER, addMap "
    "INTEGER, devFac INTEGER, nodeItem INTEGER);"};
// A select that sets nothing lists every node; a delete that sets nothing deletes none.
const Table kMapNodes =
    describeTable<NodeData>(kMapNodesSchema.name, kColumns, EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddNodeData(DbContext *h, const NodeData *rec) {
    return addRecord(h, __func__, kMapNodes, rec);
}

DRELM_API int32_t kovi_SQLite_SelectNodeData(DbContext *h, const NodeData *filter, int32_t count,
                                             NodeData *array) {
    return selectCounted(h, __func__, kMapNodes, filter, count, array);
}

// The form is chosen by the keys: a device key alone renames, anything else is the
// full update. The keys are decimal texts compared with integer columns, which SQLite
// reads as numbers ("7" matches 7); a null key binds as NULL and matches no node.
DRELM_API int32_t kovi_SQLite_UpdateNodeData(DbContext *h, const char *nodeKey, const char *devKey,
                                             int32_t nodeType, const NodeData *rec) {
    if (devKey && !nodeKey && nodeType == 0)
        return updateRecords(h, __func__, kMapNodes, kRename, rec, {devKey});
    return updateRecords(h, __func__, kMapNodes, kFull, rec, {nodeKey, nodeType, devKey});
}

DRELM_API int32_t kovi_SQLite_DelNodeData(DbContext *h, const NodeData *filter) {
    return deleteFiltered(h, __func__, kMapNodes, filter);
}

}  // extern "C"
