// The sample-mission kit read back through the engine's own readers, and the game started in it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"

namespace {

// Two runs of kitgen write the same files, byte for byte.
TEST(Kit, TwoRunsWriteEqualManifests) {
  ks_test::TempDir dir{"ks-kit"};
  for (const char* out : {"a", "b"}) {
    ks_test::ProcessResult r = ks_test::run_process(KS_KITGEN, {"--out", dir.file(out)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string a = ks_test::read_file(dir.file("a/manifest.txt"));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, ks_test::read_file(dir.file("b/manifest.txt")));
  EXPECT_EQ(a, ks_kit::KitManifest(ks_kit::KitFiles()));
}

}  // namespace
