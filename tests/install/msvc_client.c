/* Client code built as MSVC builds it (clang in MSVC mode, linked by lld-link against
 * DrelmSQLite.lib) into a DLL without a C runtime, so that no MSVC library is needed
 * here; load_client.exe loads it and calls msvcClient. It is built with the default
 * settings and also with /Gz (stdcall by default) and /Zp1 (records packed to 1 byte):
 * the header's own convention and packing must keep every call and every record as
 * the DLL has them. */
#include "DrelmSQLite.h"

static int disconnected;

static void DRELM_CALL onDisconnect(DbContext *h, int32_t msg, int32_t p1, int32_t p2, void *data) {
    (void)h;
    if (msg == -1 && p1 == 0 && p2 == 0 && data == &disconnected) disconnected = 1;
}

__declspec(dllexport) int __cdecl msvcClient(const char *path) {
    DbContext *db = 0;
    static OrgData org; /* zeroed without a call to the C runtime's memset */
    static TargetFaceData face;
    OrgData *orgs = 0;
    TargetFaceData *faces = 0;
    int32_t count = 0;
    if (kovi_SQLite_Connect(path, &db) != 0) return 1;
    if (kovi_SQLite_CreateTab(db) != 0) return 2;
    org.orgId = 9;
    org.orgName[0] = 'M';
    if (kovi_SQLite_AddOrgData(db, &org) != 0) return 3;
    if (kovi_SQLite_SelectOrgDataSave(db, &org, &count, &orgs) != 0 || count != 1) return 4;
    if (orgs[0].orgId != 9 || orgs[0].orgName[0] != 'M' || orgs[0].orgName[1] != 0) return 5;
    kovi_SQLite_FreeOrgDataSave(db, orgs);
    /* An array of records with padding: the second element is read at the DLL's stride. */
    face.gId[0] = 'G';
    face.personId = 1;
    face.name[0] = 'A';
    if (kovi_SQLite_AddTargetFaceData(db, &face) != 0) return 6;
    face.personId = 2;
    face.sex = 1;
    face.name[0] = 'B';
    face.imagePath[0] = 'P';
    if (kovi_SQLite_AddTargetFaceData(db, &face) != 0) return 7;
    face.personId = 0;
    face.sex = 0;
    face.name[0] = 0;
    face.imagePath[0] = 0;
    count = 0;
    if (kovi_SQLite_SelectTargetFaceDataSave(db, &face, &count, &faces) != 0 || count != 2)
        return 8;
    if (faces[1].personId != 2 || faces[1].sex != 1 || faces[1].name[0] != 'B' ||
        faces[1].imagePath[0] != 'P' || faces[1].gId[0] != 'G')
        return 9;
    kovi_SQLite_FreeTargetFaceDataSave(db, faces);
    if (kovi_SQLite_SetMsgCallback(db, onDisconnect, &disconnected) != 0) return 10;
    if (kovi_SQLite_DisConnect(db) != 0) return 11;
    return disconnected ? 0 : 12;
}
