// Records whose text fields are filled to the last byte, with no NUL anywhere: every
// call that reads a record must stay inside it (AddressSanitizer reports any read past
// the end) and store each text cut to its field's size less one byte.
#include <memory>

#include "support.h"

namespace {

// A record on the heap, exactly its size, every byte 'A': text fields with no NUL,
// integers 0x41414141.
template <class Record>
std::unique_ptr<Record> unterminated() {
    std::unique_ptr<Record> record(new Record);
    std::memset(record.get(), 'A', sizeof(Record));
    return record;
}

class Robustness : public test::DbTest {};

TEST_F(Robustness, UnterminatedTextFieldsAreReadOnlyToTheirSize) {
    auto org = unterminated<OrgData>();
    auto dev = unterminated<DevData>();
    auto chan = unterminated<ChanData>();
    auto user = unterminated<UserData>();
    auto login = unterminated<LoginData>();
    auto config = unterminated<LocalConfigData>();
    auto log = unterminated<LogData>();
    auto node = unterminated<NodeData>();
    auto alarm = unterminated<AlarmInfoData>();
    auto related = unterminated<RelateChanData>();
    auto dubious = unterminated<DubiousFaceData>();
    auto target = unterminated<TargetFaceData>();
    auto record = unterminated<RecordData>();

    EXPECT_EQ(kovi_SQLite_AddOrgData(db, org.get()), 0);
    EXPECT_EQ(kovi_SQLite_UpdateOrgData(db, 1, org.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddDevData(db, dev.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddChanData(db, chan.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddUserData(db, user.get()), 0);
    EXPECT_EQ(kovi_SQLite_UpdateUserData(db, nullptr, user.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddLoginData(db, login.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddLocalConfigData(db, config.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddLogData(db, log.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddNodeData(db, node.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, alarm.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddRelateChanData(db, related.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddDubiousFaceData(db, dubious.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddTargetFaceData(db, target.get()), 0);
    EXPECT_EQ(kovi_SQLite_AddRecordData(db, record.get()), 0);

    // The same records as filters: every field is set, so every condition is built.
    int32_t count = 0;
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, org.get(), 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_SelectDevData(db, dev.get(), 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_SelectChanData(db, chan.get(), 0, nullptr, 1), 1);
    EXPECT_EQ(kovi_SQLite_SelectUserData(db, user.get(), 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_SelectNodeData(db, node.get(), 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, alarm.get(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kovi_SQLite_SelectRelateChanData(db, related.get(), 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_SelectDubiousFaceData(db, dubious.get(), 0, nullptr), 1);
    TargetFaceData *targets = nullptr;
    EXPECT_EQ(kovi_SQLite_SelectTargetFaceDataSave(db, target.get(), &count, &targets), 0);
    EXPECT_EQ(count, 1);
    if (count > 0) {
        EXPECT_EQ(std::string(targets[0].name), std::string(sizeof targets[0].name - 1, 'A'));
        kovi_SQLite_FreeTargetFaceDataSave(db, targets);
    }
    // A log filter whose range bounds fill their fields: both bounds read as the same
    // text as the entry's time, and nothing lies strictly between equal bounds.
    EXPECT_EQ(kovi_SQLite_SelectLogData(db, log.get(), 0, nullptr), 0);

    // Read back: the stored texts are the fields cut to N-1 bytes.
    OrgData orgBack{};
    OrgData all{};
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 1);
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 1, &orgBack), 0);
    EXPECT_EQ(std::string(orgBack.orgName), std::string(63, 'A'));
    EXPECT_EQ(std::string(orgBack.orgDes), std::string(255, 'A'));
    auto loginBack = unterminated<LoginData>();
    EXPECT_EQ(kovi_SQLite_SelectLoginData(db, loginBack.get()), 1);
    EXPECT_EQ(std::string(loginBack->loginPsw), std::string(255, 'A'));

    EXPECT_EQ(kovi_SQLite_DelOrgData(db, org.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelDevData(db, dev.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelChanData(db, chan.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelUserData(db, user.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelLogData(db, log.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelLogRangeData(db, log.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelNodeData(db, node.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, alarm.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelRelateChanData(db, related.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelDubiousFaceData(db, dubious.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelTargetFaceData(db, target.get()), 0);
    EXPECT_EQ(kovi_SQLite_DelRecordData(db, record.get()), 0);
    for (const char *table :
         {"org_tab", "dev_tab", "devChan_tab", "user_tab", "node_tab", "alarminfo_tab",
          "relatechan_tab", "dubiousface_tab", "targetface_tab"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(fileRows(std::string("SELECT count(*) FROM ") + table)[0][0], "0");
    }
}

}  // namespace
