/*
 * DrelmSQLite: the local store of a video-surveillance client in one SQLite
 * database file. How it works, with figures and advice: README.md, "How it works".
 *
 * Conventions a caller must know:
 *
 * (1) Results. Every function returns int32_t: 0 for success, -1 for failure
 *     (a null handle or pointer, a failed argument test, a disconnected
 *     handle, a statement SQLite refused, memory run out). Counting calls
 *     return the number of rows instead, and the two single-record reads 1 when
 *     a row was read, 0 when none. A query SQLite refuses counts as no rows: a
 *     selecting call then gives 0, not -1. An update or delete that matches no
 *     row returns 0: no result tells how many rows changed. Nothing else is
 *     reported, unless DRELM_SQLITE_TRACE names a file when a handle connects
 *     ("-": standard error; a relative name is taken in the directory current
 *     when the process first connected): the handle then appends a line for
 *     each failure and each recovery, with no bound value (and so no password).
 *     A call that meets a damaged file or a read error fails so too: see (9).
 *
 * (2) Handles. kovi_SQLite_Connect makes a new opaque DbContext, never freed.
 *     After kovi_SQLite_DisConnect it stays valid to pass (every table call on
 *     it returns -1) but is never connected again. Every connect given a path
 *     and out, whether or not the file opens, makes the running executable's
 *     directory the process's current directory, and a relative database
 *     path is resolved against it.
 *
 * (3) Durability. A connected handle keeps a transaction open, and a worker
 *     thread commits it: the first change after a quiet spell at once, a
 *     stream of changes once every 10 ms. Every modifying call is a change
 *     once its argument tests pass, whatever its outcome. A change that
 *     returned 0 is so durable within about 20 ms unless another connection
 *     holds the file or commits fail. kovi_SQLite_EndTransaction commits at
 *     once, kovi_SQLite_DisConnect commits what is pending; Begin/EndTransaction
 *     do not make a group of changes atomic. A failed commit loses no change
 *     that returned 0: the handle applies them again by itself until a commit
 *     succeeds, and meanwhile a modifying call may return -1 and change
 *     nothing. Only a change that no longer applies when applied again (its
 *     table dropped, its key taken, another program's trigger refusing it) or
 *     one in a commit whose outcome the file cannot tell is not applied again;
 *     the next kovi_SQLite_EndTransaction or kovi_SQLite_DisConnect then
 *     returns -1. Past DRELM_SQLITE_REPLAY_WRITES writes or
 *     DRELM_SQLITE_REPLAY_BYTES bytes waiting for a commit, a write returns -1.
 *     A crash loses only what was not committed; the file stays intact. A
 *     completed commit survives a power cut on Linux; on Windows a power cut
 *     right after the last commit may undo that one. Do not replace, rename
 *     or delete the file while a handle is connected.
 *
 * (4) Count-then-copy. A Select... call with count 0 and a null array runs
 *     the query, caches the rows on the handle and returns their number. The
 *     caller allocates that many records and calls again with the array and
 *     the count: that call runs no query, zero-fills the records, copies the
 *     cached rows and returns 0, never the number copied. The one rule: make
 *     no other selecting call on the handle in between, from any thread (the
 *     ...Save calls, single-record reads, kovi_SQLite_GetAlarmCount and key
 *     lookups included): it replaces the cached rows. Any other combination
 *     of count and array returns 0 and does nothing.
 *
 * (5) Returned arrays. A ...Save call stores a row count and, when there is
 *     a row, an array the library allocated, which the caller releases with
 *     any of the ten kovi_SQLite_Free...Save functions, never with free().
 *     With no rows the count is 0 and the array pointer is left as it was; on
 *     -1 (a null pointer, memory run out) both are. It leaves no cached rows.
 *
 * (6) Records. Plain structs of fixed layout. A text field char[N] holds at
 *     most N-1 bytes and a NUL; longer text read back is cut without splitting
 *     a UTF-8 character; an SQL NULL reads as 0 or empty text. A filter is a
 *     record of the same type: a text field takes part when not empty, an
 *     integer by the test given per function (> 0, != 0, >= 0 or != -1), all
 *     joined with AND. Listings come in row-key order: for every table but the
 *     right tables the order the rows were added, oldest first; the log's last
 *     added first.
 *
 * (7) Threads. Any thread may call any function on any handle. One lock per
 *     handle, held for the whole call, makes each call atomic (a ...Save call
 *     queries and copies in one go); no pair of calls is, nor is a count and
 *     the page after it a snapshot. Threads waiting for a handle take turns:
 *     none waits behind a stream of later threads' calls. A thread that calls
 *     now and then gets the handle about 0.2 ms after it asks (plus the call
 *     then in progress), before threads that have just had it; threads that
 *     call without a pause get it in turn, about 0.2 ms apart. On a handle
 *     several threads use, hold a lock of your own around each count-then-copy
 *     pair and every other selecting call (writes need none), or give the
 *     thread its own handle.
 *     A change is seen at once on its handle, and by other handles (in this
 *     process or others) once committed (see (3)). A call that meets other
 *     connections' locks waits for them up to DRELM_SQLITE_BUSY_TIMEOUT_MS in
 *     all (not counting its wait for the handle behind the handle's other
 *     threads), then fails with -1; writers on different handles take turns.
 *
 * (8) The database file stores device and user passwords as given: protect
 *     it like a secret.
 *
 * (9) Damaged files. A call that meets a page SQLite finds damaged, or a read
 *     error, fails as a refused statement does (a selecting call gives 0 rows
 *     and a count of 0, a write -1), traced once per handle as "damaged".
 *     Damage in the file is marked with a file <store>-damaged beside it. A
 *     connect to a marked file, a file that is not a database or one whose
 *     schema cannot be read keeps that file as <store>.damaged-YYYYMMDDTHHMMSSZ
 *     (UTC) and puts in its place a new store of every row SQLite's recovery
 *     reads from it, traced as "recovered"; rows SQLite cannot place in a table
 *     stay only in the kept file (where the schema was lost, the library places
 *     its own tables' rows by their shape). Not while another handle of the
 *     library, in any process, has the file open (each holds a lock on
 *     <store>-lock), nor with less free space than twice the file's size: it
 *     is then opened as it is. On Linux, programs that hold the file without
 *     the library are not seen: none may have it open while a client connects.
 */

#ifndef DRELM_SQLITE_H
#define DRELM_SQLITE_H

#include <stdint.h>

#define DRELM_SQLITE_VERSION_MAJOR 1
#define DRELM_SQLITE_VERSION_MINOR 2
#define DRELM_SQLITE_VERSION_PATCH 0
#define DRELM_SQLITE_VERSION "1.2.0"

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
 * the commit worker hold the handle through such waits for longer than this. */
#define DRELM_SQLITE_BUSY_TIMEOUT_MS 5000

/* No statement of a call runs longer than this (milliseconds, not counting its
 * waits for other connections' locks): one that does (another program's
 * trigger that never ends, say) is stopped, and the call fails with -1, its
 * change not made. kovi_SQLite_CreateTab and the DelAll calls are not bounded.
 * A change that returned 0 and meets such a trigger again when it is applied
 * again after a failed commit is lost, and the next kovi_SQLite_EndTransaction
 * or kovi_SQLite_DisConnect returns -1. */
#define DRELM_SQLITE_RUN_TIMEOUT_MS 10000

/* Bounds of the writes that wait for a commit (see (3) above). */
#define DRELM_SQLITE_REPLAY_WRITES 100000
#define DRELM_SQLITE_REPLAY_BYTES (64 * 1024 * 1024)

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

/* Opens (creating if missing) the file at path, UTF-8 on every system, and
 * stores a new handle in *out; -1 for a null path or out, a file that cannot be
 * opened, or on Windows a path that is not valid UTF-8 (refused unopened, never
 * guessed at; on Linux the bytes are the name) (*out left as it was). On Windows
 * a path may be of any length; on Linux SQLite takes at most 512 bytes. A
 * read-only file connects; its writes fail. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_Connect(const char *path, DbContext **out);

/* Commits what is pending, closes the file and calls the callback: 0 when every
 * change is durable, -1 for a null handle or when changes could not be committed
 * (they are lost; the handle is disconnected all the same). A further call returns
 * 0, on another thread once the first call has finished, callback included. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DisConnect(DbContext *h);

/* Do nothing and return 0; callers need not call them. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_Initialize(void);
DRELM_API int32_t DRELM_CALL kovi_SQLite_UnInitialize(void);

/* Opens a transaction when none is open (0 also when one already is).
 * -1 for a null or disconnected handle. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_BeginTransaction(DbContext *h);

/* Commits at once, waiting up to the busy timeout: 0 when every change made so
 * far is durable, -1 when the commit failed (the changes stay pending, see (3)),
 * when a change that returned 0 since the last such call was lost (see (3)), or
 * for a null or disconnected handle. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_EndTransaction(DbContext *h);

/* Registers the disconnect callback and its user data, replacing any earlier
 * pair; works on a disconnected handle too (it is then never called). -1 for
 * a null handle or cb. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SetMsgCallback(DbContext *h, MsgCallback cb,
                                                        void *userData);

/* Creates the thirteen fixed tables that are missing and those of the library's
 * eight lookup indexes that are missing, and commits them: 0 when record_tab was
 * created, -1 otherwise (a complete file, left as it was but for missing indexes). */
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
 * calls but kovi_SQLite_SelectRightData modify. */

/* Creates the named table if needed and inserts a row (channel row key, right
 * 0) per channel; -1 when devChan_tab is missing (the table is still created)
 * or the table holds one of those keys (nothing is then inserted). */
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

/* Inserts a row with the given id and right; -1 for an id of 0 or an id already
 * present. */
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

/* Adds one organisation. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddOrgData(DbContext *h, const OrgData *rec);

/* Count-then-copy. Filter: orgId and parentId when > 0, orgName when not
 * empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectOrgData(DbContext *h, const OrgData *filter,
                                                       int32_t count, OrgData *array);

/* Returned array; the filter of kovi_SQLite_SelectOrgData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectOrgDataSave(DbContext *h, const OrgData *filter,
                                                           int32_t *count, OrgData **array);

/* Sets orgName, orgDes and treeitem on every row whose orgId equals orgId; the
 * record's orgId and parentId are not used. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateOrgData(DbContext *h, int32_t orgId,
                                                       const OrgData *rec);

/* Deletes by the select filter; an empty filter deletes every organisation.
 * Children and referring rows stay. */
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

/* Adds one device. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddDevData(DbContext *h, const DevData *rec);

/* Count-then-copy. Filter: orgId, devType and devPort when > 0; devId, devIp,
 * manufacturer, devTitle and userRight when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDevData(DbContext *h, const DevData *filter,
                                                       int32_t count, DevData *array);

/* Returned array; the filter of kovi_SQLite_SelectDevData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectDevDataSave(DbContext *h, const DevData *filter,
                                                           int32_t *count, DevData **array);

/* Sets every field but devId on the rows whose devId equals devKey; the
 * record's devId is not used. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDevData(DbContext *h, const char *devKey,
                                                       const DevData *rec);

/* Empties userRight on every device whose label equals userRight. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDevDataEx(DbContext *h, const char *userRight);

/* Deletes by the select filter without devPort; an empty filter deletes every
 * device. */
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

/* Adds one channel; its row key is one more than the largest. */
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

/* Sets chanType, chanNum, chanName, cameraType, typeName, treeitem and withPlan
 * on every row whose chanId equals chanKey. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanData(DbContext *h, const char *chanKey,
                                                        const ChanData *rec);

/* Sets chanNum, chanName, cameraType, typeName, treeitem and withPlan on the
 * rows matching chanKey, chanType and devKey. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanDataEx(DbContext *h, int32_t chanType,
                                                          const char *devKey, const char *chanKey,
                                                          const ChanData *rec);

/* Deletes by filter: orgId, chanType, chanNum, cameraType and withPlan when
 * > 0; devId, chanId, chanName when not empty. An empty filter deletes every
 * channel. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelChanData(DbContext *h, const ChanData *filter);

/* Channel plans and key lookups */

/* Sets withPlan on channel chanNum of devKey and chanType, or on all its
 * channels when chanNum is 0. -1 when chanType, chanNum or withPlan is
 * negative. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateChanDataWithPlan(DbContext *h, int32_t chanType,
                                                                const char *devKey, int32_t chanNum,
                                                                int32_t withPlan);

/* Sets alarm flag alarmKind (0 motionDetect, 1 videoLost, 2 videoShelter, 3
 * outAlarm; others: nothing, 0) on channel chanNum of devKey and chanType, or all
 * (chanNum -1). -1 for a null devKey, chanNum < -1 or chanType < 0. */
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

/* Adds one user. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddUserData(DbContext *h, const UserData *rec);

/* Count-then-copy. Filter: orgId, userId, userType and userState when > 0;
 * userName and loginName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectUserData(DbContext *h, const UserData *filter,
                                                        int32_t count, UserData *array);

/* Returned array; the filter of kovi_SQLite_SelectUserData. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectUserDataSave(DbContext *h, const UserData *filter,
                                                            int32_t *count, UserData **array);

/* Sets every field but userId and orgId on the rows whose userId equals the
 * record's; the second argument is never read. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateUserData(DbContext *h, const void *unused,
                                                        const UserData *rec);

/* Deletes by filter: orgId, userId, userType and userState when > 0, userName
 * when not empty. An empty filter deletes nothing and gives 0. */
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
 * (nothing changes) or when the insert fails (the table is left empty). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLoginData(DbContext *h, const LoginData *rec);

/* Zero-fills *out, then reads the stored login into it: 1 when a row was
 * read, 0 when none. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLoginData(DbContext *h, LoginData *out);

/* Clears the stored login. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLoginData(DbContext *h);

/* Replaces the stored configuration with rec. -1 when clearing the old row
 * fails (nothing changes) or when the insert fails (the table is left empty). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLocalConfigData(DbContext *h,
                                                            const LocalConfigData *rec);

/* Zero-fills *out, then reads the stored configuration into it: 1 when a row
 * was read, 0 when none. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLocalConfigData(DbContext *h, LocalConfigData *out);

/* Clears the stored configuration. */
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

/* Adds one entry. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddLogData(DbContext *h, const LogData *rec);

/* Count-then-copy, last added first, not by logTime (a count below the number found gives
 * the newest). Filter: logTime strictly between fromTime and toTime when both set; devId;
 * devType, logType, queryType, language when > 0; operationType, userName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectLogData(DbContext *h, const LogData *filter,
                                                       int32_t count, LogData *array);

/* Deletes by filter: logTime, operationType and userName when not empty; devId;
 * devType, logType and queryType when > 0. An empty filter deletes nothing and
 * gives 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelLogData(DbContext *h, const LogData *filter);

/* Deletes the entries whose logTime lies strictly between range->fromTime and
 * range->toTime; nothing (and 0) when either is empty. */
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

/* Adds one node. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddNodeData(DbContext *h, const NodeData *rec);

/* Count-then-copy. Filter: every integer but X, Y and prePos when != 0;
 * nodeName, imageName and devName when not empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectNodeData(DbContext *h, const NodeData *filter,
                                                        int32_t count, NodeData *array);

/* Keys are decimal text. With nodeKey null, devKey set and nodeType 0: sets
 * devName on every node of devKey. Otherwise sets all fields but the 3 keys on
 * the nodes matching all 3 (a null key matches none). */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateNodeData(DbContext *h, const char *nodeKey,
                                                        const char *devKey, int32_t nodeType,
                                                        const NodeData *rec);

/* Deletes by filter: nodeId, devId, nodeType, chanNum and addMap when != 0,
 * nodeName when not empty. An empty filter deletes nothing and gives 0. */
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

/* Adds one alarm. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddAlarmInfoData(DbContext *h, const AlarmInfoData *rec);

/* Empty key, rec's devId, devChanNo, dealType set: sets dealType where devId, devChanNo,
 * alarmType match. Key, devId empty, devChanNo 0: remark and dealType where gId = key.
 * Else all but gId, overlayGId, overlayTimes, alarmLevel where gId = key; -1 for a null key. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateAlarmInfoData(DbContext *h, const char *key,
                                                             const AlarmInfoData *rec);

/* Stores in *count the number of alarms matching the alarm filter (0 when the
 * query fails) and returns 0. Replaces the cached rows. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_GetAlarmCount(DbContext *h, const AlarmInfoData *filter,
                                                       int32_t *count);

/* Deletes by filter: gId, overlayGId, devId and devIp when not empty;
 * devChanNo, alarmType, dealType, overlayTimes and alarmLevel when != 0. An
 * empty filter deletes nothing and gives 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAlarmInfoData(DbContext *h,
                                                          const AlarmInfoData *filter);

/* Deletes every alarm; -1 when confirm is 0. */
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

/* Adds one related channel. */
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
 * empty key. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateRelateChanData(DbContext *h, const char *key,
                                                              const RelateChanData *rec);

/* Deletes by the select filter; an empty filter deletes nothing and gives 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelRelateChanData(DbContext *h,
                                                           const RelateChanData *filter);

/* Deletes every related channel; -1 when confirm is 0. */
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

/* Adds one dubious face. */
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
 * empty key. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateDubiousFaceData(DbContext *h, const char *key,
                                                               const DubiousFaceData *rec);

/* Deletes by the select filter; an empty filter deletes nothing and gives 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelDubiousFaceData(DbContext *h,
                                                            const DubiousFaceData *filter);

/* Deletes every dubious face; -1 when confirm is 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelAllDubiousFaceData(DbContext *h, int32_t confirm);

/* Adds one target face. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddTargetFaceData(DbContext *h, const TargetFaceData *rec);

/* Returned array. Filter: personId and sex when != 0, score when != 0 (at six
 * decimals); gId, name, phone, tel, cardId, address and imagePath when not
 * empty. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectTargetFaceDataSave(DbContext *h,
                                                                  const TargetFaceData *filter,
                                                                  int32_t *count,
                                                                  TargetFaceData **array);

/* Sets every field, gId included, on the rows whose gId equals key (so it can
 * move them to another alarm); -1 for a null or empty key. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateTargetFaceData(DbContext *h, const char *key,
                                                              const TargetFaceData *rec);

/* Deletes by the select filter without sex; an empty filter deletes nothing and
 * gives 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelTargetFaceData(DbContext *h,
                                                           const TargetFaceData *filter);

/* Deletes every target face; -1 when confirm is 0. */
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

/* Adds one recording, normally with an empty endTime and fileLength 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_AddRecordData(DbContext *h, const RecordData *rec);

/* Completes the recordings matching devKey, chanNo and startTime by setting
 * endTime and fileLength from rec; -1 when devKey or startTime is null or empty
 * or chanNo < 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_UpdateRecordData(DbContext *h, const char *devKey,
                                                          int32_t chanNo, const char *startTime,
                                                          const RecordData *rec);

/* Returned array of the first 100 completed recordings (fileLength > 0) in row
 * order, whole paths. Filter: devId when not empty; chanNo and recordType when != -1;
 * startTime within [startTime, endTime] for each bound set. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_SelectRecordDataSave(DbContext *h,
                                                              const RecordData *filter,
                                                              int32_t *count, RecordData **array);

/* Deletes by filter: devId, startTime and endTime (each compared for equality)
 * when not empty, chanNo when != 0. An empty filter deletes nothing and gives
 * 0. */
DRELM_API int32_t DRELM_CALL kovi_SQLite_DelRecordData(DbContext *h, const RecordData *filter);

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif /* DRELM_SQLITE_H */
