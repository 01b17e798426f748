// StringList: the lines of a settings file as the line store keeps them.
#ifndef KELVARA_BASE_STRING_LIST_H_
#define KELVARA_BASE_STRING_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// Growable list of texts in the order appended.  It does not exist until the
// first append (Exists() is false) and Destroy() makes it not exist again.
// Items may be changed in place by their holders.
class StringList {
 public:
  // Appends a copy of the text; returns 1.
  int Append(std::string_view text);
  // Releases all items; returns 0.  Harmless on a list that does not exist.
  int Destroy();

  bool Exists() const { return exists_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Slots allocated: 10 after the first append, growing by 10.
  int Capacity() const { return capacity_; }
  std::string& operator[](int index) { return items_[static_cast<size_t>(index)]; }
  const std::string& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  std::vector<std::string>& Items() { return items_; }

 private:
  bool exists_ = false;
  int capacity_ = 0;
  std::vector<std::string> items_;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_STRING_LIST_H_
