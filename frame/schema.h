// The tables of the database file, as their CREATE TABLE statements, and the
// library's lookup indexes.
#pragma once

#include <cstddef>
#include <string>

namespace drelm {

struct TableSchema {
    const char *name;
    const char *body;  // the statement after "CREATE TABLE <name>"
};

constexpr size_t kFixedTableCount = 13;
extern const TableSchema kSchema[kFixedTableCount];
// Each defined in its family's file (tables/), beside the table's description.
extern const TableSchema kOrganisationsSchema;
extern const TableSchema kDevicesSchema;
extern const TableSchema kChannelsSchema;
extern const TableSchema kUsersSchema;
extern const TableSchema kLogSchema;
extern const TableSchema kLocalConfigSchema;
extern const TableSchema kLoginSchema;
extern const TableSchema kMapNodesSchema;
extern const TableSchema kAlarmsSchema;
extern const TableSchema kRelatedChannelsSchema;
extern const TableSchema kDubiousFacesSchema;
extern const TableSchema kTargetFacesSchema;
extern const TableSchema kRecordingsSchema;

// The statement after "CREATE TABLE <name>" that makes a caller-named right table.
extern const char *const kRightTableBody;

// The library's own indexes, created with the tables when missing.
constexpr size_t kIndexCount = 8;
extern const char *const kIndexes[kIndexCount];

// The complete statement that creates a table.
std::string createStatement(const TableSchema &table);

}  // namespace drelm
