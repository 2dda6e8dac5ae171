// What the fuzz targets check in every record the library hands back: each text field
// NUL-terminated inside its size, the fields the header says read back as zero, and
// the records past the copied rows left zero. A violation aborts, which the fuzzer
// reports with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DrelmSQLite.h"

namespace fuzz {

// The message goes out as call first, then what, the reverse of the parameter order, so checks
// pass the broken rule before the name of the library call. It does not return, so a check stops
// at the first violation.
[[noreturn]] inline void fail(const char *what, const char *call) {
    std::fprintf(stderr, "%s: %s\n", call, what);
    std::abort();
}

// Place of one char array inside a record, in bytes, with the NUL counted in size. It lets
// checkRecord handle each record type with the same loop, without naming fields.
struct TextField {
    size_t offset;
    size_t size;
};

// Both values come from the record's declaration, so they follow a change of field size or order.
// For orgName in OrgData, two 4-byte integers come first, which gives offset 8 and size 64; orgDes
// then gives 72 and 256.
#define FUZZ_TEXT(Record, field)                       \
    TextField {                                        \
        offsetof(Record, field), sizeof(Record::field) \
    }

// Declared without a body on purpose: checkRecord on a type that has no FUZZ_TEXTS entry fails to
// compile instead of passing with no field checked.
template <class Record>
struct Texts;

// The list is variadic because its entries are separated by commas. The closing semicolon is left
// to the place of use.
#define FUZZ_TEXTS(Record, ...)                              \
    template <>                                              \
    struct Texts<Record> {                                   \
        static constexpr TextField fields[] = {__VA_ARGS__}; \
    }

// These lists are kept by hand: a text field added to a record in DrelmSQLite.h is checked only
// once it is named here too.
FUZZ_TEXTS(OrgData, FUZZ_TEXT(OrgData, orgName), FUZZ_TEXT(OrgData, orgDes));
FUZZ_TEXTS(DevData, FUZZ_TEXT(DevData, devId), FUZZ_TEXT(DevData, devIp),
           FUZZ_TEXT(DevData, manufacturer), FUZZ_TEXT(DevData, model),
           FUZZ_TEXT(DevData, devTitle), FUZZ_TEXT(DevData, loginName),
           FUZZ_TEXT(DevData, loginPassword), FUZZ_TEXT(DevData, description),
           FUZZ_TEXT(DevData, userRight));
FUZZ_TEXTS(ChanData, FUZZ_TEXT(ChanData, chanId), FUZZ_TEXT(ChanData, devId),
           FUZZ_TEXT(ChanData, chanName), FUZZ_TEXT(ChanData, typeName));
FUZZ_TEXTS(UserData, FUZZ_TEXT(UserData, userName), FUZZ_TEXT(UserData, loginName),
           FUZZ_TEXT(UserData, loginPassword), FUZZ_TEXT(UserData, userRight),
           FUZZ_TEXT(UserData, paperId), FUZZ_TEXT(UserData, agentName),
           FUZZ_TEXT(UserData, agentTel), FUZZ_TEXT(UserData, contactName),
           FUZZ_TEXT(UserData, contactTel), FUZZ_TEXT(UserData, address));
FUZZ_TEXTS(LoginData, FUZZ_TEXT(LoginData, userName), FUZZ_TEXT(LoginData, loginPsw));
FUZZ_TEXTS(LocalConfigData, FUZZ_TEXT(LocalConfigData, divisionScreen),
           FUZZ_TEXT(LocalConfigData, autoTaskName), FUZZ_TEXT(LocalConfigData, recordPath),
           FUZZ_TEXT(LocalConfigData, picPath), FUZZ_TEXT(LocalConfigData, talkPath),
           FUZZ_TEXT(LocalConfigData, downloadPath), FUZZ_TEXT(LocalConfigData, bkColor),
           FUZZ_TEXT(LocalConfigData, textColor));
// fromTime and toTime belong here as well as in checkUnread; a zero-filled bound satisfies both
// tests.
FUZZ_TEXTS(LogData, FUZZ_TEXT(LogData, logTime), FUZZ_TEXT(LogData, logContent),
           FUZZ_TEXT(LogData, operationType), FUZZ_TEXT(LogData, errorInfo),
           FUZZ_TEXT(LogData, devId), FUZZ_TEXT(LogData, userName), FUZZ_TEXT(LogData, fromTime),
           FUZZ_TEXT(LogData, toTime));
FUZZ_TEXTS(NodeData, FUZZ_TEXT(NodeData, nodeName), FUZZ_TEXT(NodeData, imageName),
           FUZZ_TEXT(NodeData, devName));
FUZZ_TEXTS(AlarmInfoData, FUZZ_TEXT(AlarmInfoData, gId), FUZZ_TEXT(AlarmInfoData, overlayGId),
           FUZZ_TEXT(AlarmInfoData, devId), FUZZ_TEXT(AlarmInfoData, devName),
           FUZZ_TEXT(AlarmInfoData, chanName), FUZZ_TEXT(AlarmInfoData, devIp),
           FUZZ_TEXT(AlarmInfoData, alarmOrg), FUZZ_TEXT(AlarmInfoData, startTime),
           FUZZ_TEXT(AlarmInfoData, confirmTime), FUZZ_TEXT(AlarmInfoData, checkTime),
           FUZZ_TEXT(AlarmInfoData, checkInfo), FUZZ_TEXT(AlarmInfoData, remark),
           FUZZ_TEXT(AlarmInfoData, capAlarmRect), FUZZ_TEXT(AlarmInfoData, scenePic),
           FUZZ_TEXT(AlarmInfoData, picInfo), FUZZ_TEXT(AlarmInfoData, preside),
           FUZZ_TEXT(AlarmInfoData, presideTel), FUZZ_TEXT(AlarmInfoData, technic),
           FUZZ_TEXT(AlarmInfoData, technicTel), FUZZ_TEXT(AlarmInfoData, sonNet),
           FUZZ_TEXT(AlarmInfoData, netGate));
FUZZ_TEXTS(RelateChanData, FUZZ_TEXT(RelateChanData, gId), FUZZ_TEXT(RelateChanData, chanTitle),
           FUZZ_TEXT(RelateChanData, devId), FUZZ_TEXT(RelateChanData, cameraType));
FUZZ_TEXTS(DubiousFaceData, FUZZ_TEXT(DubiousFaceData, gId), FUZZ_TEXT(DubiousFaceData, dubiousId),
           FUZZ_TEXT(DubiousFaceData, rtCount), FUZZ_TEXT(DubiousFaceData, capRect),
           FUZZ_TEXT(DubiousFaceData, imagePath));
// Fields need not start on a 4-byte boundary: name follows the single byte sex, at offset 73 with
// size 31, so phone starts at 104.
FUZZ_TEXTS(TargetFaceData, FUZZ_TEXT(TargetFaceData, gId), FUZZ_TEXT(TargetFaceData, name),
           FUZZ_TEXT(TargetFaceData, phone), FUZZ_TEXT(TargetFaceData, tel),
           FUZZ_TEXT(TargetFaceData, cardId), FUZZ_TEXT(TargetFaceData, address),
           FUZZ_TEXT(TargetFaceData, imagePath));
FUZZ_TEXTS(RecordData, FUZZ_TEXT(RecordData, devId), FUZZ_TEXT(RecordData, startTime),
           FUZZ_TEXT(RecordData, endTime), FUZZ_TEXT(RecordData, path),
           FUZZ_TEXT(RecordData, facType));

#undef FUZZ_TEXTS
#undef FUZZ_TEXT

// Compares raw bytes, not values, so a float holding -0.0 counts as non-zero. A size of 0 gives
// true.
inline bool allZero(const void *p, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}

// Fields the header says are never read back.
inline void checkUnread(const OrgData &, const char *) {}
// The empty overloads are needed because checkRecord calls checkUnread for whatever record it is
// given; a new record type needs its own, even if it does nothing.
inline void checkUnread(const DevData &, const char *) {}
inline void checkUnread(const ChanData &, const char *) {}
inline void checkUnread(const UserData &, const char *) {}
inline void checkUnread(const LoginData &, const char *) {}
inline void checkUnread(const LocalConfigData &, const char *) {}
inline void checkUnread(const NodeData &, const char *) {}
inline void checkUnread(const RelateChanData &, const char *) {}
inline void checkUnread(const DubiousFaceData &, const char *) {}
inline void checkUnread(const TargetFaceData &, const char *) {}
inline void checkUnread(const RecordData &, const char *) {}
// The whole arrays are tested, not just their first byte: a bound with a NUL first and stray bytes
// behind it passes the text check but fails here.
inline void checkUnread(const LogData &r, const char *call) {
    if (!allZero(r.fromTime, sizeof r.fromTime) || !allZero(r.toTime, sizeof r.toTime))
        fail("a range bound read back", call);
}
inline void checkUnread(const AlarmInfoData &r, const char *call) {
    if (r.regAlarmNum || r.inlineAlarmNum || r.losedAlarmNum) fail("a counter read back", call);
}

// A record read back by the library.
template <class Record>
void checkRecord(const Record &record, const char *call) {
    const char *base = reinterpret_cast<const char *>(&record);
    // The search is limited to the field's own size, so a NUL in the next field cannot hide a
    // missing one: for orgName only bytes 8 to 71 count, not byte 72, where orgDes starts.
    for (const TextField &f : Texts<Record>::fields)
        if (!std::memchr(base + f.offset, 0, f.size)) fail("a text field without its NUL", call);
    checkUnread(record, call);
}

// The records of a copying call: the first `rows` read back, the rest zero.
template <class Record>
void checkCopied(const Record *records, int32_t count, int32_t rows, const char *call) {
    // With count 5 and rows 3, records 0 to 2 go through checkRecord and records 3 and 4 must be
    // zero. When rows exceeds count, only count records are looked at; a count of 0 touches no
    // memory.
    for (int32_t i = 0; i < count; ++i) {
        if (i < rows)
            checkRecord(records[i], call);
        else if (!allZero(&records[i], sizeof(Record)))
            fail("a record past the cached rows is not zero", call);
    }
}

}  // namespace fuzz
