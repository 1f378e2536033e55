// The least base directory: the table file the game requires at start-up, written by the same
// table builder the tests use for every other table file.
#include "tests/support/base_dir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/table_builder.h"

namespace ks_test {

std::vector<std::pair<std::string, std::vector<uint8_t>>> minimal_base_files() {
  return {{"Table.gam", TableBuilder().empty_page().bytes()}};
}

void write_minimal_base_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());
  for (const auto& [name, bytes] : minimal_base_files()) {
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace ks_test
