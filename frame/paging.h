// Paging forward without skipping. A list view asks for page 1, then 2, then 3 of the
// same listing; with OFFSET every page costs a walk over all the rows before it, so
// page 1,000 costs a thousand times page 1. A handle remembers where the last page of
// each of its few latest listings began and ended, and while the file is as it was
// then, page n+k starts right after the last row key of page n (and page n again right
// before its first), with only the pages between skipped. Any change to the file, by
// this connection or another, makes the memory useless, and the page is then found by
// OFFSET as before: the rows returned are always exactly OFFSET's.
#pragma once

#include <cstdint>
#include <string>

#include "frame/data_version.h"
#include "frame/sql.h"

namespace drelm {

// A listing's identity: its text followed by its values, each typed, so that two
// different value lists never make the same identity. False when memory runs out.
bool identify(const Sql &listing, std::string &identity);

class PageMemo {
  public:
    static constexpr size_t kListings = 4;

    // Where a page can start from a remembered one: right after row key `after`, past
    // `skip` more rows, when the file is still as `state`.
    struct Start {
        int64_t after;
        int64_t skip;
        DataState state;
    };
    // The page's first and last row keys, as it was read.
    struct Bounds {
        int64_t first = 0, last = 0;
        bool empty = true;
    };

    // The start of page `number` of `rows` rows of `listing` (its conditions, before
    // any ordering or limit) from a remembered page; false when none is remembered at
    // or before it.
    bool find(const Sql &listing, int64_t number, int64_t rows, Start &start);
    // Remembers page `number` of `listing`, read when the file was as `state`; an empty
    // page is not remembered (there is nothing to start from), nor a listing whose key
    // memory cannot hold.
    void remember(const Sql &listing, int64_t number, int64_t rows, const Bounds &bounds,
                  const DataState &state);
    void clear();

  private:
    struct Page {
        std::string listing;  // text and values: which listing this is
        int64_t number = 0, rows = 0;
        Bounds bounds;
        DataState state;
        uint64_t lastUse = 0;
    };
    Page pages_[kListings];
    uint64_t uses_ = 0;
    std::string scratch_;  // the identity being looked up
};

class DbConnection;
class RecordArray;
class Table;

// Page `number` (from 1) of `rows` rows of `listing`, a Sql::selectWithId with the
// conditions of `count` (a Sql::count) and id<>0, in row-key order; as readRecords.
// The rows are OFFSET's; a page that follows one this connection read while the file
// stayed the same is found from the row key where that one ended (frame/paging.h), and
// a page in the second half of the listing is read from its end, the listing's count
// telling how far from the end it starts.
int readPage(DbConnection &connection, const Table &table, const Sql &listing, const Sql &count,
             int64_t number, int64_t rows, RecordArray &records);

}  // namespace drelm
