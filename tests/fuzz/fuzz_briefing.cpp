// Fuzz target of the briefing parser (briefings come with mission archives): the input is parsed as
// a briefing file with every callback reading all it is handed; the frame callback asks to stop
// after as many lines as the input's first byte says (0: never).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/cfile.h"
#include "telcom/briefing_parse.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

uint64_t Sum = 0;
int Frames = 0, StopAfter = 0;

void Touch(const char* text) {
  if (text) Sum += strlen(text);
}
void TouchName(const char* field) {
  // Name fields are always terminated inside their 32 bytes.
  if (!memchr(field, 0, TC_NAME_LEN)) abort();
  Touch(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::work_dir();  // quiets the log
  BriefParseCallbacks cb;
  cb.AddTextEffect = [](TCTEXTDESC* d, const char* text, const char* desc, int id) {
    if (strlen(text) > BRIEF_TEXT_LEN - 1) abort();
    Touch(text);
    Touch(desc);
    Sum += static_cast<uint32_t>(id + d->left + d->right + d->top + d->bottom) + d->color;
  };
  cb.AddBmpEffect = [](TCBMPDESC* d, const char* desc) {
    TouchName(d->image);
    Touch(desc);
  };
  cb.AddMovieEffect = [](TCMOVIEDESC* d, const char* desc) {
    TouchName(d->filename);
    Touch(desc);
  };
  cb.AddPolyEffect = [](TCPOLYDESC* d, const char*) { TouchName(d->model); };
  cb.AddSoundEffect = [](TCSNDDESC* d, const char* desc) {
    TouchName(d->sound);
    Touch(desc);
  };
  cb.AddButtonEffect = [](TCBUTTONDESC* d, const char* desc, int id) {
    for (const char* n : {d->filename, d->filename_focus, d->flash_filename, d->flash_filename_focus}) TouchName(n);
    Touch(desc);
    Sum += static_cast<uint32_t>(id);
  };
  cb.StartScreen = [](int n, const char* desc, const char* layout, uint32_t set, uint32_t unset) {
    if (n < 0 || n >= BRIEF_MAX_SCREENS) abort();
    Touch(desc);
    Touch(layout);
    Sum += set ^ unset;
  };
  cb.EndScreen = [] { Sum++; };
  cb.LoopCallback = [] { return ++Frames == StopAfter; };
  cb.SetTitle = [](const char* t) { Touch(t); };
  cb.SetStatic = [](float v) { Sum += static_cast<uint64_t>(v != v); };
  cb.SetGlitch = [](float v) { Sum += static_cast<uint64_t>(v != v); };
  Frames = 0;
  StopAfter = size ? data[0] : 0;
  CBriefParse parser;
  parser.SetCallbacks(cb);
  CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "fuzz.brf");
  if (parser.ParseBriefing(f) != 0) abort();
  cf_Close(f);
  ks_fuzz::keep(Sum);
  return 0;
}
