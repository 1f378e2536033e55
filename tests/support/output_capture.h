// Captures what the log's console sink writes to standard output while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ks_test {

class OutputCapture {
 public:
  OutputCapture() { ::testing::internal::CaptureStdout(); }
  ~OutputCapture() {
    if (!done_) ::testing::internal::GetCapturedStdout();
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  // Ends the capture and returns the text.
  std::string text() {
    done_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool done_ = false;
};

}  // namespace ks_test
