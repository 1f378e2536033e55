// What the tests that run mp_node processes share: reading a node's "mp: " lines until one comes,
// and a fixture that copies the kit and starts nodes on loopback ports the system chooses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"

namespace mp_test {

// The first "mp: START..." line of a node within timeout_ms, the text after "mp: "; empty when
// none. Every line read is appended to all.
inline std::string wait_for(ks_test::ChildProcess& node, const std::string& start, int timeout_ms, std::string* all) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (!node.read_line(&line, left > 0 ? left : 1)) {
      if (node.ended()) break;
      continue;
    }
    *all += line + "\n";
    if (line.rfind("mp: " + start, 0) == 0) return line.substr(4);
  }
  return "";
}

// The port of a server's "server port P (T ms)" line as wait_for returns it, digits only; empty
// when the line holds none.
inline std::string server_port(const std::string& line) {
  const size_t at = line.find_first_of("0123456789");
  if (at == std::string::npos) return "";
  return line.substr(at, line.find_first_not_of("0123456789", at) - at);
}

// A fixture whose nodes each run a step script on the test's own copy of the kit.
class NodeProcesses : public ::testing::Test {
 protected:
  explicit NodeProcesses(const char* temp_name) : dir_(temp_name) {}
  void SetUp() override {
    std::filesystem::copy(MP_KIT_DIR, dir_.file("kit"), std::filesystem::copy_options::recursive);
    options_.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  }
  // A node on the game port given, or (0) on one the system chooses.
  std::unique_ptr<ks_test::ChildProcess> node(const std::string& name, const std::string& steps, int port = 0) {
    const std::string script = dir_.write(name + ".steps", steps);
    return std::make_unique<ks_test::ChildProcess>(
        MP_NODE_PROGRAM,
        // Ports the system chooses: the game's and, once a "query" step opens it, the server query's
        // (every game binary a test starts binds the default query port at its start-up).
        std::vector<std::string>{"--kit", dir_.file("kit"), "--steps", script, "-useport", std::to_string(port),
                                 "-useip", "127.0.0.1", "-gamespyport", "0"},
        options_);
  }

  // True once every custom file of the kit's pilot sits below base with the same bytes, within
  // timeout_ms.
  static bool arrived(const std::string& base, const std::string& pilot, int timeout_ms) {
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      bool all = true;
      for (const ks_kit::KitFile& f : ks_kit::KitPilotCustomFiles(pilot))
        if (read(base + "/" + f.path) != f.bytes) all = false;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  ks_test::TempDir dir_;
  ks_test::ProcessOptions options_;
};

}  // namespace mp_test
