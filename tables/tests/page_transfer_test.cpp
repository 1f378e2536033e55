// The two ends of the page field lists: the bounded reader at a page's end (values, strings and
// skips that do not fit, reads after a failure), a file type that differs from the record's, and
// every page kind's reader on each layout it reads, cut short at any byte with a whole page after
// it in the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/tests/files_fixture.h"
#include "tables/doorpage.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tables/megapage.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"
#include "tests/support/bytes.h"
#include "tests/support/table_builder.h"

namespace {

using ks_test::TableBuilder;

class PageTransferTest : public FilesTest {
 protected:
  void TearDown() override {
    if (file_) cf_Close(file_);
    FilesTest::TearDown();
  }
  // Opens a file of two pages of type 1, `body` and then `next`, positioned after the first head.
  CFILE* open_page(const std::vector<uint8_t>& body, const std::vector<uint8_t>& next = {0, 0, 0, 0, 0, 0, 0, 0}) {
    return open_pages(TableBuilder().page(1, body).page(1, next).bytes());
  }
  // Opens the bytes as a file and reads the first page head.
  CFILE* open_pages(const std::vector<uint8_t>& bytes) {
    if (file_) cf_Close(file_);
    dir_.write("pages.bin", bytes);
    file_ = cf_Open(dir_.file("pages.bin").c_str(), "rb");
    EXPECT_NE(file_, nullptr);
    mng_page_head head;
    EXPECT_EQ(mng_ReadPageHead(file_, &head), PAGEHEAD_OK);
    return file_;
  }
  // What a writer writes, as bytes.
  std::vector<uint8_t> written(const std::function<void(CFILE*)>& writer) {
    CFILE* out = cf_Open(dir_.file("out.bin").c_str(), "wb");
    EXPECT_NE(out, nullptr);
    writer(out);
    cf_Close(out);
    std::string text = ks_test::read_file(dir_.file("out.bin"));
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  CFILE* file_ = nullptr;
};

}  // namespace

TEST_F(PageTransferTest, ReadsStopAtThePageEndAndGiveZeroAfterAFailure) {
  // Each case reads from a 5-byte page followed by bytes that would fit: the read that passes the
  // page's end fails, reads 0, and every read after it reads 0 though its bytes are there.
  struct Case {
    const char* what;
    std::function<void(mng_page_reader&)> before;   // reads that fit
    std::function<int64_t(mng_page_reader&)> past;  // the read that does not fit, as a number
  };
  const std::vector<uint8_t> body = {0x11, 0x22, 0x33, 0x44, 0x55};
  const Case cases[] = {
      {"int32 over the end",
       [](mng_page_reader& r) {
         uint16_t v;
         r.u16(v);
       },
       [](mng_page_reader& r) {
         int32_t v = -1;
         r.i32(v);
         return int64_t{v};
       }},
      {"float over the end",
       [](mng_page_reader& r) {
         uint16_t v;
         r.u16(v);
       },
       [](mng_page_reader& r) {
         float v = -1;
         r.f32(v);
         return static_cast<int64_t>(v);
       }},
      {"int16 over the end",
       [](mng_page_reader& r) {
         int32_t v;
         r.i32(v);
       },
       [](mng_page_reader& r) {
         int16_t v = -1;
         r.i16(v);
         return int64_t{v};
       }},
      {"byte past the end",
       [](mng_page_reader& r) {
         int32_t v;
         r.i32(v);
         uint8_t b;
         r.u8(b);
       },
       [](mng_page_reader& r) {
         uint8_t v = 1;
         r.u8(v);
         return int64_t{v};
       }},
      {"skip over the end",
       [](mng_page_reader& r) {
         uint8_t b;
         r.u8(b);
       },
       [](mng_page_reader& r) {
         r.skip(5);
         return int64_t{0};
       }},
      {"has over the end", [](mng_page_reader& r) { r.skip(2); },
       [](mng_page_reader& r) { return int64_t{r.has(4) ? 1 : 0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mng_page_reader r(open_page(body, {1, 2, 3, 4, 5, 6, 7, 8}));
    c.before(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(c.past(r), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.finish());
    uint8_t b = 9;
    r.u8(b);
    EXPECT_EQ(b, 0) << "a read after a failure reads nothing";
    char text[8] = "x";
    r.str(text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_LE(cf_Tell(file_), 5 + 5) << "nothing read past the page";
  }
}

TEST_F(PageTransferTest, StringsAreBoundedByThePageAndCutToTheirField) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    int size;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"whole", {'a', 'b', 'c', 0}, 8, true, "abc"},
      {"empty", {0}, 8, true, ""},
      {"longer than its field: the rest read and dropped", {'a', 'b', 'c', 'd', 'e', 0}, 4, true, "abc"},
      {"no terminator before the page end (one follows in the file)", {'a', 'b', 'c'}, 8, false, "abc"},
      {"nothing left", {}, 8, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mng_page_reader r(open_page(c.body, {0, 0, 0, 0}));
    char text[8] = "zzzzzzz";
    r.str(text, c.size);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(mng_PageBytesLeft(file_), 0);
    // The reader's own count of what is left agrees with the file's position.
    EXPECT_EQ(r.has(1), false);
  }
}

TEST_F(PageTransferTest, AFileTypeOtherThanTheFieldsConvertsBothWays) {
  struct Record {
    int32_t widened;
    uint16_t flags;
  };
  auto transfer = [](auto& io, auto& rec) {
    mng_TransferAs<int8_t>(io, rec.widened);
    mng_TransferAs<int8_t>(io, rec.flags);
  };
  const Record out_rec{-3, 0xFFF8};
  std::vector<uint8_t> bytes = written([&](CFILE* f) {
    mng_page_writer w(f);
    transfer(w, out_rec);
  });
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFD, 0xF8}));
  Record in_rec{};
  mng_page_reader r(open_page(bytes));
  transfer(r, in_rec);
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(in_rec.widened, -3);
  EXPECT_EQ(in_rec.flags, 0xFFF8) << "a signed byte is widened with its sign";
}

TEST_F(PageTransferTest, EveryKindRefusesAPageCutShortAndReadsAWholeOneToItsEnd) {
  struct Case {
    std::string what;
    uint8_t type;
    std::vector<uint8_t> body;
    std::function<int(CFILE*)> read;
    size_t dense = 800;  // bytes cut one by one at each end of the body; a sample between
  };
  auto sound = [](CFILE* f) {
    sound_page p;
    return mng_ReadNewSoundPage(f, &p);
  };
  auto door = [](CFILE* f) {
    door_page p;
    return mng_ReadNewDoorPage(f, &p);
  };
  auto gamefile_page = [](CFILE* f) {
    gamefile p;
    return mng_ReadNewGamefilePage(f, &p);
  };
  auto megacell = [](CFILE* f) {
    auto p = std::make_unique<megacell_page>();
    return mng_ReadNewMegacellPage(f, p.get());
  };
  auto texture = [](CFILE* f) {
    auto p = std::make_unique<texture_page>();
    return mng_ReadNewTexturePage(f, p.get());
  };
  auto weapon = [](CFILE* f) {
    auto p = std::make_unique<weapon_page>();
    return mng_ReadNewWeaponPage(f, p.get());
  };

  std::vector<Case> cases;
  ks_test::SoundPageValues s;
  s.name = "hiss";
  s.file = "hiss.wav";
  cases.push_back({"sound", PAGETYPE_SOUND, ks_test::sound_body(s), sound});
  for (int16_t version : {1, 2, 3}) {
    ks_test::DoorPageValues d;
    d.name = "Gate";
    d.model = "gate.oof";
    d.version = version;
    d.hit_points = 40;
    d.open_sound = "creak";
    d.close_sound = "bang";
    d.script = version >= 2 ? "gate_script" : "";
    cases.push_back({"door version " + std::to_string(version), PAGETYPE_DOOR, ks_test::door_body(d), door});
  }
  cases.push_back({"game file", PAGETYPE_GAMEFILE, ks_test::gamefile_body("level1.d3l", "levels"), gamefile_page});
  ks_test::MegacellPageValues m;
  m.name = "Rocks";
  m.textures.assign(MEGACELL_CELLS, "rock");
  cases.push_back({"megacell", PAGETYPE_MEGACELL, ks_test::megacell_body(m), megacell});
  for (int16_t version : {4, 5, 6, 7}) {
    ks_test::TexturePageValues t;
    t.version = version;
    t.name = "Lava";
    t.image = "lava.ogf";
    t.flags = 0x1000000;
    t.palette.assign(255, 0x7C00);
    t.elements.resize(3, ks_test::TextureElementValues{1, 2, 3, 4, 5, 6, 7, 8});
    t.sound = "bubble";
    t.old_sound = 5;
    cases.push_back(
        {"procedural texture version " + std::to_string(version), PAGETYPE_TEXTURE, ks_test::texture_body(t), texture});
  }
  ks_test::TexturePageValues surplus;
  surplus.name = "Surplus";
  surplus.image = "s.ogf";
  surplus.flags = 0x1000000;
  surplus.elements.resize(MAX_PROC_ELEMENTS + 2);
  cases.push_back(
      {"texture with elements past the limit", PAGETYPE_TEXTURE, ks_test::texture_body(surplus), texture, 64});
  for (int16_t version : {6, 7, 8}) {
    ks_test::WeaponPageValues w;
    w.version = version;
    w.name = "Laser";
    w.hud_image = "laser.ogf";
    w.fire_image = "laser.oof";
    for (std::string& n : w.sounds) n = "zap";
    cases.push_back({"weapon version " + std::to_string(version), PAGETYPE_WEAPON, ks_test::weapon_body(w), weapon});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole page is taken and read to its end.
    EXPECT_EQ(c.read(open_pages(TableBuilder().page(c.type, c.body).page(c.type, c.body).bytes())), 1);
    EXPECT_EQ(mng_PageBytesLeft(file_), 0);
    // Every shorter body is refused, though the same kind's whole page follows in the file.
    const size_t size = c.body.size();
    for (size_t cut = 0; cut < size; cut += (cut < c.dense || cut + c.dense >= size) ? 1 : 509) {
      std::vector<uint8_t> part(c.body.begin(), c.body.begin() + static_cast<long>(cut));
      CFILE* f = open_pages(TableBuilder().page(c.type, part).page(c.type, c.body).bytes());
      ASSERT_EQ(c.read(f), 0) << "cut at " << cut;
      EXPECT_LE(cf_Tell(f), static_cast<int>(5 + cut)) << "cut at " << cut;
    }
  }
}
