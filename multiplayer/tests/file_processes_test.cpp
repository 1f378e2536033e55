// Custom files over real sockets: a server and two clients as processes of their own (mp_node) on
// loopback, each with cache folders of its own; the kit's pilots bring a logo and a taunt, which
// reach the other client byte for byte through the server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FileProcesses : public mp_test::NodeProcesses {
 protected:
  FileProcesses() : NodeProcesses("ks-mp-files") {}
  // True once every file of pilot sits below base with the same bytes, within timeout_ms.
  bool arrived(const std::string& base, const std::string& pilot, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      bool all = true;
      for (const ks_kit::KitFile& f : ks_kit::KitPilotCustomFiles(pilot))
        if (read_file(base + "/" + f.path) != f.bytes) all = false;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(FileProcesses, ALogoAndATauntReachTheOtherClientThroughTheServer) {
  const std::string stop = dir_.file("stop");
  const std::string host = dir_.file("host"), alpha = dir_.file("alpha"), bravo = dir_.file("bravo");
  auto server = node("server", "custom " + host + " Host\nserver arena.mnk 1 8\nserve 60 0 " + stop + "\nfiles\n");
  std::string server_out, a_out, b_out;
  const std::string port_line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_NE(port_line, "") << server_out;
  const std::string port = port_line.substr(12);
  auto a = node("a", "custom " + alpha + " Alpha\njoin " + port + " Alpha\nlevel\nenter 60 " + stop + "\nfiles\n");
  ASSERT_NE(wait_for(*a, "entered slot 1", 15000, &a_out), "") << a_out;
  auto b = node("b", "custom " + bravo + " Bravo\njoin " + port + " Bravo\nlevel\nenter 60 " + stop + "\nfiles\n");
  ASSERT_NE(wait_for(*b, "entered slot 2", 15000, &b_out), "") << b_out;

  const bool to_bravo = arrived(bravo, "Alpha", 30000);
  const bool to_alpha = arrived(alpha, "Bravo", 10000);
  const bool to_host = arrived(host, "Alpha", 1000) && arrived(host, "Bravo", 1000);
  std::ofstream(stop) << "stop\n";
  const ks_test::ProcessResult ra = a->wait(20000), rb = b->wait(20000), rs = server->wait(20000);
  a_out += ra.out;
  b_out += rb.out;
  server_out += rs.out;
  const std::string all = "client a:\n" + a_out + "client b:\n" + b_out + "server:\n" + server_out;
  EXPECT_TRUE(to_bravo) << "Alpha's logo and taunt did not reach Bravo\n" << all;
  EXPECT_TRUE(to_alpha) << "Bravo's logo and taunt did not reach Alpha\n" << all;
  EXPECT_TRUE(to_host) << all;
  EXPECT_EQ(ra.exit_code, 0) << all << ra.err;
  EXPECT_EQ(rb.exit_code, 0) << all << rb.err;
  EXPECT_EQ(rs.exit_code, 0) << all << rs.err;
  // Each client has the other's five files done and knows its logo; nothing else was written.
  const std::vector<ks_kit::KitFile> alpha_files = ks_kit::KitPilotCustomFiles("Alpha");
  const std::string alpha_logo = fs::path(alpha_files[0].path).filename().string();
  const std::string bravo_logo = fs::path(ks_kit::KitPilotCustomFiles("Bravo")[0].path).filename().string();
  EXPECT_NE(b_out.find("mp: custom files of slot 1 logo " + alpha_logo), std::string::npos) << all;
  EXPECT_NE(a_out.find("mp: custom files of slot 2 logo " + bravo_logo), std::string::npos) << all;
  size_t listed = 0;
  for (size_t at = b_out.find("mp: file "); at != std::string::npos; at = b_out.find("mp: file ", at + 1)) listed++;
  EXPECT_EQ(listed, 6u) << "Bravo's own two, Alpha's two and the host's two\n" << all;
}

}  // namespace
