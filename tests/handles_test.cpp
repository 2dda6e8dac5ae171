// Several handles on one file, and the failure trace a handle writes when asked to.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

bool exists(const std::string &path) {
    return std::ifstream(path).good();
}

using test::readFile;
using test::setVariable;

// The tables a handle creates are committed before CreateTab returns, so another
// handle can write to them at once.
TEST(Handles, TablesCreatedOnOneHandleAreUsableOnAnotherAtOnce) {
    test::TempDir dir;
    std::string path = dir.file("shared.db");
    DbContext *first = nullptr, *second = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &first), 0);
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &second), 0);
    // A write just before (refused: no tables yet) makes the worker's next commit wait
    // its interval, so that only CreateTab's own commit can make the tables visible.
    OrgData early = test::zeroed<OrgData>();
    EXPECT_EQ(kovi_SQLite_AddOrgData(first, &early), -1);
    std::this_thread::sleep_for(2ms);
    ASSERT_EQ(kovi_SQLite_CreateTab(first), 0);
    for (int32_t i = 1; i <= 20; ++i) {
        OrgData org = test::zeroed<OrgData>();
        org.orgId = i;
        EXPECT_EQ(kovi_SQLite_AddOrgData(second, &org), 0) << i;
    }
    EXPECT_EQ(kovi_SQLite_DisConnect(second), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(first), 0);
    test::Raw raw(path);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM org_tab"), "20");
}

class Trace : public ::testing::Test {
  protected:
    void TearDown() override { setVariable("DRELM_SQLITE_TRACE", nullptr); }
    test::TempDir dir;
};

// A refused statement leaves one line naming the event, SQLite's code and message and
// the statement with its parameters; a bound value, such as a password, never appears.
TEST_F(Trace, RecordsARefusedStatementWithoutItsValues) {
    std::string trace = dir.file("trace.log");
    setVariable("DRELM_SQLITE_TRACE", trace.c_str());
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
    DevData dev = test::zeroed<DevData>();
    test::setText(dev.devId, "nvr-7");
    test::setText(dev.loginPassword, "Secret-Pass-0451");
    EXPECT_EQ(kovi_SQLite_AddDevData(h, &dev), -1);  // no tables yet
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);

    std::string text = readFile(trace);
    EXPECT_NE(text.find("export=kovi_SQLite_AddDevData event=refused"), std::string::npos) << text;
    EXPECT_NE(text.find("rc=1 "), std::string::npos) << text;
    EXPECT_NE(text.find("no such table: dev_tab"), std::string::npos) << text;
    EXPECT_NE(text.find("INSERT INTO dev_tab("), std::string::npos) << text;
    EXPECT_NE(text.find("VALUES(?,?,"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret-Pass-0451"), std::string::npos) << text;
    EXPECT_EQ(text.find("nvr-7"), std::string::npos) << text;
}

// Another program that reads the file, copies its bytes, makes and drops an index in it
// and vacuums it while a handle streams adds leaves the same file at the path: the
// handle sees nothing wrong, takes every add and keeps it.
TEST_F(Trace, AnotherProgramReadingAndIndexingTheFileIsNoReplacement) {
    std::string trace = dir.file("trace.log");
    std::string path = dir.file("t.db");
    setVariable("DRELM_SQLITE_TRACE", trace.c_str());
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &h), 0);
    setVariable("DRELM_SQLITE_TRACE", nullptr);
    ASSERT_EQ(kovi_SQLite_CreateTab(h), 0);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> acknowledged{0}, refused{0};
    std::thread stream([&] {
        for (int32_t key = 1; !stop; ++key) {
            OrgData org = test::zeroed<OrgData>();
            org.orgId = key;
            ++(kovi_SQLite_AddOrgData(h, &org) == 0 ? acknowledged : refused);
        }
    });
    {
        test::Raw other(path);
        // The handle holds the write lock most of the time while it streams and lets
        // the file go for a moment after a commit: a waiter looking every millisecond
        // gets in.
        sqlite3_busy_handler(
            other.db(),
            [](void *, int attempts) {
                std::this_thread::sleep_for(1ms);
                return attempts < 10000 ? 1 : 0;
            },
            nullptr);
        for (int round = 0; round < 3; ++round) {
            other.scalar("SELECT count(*) FROM org_tab");
            EXPECT_FALSE(readFile(path).empty());
            other.exec("CREATE INDEX other_org_name ON org_tab(orgName, orgId)");
            std::this_thread::sleep_for(20ms);
            other.exec("DROP INDEX other_org_name");
            other.exec("VACUUM");
            std::this_thread::sleep_for(20ms);
        }
    }
    stop = true;
    stream.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
    EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM org_tab"),
              std::to_string(acknowledged.load()));
    EXPECT_EQ(readFile(trace).find("store-lost"), std::string::npos);
}

// A table name is the caller's text and reaches the trace in SQLite's message and in
// the statement: no control character of it is written raw, neither a control byte
// nor a C1 control or a line or paragraph separator in UTF-8, so a terminal showing
// the trace receives no escape sequence, and the line stays one line in any viewer.
// The characters beside those (NBSP, U+2027, an accented letter) stay as they are.
TEST_F(Trace, EscapesEveryControlByteOfATracedText) {
    std::string trace = dir.file("trace.log");
    setVariable("DRELM_SQLITE_TRACE", trace.c_str());
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
    const std::string name =
        "t\x1b[2J\x07\x0b\x0c\x7f\x01\x1f\t\n\r"
        "\xc2\x85\xc2\x9b\xc2\x80\xc2\x9f\xe2\x80\xa8\xe2\x80\xa9\xc2\xa0\xe2\x80\xa7\xc3\xa9\"q\\";
    EXPECT_EQ(kovi_SQLite_SelectRightData(h, 0, 0, nullptr, name.c_str()), 0);  // no such table
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);

    const std::string text = readFile(trace);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw byte " << int(byte) << " at " << i;
        EXPECT_FALSE(byte == 0xC2 && next >= 0x80 && next <= 0x9F) << "raw C1 control at " << i;
        EXPECT_FALSE(text.compare(i, 3, "\xe2\x80\xa8") == 0 ||
                     text.compare(i, 3, "\xe2\x80\xa9") == 0)
            << "raw separator at " << i;
    }
    // In the message, and doubled-quote escaped in the statement's identifier.
    const char *escaped =
        "t\\x1B[2J\\x07\\x0B\\x0C\\x7F\\x01\\x1F\\t\\n\\r"
        "\\u0085\\u009B\\u0080\\u009F\\u2028\\u2029\xc2\xa0\xe2\x80\xa7\xc3\xa9\\\"";
    EXPECT_NE(text.find(std::string("no such table: ") + escaped + "q\\\\"), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("FROM \\\"") + escaped + "\\\"q\\\\\\\" WHERE"),
              std::string::npos)
        << text;
}

// The handle's transaction is open from the connect on: beginning it again runs no
// statement that SQLite would refuse, so the trace stays empty.
TEST_F(Trace, BeginningTheOpenTransactionWritesNoLine) {
    std::string trace = dir.file("trace.log");
    setVariable("DRELM_SQLITE_TRACE", trace.c_str());
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
    EXPECT_EQ(kovi_SQLite_BeginTransaction(h), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(h), 0);
    EXPECT_EQ(kovi_SQLite_BeginTransaction(h), 0);
    EXPECT_EQ(kovi_SQLite_EndTransaction(h), 0);
    EXPECT_EQ(kovi_SQLite_BeginTransaction(h), 0);  // none open: this one begins
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
    EXPECT_EQ(readFile(trace), "");
}

// A trace file the handle creates is for its owner alone, and a link planted at the
// trace's path is not followed: the file it points at is neither appended to nor
// created, and the handle connects and works without a trace.
TEST_F(Trace, OpensOnlyAFileOfItsOwnAtItsPath) {
    namespace fs = std::filesystem;
    std::string made = dir.file("made.log");
    setVariable("DRELM_SQLITE_TRACE", made.c_str());
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
    DevData dev = test::zeroed<DevData>();
    EXPECT_EQ(kovi_SQLite_AddDevData(h, &dev), -1);  // no tables yet: one line
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
    EXPECT_NE(readFile(made).find("event=refused"), std::string::npos);
#if !defined(_WIN32)
    EXPECT_EQ(static_cast<int>(fs::status(made).permissions() & fs::perms::all), 0600);
#endif

    struct Case {
        const char *name;
        bool targetExists;
    } cases[] = {{"a link to a file", true}, {"a link to no file", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.file(std::string("target-") + (c.targetExists ? "1" : "0"));
        const std::string link = dir.file(std::string("link-") + (c.targetExists ? "1" : "0"));
        if (c.targetExists) std::ofstream(target) << "kept\n";
        std::error_code error;
        fs::create_symlink(target, link, error);
        // (Wine makes none: its call for one succeeds and leaves no link.)
        if (error || !fs::is_symlink(fs::symlink_status(link)))
            GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
        setVariable("DRELM_SQLITE_TRACE", link.c_str());
        ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
        EXPECT_EQ(kovi_SQLite_AddDevData(h, &dev), -1);
        EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
        if (c.targetExists)
            EXPECT_EQ(readFile(target), "kept\n");
        else
            EXPECT_FALSE(exists(target));
    }
}

TEST_F(Trace, WritesNothingWithoutTheVariable) {
    setVariable("DRELM_SQLITE_TRACE", nullptr);
    std::string trace = dir.file("trace.log");
    DbContext *h = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("t.db").c_str(), &h), 0);
    DevData dev = test::zeroed<DevData>();
    EXPECT_EQ(kovi_SQLite_AddDevData(h, &dev), -1);
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
    EXPECT_FALSE(exists(trace));
}

}  // namespace
