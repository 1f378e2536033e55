// Shared set-up of the generic object and ship page tests: the page fixture with empty object-kind
// and ship tables, sound pages with their WAV files, and readers of a table's first page.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/genericpage.h"
#include "tables/shippage.h"
#include "tables/tests/pages_fixture.h"
#include "tests/support/wav_builder.h"

class GenericPagesTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    InitObjectInfoTable();
    InitShips();
  }
  void TearDown() override {
    mng_FreeAddonTables();
    FreeAllObjectInfo();
    InitObjectInfoTable();
    InitShips();
    PagesTest::TearDown();
  }

  // The weapon page "Laser" with its HUD image written (its model is registered, not read).
  ks_test::WeaponPageValues laser_weapon() {
    put_bgf("laser.bgf", 4, 4, 1);
    ks_test::WeaponPageValues laser;
    laser.name = "Laser";
    laser.hud_image = "laser.bgf";
    laser.fire_image = "laser.oof";
    return laser;
  }
  // A generic page of a type with a model name.
  static ks_test::GenericPageValues kind(const std::string& name, int8_t type) {
    ks_test::GenericPageValues v;
    v.name = name;
    v.type = type;
    v.model = name + ".oof";
    return v;
  }
  // Reads the first page of table `name` as a generic page into page_ (its description dropped
  // by the fixture); the reader's result.
  int read_generic(const std::string& name = "Table.gam") {
    return read_first(name, page_.get(), [this](CFILE* f, generic_page* p) {
      drop();
      return mng_ReadNewGenericPage(f, p);
    });
  }
  void drop() {
    free(page_->objinfo_struct.description);
    page_->objinfo_struct.description = nullptr;
  }

  struct page_deleter {
    void operator()(generic_page* p) const {
      free(p->objinfo_struct.description);
      delete p;
    }
  };
  std::unique_ptr<generic_page, page_deleter> page_{new generic_page()};
};
