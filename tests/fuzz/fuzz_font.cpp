// Fuzz target of the font reader: each input is written to a font file and loaded into the font
// table; a font that loads is measured, wrapped and queued as text, read as template metrics,
// rewritten by the metrics writer and loaded again, then freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/bitmap.h"
#include "platform/log.h"
#include "render/grfont.h"
#include "render/grtext.h"

namespace {

std::string Dir;

void remove_dir() {
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

const std::string& font_path() {
  static const std::string path = [] {
    Log_threshold = KS_LOG_NONE;
    bm_InitBitmaps();
    grfont_Init();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-font-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    Dir = pattern;
    atexit(remove_dir);
    return Dir + "/fuzz.fnt";
  }();
  return path;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// Text with every code the measurers know, some cut at the end.
const char* const kTexts[] = {
    "Kestrun AVAToTa",
    "tab\tstops\tand\nlines\n",
    "\x01\x20\x40\x60"
    "colour \x02\x10"
    "moved",
    "cut colour\x01\x10",
    "cut position\x02",
    "\xff\xfe\x80 high bytes",
    "wrap these words at a narrow width please",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = font_path();
  if (!write_file(path, data, size)) return 0;
  const int font = grfont_Load(path.c_str());
  if (font < 0) return 0;

  grtext_SetFont(font);
  char wrapped[64];
  for (const char* text : kTexts) {
    grtext_GetTextWidth(text);
    grtext_GetTextHeight(text);
    grtext_Puts(0, 0, text);
    grtext_WrapTextToWidth(text, wrapped, 20, font);
  }
  grtext_Reset();

  // The reader accepted the file, so the template reader does too (it checks a subset).
  grfont_LoadTemplate(path.c_str());
  for (const char* text : kTexts) grtext_GetTextWidthTemplate(text);
  const font_template t = Font_template;
  if (grfont_SetTemplate(path.c_str(), &t)) {
    const int again = grfont_Load(path.c_str());
    if (again >= 0) grfont_Free(again);
  }
  Font_template.loaded = true;
  FreeFontTemplate();
  grfont_Free(font);
  return 0;
}
