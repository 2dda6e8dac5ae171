// Telling a damaged store: which failures are damage, and the marker that asks the
// next connect to recover the file.
#include "frame/damage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "scratch.h"

namespace {

using drelm::Damage;
using drelm::DamageWatch;

TEST(Damage, CorruptionInEveryFormAndReadErrorsAreDamage) {
    const struct {
        int code;
        Damage damage;
    } cases[] = {
        {SQLITE_CORRUPT, Damage::Corrupt},
        {SQLITE_CORRUPT_VTAB, Damage::Corrupt},
        {SQLITE_CORRUPT_SEQUENCE, Damage::Corrupt},
        {SQLITE_CORRUPT_INDEX, Damage::Corrupt},
        {SQLITE_NOTADB, Damage::Corrupt},
        {SQLITE_IOERR_READ, Damage::ReadFailed},
        {SQLITE_IOERR_SHORT_READ, Damage::ReadFailed},
        {SQLITE_IOERR, Damage::None},
        {SQLITE_IOERR_WRITE, Damage::None},
        {SQLITE_IOERR_FSYNC, Damage::None},
        {SQLITE_FULL, Damage::None},
        {SQLITE_BUSY, Damage::None},
        {SQLITE_READONLY_DBMOVED, Damage::None},
        {SQLITE_CONSTRAINT, Damage::None},
        {SQLITE_ERROR, Damage::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drelm::damageOf(c.code), c.damage) << "result code " << c.code;
}

// The first sign of damage is told once; a read error marks nothing, corruption marks
// the file once, and nothing is told or marked for a file no longer at its path.
TEST(Damage, TheFirstSignIsToldOnceAndCorruptionMarksTheFile) {
    unit::ScratchDir dir;
    const std::string store = dir.file("store.db");
    const std::string marker = drelm::damageMarkerOf(store);
    DamageWatch watch;
    watch.watch(store);
    EXPECT_FALSE(watch.observe(SQLITE_FULL, "disk full", false).first);
    EXPECT_FALSE(watch.damaged());
    EXPECT_FALSE(watch.observe(SQLITE_CORRUPT, "moved away", true).first);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a file no longer at its path";
    EXPECT_TRUE(watch.observe(SQLITE_IOERR_READ, "bad sector", false).first);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a read error may pass";
    const DamageWatch::Told told = watch.observe(SQLITE_CORRUPT_INDEX, "malformed", false);
    EXPECT_FALSE(told.first) << "told once per handle";
    EXPECT_FALSE(told.unmarked);
    EXPECT_TRUE(std::filesystem::exists(marker));

    DamageWatch nowhere;
    nowhere.watch(dir.file("missing/store.db"));
    const DamageWatch::Told unwritable = nowhere.observe(SQLITE_NOTADB, "not a database", false);
    EXPECT_TRUE(unwritable.first);
    EXPECT_TRUE(unwritable.unmarked) << "a directory that cannot take the marker";

    DamageWatch memory;
    memory.watch("");
    EXPECT_FALSE(memory.observe(SQLITE_CORRUPT, "malformed", false).unmarked)
        << "a database without a file has nothing to mark";
}

}  // namespace
