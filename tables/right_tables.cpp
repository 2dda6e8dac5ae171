// Per-user right tables: one row per channel, keyed by the channel's row key in
// devChan_tab, with an integer right. They are created, renamed and dropped under
// names the caller chooses; a name is always written as a quoted identifier, so any
// text names a table and none changes what a statement does.
#include "frame/schema.h"
#include "tables/tables.h"

namespace drelm {
namespace {

// A statement on a caller-named table. Names vary from user to user, so statements
// that carry one are not kept prepared beyond the cache's bound; the DDL is run once.
Sql onTable(const char *head, const char *table, const char *tail = "") {
    Sql sql(head);
    sql.identifier(table).text(tail);
    return sql;
}

// A change of a table (its creation, name or end) is committed in a transaction of its
// own. Applied again after a commit that was reported failed but reached the file, it
// then fails harmlessly (the table exists, its old name is gone) and is passed over;
// beside other writes in one transaction it could not be told apart from them.
template <class Change>
int32_t alone(DbConnection &c, Change &&change) {
    if (c.hasUncommitted() && c.inTransaction()) c.commitAndBegin();
    const int32_t rc = change();
    if (c.inTransaction()) c.commitAndBegin();
    return rc;
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

// Creates the table (a refusal, such as a table of that name existing, is not
// reported) and seeds it in one statement with every channel at right 0; the result
// is the seeding's.
DRELM_API int32_t kovi_SQLite_AddUserRightTab(DbContext *h, const char *table) {
    if (!table) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return alone(c, [&] {
            c.run(onTable("CREATE TABLE ", table, kRightTableBody).once());
            return c.run(onTable("INSERT INTO ", table, "(id, right) SELECT id, 0 FROM ")
                             .text(kChannels.name())
                             .once());
        });
    });
}

DRELM_API int32_t kovi_SQLite_UpdateUserRightTab(DbContext *h, const char *table,
                                                 const char *newName) {
    if (!table || !newName) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return alone(c, [&] {
            return c.run(onTable("ALTER TABLE ", table, " RENAME TO ").identifier(newName).once());
        });
    });
}

DRELM_API int32_t kovi_SQLite_DelUserRightTab(DbContext *h, const char *table) {
    if (!table) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return alone(c, [&] { return c.run(onTable("DROP TABLE ", table).once()); });
    });
}

// The row takes the next key.
DRELM_API int32_t kovi_SQLite_AddRightData(DbContext *h, const char *table, int32_t right) {
    if (!table) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return c.run(onTable("INSERT INTO ", table, "(right) VALUES(")
                         .param(right)
                         .text(")")
                         .insertsRow(Sql::NewRow::KeyChosen));
    });
}

DRELM_API int32_t kovi_SQLite_AddRightDataEx(DbContext *h, const char *table, int32_t right,
                                             int32_t id) {
    if (!table || id == 0) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return c.run(onTable("INSERT INTO ", table, "(id, right) VALUES(")
                         .param(id)
                         .text(", ")
                         .param(right)
                         .text(")")
                         .insertsRow(Sql::NewRow::KeyGiven));
    });
}

DRELM_API int32_t kovi_SQLite_SelectRightData(DbContext *h, int32_t right, int32_t count,
                                              int32_t *ids, const char *table) {
    if (!table) return -1;
    return lookUpKeys(h, __func__, count, ids, Unfound::Zeroed, [&](DbConnection &c) {
        return queryRows(
            c, onTable("SELECT id FROM ", table).where("right", Op::Eq, right).orderById());
    });
}

DRELM_API int32_t kovi_SQLite_UpdateRightData(DbContext *h, int32_t id, int32_t right,
                                              const char *table) {
    if (!table) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return c.run(onTable("UPDATE ", table, " SET right=").param(right).where("id", Op::Eq, id));
    });
}

DRELM_API int32_t kovi_SQLite_DelRightData(DbContext *h, int32_t id, const char *table) {
    if (!table) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return c.run(onTable("DELETE FROM ", table).where("id", Op::Eq, id));
    });
}

}  // extern "C"
