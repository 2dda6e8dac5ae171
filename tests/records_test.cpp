// The record layouts are part of the interface: clients compiled against the header
// exchange these structs by pointer.
#include "support.h"

// Compares the compiled size of each record struct with a fixed byte count, so a change that
// alters a struct's size shows up here before it reaches clients built with the old layout.
TEST(Records, SizesMatchTheInterface) {
    struct Case {
        const char *record;
        size_t size, expected;
    };
    const Case cases[] = {
        {"OrgData", sizeof(OrgData), 332},
        {"DevData", sizeof(DevData), 792},
        {"ChanData", sizeof(ChanData), 296},
        {"UserData", sizeof(UserData), 948},
        {"LoginData", sizeof(LoginData), 328},
        {"LocalConfigData", sizeof(LocalConfigData), 2788},
        {"LogData", sizeof(LogData), 784},
        {"NodeData", sizeof(NodeData), 432},
        {"AlarmInfoData", sizeof(AlarmInfoData), 3000},
        {"RelateChanData", sizeof(RelateChanData), 172},
        {"DubiousFaceData", sizeof(DubiousFaceData), 1732},
        {"TargetFaceData", sizeof(TargetFaceData), 744},
        {"RecordData", sizeof(RecordData), 736},
    };
    // EXPECT_EQ lets the loop go on, so one run reports each struct that differs, by name.
    for (const Case &c : cases) EXPECT_EQ(c.size, c.expected) << c.record;
}
