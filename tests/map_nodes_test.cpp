// Map nodes: the select filter (integers take part when not 0), the delete filter with
// its own fields, and the two forms of the update chosen by its key arguments.
#include "family_cases.h"
#include "support.h"

namespace {

using test::setText;
using test::zeroed;

// A plain aggregate, so each test row is written as one positional brace list. The members stand
// in the order of node_tab's columns after id, and swapping two of the same type would still
// compile while quietly changing what every row means.
struct Node {
    int32_t nodeId, nodeType, devId, chanNum;
    const char *nodeName, *imageName, *devName;
    int32_t cameraType, X, Y, prePos, parentNo, addMap, devFac, nodeItem;
};

// Starts from a zeroed record, so bytes that no assignment reaches, such as those after a short
// text, are the same each time. The whole-record memcmp of the round trip relies on that.
NodeData node(const Node &n) {
    NodeData d = zeroed<NodeData>();
    d.nodeId = n.nodeId;
    d.nodeType = n.nodeType;
    d.devId = n.devId;
    d.chanNum = n.chanNum;
    setText(d.nodeName, n.nodeName);
    setText(d.imageName, n.imageName);
    setText(d.devName, n.devName);
    d.cameraType = n.cameraType;
    d.X = n.X;
    d.Y = n.Y;
    d.prePos = n.prePos;
    d.parentNo = n.parentNo;
    d.addMap = n.addMap;
    d.devFac = n.devFac;
    d.nodeItem = n.nodeItem;
    return d;
}

// nodeItem tells the sample nodes apart.
const Node kSample[] = {
    {1, 2, 7, 1, "gate", "cam.png", "dvr", 1, 10, 20, 1, 100, 1, 5, 11},
    {2, -1, 7, 2, "door", "dome.png", "dvr", 2, 30, 40, 2, 100, 2, 6, 12},
    {3, 2, 8, 1, "yard", "cam.png", "nvr", -2, 50, 60, 3, 200, 1, 5, 13},
    {3, 2, 7, 3, "it's \"x\"", "bullet.png", "dvr", 1, 70, 80, 4, -5, -1, -6, -14},
};

using Case = test::FilterCase<Node, std::vector<int32_t>>;

class MapNodesTest : public test::DbTest {
  protected:
    // An ASSERT in a helper returns from the helper alone, so after a failed add the calling test
    // still runs on, with fewer rows than it expects.
    void addSample() {
        for (const Node &n : kSample) {
            const NodeData d = node(n);
            ASSERT_EQ(kovi_SQLite_AddNodeData(db, &d), 0);
        }
    }
    std::vector<int32_t> found(const NodeData &filter) {
        return test::keysOf(test::selectAll(kovi_SQLite_SelectNodeData, db, filter),
                            &NodeData::nodeItem);
    }
    // Reads the table with plain SQL instead of the library's select. Ordering by id gives
    // insertion order, so row i is kSample[i] after addSample() on an empty table; column 0 is the
    // id and nodeId is column 1.
    test::Rows fileNodes() { return fileRows("SELECT * FROM node_tab ORDER BY id"); }
};

// Expected keys are listed in ascending order, not in the order of insertion: -14 belongs to the
// last sample but comes first.
const std::vector<int32_t> kAll = {-14, 11, 12, 13};

TEST_F(MapNodesTest, EveryFieldRoundTripsInColumnOrder) {
    NodeData d = node(
        {-5, 6, 7, 8, "\xE5\x8C\x97\xE9\x97\xA8", "", "dvr 'one'", 9, -10, 11, 12, 13, 14, 15, 16});
    // Replaces the empty imageName given above with 255 characters, the longest text the field
    // gives back; a longer one is cut to that length in the test of foreign cells below.
    setText(d.imageName, test::fullWidth(255));
    ASSERT_EQ(kovi_SQLite_AddNodeData(db, &d), 0);
    EXPECT_EQ(fileNodes(),
              (test::Rows{{"1", "-5", "6", "7", "8", d.nodeName, test::fullWidth(255), "dvr 'one'",
                           "9", "-10", "11", "12", "13", "14", "15", "16"}}));
    std::vector<NodeData> rows =
        test::selectAll(kovi_SQLite_SelectNodeData, db, zeroed<NodeData>());
    ASSERT_EQ(rows.size(), 1u);
    // Compares the records byte for byte, so stray data behind a text's end fails here even where
    // the visible strings agree.
    EXPECT_EQ(std::memcmp(&rows[0], &d, sizeof d), 0);
}

TEST_F(MapNodesTest, SelectFilterFieldByField) {
    addSample();
    // Zero and "" leave a field out, while negative values do filter. Conditions are joined with
    // AND: nodeId 3 finds 13 and -14, and adding devId 7 drops 13, whose device is 8. The X, Y and
    // prePos case uses the first sample's values, so it would find only 11 if those fields
    // counted.
    const std::vector<Case> cases = {
        {"empty", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, kAll},
        {"nodeId", {3, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14, 13}},
        {"nodeType -1", {0, -1, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {12}},
        {"devId", {0, 0, 8, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {13}},
        {"chanNum", {0, 0, 0, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {11, 13}},
        {"nodeName with quotes", {0, 0, 0, 0, "it's \"x\"", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14}},
        {"imageName", {0, 0, 0, 0, "", "cam.png", "", 0, 0, 0, 0, 0, 0, 0, 0}, {11, 13}},
        {"devName", {0, 0, 0, 0, "", "", "nvr", 0, 0, 0, 0, 0, 0, 0, 0}, {13}},
        {"cameraType -2", {0, 0, 0, 0, "", "", "", -2, 0, 0, 0, 0, 0, 0, 0}, {13}},
        {"devFac -6", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, -6, 0}, {-14}},
        {"parentNo", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 100, 0, 0, 0}, {11, 12}},
        {"addMap", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 1, 0, 0}, {11, 13}},
        {"nodeItem", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 12}, {12}},
        {"nodeId and devId", {3, 0, 7, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14}},
        {"X, Y and prePos ignored", {0, 0, 0, 0, "", "", "", 0, 10, 20, 1, 0, 0, 0, 0}, kAll},
        {"no match", {1, 0, 8, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    test::forEachCase(cases, [&](const Node &filter, const std::vector<int32_t> &expected) {
        EXPECT_EQ(found(node(filter)), expected);
    });
}

TEST_F(MapNodesTest, DeleteFilterFieldByField) {
    // The last member is what remains, not what is deleted: chanNum 1 removes 11 and 13 and leaves
    // -14 and 12. An empty filter matches nothing here, unlike in the select. The last case copies
    // the first sample's remaining fields but keeps addMap at 0, since addMap is a condition.
    const std::vector<Case> cases = {
        {"empty deletes nothing", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, kAll},
        {"nodeId", {1, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14, 12, 13}},
        {"devId", {0, 0, 7, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {13}},
        {"nodeType -1", {0, -1, 0, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14, 11, 13}},
        {"chanNum", {0, 0, 0, 1, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14, 12}},
        {"nodeName", {0, 0, 0, 0, "door", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {-14, 11, 13}},
        {"addMap -1", {0, 0, 0, 0, "", "", "", 0, 0, 0, 0, 0, -1, 0, 0}, {11, 12, 13}},
        {"nodeId and devId", {3, 0, 7, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0}, {11, 12, 13}},
        {"imageName is no condition",
         {0, 0, 0, 0, "", "cam.png", "", 0, 0, 0, 0, 0, 0, 0, 0},
         kAll},
        {"other fields are no condition",
         {0, 0, 0, 0, "", "", "dvr", 1, 10, 20, 1, 100, 0, 5, 11},
         kAll},
    };
    // Each case needs a fresh sample. An add can be acknowledged before its commit, so settle()
    // comes before the table is emptied by path, outside the handle.
    test::forEachCase(cases, [&](const Node &n, const std::vector<int32_t> &left) {
        addSample();
        const NodeData filter = node(n);
        EXPECT_EQ(kovi_SQLite_DelNodeData(db, &filter), 0);
        EXPECT_EQ(found(zeroed<NodeData>()), left);
        settle();
        test::emptyTable(path, "node_tab");
    });
}

TEST_F(MapNodesTest, UpdateFormsChosenByTheKeyArguments) {
    // Keys 99 in the record: an update never uses the record's own keys.
    NodeData rec = node({99, 99, 99, 9, "moved", "", "renamed", 4, -1, -2, 3, 4, 5, 6, 77});
    setText(rec.imageName, test::fullWidth(255));
    const std::vector<std::string> fullValues = {
        "9", "moved", test::fullWidth(255), "renamed", "4", "-1", "-2", "3", "4", "5", "6", "77"};
    enum Form { Rename, Full };
    struct Update {
        const char *name;
        const char *nodeKey, *devKey;
        int32_t nodeType;
        Form form;
        std::vector<size_t> changed;  // indexes into the sample
    };
    // A device key with no node key and node type 0 renames the device on all its nodes. The full
    // form needs both keys and a nonzero type: 3, "7" and 2 pick index 3, because index 2 differs
    // only in its device. The quoted key would match every row if it were pasted into the SQL
    // text.
    const std::vector<Update> cases = {
        {"device name of device 7", nullptr, "7", 0, Rename, {0, 1, 3}},
        {"device name of device 8", nullptr, "8", 0, Rename, {2}},
        {"all three keys", "3", "7", 2, Full, {3}},
        {"a negative node type", "2", "7", -1, Full, {1}},
        {"no device key", "3", nullptr, 2, Full, {}},
        {"no node key with a node type", nullptr, "7", 2, Full, {}},
        {"no keys at all", nullptr, nullptr, 0, Full, {}},
        {"node type 0 with a node key", "3", "7", 0, Full, {}},
        {"a key that no node has", "4", "7", 2, Full, {}},
        {"quotes in a key", nullptr, "7' OR '1'='1", 0, Rename, {}},
    };
    for (const Update &c : cases) {
        SCOPED_TRACE(c.name);
        addSample();
        // Taken from the file after the adds, so the ids in it are the real ones and only the
        // cells an update should change are edited below.
        test::Rows expected = fileNodes();
        for (size_t i : c.changed) {
            if (c.form == Rename) {
                // Column 7 is devName, the one cell this form may touch even though the record
                // carries other values too.
                expected[i][7] = "renamed";
            } else {
                // Columns 0 to 3 are id, nodeId, nodeType and devId, which must survive; the
                // twelve values fill columns 4 to 15.
                std::copy(fullValues.begin(), fullValues.end(), expected[i].begin() + 4);
            }
        }
        // An update that matches no row still returns 0, so the comparison of the rows is what
        // tells the cases apart.
        EXPECT_EQ(kovi_SQLite_UpdateNodeData(db, c.nodeKey, c.devKey, c.nodeType, &rec), 0);
        EXPECT_EQ(fileNodes(), expected);
        test::emptyTable(path, "node_tab");
    }
}

TEST_F(MapNodesTest, CellsWrittenByAnotherProgramAreCutOrZeroed) {
    settle();
    // The number for Y does not fit 32 bits: keeping just its low bits would give 1215752191,
    // whereas the select is expected to clamp it to INT32_MAX. The text in X counts by its leading
    // digits, and NULL reads as 0 or "".
    test::Raw(path).exec(
        "INSERT INTO node_tab(nodeId, nodeName, imageName, X, Y) VALUES(NULL, NULL, '" +
        test::fullWidth(400) + "', '12px', 99999999999)");
    std::vector<NodeData> rows =
        test::selectAll(kovi_SQLite_SelectNodeData, db, zeroed<NodeData>());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].nodeId, 0);
    EXPECT_STREQ(rows[0].nodeName, "");
    EXPECT_EQ(std::string(rows[0].imageName), test::fullWidth(255));
    EXPECT_EQ(rows[0].X, 12);
    EXPECT_EQ(rows[0].Y, INT32_MAX);
}

TEST_F(MapNodesTest, RefusesMissingArgumentsAndAClosedHandle) {
    const NodeData d = node(kSample[0]);
    EXPECT_EQ(kovi_SQLite_AddNodeData(nullptr, &d), -1);
    EXPECT_EQ(kovi_SQLite_AddNodeData(db, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_SelectNodeData(db, nullptr, 0, nullptr), -1);
    // The keys are a valid full form, which leaves the absent record as the only reason to refuse.
    EXPECT_EQ(kovi_SQLite_UpdateNodeData(db, "1", "7", 2, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_DelNodeData(db, nullptr), -1);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    // From here the arguments are complete ones, so each -1 can come only from the handle having
    // been disconnected.
    EXPECT_EQ(kovi_SQLite_AddNodeData(db, &d), -1);
    EXPECT_EQ(kovi_SQLite_SelectNodeData(db, &d, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_UpdateNodeData(db, "1", "7", 2, &d), -1);
    EXPECT_EQ(kovi_SQLite_DelNodeData(db, &d), -1);
}

}  // namespace
