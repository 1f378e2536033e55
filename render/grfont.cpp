// The font table: reading and checking font files, laying their glyphs out in 128 x 128 glyph
// bitmaps, the template metrics and the metrics writer. Font files may come with downloaded data,
// so every count and size is checked against the file before anything is allocated or copied.
#include "render/grfont.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/grfont_local.h"
#include "render/grtext.h"

// Font bytes pass through one checked parser and then part into two uses. Loading copies the
// result into a free slot of the table and paints its glyphs into bitmaps, while the template path
// keeps metrics only and can write them back over a font file. The parser's result borrows from
// the byte buffer it was given, so each caller keeps that buffer alive until the copying is done.
// Glyph painting does no bounds checks of its own and relies on the parser having accepted the
// same widths, height and data. Slots are addressed by index, and the lookups answer zero for a
// font that is not there.
font_record Fonts[MAX_FONTS];
// Holds metrics without glyph data and takes no slot in Fonts, so loading or freeing fonts leaves
// it alone.
font_template Font_template;

namespace {

bool g_fonts_initted = false;
// Kept apart from g_fonts_initted, which grfont_FreeAll clears: atexit runs a function once per
// registration, so this must stay set across later calls of grfont_Init.
bool g_free_all_registered = false;

// The largest font file read: 256 glyphs of 128 x 128 16-bit pixels with every optional block.
constexpr size_t kMaxFontFileBytes = 256u * FONT_BITMAP_SIZE * FONT_BITMAP_SIZE * 2 + 4096;

// A font file as read, with every field checked.
struct font_file {
  font_header header;
  uint8_t name[32] = {};
  bool has_tracking = false;
  int16_t tracking = 0;
  uint8_t tracking_block[62] = {};
  // Empty means fixed width, and header.width then applies to every glyph.
  std::vector<uint8_t> widths;  // low bytes, one per character, when proportional
  // Points into the buffer handed to ParseFontFile, as data does; neither is owned, and both
  // dangle once that buffer is freed or resized.
  const uint8_t* kerning = nullptr;
  int kerning_count = 0;
  int32_t data_size = 0;
  const uint8_t* data = nullptr;

  // Between 1 and 256 once ParseFontFile has seen that first is not above last.
  int count() const { return header.last - header.first + 1; }
  // i counts from header.first and is not a character code.
  int width_of_index(int i) const { return widths.empty() ? header.width : widths[i]; }
  // Bytes of glyph i in the glyph data.
  uint32_t glyph_bytes(int i) const {
    // One-bit rows are padded to whole bytes. A glyph 10 wide and 12 high takes (10 + 7) / 8 = 2
    // bytes a row, 24 in all; with 16-bit pixels it takes 10 * 12 * 2 = 240.
    const uint32_t w = static_cast<uint32_t>(width_of_index(i)), h = static_cast<uint32_t>(header.height);
    return (header.flags & FONT_FLAG_16BIT) ? w * h * 2 : (w + 7) / 8 * h;
  }
};

// Reads little-endian values off a byte range, refusing to read past its end.
class byte_reader {
 public:
  byte_reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
  bool bytes(void* out, size_t n) {
    // Comparing with what is left, before the pointer moves, means a huge n cannot wrap round. A
    // refused read leaves the position where it was.
    if (n > left_) return false;
    // A null out skips the bytes but still checks that they exist; ParseFontFile steps over the
    // kerning pairs this way.
    if (out) memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool i16(int16_t* v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    *v = static_cast<int16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool i32(int32_t* v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool u8(uint8_t* v) { return bytes(v, 1); }
  const uint8_t* here() const { return p_; }
  size_t left() const { return left_; }

 private:
  const uint8_t* p_;
  size_t left_;
};

// Places glyphs the way the glyph bitmaps are filled: left to right in rows of the font's height,
// a new bitmap when a row would reach below 128. place(i, x, y, bitmap number) is called for
// every glyph; returns the number of bitmaps used.
template <typename WidthOf, typename Place>
int LayoutGlyphs(int count, int height, WidthOf width_of, Place place) {
  // Starts at one bitmap, so a count of 0 would still report 1.
  int x = 0, y = 0, bitmaps = 1;
  for (int i = 0; i < count; i++) {
    const int w = width_of(i);
    // With glyphs 50 wide and 20 high, the third would end at 150, so it starts a new row. Rows
    // begin at 0, 20, 40, 60, 80 and 100; the next would end at 140, so the 13th glyph opens a
    // second bitmap. A glyph above 128 in either direction would never fit, which is why SizeOk
    // has to hold first.
    if (x + w > FONT_BITMAP_SIZE) {
      y += height;
      x = 0;
      if (y + height > FONT_BITMAP_SIZE) {
        bitmaps++;
        y = 0;
      }
    }
    place(i, x, y, bitmaps - 1);
    x += w;
  }
  return bitmaps;
}

// The lower bound rejects zero and negative sizes, the upper one keeps a single glyph within one
// bitmap.
bool SizeOk(int v) { return v >= 1 && v <= FONT_BITMAP_SIZE; }

// Reads and checks a font file held in memory. With whole set the glyph data is checked too:
// its size against the file and against what the glyphs need, and the number of glyph bitmaps.
bool ParseFontFile(const uint8_t* bytes, size_t size, bool whole, font_file* out) {
  byte_reader r(bytes, size);
  int32_t magic;
  if (!r.i32(&magic) || static_cast<uint32_t>(magic) != FONT_FILE_MAGIC) return false;
  font_header& h = out->header;
  if (!r.i16(&h.width) || !r.i16(&h.height) || !r.i16(&h.flags) || !r.i16(&h.baseline) || !r.u8(&h.first) ||
      !r.u8(&h.last) || !r.bytes(out->name, sizeof out->name))
    return false;
  // Needed before count() is used: with first above last it would give zero or less, and the
  // resize below would get a wrong size.
  if (h.first > h.last || !SizeOk(h.height)) return false;

  // The optional blocks carry no tags, so they must be read in exactly this order: tracking,
  // widths, kerning, then the glyph data. grfont_SetTemplate writes them in the same order.
  if (h.flags & FONT_FLAG_TRACKING) {
    out->has_tracking = true;
    if (!r.i16(&out->tracking) || !r.bytes(out->tracking_block, sizeof out->tracking_block)) return false;
  }
  const int n = out->count();
  if (h.flags & FONT_FLAG_PROPORTIONAL) {
    out->widths.resize(static_cast<size_t>(n));  // at most 256
    for (int i = 0; i < n; i++) {
      int16_t w;
      if (!r.i16(&w)) return false;
      // The high byte is dropped before the range check, so a stored 0x010A counts as 10.
      out->widths[i] = static_cast<uint8_t>(w & 0xff);
      if (!SizeOk(out->widths[i])) return false;
    }
  } else if (!SizeOk(h.width)) {
    return false;
  }
  if (h.flags & FONT_FLAG_KERNING) {
    int16_t pairs;
    if (!r.i16(&pairs) || pairs < 0) return false;
    out->kerning = r.here();
    out->kerning_count = pairs;
    if (!r.bytes(nullptr, static_cast<size_t>(pairs) * 3)) return false;
  }
  // Callers that want metrics only stop here, with data still null and data_size 0.
  if (!whole) return true;

  if (!r.i32(&out->data_size) || out->data_size < 0 || static_cast<size_t>(out->data_size) > r.left()) return false;
  out->data = r.here();
  uint64_t needed = 0;
  for (int i = 0; i < n; i++) needed += out->glyph_bytes(i);
  // More data than the glyphs need is accepted, less is not. This is what lets TranslateToBitmaps
  // read each glyph without looking at the data's end.
  if (needed > static_cast<uint64_t>(out->data_size)) return false;
  // A dry run of the layout TranslateToBitmaps performs later, with a place function that does
  // nothing. Both must use the same widths and height, or the bitmap numbers could pass the limit
  // tested here.
  const int bitmaps = LayoutGlyphs(
      n, h.height, [&](int i) { return out->width_of_index(i); }, [](int, int, int, int) {});
  return bitmaps <= MAX_FONT_BITMAPS;
}

// Reads a whole file through CFILE. False when it does not open; *bad when it is larger than
// any font file can be or cannot be read whole.
bool ReadCfile(const char* name, std::vector<uint8_t>* out, bool* bad) {
  *bad = false;
  CFILE* f = cf_Open(name, "rb");
  if (!f) return false;
  const int len = cf_GetLength(f);
  // From here on the function returns true even for an unusable file, so callers must look at *bad
  // as well as the result.
  if (len < 0 || static_cast<size_t>(len) > kMaxFontFileBytes) {
    *bad = true;
  } else {
    out->resize(static_cast<size_t>(len));
    if (len > 0 && cf_ReadBytes(out->data(), len, f) != len) *bad = true;
  }
  cf_Close(f);
  return true;
}

// The same for a plain file (the metrics writer does not search archives).
bool ReadPlainFile(const char* name, std::vector<uint8_t>* out, bool* bad) {
  *bad = false;
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  struct stat st;
  // Asks about the open descriptor, not the name, so the size belongs to the very file being read.
  // Anything but a regular file, such as a pipe or directory, has no usable size and is marked
  // bad.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFontFileBytes) {
    *bad = true;
  } else {
    out->resize(static_cast<size_t>(st.st_size));
    if (!out->empty() && fread(out->data(), 1, out->size(), f) != out->size()) *bad = true;
  }
  fclose(f);
  return true;
}

void Put16(std::vector<uint8_t>& v, int value) {
  v.push_back(static_cast<uint8_t>(value & 0xff));
  v.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}
void Put32(std::vector<uint8_t>& v, uint32_t value) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes bytes to a new file beside path and renames it over path, keeping path's mode.
bool ReplaceFile(const char* path, const std::vector<uint8_t>& bytes) {
  // The temporary file lies in the same directory because rename cannot cross file systems; within
  // one it replaces the target in a single step, so a reader finds either the old font or the new
  // one.
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st;
  // mkstemp creates the file readable by its owner only, so without this the replaced font would
  // lose its permissions. When path does not exist that narrow mode stays.
  if (stat(path, &st) == 0) fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
  // leaves done short, which fails the test below.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that a crash cannot leave the final name on a
  // file whose contents never arrived.
  const bool ok = done == bytes.size() && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released on every path; the
  // rename is tried only when all before it succeeded.
  if (close(fd) != 0 || !ok || rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// ---- Kerning lists ----

void font_kerning::Clear() {
  triples.clear();
  seconds.clear();
  amounts.clear();
  start.fill(0);
}

// Stops at count pairs or at the end mark, whichever comes first. The list is copied, so the
// caller may free it afterwards, but it must not point into this object's own triples, which are
// emptied before the copy.
void font_kerning::Set(const uint8_t* list, size_t count) {
  Clear();
  if (!list) return;
  size_t n = 0;
  while (n < count && list[n * 3] != FONT_KERNING_END) n++;
  triples.assign(list, list + n * 3);
  // Even a list with no pairs ends up with this closing triple, so triples holds one triple more
  // than there are pairs.
  triples.insert(triples.end(), {FONT_KERNING_END, FONT_KERNING_END, 0});
  // A counting sort by first character keeps the pairs of one first character in list order.
  std::array<uint32_t, 257> next{};
  // Counts go one place to the right, so that after summing the pairs of character c lie from
  // start[c] up to but not including start[c + 1]. For first characters 65, 84, 65 the counts are
  // start[66] = 2 and start[85] = 1; the sums give start[65] = 0, start[66] = 2, start[84] = 2 and
  // start[85] = 3.
  for (size_t i = 0; i < n; i++) start[list[i * 3] + 1]++;
  for (int c = 0; c < 256; c++) start[c + 1] += start[c];
  // The filling loop advances its positions, so it works on a copy and start keeps the range
  // beginnings.
  next = start;
  seconds.resize(n);
  amounts.resize(n);
  for (size_t i = 0; i < n; i++) {
    const uint32_t at = next[list[i * 3]]++;
    seconds[at] = list[i * 3 + 1];
    // The third byte is signed: 0xFE moves by -2.
    amounts[at] = static_cast<int8_t>(list[i * 3 + 2]);
  }
}

// ---- The table ----

void grfont_Init() {
  // A repeated call frees the loaded fonts first; overwriting the records alone would lose their
  // bitmap handles.
  if (g_fonts_initted) {
    grfont_FreeAll();
  } else if (!g_free_all_registered) {
    atexit(grfont_FreeAll);
    g_free_all_registered = true;
  }
  for (font_record& f : Fonts) f = font_record();
  g_fonts_initted = true;
}

// Returns the slot number, or -1 with the table unchanged. The file is read and checked before the
// slot is touched. Names are not compared, so loading one file twice fills two slots.
int grfont_Load(const char* filename) {
  if (!filename) return -1;
  int slot = 0;
  while (slot < MAX_FONTS && Fonts[slot].used) slot++;
  if (slot == MAX_FONTS) {
    LOG_ERROR("No free font entry for %s: %d fonts are loaded.", filename, MAX_FONTS);
    return -1;
  }
  std::vector<uint8_t> bytes;
  bool bad;
  if (!ReadCfile(filename, &bytes, &bad)) return -1;
  font_file file;
  if (bad || !ParseFontFile(bytes.data(), bytes.size(), true, &file)) {
    LOG_ERROR("Illegal font file: %s.", filename);
    return -1;
  }

  font_record& f = Fonts[slot];
  f = font_record();
  // A longer name is cut so that the closing zero still fits.
  const size_t name_len = strnlen(filename, FONT_NAME_LEN - 1);
  memcpy(f.filename, filename, name_len);
  f.filename[name_len] = 0;
  f.header = file.header;
  // 97 is the code of 'a': a font that ends before it has no lower-case letters, whatever the
  // file's own flag says.
  if (f.header.last < 97) f.header.flags = static_cast<int16_t>(f.header.flags | FONT_FLAG_UPPER_ONLY);
  f.tracking = file.has_tracking ? file.tracking : 0;
  memcpy(f.tracking_block, file.tracking_block, sizeof f.tracking_block);
  // The high byte of baseline holds the brightness in tenths: 0x0F00 gives 15, so 1.5.
  f.brightness = static_cast<float>(f.header.baseline >> 8) / 10.0f;
  f.char_offset.resize(static_cast<size_t>(f.count()));
  // Glyphs lie one after another without gaps, so each offset is the sum of the sizes before it.
  uint32_t at = 0;
  for (int i = 0; i < f.count(); i++) {
    f.char_offset[i] = at;
    at += file.glyph_bytes(i);
  }
  // Must follow the offset loop, since glyph_bytes reads file.widths; once moved out, it would
  // take the font for fixed width.
  f.widths = std::move(file.widths);
  // Set and the assign below copy out of bytes, which is freed when this function returns.
  if (f.header.flags & FONT_FLAG_KERNING) f.kerning.Set(file.kerning, static_cast<size_t>(file.kerning_count));
  f.data.assign(file.data, file.data + file.data_size);
  f.used = true;
  TranslateToBitmaps(slot);
  return slot;
}

void grfont_Free(int font) {
  font_record* f = grfont_Get(font);
  if (!f) return;
  for (int b : f->bitmaps)
    if (b >= 0) bm_FreeBitmap(b);
  *f = font_record();
}

// Also runs at exit. Clearing the flag tells a later grfont_Init that nothing is left to free.
void grfont_FreeAll() {
  for (int i = 0; i < MAX_FONTS; i++) grfont_Free(i);
  g_fonts_initted = false;
}

int grfont_GetHeight(int font) {
  const font_record* f = grfont_Get(font);
  return f ? f->header.height : 0;
}

int grfont_GetCharWidth(int font, uint8_t ch) {
  const font_record* f = grfont_Get(font);
  return f ? f->width_of(ch) : 0;
}

int grfont_GetFlags(int font) {
  const font_record* f = grfont_Get(font);
  return f ? f->header.flags : 0;
}

int grfont_GetLastChar(int font) {
  const font_record* f = grfont_Get(font);
  return f ? f->header.last : 0;
}

// Needs the header, widths, offsets and data of the record in place. Can be called again for the
// same font: the old bitmaps are freed and everything is rebuilt from the kept glyph data.
void TranslateToBitmaps(int font) {
  font_record* f = grfont_Get(font);
  if (!f) return;
  const size_t n = static_cast<size_t>(f->count());
  f->char_x.assign(n, 0);
  f->char_y.assign(n, 0);
  f->char_w.assign(n, 0);
  f->char_h.assign(n, 0);
  f->char_bitmap.assign(n, 0);
  f->char_u.assign(n, 0);
  f->char_v.assign(n, 0);
  f->char_du.assign(n, 0);
  f->char_dv.assign(n, 0);
  for (int& b : f->bitmaps) {
    if (b >= 0) bm_FreeBitmap(b);  // built before: built again
    b = -1;
  }

  const int h = f->header.height;
  const bool wide = f->header.flags & FONT_FLAG_16BIT;
  const bool is_4444 = f->header.flags & FONT_FLAG_4444;
  auto width_of = [&](int i) { return f->widths.empty() ? f->header.width : f->widths[i]; };
  LayoutGlyphs(f->count(), h, width_of, [&](int i, int x, int y, int number) {
    // Bitmaps are made when the first glyph lands in them, so a small font takes just one.
    if (f->bitmaps[number] < 0) {
      const int handle = bm_AllocBitmap(FONT_BITMAP_SIZE, FONT_BITMAP_SIZE, 0);
      if (handle < 0) Error("TranslateToBitmaps <Bitmap allocation error>");
      if (is_4444) GameBitmaps[handle].format = BITMAP_FORMAT_4444;
      // One-bit glyphs write only their set pixels, so the rest must already be clear.
      bm_ClearBitmap(handle);
      f->bitmaps[number] = handle;
    }
    uint16_t* pixels = GameBitmaps[f->bitmaps[number]].pixels;
    const int w = width_of(i);
    const uint8_t* glyph = f->data.data() + f->char_offset[i];
    for (int row = 0; row < h; row++) {
      uint16_t* dest = pixels + (y + row) * FONT_BITMAP_SIZE + x;
      if (wide) {
        for (int col = 0; col < w; col++) {
          // Pixels that are not 4444 come as 5-6-5 and become 1-5-5-5 with the top bit set for
          // opaque; green loses its lowest bit. 0xF800, full red, becomes 0xFC00. Pure green
          // 0x07E0 is the transparent colour and becomes 0.
          const uint16_t p = static_cast<uint16_t>(glyph[(row * w + col) * 2] | glyph[(row * w + col) * 2 + 1] << 8);
          if (is_4444)
            dest[col] = p;
          else
            dest[col] = p == 0x07E0 ? 0 : static_cast<uint16_t>((p & 0x1F) | ((p >> 1) & 0xFFE0) | 0x8000);
        }
      } else {
        // The leftmost pixel is the highest bit. In a glyph 10 wide, column 9 is bit 0x40 of the
        // row's second byte.
        const uint8_t* src = glyph + row * ((w + 7) / 8);
        for (int col = 0; col < w; col++)
          if (src[col / 8] & (0x80 >> (col % 8))) dest[col] = 0xFFFF;
      }
    }
    f->char_x[i] = static_cast<uint8_t>(x);
    f->char_y[i] = static_cast<uint8_t>(y);
    f->char_w[i] = static_cast<uint8_t>(w);
    f->char_h[i] = static_cast<uint8_t>(h);
    f->char_bitmap[i] = number;
    // Texture coordinates are fractions of the bitmap's side: x = 32 gives 0.25.
    f->char_u[i] = static_cast<float>(x) / FONT_BITMAP_SIZE;
    f->char_v[i] = static_cast<float>(y) / FONT_BITMAP_SIZE;
    f->char_du[i] = static_cast<float>(w) / FONT_BITMAP_SIZE;
    f->char_dv[i] = static_cast<float>(h) / FONT_BITMAP_SIZE;
  });
  for (int b : f->bitmaps)
    if (b >= 0) GameBitmaps[b].flags |= BF_CHANGED;
}

// No length is passed, so the list must end with a triple whose first byte is FONT_KERNING_END, or
// the scan runs past it. Null removes the kerning. The limit of SIZE_MAX / 3 keeps the index n * 3
// from overflowing.
void grfont_SetKerning(int font, const uint8_t* triples) {
  font_record* f = grfont_Get(font);
  if (f) f->kerning.Set(triples, SIZE_MAX / 3);
}

void grfont_SetTracking(int font, int16_t tracking) {
  if (font_record* f = grfont_Get(font)) f->tracking = tracking;
}

// Takes no font number: it answers for the font currently selected for text.
int grfont_GetTracking() {
  const font_record* f = grfont_Get(grtext_GetFont());
  return f ? f->tracking : 0;
}

// ---- Template metrics and the writer ----

bool grfont_LoadTemplate(const char* filename) {
  std::vector<uint8_t> bytes;
  bool bad;
  if (!filename || !ReadCfile(filename, &bytes, &bad)) Error("Unable to open font %s.\n", filename ? filename : "");
  font_file file;
  if (bad || !ParseFontFile(bytes.data(), bytes.size(), false, &file)) Error("Illegal font file: %s.\n", filename);

  font_template& t = Font_template;
  const font_header& h = file.header;
  t.first = h.first;
  t.last = h.last;
  t.widths = std::move(file.widths);
  // Without this, a font that has no kerning would keep the pairs of the template loaded before
  // it.
  t.kerning.Clear();
  if (h.flags & FONT_FLAG_KERNING) t.kerning.Set(file.kerning, static_cast<size_t>(file.kerning_count));
  t.height = static_cast<uint8_t>(h.height);
  t.fixed_width = static_cast<uint8_t>(h.width);
  t.proportional = h.flags & FONT_FLAG_PROPORTIONAL;
  // The same limit as in grfont_Load, where it is written as below 97.
  t.upper_only = h.last <= 96;
  t.one_bit = !(h.flags & FONT_FLAG_16BIT);
  t.format_4444 = h.flags & FONT_FLAG_4444;
  t.has_tracking = file.has_tracking;
  t.tracking = file.tracking;
  return true;
}

// Takes the metrics from t, but name, baseline, tracking block and glyph data from the file being
// replaced, so that file must already be a valid font. False leaves it as it was.
bool grfont_SetTemplate(const char* filename, const font_template* t) {
  if (!filename || !t) return false;
  std::vector<uint8_t> bytes;
  bool bad;
  if (!ReadPlainFile(filename, &bytes, &bad)) return false;
  font_file old;
  if (bad || !ParseFontFile(bytes.data(), bytes.size(), true, &old)) {
    LOG_ERROR("Illegal font file %s", filename);
    return false;
  }
  const int count = t->last - t->first + 1;
  // The widths must match the character range one to one, because the reader takes their number
  // from first and last alone.
  if (t->first > t->last || t->last > 255 || (t->proportional && t->widths.size() != static_cast<size_t>(count))) {
    LOG_ERROR("Font template does not fit %s", filename);
    return false;
  }

  std::vector<uint8_t> out;
  Put32(out, FONT_FILE_MAGIC);
  Put16(out, t->fixed_width);
  Put16(out, t->height);
  const bool kerned = !t->kerning.empty();
  Put16(out, (t->format_4444 ? FONT_FLAG_4444 : 0) | (t->one_bit ? 0 : FONT_FLAG_16BIT) |
                 (t->proportional ? FONT_FLAG_PROPORTIONAL : 0) | (kerned ? FONT_FLAG_KERNING : 0) |
                 (t->has_tracking ? FONT_FLAG_TRACKING : 0));
  Put16(out, old.header.baseline);
  out.push_back(static_cast<uint8_t>(t->first));
  out.push_back(static_cast<uint8_t>(t->last));
  out.insert(out.end(), old.name, old.name + sizeof old.name);
  if (t->has_tracking) {
    Put16(out, t->tracking);
    // All zeros when the old file had no tracking.
    out.insert(out.end(), old.tracking_block, old.tracking_block + sizeof old.tracking_block);
  }
  if (t->proportional)
    for (uint8_t w : t->widths) Put16(out, w);
  if (kerned) {
    // Leaves out the closing triple Set adds, since the file states the number of pairs instead: 9
    // bytes are 9 / 3 - 1 = 2 pairs. The number is held to 32767 because the reader takes it as
    // signed 16-bit and refuses negatives.
    const size_t pairs = t->kerning.triples.size() / 3 - 1;
    Put16(out, static_cast<int>(std::min<size_t>(pairs, INT16_MAX)));
    out.insert(out.end(), t->kerning.triples.begin(),
               t->kerning.triples.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(pairs, INT16_MAX) * 3));
  }
  Put32(out, static_cast<uint32_t>(old.data_size));
  out.insert(out.end(), old.data, old.data + old.data_size);
  // A template that does not match the glyph data (sizes, widths, data too short) would leave a
  // file that no longer loads: the old font is kept instead.
  font_file check;
  // For example, raising the height of one-bit glyphs 10 wide from 12 to 14 needs 28 bytes each
  // instead of 24, and fails when the data has no room to spare.
  if (!ParseFontFile(out.data(), out.size(), true, &check)) {
    LOG_ERROR("Font template does not fit %s", filename);
    return false;
  }
  if (!ReplaceFile(filename, out)) {
    LOG_ERROR("Could not write font file %s", filename);
    return false;
  }
  return true;
}

void FreeFontTemplate() {
  if (!Font_template.loaded) return;
  Font_template.widths = {};
  Font_template.kerning.Clear();
  Font_template.kerning.triples.shrink_to_fit();
  Font_template.loaded = false;
}
