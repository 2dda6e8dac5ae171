// Remembering where pages ended, and finding where the next one starts.
#include "frame/paging.h"

#include <climits>
#include <new>

namespace drelm {

bool identify(const Sql &listing, std::string &identity) {
    try {
        identity.assign(listing.str());
        for (size_t i = 0; i < listing.valueCount(); ++i) {
            const Value &v = listing.value(i);
            // Each value is its type, then a fixed-size number or the text's length and
            // bytes.
            identity += '\0';
            identity += static_cast<char>(v.type);
            auto append = [&identity](const void *bytes, size_t size) {
                identity.append(static_cast<const char *>(bytes), size);
            };
            switch (v.type) {
                case Value::Null:
                    break;
                case Value::Integer:
                    append(&v.integer, sizeof v.integer);
                    break;
                case Value::Real:
                    append(&v.real, sizeof v.real);
                    break;
                case Value::Text:
                    // The length goes first because the bytes could hold a zero and a type byte,
                    // which would then read as the start of another value.
                    append(&v.length, sizeof v.length);
                    append(v.text, v.length);
                    break;
            }
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool PageMemo::find(const Sql &listing, int64_t number, int64_t rows, Start &start) {
    if (!identify(listing, scratch_)) return false;
    for (Page &page : pages_) {
        // Number 0 marks a free slot, so pages count from 1. The page size must match as well,
        // because the skip is counted in pages of that size.
        if (page.number == 0 || page.rows != rows || page.listing != scratch_) continue;
        if (number > page.number) {
            start.after = page.bounds.last;
            // With page 3 of 20 rows remembered, page 5 starts after the last key of page 3 and
            // skips (5 - 3 - 1) * 20 = 20 rows; page 4 skips none.
            start.skip = (number - page.number - 1) * rows;
        } else if (number == page.number && page.bounds.first > INT64_MIN) {
            // Row keys are integers, so starting after first - 1 takes in first again. The
            // condition keeps the subtraction from overflowing at the smallest key.
            start.after = page.bounds.first - 1;
            start.skip = 0;
        } else {
            return false;  // an earlier page: only OFFSET knows where it starts
        }
        // The state is handed over, not checked here: the caller must compare it with the current
        // one.
        start.state = page.state;
        page.lastUse = ++uses_;
        return true;
    }
    return false;
}

void PageMemo::remember(const Sql &listing, int64_t number, int64_t rows, const Bounds &bounds,
                        const DataState &state) {
    if (bounds.empty || !identify(listing, scratch_)) return;
    Page *slot = &pages_[0];
    for (Page &page : pages_) {
        if (page.number != 0 && page.listing == scratch_) {
            slot = &page;
            break;
        }
        // A free slot has a lastUse of 0, so it is chosen before the least recently used listing
        // is replaced.
        if (page.lastUse < slot->lastUse) slot = &page;
    }
    try {
        slot->listing = scratch_;
    } catch (const std::bad_alloc &) {
        slot->number = 0;
        return;
    }
    slot->number = number;
    slot->rows = rows;
    slot->bounds = bounds;
    slot->state = state;
    slot->lastUse = ++uses_;
}

void PageMemo::clear() {
    for (Page &page : pages_) page = Page();
    uses_ = 0;
}

}  // namespace drelm
