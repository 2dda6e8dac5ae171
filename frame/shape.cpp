// A statement's shape: the words that say what it is made of, compared and hashed so
// that the statement cache finds a prepared statement without reading its text.
#include <cstdint>

#include "frame/sql.h"

namespace drelm {

void Shape::start(const Table &table, uint64_t base) {
    table_ = &table;
    words_[0] = base;
    length_ = 1;
}

void Shape::add(uint64_t word) {
    if (!table_) return;
    if (length_ == kWords) {
        drop();  // found by its text instead
        return;
    }
    words_[length_++] = word;
}

size_t Shape::hash() const {
    uint64_t h = reinterpret_cast<uintptr_t>(table_);
    for (size_t i = 0; i < length_; ++i) h = (h ^ words_[i]) * 0x100000001b3ull + (h >> 29);
    return static_cast<size_t>(h ^ (h >> 32));
}

bool Shape::operator==(const Shape &other) const {
    if (table_ != other.table_ || length_ != other.length_) return false;
    for (size_t i = 0; i < length_; ++i)
        if (words_[i] != other.words_[i]) return false;
    return true;
}

}  // namespace drelm
