// The thirteen fixed tables as the families describe them, one Table each (defined in
// the family's own file), and the engine their exports call. The list lets one test
// hold every description against the schema that kovi_SQLite_CreateTab makes.
#pragma once

#include "frame/engine.h"
#include "frame/schema.h"

namespace drelm {

extern const Table kOrganisations;    // tables/organisations.cpp
extern const Table kDevices;          // tables/devices.cpp
extern const Table kChannels;         // tables/channels.cpp
extern const Table kUsers;            // tables/users.cpp
extern const Table kLog;              // tables/operation_log.cpp
extern const Table kLocalConfig;      // tables/local_settings.cpp
extern const Table kLogin;            // tables/local_settings.cpp
extern const Table kMapNodes;         // tables/map_nodes.cpp
extern const Table kAlarms;           // tables/alarms.cpp
extern const Table kRelatedChannels;  // tables/related_channels.cpp
extern const Table kDubiousFaces;     // tables/face_records.cpp
extern const Table kTargetFaces;      // tables/face_records.cpp
extern const Table kRecordings;       // tables/recordings.cpp

inline const Table *const kDescribedTables[] = {
    &kOrganisations, &kDevices,     &kChannels,   &kUsers,  &kLog,
    &kLocalConfig,   &kLogin,       &kMapNodes,   &kAlarms, &kRelatedChannels,
    &kDubiousFaces,  &kTargetFaces, &kRecordings,
};

}  // namespace drelm
