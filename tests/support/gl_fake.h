// A recording fake of the OpenGL entry points: while a GlFake lives, every entry-point pointer aims
// at a recorder that notes the call and its arguments, and the few calls that must answer
// (names, statuses, locations, strings) answer from the fake's settings. No context is needed.
// The destructor puts back the pointers and the registry as they were. One fake at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "render/gl_defs_local.h"

namespace ks_test {

// One recorded call: numeric arguments in order (enumerants, integers and floats as doubles;
// untyped pointers as their address, which is how buffer offsets travel; glUniformMatrix4fv adds
// its 16 floats; glMultiDrawArrays records mode and draw count, then each draw's first and count;
// other pointers are left out) and the text of a string argument.
struct gl_call {
  std::string name;
  std::vector<double> args;
  std::string text;

  bool operator==(const gl_call& other) const = default;
};
void PrintTo(const gl_call& call, std::ostream* os);

// Shorthand for an expected call.
inline gl_call Call(std::string name, std::vector<double> args = {}, std::string text = {}) {
  return gl_call{std::move(name), std::move(args), std::move(text)};
}

class GlFake {
 public:
  GlFake();
  ~GlFake();
  GlFake(const GlFake&) = delete;
  GlFake& operator=(const GlFake&) = delete;

  const std::vector<gl_call>& calls() const { return calls_; }
  // The names of the recorded calls, in order.
  std::vector<std::string> names() const;
  // Calls of one entry point, in order.
  std::vector<gl_call> calls_of(std::string_view name) const;
  int count(std::string_view name) const;
  void clear() { calls_.clear(); }

  // Puts every entry point back into the registry (in registration order) when it is empty, as
  // before the first set-up of a run, and points the registry's lookup at the fake: it answers
  // with the recorders' addresses, and null for names in missing_entries.
  void refill_registry();
  // Lookups the registry made through the fake.
  int lookups = 0;
  std::set<std::string> missing_entries;

  // Answers of the fake.
  bool shader_create_fails = false;        // glCreateShader returns 0
  bool program_create_fails = false;       // glCreateProgram returns 0
  std::string compile_log;                 // non-empty: compiling fails with this log
  std::string link_log;                    // non-empty: linking fails with this log
  std::set<std::string> missing_uniforms;  // glGetUniformLocation answers -1
  std::vector<std::string> extensions;     // the context's extension list
  GLenum framebuffer_status = 0x8CD5;      // GL_FRAMEBUFFER_COMPLETE

  // Used by the recorders.
  static GlFake* current();
  void record(gl_call call) { calls_.push_back(std::move(call)); }
  gl_call& last_call() { return calls_.back(); }
  GLuint next_name() { return next_name_++; }
  GLint location_of(const std::string& uniform);
  void* map_buffer(size_t bytes);
  static void* lookup(const char* name);

 private:
  std::vector<gl_call> calls_;
  std::vector<void*> saved_pointers_;
  std::map<std::string, void*, std::less<>> recorders_;
  std::map<std::string, GLint> locations_;
  std::vector<unsigned char> mapped_;
  bool registry_was_full_ = false;
  void* (*saved_lookup_)(const char*) = nullptr;
  GLuint next_name_ = 1;
};

// A test of drawing code against the fake: SetUp closes a running renderer (whose pipeline and
// textures would otherwise be replaced behind its back), sets the bitmap table up (once per run)
// and starts the fake; TearDown closes the back end on the fake (forgetting the names it gave) and
// puts the entry points back. A fixture adds its own set-up after
// GlFakeTest::SetUp and its own tear-down before GlFakeTest::TearDown.
class GlFakeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  GlFake& fake() { return *fake_; }

  std::optional<GlFake> fake_;
};

}  // namespace ks_test
