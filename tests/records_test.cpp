// The record layouts are part of the interface: clients compiled against the header
// exchange these structs by pointer.
#include "support.h"

TEST(Records, SizesMatchTheInterface) {
    EXPECT_EQ(sizeof(OrgData), 332u);
    EXPECT_EQ(sizeof(DevData), 792u);
    EXPECT_EQ(sizeof(ChanData), 296u);
    EXPECT_EQ(sizeof(UserData), 948u);
    EXPECT_EQ(sizeof(LoginData), 328u);
    EXPECT_EQ(sizeof(LocalConfigData), 2788u);
    EXPECT_EQ(sizeof(LogData), 784u);
    EXPECT_EQ(sizeof(NodeData), 432u);
    EXPECT_EQ(sizeof(AlarmInfoData), 3000u);
    EXPECT_EQ(sizeof(RelateChanData), 172u);
    EXPECT_EQ(sizeof(DubiousFaceData), 1732u);
    EXPECT_EQ(sizeof(TargetFaceData), 744u);
    EXPECT_EQ(sizeof(RecordData), 736u);
}
