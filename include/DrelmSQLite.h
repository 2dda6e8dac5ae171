/*
 * DrelmSQLite: the local store of a video-surveillance client, kept in one
 * SQLite database file: organisations, devices and channels, users and their
 * right tables, client settings, the operation log, map nodes, alarms with
 * their related channels and face records, and an index of recordings.
 *
 * Conventions a caller must know:
 *
 * (1) Result codes. Every function returns int32_t: 0 for success, -1 for
 *     failure. Failure means a null handle or pointer argument, a failed
 *     argument test, a disconnected handle, or a statement that SQLite
 *     refused. A query SQLite refuses counts as no rows: selecting calls then
 *     give 0 (a count of 0), never -1. Counting calls return the number of
 *     rows instead; the two single-record reads return 1 when a row was read
 *     and 0 when there was none. An update or delete that passes its
 *     argument tests but whose key or filter matches no row changes nothing
 *     and returns 0, as one that matched does: no result tells how many rows
 *     changed. There is no other error reporting. Nothing is logged unless
 *     the environment variable DRELM_SQLITE_TRACE names a file when a handle
 *     connects ("-" for standard error; a relative name is taken in the
 *     current directory as it was when the process first connected): the
 *     handle then appends one line per refused statement, failed commit,
 *     lock wait that ran out, rolled-back transaction applied again and
 *     database file found replaced or gone, with the time, the handle, the
 *     export, SQLite's result code and message and the statement's text.
 *     Values are parameters (?) in that text: no bound value, and so no
 *     password, is ever written; control characters are written as \xHH.
 *     When memory runs out, any call may return -1, a selecting call too, and
 *     a ...Save call then leaves its count and array pointer as they were.
 *
 * (2) Handles. kovi_SQLite_Connect returns an opaque DbContext. After
 *     kovi_SQLite_DisConnect the handle stays valid to pass (every table call
 *     on it then returns -1), but it is never connected again: each connect
 *     makes a new handle. Handles are never freed: each connect keeps a small
 *     allocation for the life of the process. Every kovi_SQLite_Connect
 *     given a path and out, with a relative or an absolute path and whether
 *     or not the file then opens, makes the directory of the running
 *     executable the current directory of the whole process; a relative
 *     database path is resolved against that directory.
 *
 * (3) The always-open transaction. A connected handle keeps a transaction
 *     open. Every modifying call marks the handle dirty once its argument
 *     tests pass, whatever the statement's outcome, and a background worker
 *     commits and opens the next transaction: the first change after a
 *     quiet spell at once, a stream of changes once every 10 ms. It also
 *     ends a transaction that has only read within about 10 ms, so an idle
 *     handle holds no read lock; with nothing to do it sleeps. A call that
 *     finds a commit overdue (a busy process kept the worker from it)
 *     commits itself, so a change returned as done is durable within about
 *     two intervals (20 ms) unless another connection holds the file.
 *     kovi_SQLite_EndTransaction commits at once; kovi_SQLite_DisConnect
 *     commits what is pending. The pair BeginTransaction/EndTransaction does
 *     not make a group of changes atomic: the worker keeps committing in
 *     between.
 *     A write that returned 0 is not lost to a failed commit. A commit that
 *     meets another connection's lock is retried until it succeeds. When
 *     SQLite rolls the transaction back instead (a full disk, an I/O error,
 *     no memory), the handle keeps every write of that transaction and
 *     applies them again, in order, with no call needed, retrying from 10 ms
 *     to 1 s apart until the fault clears: in parts of at most
 *     DRELM_SQLITE_REPLAY_PART writes, each committed on its own as soon as
 *     it is applied, so that a replay never needs much more free space than
 *     one part (a group of writes may so reach the file in parts). A commit
 *     that SQLite reported failed although it reached the file is not
 *     applied again. Replayed rows keep their row keys. Where another
 *     connection took such a key meanwhile, a row whose key the library
 *     chose gets a key that no row has, and this handle's later writes that
 *     name it by that key follow it; a row with an explicit key
 *     (kovi_SQLite_AddRightDataEx), or a write whose table another
 *     connection dropped, is passed over. While writes wait to be applied
 *     again, a modifying call returns -1 and changes nothing (reads then see
 *     the file without them); a part applied but not yet committed takes new
 *     writes until it holds DRELM_SQLITE_REPLAY_PART writes, and a modifying
 *     call beyond that returns -1. At most DRELM_SQLITE_REPLAY_WRITES
 *     writes, or DRELM_SQLITE_REPLAY_BYTES bytes of their statements and
 *     values, wait for a commit; past that a write returns -1 at once.
 *     What a crash (the process killed, the machine stopping) can lose is the
 *     changes made since the last commit: at most about the last commit
 *     interval. The file itself stays intact (SQLite's rollback journal). A
 *     commit that completed survives a power cut: on Linux each commit also
 *     syncs the directory once its journal is deleted (synchronous=EXTRA, a
 *     setting of the connection, not of the file). Windows cannot sync a
 *     directory; NTFS logs the journal's deletion in its own metadata a
 *     little later, so there a power cut right after the last commit may
 *     roll that one commit back. The file must not be replaced, renamed or
 *     deleted while a handle is connected (see kovi_SQLite_Connect).
 *     The worker thread takes the priority of the thread that connects:
 *     connect from a thread of normal priority, since a worker kept waiting
 *     for the processor delays the commits it makes when no call comes to
 *     make them. A commit also needs the handle, which a call holds until it
 *     returns: callers of low priority on a saturated machine, kept from
 *     the processor in the middle of a call, hold every commit up for as
 *     long, and a crash then loses the changes of that time too (0.9 s was
 *     seen with callers at nice 19 beside 20 busy loops).
 *
 * (4) Count-then-copy. A Select... call with count 0 and a null array runs
 *     the query, caches the rows on the handle and returns how many there
 *     are. The caller allocates that many records and calls again with the
 *     array and the count; that call runs no query, zero-fills every record
 *     first and copies the cached rows (records beyond them stay zero); it
 *     returns 0 however many records it filled, none included, and never the
 *     number copied (-1 only for a null or disconnected handle and the
 *     function's own argument tests). The
 *     one rule: between the two calls make no other selecting call on the
 *     same handle, from any thread (the ...Save calls, the single-record
 *     reads, kovi_SQLite_GetAlarmCount and the key lookups included), since
 *     it replaces the cached rows. Any other combination of count and array
 *     returns 0 and does nothing.
 *
 * (5) Returned arrays. A ...Save call stores a row count and, when there is
 *     at least one row, an array allocated by the library. The array belongs
 *     to the caller and is released with any of the ten kovi_SQLite_Free...
 *     Save functions (any of them frees any array), never with the caller's
 *     own free(). With no rows the count is 0 and the array pointer is left
 *     as it was. A null count or array pointer is refused with -1. The array
 *     is filled as the rows are read, and the call leaves no cached rows: a
 *     copying call after it copies nothing.
 *
 * (6) Records and text. Records are plain structs of fixed layout. A text
 *     field char[N] holds at most N-1 bytes and is NUL-terminated; text read
 *     back that is longer than its field is cut to fit without splitting a
 *     UTF-8 character; an SQL NULL reads as 0 or as empty text. Filters are
 *     records of the same type in which only some fields take part: a text
 *     field when its first byte is not NUL, an integer by the test given per
 *     function (> 0, != 0, >= 0 or != -1). Conditions are joined with AND. All
 *     caller values are bound as SQL parameters, and caller-given table
 *     names are written as quoted identifiers. Statements name their columns,
 *     so a file whose tables another program made with the same columns in
 *     another order, or with more columns, is read and written correctly.
 *
 * (7) Threads and handles. Any thread may call any function on any handle.
 *     One lock per handle, held for the whole call, serialises the work on
 *     it, so every single call is atomic, and a returned-array (...Save)
 *     call queries and copies in one go. A pair of calls is not: another
 *     thread's selecting call between the two calls of a count-then-copy
 *     replaces the cached rows. On a handle that several threads use, hold
 *     a lock of your own around each such pair and around every other
 *     selecting call on that handle (writes need none), or give the thread
 *     a handle of its own. The log, map nodes, right tables, the channel key
 *     lookups and kovi_SQLite_SelectChanDataEx have no returned-array form.
 *     Nor is a count followed by a page a snapshot: other threads' writes
 *     may fall in between.
 *     A change is seen at once by every call on the same handle; other
 *     handles, in this process or others, see it once it is committed: by
 *     the worker within about 10 ms, or at once by
 *     kovi_SQLite_EndTransaction, the way to make it visible before another
 *     handle reads. A statement that meets another connection's lock on the
 *     file waits (see DRELM_SQLITE_BUSY_TIMEOUT_MS); SQLite lets one
 *     connection at a time write the file, so writers on different handles
 *     take turns.
 *     Beside the row keys the file carries five lookup indexes of the
 *     library's own, which kovi_SQLite_CreateTab makes when they are missing
 *     (on an existing file too, without changing its result):
 *     drelm_alarminfo_gId, drelm_relatechan_gId, drelm_dubiousface_gId and
 *     drelm_targetface_gId on gId, and drelm_log_logTime on logTime. A call
 *     that names rows by gId, and a log listing or delete by a time range,
 *     takes time by the rows it finds, not by the table; they change no
 *     result and no order. Every other filtered call, a count and a page
 *     scan the table, so their time grows with its rows, and the handle's
 *     lock is held meanwhile. A page is found by skipping the rows before
 *     it, so page n costs about n times page 1, except when a handle pages
 *     through an alarm listing forward (or asks for the same page again):
 *     while nothing in the file has changed since its last page of that
 *     listing, on this handle or any other, the next page starts from the
 *     row key where that one ended and costs about what page 1 costs. A
 *     handle remembers this for its four latest listings. Either way the
 *     rows are the same. Do not poll a counting call in a
 *     tight loop: on a shared handle it keeps the other threads waiting,
 *     and on a handle of its own its reads keep other handles from
 *     committing. Refresh on a timer or when your own code has written.
 *     Listings and pages come in row-key order, also on a file where another
 *     program made indexes of its own: for rows whose key the
 *     library chose (all but right-table rows) that is the order they were
 *     added, oldest first; the log is read last added first. To show
 *     the newest alarms first, count them, ask for the last page,
 *     (count + 49) / 50, and show its rows from the end.
 *
 * (8) The database file stores device and user passwords as given: protect
 *     it like a secret.
 */

#ifndef DRELM_SQLITE_H
#define DRELM_SQLITE_H

#include <stdint.h>

#define DRELM_SQLITE_VERSION_MAJOR 1
#define DRELM_SQLITE_VERSION_MINOR 1
#define DRELM_SQLITE_VERSION_PATCH 0
#define DRELM_SQLITE_VERSION "1.1.0"

#if defined(_WIN32)
#if defined(DRELM_SQLITE_BUILD)
#define DRELM_API __declspec(dllexport)
#else
#define DRELM_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define DRELM_API __attribute__((visibility("default")))
#else
#define DRELM_API
#endif

/* The calling convention of every function and of the callback. On Windows it is
 * stated, so that a client compiled with another default (/Gz, /Gr, /Gv) calls the
 * DLL's functions as they were built; elsewhere there is only one. */
#if defined(_WIN32)
#define DRELM_CALL __cdecl
#else
#define DRELM_CALL
#endif

/* A call that meets locks held by other connections on the same file waits
 * for them up to this long (milliseconds) in all, before it fails with -1; a
 * write that fails so has changed nothing. Waiting for the handle itself,
 * behind calls of other threads on it, is not counted, but neither they nor
 * the commit worker hold the handle through such waits for longer than this.
 * It tries again every millisecond or so, and a handle that has just committed
 * lets the file go for a moment when other connections are writing too, so
 * that writers on one file take turns. */
#define DRELM_SQLITE_BUSY_TIMEOUT_MS 5000

/* Bounds of the writes that wait for a commit (see (3) above). */
#define DRELM_SQLITE_REPLAY_WRITES 100000
#define DRELM_SQLITE_REPLAY_BYTES (64 * 1024 * 1024)
/* Writes applied again after a failed commit are committed in parts of at most
 * this many writes (see (3) above); a part that cannot be committed for want of
 * space makes the next one half as large, down to one write, and each part that
 * commits lets the next grow back. */
#define DRELM_SQLITE_REPLAY_PART 256

#ifdef __cplusplus
extern "C" {
#endif

/* The records keep their natural layout whatever packing the client compiles
 * with (/Zp1, /Zp2, an enclosing #pragma pack): the library reads and writes
 * them so. No field is aligned to more than 4 bytes, so packing to 4 is their
 * natural layout on every system. */
#pragma pack(push, 4)

/* An open (or formerly open) database; created by kovi_SQLite_Connect. */
typedef struct DbContext DbContext;

/* Called once by kovi_SQLite_DisConnect, after the database is closed, on the
 * disconnecting thread: msg is -1, param1 and param2 are 0. */
typedef void(DRELM_CALL *MsgCallback)(DbContext *handle, int32_t msg, int32_t param1,
                                      int32_t param2, void *userData);

/* Connection and transactions */

/* Opens (creating if missing) the database file and stores a new handle in
 * *out. -1 for a null path or out, or when the file cannot be opened; *out is
 * then left as it was. The path is UTF-8 on every system (on Windows either
 * separator may be used); "", ":memory:" and "file:" URIs go to SQLite as
 * given. On Linux SQLite refuses full paths of 505 bytes or more (its limit
 * of 512 less room for the journal's name). A file that can be read but not
 * written connects, and every write on it returns -1.
 * The file must not be replaced, renamed or deleted while a handle is
 * connected to it. Before every commit the handle checks that its path still
 * names the file it opened; once it does not, the handle rolls back what it
 * had not committed, commits nothing more, and every write returns -1 (reads
 * see the file it opened). A file overwritten in place is not noticed. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_Connect(const char *path, DbContext **out);

/* Stops the worker, commits what is pending (applying again what a failed
 * commit rolled back, waiting up to the busy timeout for other connections'
 * locks), closes the file and calls the registered callback. 0 when every
 * change is durable; -1 when what was pending could not be committed: those
 * changes are lost, and the handle is disconnected all the same; so also when
 * the file was replaced, renamed or deleted under the handle with changes not
 * yet committed. -1 for a null handle; a second call returns 0 and does
 * nothing. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DisConnect(DbContext *h);

/* Do nothing and return 0; callers need not call them. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_Initialize(void);
DRELM_API int32_t DRELM_CALL kovi_SQLite_UnInitialize(void);

/* Opens a transaction when none is open (0 also when one already is).
 * -1 for a null or disconnected handle. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_BeginTransaction(DbContext *h);

/* Commits the open transaction at once, waiting up to the busy timeout for
 * other locks: 0 when every change made so far is durable (also when no
 * transaction was open), -1 when the commit failed (the changes stay pending
 * and the worker keeps trying, see (3)) or for a null or disconnected handle.
 * The next modifying call opens the next transaction and runs in it, so the
 * writes after it share commits again. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_EndTransaction(DbContext *h);

/* Registers the disconnect callback and its user data, replacing any earlier
 * pair; works on a disconnected handle too (it is then never called). -1 for
 * a null handle or cb. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SetMsgCallback(DbContext *h, MsgCallback cb,
                                                        void *userData);

/* Creates the thirteen fixed tables; tables already present are left alone.
 * 0 when record_tab was created, -1 otherwise: -1 on a complete database,
 * whose tables it leaves as they were (it adds only the lookup indexes of (7)
 * that are missing, and writes nothing to a file that has them). The new
 * tables are committed before it returns, so other handles can use them at
 * once (a commit that fails leaves them pending like any write). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_CreateTab(DbContext *h);

/* Release of returned arrays */

/* Each releases an array returned by any ...Save call; the handle is only
 * tested for null, so they work after disconnecting. 0, or -1 when the handle
 * or the array is null. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeAlarmInfoDataExSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeAlarmInfoDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeChanDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeDevDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeDubiousFaceDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeOrgDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeRecordDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeRelateChanDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeTargetFaceDataSave(DbContext *h, void *array);
DRELM_API int32_t DRELM_CALL kovi_SQLite_FreeUserDataSave(DbContext *h, void *array);

/* Right tables */

/* A right table holds one user's rights: rows (id, right), id being a channel
 * row key of devChan_tab. Names are caller text and may name any table. All
 * calls but kovi_SQLite_SelectRightData modify and mark the handle dirty. */

/* Creates the named table if needed and inserts one row (channel row key,
 * right 0) per channel. The result is the insert's: -1 when devChan_tab is
 * missing (the table is still created) or the table already holds one of
 * those keys (then nothing is inserted). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddUserRightTab(DbContext *h, const char *table);

/* Renames a table; -1 when the new name is taken. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateUserRightTab(DbContext *h, const char *table,
                                                            const char *newName);

/* Drops the named table with its rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelUserRightTab(DbContext *h, const char *table);

/* Inserts a row whose id is one more than the largest (1 in an empty table)
 * with the given right. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddRightData(DbContext *h, const char *table,
                                                      int32_t right);

/* Inserts a row with the given id and right; -1 for an id of 0 (not marked
 * dirty) or an id already present. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddRightDataEx(DbContext *h, const char *table,
                                                        int32_t right, int32_t id);

/* Count-then-copy of the ids whose right equals right; the copying call
 * zero-fills count entries of ids first. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectRightData(DbContext *h, int32_t right, int32_t count,
                                                         int32_t *ids, const char *table);

/* Sets right on the row with the given id; 0 when there is none. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateRightData(DbContext *h, int32_t id, int32_t right,
                                                         const char *table);

/* Deletes the row with the given id; 0 when there is none. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelRightData(DbContext *h, int32_t id, const char *table);

/* Organisations */

/* One organisation of the tree (org_tab); orgId is not unique. */
typedef struct OrgData {
    int32_t orgId;
    int32_t parentId; /* orgId of the parent organisation */
    char orgName[64];
    char orgDes[256]; /* description */
    int32_t treeitem; /* kept for the caller */
} OrgData;

/* Adds one organisation. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddOrgData(DbContext *h, const OrgData *rec);

/* Count-then-copy. Filter: orgId and parentId when > 0, orgName when not
 * empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectOrgData(DbContext *h, const OrgData *filter,
                                                       int32_t count, OrgData *array);

/* Returned array; the filter of kovi_SQLite_SelectOrgData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectOrgDataSave(DbContext *h, const OrgData *filter,
                                                           int32_t *count, OrgData **array);

/* Sets orgName, orgDes and treeitem on every row whose orgId equals orgId;
 * the record's orgId and parentId are not used. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateOrgData(DbContext *h, int32_t orgId,
                                                       const OrgData *rec);

/* Deletes by the select filter; an empty filter deletes every organisation.
 * Children and referring rows stay. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelOrgData(DbContext *h, const OrgData *filter);

/* Devices */

/* One device (dev_tab); devId is the caller's key and is not unique. */
typedef struct DevData {
    char devId[64];
    int32_t orgId;
    int32_t chanCount;  /* number of video channels */
    int32_t alarmCount; /* number of alarm inputs */
    char devIp[32];
    int32_t devPort;
    char manufacturer[64];
    char model[64];
    char devTitle[64];
    int32_t devType;
    char loginName[64];     /* login used to reach the device */
    char loginPassword[32]; /* stored and returned as given */
    char description[128];
    int32_t treeitem;    /* kept for the caller */
    char userRight[256]; /* user-right label */
} DevData;

/* Adds one device. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddDevData(DbContext *h, const DevData *rec);

/* Count-then-copy. Filter: orgId, devType and devPort when > 0; devId, devIp,
 * manufacturer, devTitle and userRight when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDevData(DbContext *h, const DevData *filter,
                                                       int32_t count, DevData *array);

/* Returned array; the filter of kovi_SQLite_SelectDevData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDevDataSave(DbContext *h, const DevData *filter,
                                                           int32_t *count, DevData **array);

/* Sets every field but devId on the rows whose devId equals devKey; the
 * record's devId is not used. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDevData(DbContext *h, const char *devKey,
                                                       const DevData *rec);

/* Empties userRight on every device whose label equals userRight. Marks
 * dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDevDataEx(DbContext *h, const char *userRight);

/* Deletes by the select filter without devPort; an empty filter deletes every
 * device. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelDevData(DbContext *h, const DevData *filter);

/* Channels */

/* One device channel (devChan_tab); its row key is what right tables use. */
typedef struct ChanData {
    char chanId[64]; /* the caller's channel key */
    int32_t orgId;
    char devId[64]; /* key of the owning device */
    int32_t chanType;
    int32_t chanNum; /* channel number on the device */
    char chanName[64];
    int32_t cameraType;
    char typeName[64];    /* text for the camera type */
    int32_t treeitem;     /* kept for the caller */
    int32_t withPlan;     /* recording-plan flag; 0 is an ordinary value */
    int32_t motionDetect; /* alarm recording plan flags */
    int32_t videoLost;
    int32_t videoShelter;
    int32_t outAlarm;
} ChanData;

/* Adds one channel; its row key is one more than the largest. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddChanData(DbContext *h, const ChanData *rec);

/* Count-then-copy. Filter: orgId, chanType, chanNum, cameraType and the four
 * alarm flags when > 0; devId, chanId, chanName when not empty; withPlan when
 * planSwitch != 0 and withPlan >= 0 (read by the counting call only). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectChanData(DbContext *h, const ChanData *filter,
                                                        int32_t count, ChanData *array,
                                                        int32_t planSwitch);

/* Returned array; the filter and planSwitch of kovi_SQLite_SelectChanData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectChanDataSave(DbContext *h, const ChanData *filter,
                                                            int32_t *count, ChanData **array,
                                                            int32_t planSwitch);

/* Count-then-copy of the channel with row key rowKey (the counting call
 * returns 1 or 0); -1 for a rowKey of 0, in both calls. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectChanDataEx(DbContext *h, int32_t rowKey,
                                                          int32_t count, ChanData *array);

/* Sets chanType, chanNum, chanName, cameraType, typeName, treeitem and
 * withPlan on every row whose chanId equals chanKey. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanData(DbContext *h, const char *chanKey,
                                                        const ChanData *rec);

/* Sets chanNum, chanName, cameraType, typeName, treeitem and withPlan on the
 * rows matching chanKey, chanType and devKey. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanDataEx(DbContext *h, int32_t chanType,
                                                          const char *devKey, const char *chanKey,
                                                          const ChanData *rec);

/* Deletes by filter: orgId, chanType, chanNum, cameraType and withPlan when
 * > 0; devId, chanId, chanName when not empty. An empty filter deletes every
 * channel. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelChanData(DbContext *h, const ChanData *filter);

/* Channel plans and key lookups */

/* Sets withPlan on channel chanNum of devKey and chanType, or on all its
 * channels when chanNum is 0. -1 when chanType, chanNum or withPlan is
 * negative. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanDataWithPlan(DbContext *h, int32_t chanType,
                                                                const char *devKey, int32_t chanNum,
                                                                int32_t withPlan);

/* Sets one alarm flag (alarmKind 0 motionDetect, 1 videoLost, 2 videoShelter,
 * 3 outAlarm; other kinds do nothing, giving 0) to value on channel chanNum
 * of devKey and chanType, or on all their channels when chanNum is -1. -1 for
 * a null devKey, chanNum < -1 or chanType < 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanAlarmRecordPlan(DbContext *h, int32_t chanType,
                                                                   const char *devKey,
                                                                   int32_t chanNum,
                                                                   int32_t alarmKind,
                                                                   int32_t value);

/* Count-then-copy of the row keys of the channels of devKey and chanType (and
 * chanId equal to chanKey unless it is null). The copying call writes only
 * the found entries: keys is not zero-filled. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_GetKeyIdFromChanData(DbContext *h, int32_t chanType,
                                                              const char *devKey,
                                                              const char *chanKey, int32_t count,
                                                              int32_t *keys);

/* Count-then-copy of the row keys of all channels of devKey; keys is not
 * zero-filled. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_GetKeyIdFromChanDataEx(DbContext *h, const char *devKey,
                                                                int32_t count, int32_t *keys);

/* Count-then-copy of the largest channel row key: the counting call returns
 * 1, the copying call stores the key (0 on an empty table). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_GetMaxKeyIdFromChanData(DbContext *h, int32_t count,
                                                                 int32_t *keys);

/* Users */

/* One user account (user_tab); userId is the caller's key. */
typedef struct UserData {
    int32_t userId;
    int32_t orgId;
    char userName[64]; /* display name */
    char loginName[64];
    char loginPassword[32]; /* stored and returned as given */
    int32_t userType;
    int32_t userState;
    char userRight[256];
    int32_t userPaper; /* kind of identity paper */
    char paperId[64];  /* identity paper number */
    char agentName[64];
    char agentTel[32];
    char contactName[64];
    char contactTel[32];
    char address[256];
} UserData;

/* Adds one user. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddUserData(DbContext *h, const UserData *rec);

/* Count-then-copy. Filter: orgId, userId, userType and userState when > 0;
 * userName and loginName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectUserData(DbContext *h, const UserData *filter,
                                                        int32_t count, UserData *array);

/* Returned array; the filter of kovi_SQLite_SelectUserData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectUserDataSave(DbContext *h, const UserData *filter,
                                                            int32_t *count, UserData **array);

/* Sets every field but userId and orgId on the rows whose userId equals the
 * record's; the second argument is never read. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateUserData(DbContext *h, const void *unused,
                                                        const UserData *rec);

/* Deletes by filter: orgId, userId, userType and userState when > 0, userName
 * when not empty. An empty filter deletes nothing and gives 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelUserData(DbContext *h, const UserData *filter);

/* Remembered login and local configuration */

/* The remembered login (login_tab, at most one row). */
typedef struct LoginData {
    int32_t lock;
    int32_t autoLogin; /* automatic-login flag (column "auto") */
    char userName[64];
    char loginPsw[256]; /* stored and returned as given */
} LoginData;

/* The client's local configuration (local_tab, at most one row). */
typedef struct LocalConfigData {
    char divisionScreen[36];
    int32_t treeLevel;
    int32_t mainScreen;
    int32_t checkScreen;
    int32_t mapScreen;
    int32_t alarmScreen;
    int32_t autoTaskId;
    char autoTaskName[64];
    int32_t fullScreen;
    int32_t OnlyRead;
    char recordPath[512];
    char picPath[512];
    char talkPath[512];
    char downloadPath[512];
    int32_t recordTime;
    int32_t talkDownload;
    int32_t windowTool;
    int32_t devName; /* an integer setting here */
    int32_t mapShow;
    int32_t logNum;
    int32_t connectType;
    int32_t preTimeForPlayback;
    int32_t timeInterval;
    int32_t timeBound;
    int32_t videoRecord;
    int32_t VideoMotion;
    int32_t VideoShelter;
    int32_t videoLost;
    int32_t videoOut;
    int32_t solution;
    int32_t OSDPostion;
    int32_t OSDSize;
    int32_t OSDAble;
    char bkColor[256];
    char textColor[256];
    int32_t comm; /* serial-port settings: comm to stopBits */
    int32_t baudRate;
    int32_t Parity;
    int32_t byteSize;
    int32_t stopBits;
} LocalConfigData;

/* Replaces the stored login with rec. -1 when clearing the old row fails
 * (nothing changes) or when the insert fails (the table is left empty). Marks
 * dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLoginData(DbContext *h, const LoginData *rec);

/* Zero-fills *out, then reads the stored login into it: 1 when a row was
 * read, 0 when none. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLoginData(DbContext *h, LoginData *out);

/* Clears the stored login. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLoginData(DbContext *h);

/* Replaces the stored configuration with rec. -1 when clearing the old row fails
 * (nothing changes) or when the insert fails (the table is left empty). Marks
 * dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLocalConfigData(DbContext *h,
                                                            const LocalConfigData *rec);

/* Zero-fills *out, then reads the stored configuration into it: 1 when a row
 * was read, 0 when none. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLocalConfigData(DbContext *h, LocalConfigData *out);

/* Clears the stored configuration. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLocalConfigData(DbContext *h);

/* Operation log */

/* Times are text compared byte by byte: write them in one fixed-width,
 * year-first form with separators (a time of digits only is stored as a
 * number, and leading zeros are lost). devId takes part in a filter only when it begins with a
 * positive number, and is then compared as the whole text. */

/* One log entry (log_tab); also the filter and the time range. */
typedef struct LogData {
    char logTime[32];
    char logContent[256];
    char operationType[32];
    char errorInfo[256];
    int32_t logType;
    int32_t queryType;
    char devId[64];
    int32_t devType;
    char userName[64];
    int32_t language;
    char fromTime[32]; /* range bounds, never stored; zero when read back */
    char toTime[32];
} LogData;

/* Adds one entry. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLogData(DbContext *h, const LogData *rec);

/* Count-then-copy, last added first (the rows in reverse, not sorted by
 * logTime): a count below the number found gives the newest. Filter: logTime strictly between
 * fromTime and toTime when both are set; devId; devType, logType, queryType and language when > 0;
 * operationType and userName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLogData(DbContext *h, const LogData *filter,
                                                       int32_t count, LogData *array);

/* Deletes by filter: logTime, operationType and userName when not empty;
 * devId; devType, logType and queryType when > 0. An empty filter deletes
 * nothing and gives 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLogData(DbContext *h, const LogData *filter);

/* Deletes the entries whose logTime lies strictly between range->fromTime and
 * range->toTime; nothing (and 0) when either is empty. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLogRangeData(DbContext *h, const LogData *range);

/* Map nodes */

/* One item placed on a map (node_tab); devId is a number here. */
typedef struct NodeData {
    int32_t nodeId;
    int32_t nodeType;
    int32_t devId;
    int32_t chanNum;
    char nodeName[64];
    char imageName[256];
    char devName[64]; /* device name shown with the node */
    int32_t cameraType;
    int32_t X;
    int32_t Y;
    int32_t prePos; /* kept for the caller; never filters */
    int32_t parentNo;
    int32_t addMap;
    int32_t devFac;
    int32_t nodeItem;
} NodeData;

/* Adds one node. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddNodeData(DbContext *h, const NodeData *rec);

/* Count-then-copy. Filter: every integer but X, Y and prePos when != 0;
 * nodeName, imageName and devName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectNodeData(DbContext *h, const NodeData *filter,
                                                        int32_t count, NodeData *array);

/* Keys are decimal text. With nodeKey null, devKey set and nodeType 0: sets
 * devName on every node of devKey. Otherwise sets all fields but the 3 keys
 * on the nodes matching all 3 (a null key matches none). Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateNodeData(DbContext *h, const char *nodeKey,
                                                        const char *devKey, int32_t nodeType,
                                                        const NodeData *rec);

/* Deletes by filter: nodeId, devId, nodeType, chanNum and addMap when != 0,
 * nodeName when not empty. An empty filter deletes nothing and gives 0.
 * Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelNodeData(DbContext *h, const NodeData *filter);

/* Alarms */

/* The alarm filter, used by kovi_SQLite_GetAlarmCount,
 * kovi_SQLite_SelectAlarmInfoData and kovi_SQLite_SelectAlarmInfoDataSave:
 * gId, overlayGId,
 * devId, devName, chanName, devIp, alarmOrg, startTime, confirmTime,
 * checkTime, checkInfo, remark and capAlarmRect when not empty; devChanNo,
 * alarmType, captureId, capAreaCount, faceCount, overlayTimes and alarmLevel
 * when != 0; dealType always, 0 included. Times are compared for equality. */

/* One alarm (alarminfo_tab); gId is the caller's key and is not unique. */
typedef struct AlarmInfoData {
    char gId[64];
    char overlayGId[64]; /* a second alarm key */
    char devId[32];
    int32_t devChanNo; /* channel number on the device */
    char devName[64];
    char chanName[64];
    char devIp[20];
    int32_t alarmType;
    int32_t dealType; /* handling state; 0 is an ordinary value */
    char alarmOrg[256];
    char startTime[32];
    char confirmTime[32];
    char checkTime[32];
    char checkInfo[256];
    char remark[256];
    int32_t captureId;
    int32_t capAreaCount;
    char capAlarmRect[1024]; /* capture alarm rectangles, as text */
    char scenePic[256];
    char picInfo[256];
    int32_t faceCount;
    char preside[32]; /* person in charge */
    char presideTel[20];
    char technic[32]; /* technician */
    char technicTel[20];
    int32_t alarmPause; /* alarmPause to checkRight: kept for the caller */
    int32_t flashIndex;
    int32_t confirmRight;
    int32_t checkRight;
    char sonNet[64]; /* sub-network */
    char netGate[64];
    int32_t regAlarmNum; /* the three counters are stored but read back as 0 */
    int32_t inlineAlarmNum;
    int32_t losedAlarmNum;
    int32_t overlayTimes;
    int32_t alarmLevel;
} AlarmInfoData;

/* Adds one alarm. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddAlarmInfoData(DbContext *h, const AlarmInfoData *rec);

/* Empty key, rec's devId, devChanNo, dealType set: sets dealType where devId,
 * devChanNo, alarmType match. Key, devChanNo 0, devId empty: sets remark and
 * dealType. Else sets all but gId, overlayGId, overlayTimes, alarmLevel on the
 * rows whose gId equals key (an empty key: the rows with an empty gId).
 * -1 for a null key. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateAlarmInfoData(DbContext *h, const char *key,
                                                             const AlarmInfoData *rec);

/* Stores in *count the number of alarms matching the alarm filter (0 when the
 * query fails) and returns 0. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_GetAlarmCount(DbContext *h, const AlarmInfoData *filter,
                                                       int32_t *count);

/* Deletes by filter: gId, overlayGId, devId and devIp when not empty;
 * devChanNo, alarmType, dealType, overlayTimes and alarmLevel when != 0. An
 * empty filter deletes nothing and gives 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAlarmInfoData(DbContext *h,
                                                          const AlarmInfoData *filter);

/* Deletes every alarm; -1 when confirm is 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAllAlarmInfoData(DbContext *h, int32_t confirm);

/* Count-then-copy under the alarm filter. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoData(DbContext *h,
                                                             const AlarmInfoData *filter,
                                                             int32_t count, AlarmInfoData *array);

/* Returned array under the alarm filter, without its dealType condition when
 * anyDealType != 0; firstTenOnly != 0 keeps the 10 lowest ids, ascending. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoDataSave(
    DbContext *h, const AlarmInfoData *filter, int32_t *count, AlarmInfoData **array,
    int32_t anyDealType, int32_t firstTenOnly);

/* Count-then-copy of the alarms with id from firstId to firstId + 49; -1 when
 * firstId <= 0, in both calls. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoDataEx(DbContext *h, int32_t firstId,
                                                               int32_t count, AlarmInfoData *array);

/* Returned array of the alarms with id from firstId to firstId + 49; -1 when
 * firstId < 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoDataExSave(DbContext *h, int32_t firstId,
                                                                   int32_t *count,
                                                                   AlarmInfoData **array);

/* Returned array: page (from 1, 50 rows a page) of the alarms whose dealType
 * equals dealType; -1 when page <= 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoDataShowSave(DbContext *h, int32_t page,
                                                                     int32_t dealType,
                                                                     int32_t *count,
                                                                     AlarmInfoData **array);

/* Returned array: page (from 1, 50 rows a page) of the alarms whose dealType,
 * devId, alarmType and devChanNo all equal the filter's, empty and 0 values
 * included; -1 when page <= 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectAlarmInfoDataChanShowSave(
    DbContext *h, int32_t page, const AlarmInfoData *filter, int32_t *count, AlarmInfoData **array);

/* Related channels */

/* One channel related to an alarm (relatechan_tab). */
typedef struct RelateChanData {
    char gId[64]; /* key of the alarm */
    int32_t chanNum;
    char chanTitle[32];
    int32_t chanId; /* a number here */
    char devId[32];
    char cameraType[32]; /* text here */
    int32_t type;
} RelateChanData;

/* Adds one related channel. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddRelateChanData(DbContext *h, const RelateChanData *rec);

/* Count-then-copy. Filter: gId, chanTitle, devId and cameraType when not
 * empty; chanNum, chanId and type when != 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectRelateChanData(DbContext *h,
                                                              const RelateChanData *filter,
                                                              int32_t count, RelateChanData *array);

/* Returned array; the filter of kovi_SQLite_SelectRelateChanData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectRelateChanDataSave(DbContext *h,
                                                                  const RelateChanData *filter,
                                                                  int32_t *count,
                                                                  RelateChanData **array);

/* Sets every field but gId on the rows whose gId equals key; -1 for a null or
 * empty key. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateRelateChanData(DbContext *h, const char *key,
                                                              const RelateChanData *rec);

/* Deletes by the select filter; an empty filter deletes nothing and gives 0.
 * Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelRelateChanData(DbContext *h,
                                                           const RelateChanData *filter);

/* Deletes every related channel; -1 when confirm is 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAllRelateChanData(DbContext *h, int32_t confirm);

/* Face records */

/* One dubious face of an alarm (dubiousface_tab). */
typedef struct DubiousFaceData {
    char gId[64];       /* key of the alarm */
    char dubiousId[64]; /* the face's own key */
    int32_t count;
    char rtCount[64];  /* a count, as text */
    char capRect[512]; /* capture rectangles, as text */
    char imagePath[1024];
} DubiousFaceData;

/* One target face matched for an alarm (targetface_tab). */
typedef struct TargetFaceData {
    char gId[64]; /* key of the alarm */
    int32_t personId;
    float score; /* stored rounded to six decimals */
    int8_t sex;
    char name[31];
    char phone[32];
    char tel[32];
    char cardId[64];
    char address[255];
    char imagePath[256];
} TargetFaceData;

/* Adds one dubious face. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddDubiousFaceData(DbContext *h,
                                                            const DubiousFaceData *rec);

/* Count-then-copy. Filter: gId, dubiousId, rtCount, capRect and imagePath when
 * not empty; count when != 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDubiousFaceData(DbContext *h,
                                                               const DubiousFaceData *filter,
                                                               int32_t count,
                                                               DubiousFaceData *array);

/* Returned array; the filter of kovi_SQLite_SelectDubiousFaceData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDubiousFaceDataSave(DbContext *h,
                                                                   const DubiousFaceData *filter,
                                                                   int32_t *count,
                                                                   DubiousFaceData **array);

/* Sets every field but gId on the rows whose gId equals key; -1 for a null or
 * empty key. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDubiousFaceData(DbContext *h, const char *key,
                                                               const DubiousFaceData *rec);

/* Deletes by the select filter; an empty filter deletes nothing and gives 0.
 * Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelDubiousFaceData(DbContext *h,
                                                            const DubiousFaceData *filter);

/* Deletes every dubious face; -1 when confirm is 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAllDubiousFaceData(DbContext *h, int32_t confirm);

/* Adds one target face. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddTargetFaceData(DbContext *h, const TargetFaceData *rec);

/* Returned array. Filter: personId and sex when != 0, score when != 0 (at six
 * decimals); gId, name, phone, tel, cardId, address and imagePath when not
 * empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectTargetFaceDataSave(DbContext *h,
                                                                  const TargetFaceData *filter,
                                                                  int32_t *count,
                                                                  TargetFaceData **array);

/* Sets every field, gId included, on the rows whose gId equals key (so it can
 * move them to another alarm); -1 for a null or empty key. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateTargetFaceData(DbContext *h, const char *key,
                                                              const TargetFaceData *rec);

/* Deletes by the select filter without sex; an empty filter deletes nothing
 * and gives 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelTargetFaceData(DbContext *h,
                                                           const TargetFaceData *filter);

/* Deletes every target face; -1 when confirm is 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAllTargetFaceData(DbContext *h, int32_t confirm);

/* Recording index */

/* One recorded file (record_tab). Times are text compared byte by byte. */
typedef struct RecordData {
    char devId[64];
    int32_t chanNo;
    int32_t source; /* kept for the caller */
    int32_t recordType;
    char startTime[64];
    char endTime[64];
    char path[512];
    int32_t fileLength; /* 0 until the recording is completed */
    char facType[16];
} RecordData;

/* Adds one recording, normally with an empty endTime and fileLength 0. Marks
 * dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddRecordData(DbContext *h, const RecordData *rec);

/* Completes the recordings matching devKey, chanNo and startTime by setting
 * endTime and fileLength from rec; -1 when devKey or startTime is null or
 * empty or chanNo < 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateRecordData(DbContext *h, const char *devKey,
                                                          int32_t chanNo, const char *startTime,
                                                          const RecordData *rec);

/* Returned array of at most 100 completed recordings (fileLength > 0; the
 * first 100 in row order, the earliest added), with the whole stored path. Filter: devId when not
 * empty; chanNo and recordType when != -1; startTime within [startTime, endTime] for each bound
 * set. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectRecordDataSave(DbContext *h,
                                                              const RecordData *filter,
                                                              int32_t *count, RecordData **array);

/* Deletes by filter: devId, startTime and endTime (each compared for
 * equality) when not empty, chanNo when != 0. An empty filter deletes nothing
 * and gives 0. Marks dirty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelRecordData(DbContext *h, const RecordData *filter);

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif /* DRELM_SQLITE_H */
