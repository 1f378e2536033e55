// Fuzz target of the string-table reader: reads the input as a string file for the first language
// and for one the file may lack (which falls back to the first), and unescapes a copy of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = ks_fuzz::write_input("in.str", data, size);
  uint64_t sum = 0;
  for (int language : {0, 3}) {
    SetLanguage(language);
    char** table = nullptr;
    int count = 0;
    try {
      CreateStringTable(path.c_str(), &table, &count);
    } catch (cfile_error*) {
      // A read error raised by the file layer is an answer, not a fault.
    }
    for (int i = 0; i < count; i++)
      if (table[i]) sum += strlen(table[i]);
    FreeStringTable(table, count);
  }
  std::string text = ks_fuzz::as_text(data, size);
  sum += static_cast<uint64_t>(ClassifyStringLine(text.c_str()));
  sum += strlen(UnescapeString(text.data()));
  ks_fuzz::keep(sum);
  return 0;
}
