// Helpers shared by the renderer's tests: the command line of a test, and re-running one test in
// a child program with its own environment (for SDL set-ups that cannot be undone in-process).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/args.h"
#include "tests/support/process.h"

namespace render_test {

// Replaces the argument table with one command line, gathered as the program's entry does.
inline void SetCommandLine(const std::string& line) {
  std::string upper = line;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ResetArgs();
  GatherArgs(upper.c_str(), line.c_str());
}

// Environment variable that tells a re-run test it is the child.
constexpr const char* kChildVariable = "KS_RENDER_TEST_CHILD";

// The child's case name, or "" in the parent.
inline std::string ChildCase() {
  const char* value = getenv(kChildVariable);
  return value ? value : "";
}

// Runs the current test again in a child program with the extra environment and the case name.
inline ks_test::ProcessResult RerunInChild(const std::string& child_case,
                                           std::vector<std::pair<std::string, std::string>> env) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  ks_test::ProcessOptions options;
  options.env = std::move(env);
  options.env.emplace_back(kChildVariable, child_case);
  options.timeout_ms = 60000;
  return ks_test::run_process("/proc/self/exe", {filter}, options);
}

}  // namespace render_test
