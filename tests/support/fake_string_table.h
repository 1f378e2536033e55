// A string table for tests whose entry i reads "E<i>", so a message names the entries it came
// from (Set gives an entry another text, a format for instance); installed while the object lives.
// Free of any test framework.
#pragma once

#include <string>
#include <vector>

#include "files/stringtable.h"

namespace ks_test {

class FakeStringTable {
 public:
  explicit FakeStringTable(int count = 900) {
    for (int i = 0; i < count; i++) texts_.push_back("E" + std::to_string(i));
    for (auto& t : texts_) pointers_.push_back(t.data());
    String_table = pointers_.data();
    String_table_count = static_cast<int>(pointers_.size());
  }
  ~FakeStringTable() {
    String_table = nullptr;
    String_table_count = 0;
  }
  // Entry index (inside the table) reads text from now on.
  void Set(int index, const std::string& text) {
    texts_[static_cast<size_t>(index)] = text;
    pointers_[static_cast<size_t>(index)] = texts_[static_cast<size_t>(index)].data();
  }
  FakeStringTable(const FakeStringTable&) = delete;
  FakeStringTable& operator=(const FakeStringTable&) = delete;

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace ks_test
