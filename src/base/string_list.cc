/*
 * Append creates the list on first use and counts capacity up in steps of ten; Destroy empties it
 * and frees its storage.
 */
#include "base/string_list.h"

namespace kelvara {

int StringList::Append(std::string_view text) {
  if (!exists_) {
    exists_ = true;
    capacity_ = 10;
    items_.reserve(10);
  }
  if (Count() == capacity_) capacity_ += 10;
  items_.emplace_back(text);
  return 1;
}

int StringList::Destroy() {
  exists_ = false;
  capacity_ = 0;
  items_.clear();
  items_.shrink_to_fit();
  return 0;
}

}  // namespace kelvara
