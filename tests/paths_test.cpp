// Which file a database path names: names beyond ASCII and with spaces, bytes that are
// not UTF-8, and paths far beyond Windows' classic limit of 260 characters.
#ifdef _WIN32
#include <windows.h>
#endif
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

#ifdef _WIN32
// A full path (UTF-8) in the form the system takes at any length.
std::wstring longForm(const std::string &path) {
    std::wstring wide = std::filesystem::u8path(path).wstring();
    for (wchar_t &c : wide)
        if (c == L'/') c = L'\\';
    return L"\\\\?\\" + wide;
}
bool exists(const std::string &path) {
    return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool makeDirectory(const std::string &path) {
    return CreateDirectoryW(longForm(path).c_str(), nullptr) != 0;
}
void removeFile(const std::string &path) {
    DeleteFileW(longForm(path).c_str());
}
void removeDirectory(const std::string &path) {
    RemoveDirectoryW(longForm(path).c_str());
}
#else
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}
void removeFile(const std::string &path) {
    unlink(path.c_str());
}
#endif

// Connects to `path`, creates the tables and adds organisations 1..rows; the connect's
// result.
int32_t storeOrgs(const std::string &path, int32_t rows) {
    DbContext *db = nullptr;
    const int32_t result = kovi_SQLite_Connect(path.c_str(), &db);
    if (result != 0) return result;
    EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
    for (int32_t key = 1; key <= rows; ++key) {
        OrgData org = test::zeroed<OrgData>();
        org.orgId = key;
        test::setText(org.orgName, "org " + std::to_string(key));
        EXPECT_EQ(kovi_SQLite_AddOrgData(db, &org), 0);
    }
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    return 0;
}

// The organisations in the file at `path`, read through a new handle; -1 when it does
// not connect.
int32_t countOrgs(const std::string &path) {
    DbContext *db = nullptr;
    if (kovi_SQLite_Connect(path.c_str(), &db) != 0) return -1;
    OrgData filter = test::zeroed<OrgData>();
    const int32_t count = kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    return count;
}

// The files in a directory but the lock files each connected store keeps beside it.
size_t entriesIn(const std::string &directory) {
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(std::filesystem::u8path(directory));
         it != std::filesystem::directory_iterator(); ++it) {
        const std::string name = it->path().filename().u8string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "-lock") != 0) ++count;
    }
    return count;
}

// Names in CJK scripts, beyond the Basic Multilingual Plane (four bytes of UTF-8, a
// surrogate pair in UTF-16) and with spaces: each opens a file of its own by exactly
// that name, and two of them never share one.
TEST(DatabasePaths, EachUtf8NameOpensAFileOfItsOwn) {
    test::TempDir dir;
    const std::vector<std::string> names = {
        u8"报警.db",
        u8"宝贝.db",
        u8"報警 記録 2027.db",
        u8"監視カメラ 3 号機.db",
        u8"카메라 녹화.db",
        u8"𠀀𠀁 beyond the plane.db",
        u8"  two  spaces  .db",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(storeOrgs(dir.file(names[i]), static_cast<int32_t>(i + 1)), 0);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(exists(dir.file(names[i])));
        EXPECT_EQ(countOrgs(dir.file(names[i])), static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(entriesIn(dir.path()), names.size()) << "a name opened a file of another name";
}

// Bytes that are not UTF-8, as a program built for an ANSI code page passes them. On
// Windows, where the system names files in UTF-16, each path is refused before SQLite
// sees it (SQLite's own conversion would turn every bad byte into U+FFFD, so that
// "报警.db" and "宝贝.db" in code page 936 opened one file), *out stays as it was,
// nothing is created and the trace says why; a relative name too, which is joined to
// the executable's directory first. On Linux the bytes are the name: each opens a file
// of its own.
TEST(DatabasePaths, BytesThatAreNotUtf8) {
    test::TempDir dir, traceDir;
    const std::string trace = traceDir.file("trace.log");
    test::setVariable("DRELM_SQLITE_TRACE", trace.c_str());
    struct Case {
        std::string name;
        const char *what;
    } cases[] = {
        {"\xB1\xA8\xBE\xAF.db", "报警 in code page 936"},
        {"\xB1\xA6\xB1\xB4.db", "宝贝 in code page 936"},
        {"\x80 alone.db", "a continuation byte alone"},
        {"\xC0\xAF.db", "an overlong /"},
        {"\xED\xA0\x80.db", "a UTF-16 surrogate"},
        {"\xE6\x8A.db", "a sequence cut short"},
        {"\xF4\x90\x80\x80.db", "beyond U+10FFFF"},
    };
    const std::string relative = "drelm-\xB1\xA8\xBE\xAF-" + std::to_string(getpid()) + ".db";
    std::vector<std::string> paths;
    for (const Case &c : cases) paths.push_back(dir.file(c.name));
    paths.push_back(relative);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i < std::size(cases) ? cases[i].what : "relative, in code page 936");
#ifdef _WIN32
        DbContext *db = reinterpret_cast<DbContext *>(0x1);
        EXPECT_EQ(kovi_SQLite_Connect(paths[i].c_str(), &db), -1);
        EXPECT_EQ(db, reinterpret_cast<DbContext *>(0x1)) << "a refused connect stored a handle";
#else
        EXPECT_EQ(storeOrgs(paths[i], static_cast<int32_t>(i + 1)), 0);
#endif
    }
    test::setVariable("DRELM_SQLITE_TRACE", nullptr);
    const std::string lines = test::readFile(trace);
    size_t refusals = 0;
    for (size_t at = 0; (at = lines.find("event=path-refused", at)) != std::string::npos; ++at)
        ++refusals;
#ifdef _WIN32
    EXPECT_EQ(entriesIn(dir.path()), 0u) << "a refused path created a file";
    const std::string ending = "-" + std::to_string(getpid()) + ".db";
    for (const auto &entry : std::filesystem::directory_iterator(
             std::filesystem::u8path(test::executableDirectory()))) {
        const std::string name = entry.path().filename().u8string();
        EXPECT_FALSE(name.size() > ending.size() &&
                     name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            << "a refused relative path created " << name;
    }
    EXPECT_EQ(refusals, paths.size()) << lines;
    EXPECT_NE(lines.find("export=kovi_SQLite_Connect event=path-refused rc=14 "
                         "message=\"the path is not valid UTF-8"),
              std::string::npos)
        << lines;
#else
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(countOrgs(paths[i]), static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(entriesIn(dir.path()), std::size(cases));
    const std::string besideMe = test::executableDirectory() + "/" + relative;
    EXPECT_TRUE(exists(besideMe));
    EXPECT_EQ(refusals, 0u) << lines;
    removeFile(besideMe);
#endif
}

#ifdef _WIN32
// An absolute path of 600 CJK characters (1,800 bytes of UTF-8) opens, takes writes
// and reads them back: it needs the \\?\ form and SQLite's long-path VFS, since the
// default one refuses a path of more than 1,040 bytes however it is written. (On
// Linux SQLite takes no path of more than 512 bytes.)
TEST(DatabasePaths, AbsolutePathOf600CjkCharacters) {
    test::TempDir dir;
    const std::string half = u8"监视录像报警设备通道用户组织地图人脸记录本地配置日";
    ASSERT_EQ(half.size(), 25u * 3);
    std::vector<std::string> levels;
    std::string path = dir.path();
    for (int level = 0; level < 12; ++level) {
        path += "/" + half + half;  // fifty characters
        levels.push_back(path);
        ASSERT_TRUE(makeDirectory(path)) << path.size() << " bytes";
    }
    path += u8"/报警.db";
    ASSERT_GE(path.size() - dir.path().size(), 1800u);

    EXPECT_EQ(storeOrgs(path, 3), 0);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(countOrgs(path), 3);

    removeFile(path);
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) removeDirectory(*level);
}
#endif

}  // namespace
