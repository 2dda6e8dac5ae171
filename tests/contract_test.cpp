// Results every family shares: the copying call of a count-then-copy selection gives 0,
// an update or delete that matches no row gives 0 and changes nothing, CreateTab on a
// complete file gives -1 and leaves the file as it was, and every connect moves the
// process's current directory.
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support.h"

namespace {

using test::setText;
using test::zeroed;

// Two rows in every table and a right table "r" with a row per channel; all committed.
class Contract : public test::DbTest {
  protected:
    // Runs the base SetUp first, since the adds below use its db. The values are chosen together
    // with the two tables further down: kPairs states how many of these rows each selection finds,
    // and kNoMatch relies on 999 and "none" not being used as keys here. Changing a row means
    // checking both tables.
    void SetUp() override {
        test::DbTest::SetUp();
        for (int i = 1; i <= 2; ++i) {
            const std::string n = std::to_string(i);
            OrgData org = zeroed<OrgData>();
            org.orgId = i;
            ASSERT_EQ(kovi_SQLite_AddOrgData(db, &org), 0);
            DevData dev = zeroed<DevData>();
            setText(dev.devId, "D" + n);
            ASSERT_EQ(kovi_SQLite_AddDevData(db, &dev), 0);
            ChanData chan = zeroed<ChanData>();
            setText(chan.chanId, "c" + n);
            // Both channels belong to D1 and share chanType 1, so the key lookups by type and
            // device find 2. D2 has no channels.
            setText(chan.devId, "D1");
            chan.chanType = 1;
            chan.chanNum = i;
            ASSERT_EQ(kovi_SQLite_AddChanData(db, &chan), 0);
            UserData user = zeroed<UserData>();
            user.userId = i;
            ASSERT_EQ(kovi_SQLite_AddUserData(db, &user), 0);
            LogData log = zeroed<LogData>();
            // The day is built by joining text: i = 2 gives "2026-12-02 10:00:00". The leading 0
            // is fixed, so this works for one-digit values of i only.
            setText(log.logTime, "2026-12-0" + n + " 10:00:00");
            setText(log.userName, "u" + n);
            ASSERT_EQ(kovi_SQLite_AddLogData(db, &log), 0);
            NodeData node = zeroed<NodeData>();
            node.nodeId = i;
            // The same device for both nodes, and the one the UpdateNodeData case names, so that
            // in that case only the node id fails to match.
            node.devId = 7;
            ASSERT_EQ(kovi_SQLite_AddNodeData(db, &node), 0);
            AlarmInfoData alarm = zeroed<AlarmInfoData>();
            setText(alarm.gId, "g" + n);
            setText(alarm.devId, "D1");
            // Gives the alarms channels 1 and 2 of D1. The update by channel later uses channel 1
            // and type 1 with another device, so the device alone keeps it from matching the first
            // alarm.
            alarm.devChanNo = i;
            alarm.alarmType = 1;
            ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), 0);
            RelateChanData related = zeroed<RelateChanData>();
            setText(related.gId, "g" + n);
            ASSERT_EQ(kovi_SQLite_AddRelateChanData(db, &related), 0);
            DubiousFaceData dubious = zeroed<DubiousFaceData>();
            setText(dubious.gId, "g" + n);
            ASSERT_EQ(kovi_SQLite_AddDubiousFaceData(db, &dubious), 0);
            TargetFaceData target = zeroed<TargetFaceData>();
            setText(target.gId, "g" + n);
            ASSERT_EQ(kovi_SQLite_AddTargetFaceData(db, &target), 0);
            RecordData record = zeroed<RecordData>();
            setText(record.devId, "D1");
            record.chanNo = 1;
            // The first record gets "2026-12-01 10:00:00", the very time the UpdateRecordData case
            // passes.
            setText(record.startTime, "2026-12-0" + n + " 10:00:00");
            ASSERT_EQ(kovi_SQLite_AddRecordData(db, &record), 0);
        }
        LoginData login = zeroed<LoginData>();
        setText(login.userName, "op");
        ASSERT_EQ(kovi_SQLite_AddLoginData(db, &login), 0);
        LocalConfigData config = zeroed<LocalConfigData>();
        config.mainScreen = 4;
        ASSERT_EQ(kovi_SQLite_AddLocalConfigData(db, &config), 0);
        // Comes after the channels because the right table is expected to hold a row for each of
        // them; the "rights" selection counts 2.
        ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, "r"), 0);
        // Commits the seeded rows, so that other connections to the file see them.
        ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
    }

    // Every row of every table, as another program reads the file.
    test::Rows everything() {
        // Commits whatever the handle has pending before another connection reads. Without this, a
        // row wrongly changed by the call under test could stay hidden from raw and the comparison
        // would pass.
        EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
        test::Raw raw(path);
        test::Rows all;
        for (const std::vector<std::string> &table :
             raw.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
            // A heading entry per table makes an added or dropped table show up even when it has
            // no rows, and keeps equal rows of different tables apart.
            all.push_back({"table " + table[0]});
            // Fixed ordering by table name and then by id makes two snapshots comparable entry by
            // entry. It needs an id column in each table.
            for (auto &row : raw.query("SELECT * FROM \"" + table[0] + "\" ORDER BY id"))
                all.push_back(row);
        }
        return all;
    }

    // Catches writes that leave the rows equal and so escape everything(). Binary mode keeps the
    // bytes from being translated on reading.
    std::string fileBytes() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// A count-then-copy export with fixed arguments: (handle, count, array).
using Pair = std::function<int32_t(DbContext *, int32_t, void *)>;

// One selection under test. Calling it with 0 and a null array counts; calling it with a positive
// number and a buffer copies.
struct PairCase {
    const char *name;
    Pair call;
    int32_t found;  // what the counting call gives on the seeded file
};

// Adapts a selection taking handle, filter, number and array to the Pair form. Record cannot be
// deduced and must be named, while Select follows from the argument. The filter is all zero, which
// restricts nothing: both seeded rows are found. Selections with other parameters, such as
// kovi_SQLite_SelectChanData with its extra one, need their own lambda.
template <class Record, class Select>
Pair byFilter(Select select) {
    // Copies the function pointer into the lambda, which lives on in kPairs after byFilter has
    // returned.
    return [select](DbContext *h, int32_t n, void *array) {
        const Record filter = zeroed<Record>();
        return select(h, &filter, n, static_cast<Record *>(array));
    };
}

// The untyped array pointer lets record selections and int32_t key selections share one table;
// each entry casts it back to the type its function fills.
const PairCase kPairs[] = {
    {"organisations", byFilter<OrgData>(kovi_SQLite_SelectOrgData), 2},
    {"devices", byFilter<DevData>(kovi_SQLite_SelectDevData), 2},
    {"channels",
     [](DbContext *h, int32_t n, void *a) {
         const ChanData filter = zeroed<ChanData>();
         return kovi_SQLite_SelectChanData(h, &filter, n, static_cast<ChanData *>(a), 0);
     },
     2},
    {"channel by row key",
     [](DbContext *h, int32_t n, void *a) {
         // Row key 2 belongs to the second channel added, so exactly one row matches.
         return kovi_SQLite_SelectChanDataEx(h, 2, n, static_cast<ChanData *>(a));
     },
     1},
    {"channel keys",
     [](DbContext *h, int32_t n, void *a) {
         // Type 1 and device D1 fit both channels, and the null argument narrows nothing, hence 2.
         return kovi_SQLite_GetKeyIdFromChanData(h, 1, "D1", nullptr, n, static_cast<int32_t *>(a));
     },
     2},
    {"channel keys of a device",
     [](DbContext *h, int32_t n, void *a) {
         return kovi_SQLite_GetKeyIdFromChanDataEx(h, "D1", n, static_cast<int32_t *>(a));
     },
     2},
    {"largest channel key",
     [](DbContext *h, int32_t n, void *a) {
         // A maximum is a single value, so the count is 1 although there are two channels.
         return kovi_SQLite_GetMaxKeyIdFromChanData(h, n, static_cast<int32_t *>(a));
     },
     1},
    {"users", byFilter<UserData>(kovi_SQLite_SelectUserData), 2},
    {"rights",
     [](DbContext *h, int32_t n, void *a) {
         return kovi_SQLite_SelectRightData(h, 0, n, static_cast<int32_t *>(a), "r");
     },
     2},
    {"log", byFilter<LogData>(kovi_SQLite_SelectLogData), 2},
    {"map nodes", byFilter<NodeData>(kovi_SQLite_SelectNodeData), 2},
    {"alarms", byFilter<AlarmInfoData>(kovi_SQLite_SelectAlarmInfoData), 2},
    {"alarm window",
     [](DbContext *h, int32_t n, void *a) {
         return kovi_SQLite_SelectAlarmInfoDataEx(h, 1, n, static_cast<AlarmInfoData *>(a));
     },
     2},
    {"related channels", byFilter<RelateChanData>(kovi_SQLite_SelectRelateChanData), 2},
    {"dubious faces", byFilter<DubiousFaceData>(kovi_SQLite_SelectDubiousFaceData), 2},
};

// The copying call gives 0, never the number it copied, whether it asks for fewer
// entries than were found, as many or more; and -1 like any call once disconnected.
TEST_F(Contract, CopyingCallGivesZeroHoweverManyItCopies) {
    // One buffer serves all cases. Elements of max_align_t give it an alignment fit for the record
    // types as well as for int32_t. The largest request is for 2 + 3 = 5 entries against room for
    // about 8 AlarmInfoData, so adding a much larger record type means enlarging it.
    std::vector<std::max_align_t> space(8 * sizeof(AlarmInfoData) / sizeof(std::max_align_t));
    // A second handle on the same file, disconnected at once, supplies the refused calls while db
    // stays connected for the others.
    DbContext *closed = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &closed), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(closed), 0);
    for (const PairCase &c : kPairs) {
        SCOPED_TRACE(c.name);
        // Stops the test on a wrong count, because the sizes tried below are derived from c.found.
        ASSERT_EQ(c.call(db, 0, nullptr), c.found);
        // With found = 2 this asks for 1, 2 and 5 entries: fewer, as many, more. With found = 1 it
        // asks for 1, 1 and 4, so the "fewer" case comes from the selections that find two rows.
        for (int32_t n : {int32_t{1}, c.found, c.found + 3})
            EXPECT_EQ(c.call(db, n, space.data()), 0) << "copying " << n;
        EXPECT_EQ(c.call(closed, 0, nullptr), -1);
        EXPECT_EQ(c.call(closed, 1, space.data()), -1);
    }
}

// An update or delete whose arguments match no seeded row; call returns the library's result
// unchanged.
struct NoMatch {
    const char *name;
    std::function<int32_t(DbContext *)> call;
};

// Builds a zeroed record and lets set fill in the fields that matter. The parameter is a plain
// function pointer, so the lambdas passed in may not capture anything, and Record has to be named
// because it cannot be deduced from a lambda.
template <class Record>
Record with(void (*set)(Record &)) {
    Record record = zeroed<Record>();
    set(record);
    return record;
}

// The seeded numeric ids are 1 and 2 and the text keys look like "D1", "c1" or "g1", so 999 and
// "none" miss them all. Where a call takes several keys, the others often do match a seeded row,
// which shows that one differing key is enough to leave the row alone.
const NoMatch kNoMatch[] = {
    {"UpdateOrgData",
     [](DbContext *h) {
         // The new values are all zero, so an update that hit a seeded row by mistake would blank
         // its orgId and show up in the comparison.
         const OrgData rec = zeroed<OrgData>();
         return kovi_SQLite_UpdateOrgData(h, 999, &rec);
     }},
    {"DelOrgData",
     [](DbContext *h) {
         const OrgData f = with<OrgData>([](OrgData &r) { r.orgId = 999; });
         return kovi_SQLite_DelOrgData(h, &f);
     }},
    {"UpdateDevData",
     [](DbContext *h) {
         const DevData rec = zeroed<DevData>();
         return kovi_SQLite_UpdateDevData(h, "none", &rec);
     }},
    {"UpdateDevDataEx", [](DbContext *h) { return kovi_SQLite_UpdateDevDataEx(h, "none"); }},
    {"DelDevData",
     [](DbContext *h) {
         const DevData f = with<DevData>([](DevData &r) { setText(r.devId, "none"); });
         return kovi_SQLite_DelDevData(h, &f);
     }},
    {"UpdateChanData",
     [](DbContext *h) {
         const ChanData rec = zeroed<ChanData>();
         return kovi_SQLite_UpdateChanData(h, "none", &rec);
     }},
    {"UpdateChanDataEx",
     [](DbContext *h) {
         const ChanData rec = zeroed<ChanData>();
         // Type 1 and device D1 fit both seeded channels; only "none" rules them out.
         return kovi_SQLite_UpdateChanDataEx(h, 1, "D1", "none", &rec);
     }},
    {"DelChanData",
     [](DbContext *h) {
         const ChanData f = with<ChanData>([](ChanData &r) { setText(r.chanId, "none"); });
         return kovi_SQLite_DelChanData(h, &f);
     }},
    {"UpdateChanDataWithPlan",
     [](DbContext *h) { return kovi_SQLite_UpdateChanDataWithPlan(h, 1, "none", 0, 1); }},
    {"UpdateChanAlarmRecordPlan",
     [](DbContext *h) { return kovi_SQLite_UpdateChanAlarmRecordPlan(h, 1, "none", -1, 0, 1); }},
    {"UpdateUserData",
     [](DbContext *h) {
         // With a null second argument, the record's userId of 999 is the only value here that
         // could point to a user.
         const UserData rec = with<UserData>([](UserData &r) { r.userId = 999; });
         return kovi_SQLite_UpdateUserData(h, nullptr, &rec);
     }},
    {"DelUserData",
     [](DbContext *h) {
         const UserData f = with<UserData>([](UserData &r) { r.userId = 999; });
         return kovi_SQLite_DelUserData(h, &f);
     }},
    {"UpdateRightData", [](DbContext *h) { return kovi_SQLite_UpdateRightData(h, 999, 1, "r"); }},
    {"DelRightData", [](DbContext *h) { return kovi_SQLite_DelRightData(h, 999, "r"); }},
    {"DelLogData",
     [](DbContext *h) {
         const LogData f = with<LogData>([](LogData &r) { setText(r.userName, "none"); });
         return kovi_SQLite_DelLogData(h, &f);
     }},
    {"DelLogRangeData",
     [](DbContext *h) {
         // A range lying wholly in 1999, long before the two log rows of December 2026.
         const LogData range = with<LogData>([](LogData &r) {
             setText(r.fromTime, "1999-01-01 00:00:00");
             setText(r.toTime, "1999-12-31 00:00:00");
         });
         return kovi_SQLite_DelLogRangeData(h, &range);
     }},
    {"UpdateNodeData",
     [](DbContext *h) {
         const NodeData rec = zeroed<NodeData>();
         // Device "7" is that of both seeded nodes, so a lookup that ignored the node id would
         // overwrite them. Both ids are passed as text.
         return kovi_SQLite_UpdateNodeData(h, "999", "7", 0, &rec);
     }},
    {"DelNodeData",
     [](DbContext *h) {
         const NodeData f = with<NodeData>([](NodeData &r) { r.nodeId = 999; });
         return kovi_SQLite_DelNodeData(h, &f);
     }},
    {"UpdateAlarmInfoData by channel",
     [](DbContext *h) {
         const AlarmInfoData rec = with<AlarmInfoData>([](AlarmInfoData &r) {
             setText(r.devId, "none");
             r.devChanNo = 1;
             r.alarmType = 1;
             r.dealType = 1;
         });
         return kovi_SQLite_UpdateAlarmInfoData(h, "", &rec);
     }},
    {"UpdateAlarmInfoData remark",
     [](DbContext *h) {
         // The alarm updates differ in which fields the record sets: the one above has dealType
         // and a device, this one dealType without a device, and the next a device without
         // dealType.
         const AlarmInfoData rec = with<AlarmInfoData>([](AlarmInfoData &r) { r.dealType = 1; });
         return kovi_SQLite_UpdateAlarmInfoData(h, "none", &rec);
     }},
    {"UpdateAlarmInfoData whole",
     [](DbContext *h) {
         const AlarmInfoData rec =
             with<AlarmInfoData>([](AlarmInfoData &r) { setText(r.devId, "D1"); });
         return kovi_SQLite_UpdateAlarmInfoData(h, "none", &rec);
     }},
    {"DelAlarmInfoData",
     [](DbContext *h) {
         const AlarmInfoData f =
             with<AlarmInfoData>([](AlarmInfoData &r) { setText(r.gId, "none"); });
         return kovi_SQLite_DelAlarmInfoData(h, &f);
     }},
    {"UpdateRelateChanData",
     [](DbContext *h) {
         const RelateChanData rec = zeroed<RelateChanData>();
         return kovi_SQLite_UpdateRelateChanData(h, "none", &rec);
     }},
    {"DelRelateChanData",
     [](DbContext *h) {
         const RelateChanData f =
             with<RelateChanData>([](RelateChanData &r) { setText(r.gId, "none"); });
         return kovi_SQLite_DelRelateChanData(h, &f);
     }},
    {"UpdateDubiousFaceData",
     [](DbContext *h) {
         const DubiousFaceData rec = zeroed<DubiousFaceData>();
         return kovi_SQLite_UpdateDubiousFaceData(h, "none", &rec);
     }},
    {"DelDubiousFaceData",
     [](DbContext *h) {
         const DubiousFaceData f =
             with<DubiousFaceData>([](DubiousFaceData &r) { setText(r.gId, "none"); });
         return kovi_SQLite_DelDubiousFaceData(h, &f);
     }},
    {"UpdateTargetFaceData",
     [](DbContext *h) {
         const TargetFaceData rec = zeroed<TargetFaceData>();
         return kovi_SQLite_UpdateTargetFaceData(h, "none", &rec);
     }},
    {"DelTargetFaceData",
     [](DbContext *h) {
         const TargetFaceData f =
             with<TargetFaceData>([](TargetFaceData &r) { setText(r.gId, "none"); });
         return kovi_SQLite_DelTargetFaceData(h, &f);
     }},
    {"UpdateRecordData",
     [](DbContext *h) {
         const RecordData rec = zeroed<RecordData>();
         // Channel 1 and this start time are those of the first seeded record, leaving the device
         // as the only mismatch.
         return kovi_SQLite_UpdateRecordData(h, "none", 1, "2026-12-01 10:00:00", &rec);
     }},
    {"DelRecordData",
     [](DbContext *h) {
         const RecordData f = with<RecordData>([](RecordData &r) { setText(r.devId, "none"); });
         return kovi_SQLite_DelRecordData(h, &f);
     }},
};

TEST_F(Contract, UpdateOrDeleteMatchingNoRowGivesZeroAndChangesNothing) {
    const test::Rows before = everything();
    // Guards against comparing two nearly empty snapshots. The seeding adds 11 rows in each of two
    // rounds, then a login, a configuration and two rights, which makes 26, and the table headings
    // take the total past 30.
    ASSERT_GT(before.size(), 30u);
    for (const NoMatch &c : kNoMatch) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(db), 0);
        // Compared after each call and not once at the end, so that the traced name is the call
        // that changed something.
        EXPECT_EQ(everything(), before);
    }
}

TEST_F(Contract, CreateTabOnACompleteFileGivesMinusOneAndLeavesTheFileAsItWas) {
    const test::Rows rows = everything();
    // Must follow everything(), whose commit brings pending work into the file. Taken earlier, the
    // bytes could differ later without CreateTab having written anything.
    const std::string bytes = fileBytes();
    EXPECT_EQ(kovi_SQLite_CreateTab(db), -1);
    EXPECT_EQ(everything(), rows);
    // The snapshot just before this only reads, so it does not disturb the byte comparison.
    EXPECT_EQ(fileBytes(), bytes) << "not one byte written, not even the change counter";
}

// Whatever the path and whether or not the file then opens, a connect leaves the
// executable's directory as the process's current directory.
TEST(ContractConnect, EveryConnectMakesTheExecutablesDirectoryCurrent) {
    const std::filesystem::path executableDirectory = test::executableDirectory();
    // files holds the databases, while elsewhere is just a directory to start from that is neither
    // theirs nor the executable's.
    test::TempDir files, elsewhere;
    const struct {
        const char *name;
        std::string path;
        int32_t result;
    } cases[] = {
        {"an absolute path", files.file("a.db"), 0},
        {"an absolute path that cannot be opened", files.file("missing/a.db"), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case, because the connect before has already moved the process to the
        // executable's directory and the next check would pass without any effect of its own.
        ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
        // Starts null and is left alone by a failed connect, so only the case that opened a file
        // disconnects below.
        DbContext *db = nullptr;
        EXPECT_EQ(kovi_SQLite_Connect(c.path.c_str(), &db), c.result);
        EXPECT_EQ(std::filesystem::current_path(), executableDirectory);
        if (db) EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(files.file("a.db"))) << "the absolute path was kept";
}

}  // namespace
