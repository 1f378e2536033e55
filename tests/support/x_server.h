// A private X server for tests that need a real X11 display, and an environment variable set for
// a test's lifetime. The server is Xvfb on a free display it picks itself (-displayfd), listening
// on no TCP port, and only clients holding the random cookie in its own authority file may connect.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "tests/support/tempdir.h"

namespace ks_test {

// Sets an environment variable for the object's lifetime and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PrivateXServer {
 public:
  PrivateXServer() = default;
  // Ends the server (SIGTERM) and waits for it (killing it when it has not gone within 30 s).
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Starts Xvfb with one screen of the given geometry ("WIDTHxHEIGHTxDEPTH"); false with a reason
  // in error when it does not come up within 15 seconds.
  bool start(std::string* error, const std::string& screen = "1280x1024x24");

  // Ends the server now (SIGTERM) and waits for it as the destructor does, as a display going
  // away: its clients lose their connection.
  void stop();

  // ":N" once started.
  const std::string& display() const { return display_; }
  // The authority file to hand to clients in XAUTHORITY.
  const std::string& authority() const { return authority_; }

 private:
  bool write_authority(std::string* error);

  TempDir dir_;
  std::string authority_;
  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace ks_test
