#include "frame/result_table.h"

#include <cstring>

namespace drelm {

namespace {
// A result larger than this gives its memory back when the next query starts.
constexpr size_t kKeepBytes = size_t(4) << 20;
}  // namespace

void ResultTable::clear() {
    if (text_.capacity() > kKeepBytes) std::vector<char>().swap(text_);
    if (offsets_.capacity() * sizeof(size_t) > kKeepBytes) std::vector<size_t>().swap(offsets_);
    text_.clear();
    offsets_.clear();
    rows_ = 0;
    columns_ = 0;
}

void ResultTable::start(int columns, const char *const *names) {
    clear();
    columns_ = columns;
    for (int c = 0; c < columns; ++c) addCell(names[c], names[c] ? std::strlen(names[c]) : 0);
}

void ResultTable::addCell(const char *text, size_t length) {
    if (!text) {
        offsets_.push_back(kNull);
        return;
    }
    offsets_.push_back(text_.size());
    text_.insert(text_.end(), text, text + length);
    text_.push_back('\0');
}

const char *ResultTable::cell(int row, int column) const {
    if (row < 0 || row > rows_ || column < 0 || column >= columns_) return nullptr;
    size_t offset = offsets_[static_cast<size_t>(row) * static_cast<size_t>(columns_) +
                             static_cast<size_t>(column)];
    return offset == kNull ? nullptr : text_.data() + offset;
}

}  // namespace drelm
