// The attach, detach and radius-attach packets as the clients read them: the bytes handed to the
// reliable send are decoded by Python's struct module from the layouts written out there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

// Catches packets at the send_to_all hook, writes them end to end into one file and lets a Python
// script split and print them. SetUp empties the shared list and installs the hook; the test then
// calls the senders, checks each packet's join state and urgency, and compares the script's output
// with the expected text. TearDown takes the hook out again.
struct Sent {
  std::vector<uint8_t> bytes;
  int min_join;
  bool urgent;
};

// Kept outside the fixture because the hook's lambda captures nothing and still has to reach it.
std::vector<Sent>& Sends() {
  static std::vector<Sent> sends;
  return sends;
}

class AttachPackets : public ::testing::Test {
 protected:
  void SetUp() override {
    Sends().clear();
    // Static, because the installed pointer is used after SetUp has returned.
    static multi_object_calls calls{};
    calls.send_to_all = [](int skip, const uint8_t* data, int len, int min_join, bool urgent) {
      EXPECT_EQ(skip, -1);
      Sends().push_back({std::vector<uint8_t>(data, data + len), min_join, urgent});
    };
    MultiObjectsInstallTestCalls(&calls);
  }
  void TearDown() override { MultiObjectsInstallTestCalls(nullptr); }
  ks_test::TempDir dir_{"ks-attach-packets"};
};

TEST_F(AttachPackets, PythonStructReadsTheThreeLayouts) {
  object* parent = &Objects[1234];
  object* child = &Objects[777];
  // 1234 (0x04D2) needs both bytes of its field and 250 is too big for a signed byte, so a wrong
  // width, byte order or sign changes the printed text.
  MultiSendAttach(parent, 3, child, 250, true);
  MultiSendAttachRad(parent, 0, child, 0.375f);
  MultiSendUnattach(child);
  MultiSendAttach(nullptr, 0, child, 0, false);  // no object: nothing is sent
  ASSERT_EQ(Sends().size(), 3u);
  EXPECT_EQ(Sends()[0].min_join, JOIN_WAIT_WORLD);
  EXPECT_EQ(Sends()[1].min_join, JOIN_WAIT_WORLD);
  EXPECT_EQ(Sends()[2].min_join, JOIN_WAIT_OBJECTS);
  for (const Sent& s : Sends()) EXPECT_FALSE(s.urgent);

  std::string path = dir_.file("packets.bin");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (const Sent& s : Sends()) fwrite(s.bytes.data(), 1, s.bytes.size(), f);
  fclose(f);
  // The length counts its own 3-byte header: an attach is 3 + 7 = 10 bytes. unpack raises on a
  // body of another size, which fails the exit code check.
  const std::string program = R"(
import struct, sys
data = open(sys.argv[1] if len(sys.argv) > 1 else 'packets.bin', 'rb').read()
out = []
while data:
    kind, length = struct.unpack_from('<BH', data, 0)
    body = data[3:length]
    if kind == 87:
        out.append('attach %d %d %d %d %d' % struct.unpack('<HBHBB', body))
    elif kind == 90:
        out.append('attach_rad %d %d %d %.4f' % struct.unpack('<HBHf', body))
    elif kind == 88:
        out.append('unattach %d' % struct.unpack('<H', body))
    else:
        out.append('unknown %d' % kind)
    data = data[length:]
print('\n'.join(out))
)";
  ks_test::ProcessResult r = ks_test::run_python(program, dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "attach 1234 3 777 250 1\nattach_rad 1234 0 777 0.3750\nunattach 777\n");
}

}  // namespace
