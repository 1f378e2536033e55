// The entry-point registry and the loading of the OpenGL library: registration order, resolution
// on the first set-up only, a missing entry failing the set-up, and libraries that do not load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "render/gl_loader_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "render/tests/render_tests.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"

using ::testing::HasSubstr;

namespace {

// Sets only the size, so the other fields keep what default construction gives them. The result
// comes back by value because rend_Init takes a pointer, and each caller needs its own local to
// point at.
renderer_preferred_state pref_640x480() {
  renderer_preferred_state pref;
  pref.width = 640;
  pref.height = 480;
  return pref;
}

// The registry is global to the process and a successful set-up empties it, so what this test can
// check depends on whether another test started the renderer first.
TEST(GlLoader, EntryPointsRegisterInOrderAndTheFirstSetUpResolvesThemAll) {
  // The order the set-up resolves in; the four Windows-only context functions are not here.
  static const char* const kOrder[] = {"glAttachShader",
                                       "glBindAttribLocation",
                                       "glBindBuffer",
                                       "glBindTexture",
                                       "glBindVertexArray",
                                       "glBlendFunc",
                                       "glBufferData",
                                       "glBufferSubData",
                                       "glClear",
                                       "glClearColor",
                                       "glCompileShader",
                                       "glCreateProgram",
                                       "glCreateShader",
                                       "glDeleteBuffers",
                                       "glDeleteProgram",
                                       "glDeleteShader",
                                       "glDeleteTextures",
                                       "glDeleteVertexArrays",
                                       "glDepthFunc",
                                       "glDepthMask",
                                       "glDisable",
                                       "glDrawArrays",
                                       "glEnable",
                                       "glEnableVertexAttribArray",
                                       "glFlush",
                                       "glGenBuffers",
                                       "glGenTextures",
                                       "glGenVertexArrays",
                                       "glGetError",
                                       "glGetIntegerv",
                                       "glGetProgramInfoLog",
                                       "glGetProgramiv",
                                       "glGetShaderInfoLog",
                                       "glGetShaderiv",
                                       "glGetString",
                                       "glGetStringi",
                                       "glGetUniformLocation",
                                       "glLinkProgram",
                                       "glMapBufferRange",
                                       "glPixelStorei",
                                       "glPolygonOffset",
                                       "glReadPixels",
                                       "glScissor",
                                       "glShaderSource",
                                       "glTexImage2D",
                                       "glTexParameteri",
                                       "glTexSubImage2D",
                                       "glUniform1f",
                                       "glUniform1i",
                                       "glUniform4f",
                                       "glUniformMatrix4fv",
                                       "glUnmapBuffer",
                                       "glUseProgram",
                                       "glVertexAttribPointer",
                                       "glViewport",
                                       "glBindFramebuffer",
                                       "glBindRenderbuffer",
                                       "glBlitFramebuffer",
                                       "glCheckFramebufferStatus",
                                       "glDeleteFramebuffers",
                                       "glDeleteRenderbuffers",
                                       "glFramebufferRenderbuffer",
                                       "glGenFramebuffers",
                                       "glGenRenderbuffers",
                                       "glRenderbufferStorage",
                                       "glActiveTexture",
                                       "glMultiTexCoord4f",
                                       "glMultiDrawArrays",
                                       "glColorMask",
                                       "glDepthRange"};
  // Ties the table to the declared count of 70: a new entry point does not compile here until its
  // name is also added to kOrder at the right place.
  static_assert(std::size(kOrder) == OPENGL_ENTRY_POINT_COUNT);

  // Before the run's first set-up the registry holds every entry, required, in order. (When
  // another test of this process set the renderer up already, only the outcome can be checked.)
  if (!opengl_EntryPoints.empty()) {
    // A fatal check, because the loop below indexes the registry by positions in kOrder and would
    // read past its end if it were shorter.
    ASSERT_EQ(opengl_EntryPoints.size(), std::size(kOrder));
    for (size_t i = 0; i < std::size(kOrder); i++) {
      EXPECT_EQ(opengl_EntryPoints[i].name, kOrder[i]) << i;
      EXPECT_EQ(opengl_EntryPoints[i].optional, 0) << kOrder[i];
    }
    // Index 3 is the fourth name, glBindTexture. Its target is the address of the wrapper's own
    // pointer, which ties the registry entry to the pointer that calls go through.
    EXPECT_EQ(opengl_EntryPoints[3].target, static_cast<void*>(&glBindTexture.ptr));
  }

  ASSERT_TRUE(ks_test::StartRenderer());
  EXPECT_TRUE(opengl_EntryPoints.empty());
  // Capacity above zero with size zero shows a vector that was filled and then emptied, not one
  // that never received an entry.
  EXPECT_GT(opengl_EntryPoints.capacity(), 0u) << "the registry's storage stays";
// KS_GL_ENTRY_POINTS applies this macro to its entries, giving one check per pointer, and #name
// puts the entry's name in the failure text. The signature argument goes unused.
#define KS_EXPECT_RESOLVED(name, signature) EXPECT_NE(name.ptr, nullptr) << #name;
  KS_GL_ENTRY_POINTS(KS_EXPECT_RESOLVED)
#undef KS_EXPECT_RESOLVED
}

// A missing entry fails the set-up with its name, stops the resolution there and leaves the
// registry full for the next attempt; once everything resolves, later set-ups look nothing up.
TEST(GlLoader, MissingEntryPointFailsTheSetUpUntilItResolves) {
  // The count is the entry's one-based place in kOrder. For glBindTexture three lookups succeed
  // and the fourth fails, which makes 4; glMultiTexCoord4f stands at index 66, which makes 67.
  const struct {
    const char* missing;
    int lookups;  // the entries visited, the missing one included
  } cases[] = {{"glAttachShader", 1}, {"glBindTexture", 4}, {"glMultiTexCoord4f", 67}, {"glMultiDrawArrays", 68}};

  // An earlier test may have left the renderer running, and the attempts below must begin from a
  // closed one.
  rend_Close();
  renderer_preferred_state pref = pref_640x480();
  for (const auto& c : cases) {
    ks_test::GlFake fake;
    // A set-up that succeeded earlier in the process leaves the registry empty. Without the refill
    // nothing would be looked up, and the missing entry would go unnoticed.
    fake.refill_registry();
    fake.missing_entries = {c.missing};
    ::testing::internal::CaptureStdout();
    // The result is kept and checked only after the capture has ended, so that no failure report
    // is swallowed by the captured output.
    int ok = rend_Init(&pref);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0) << c.missing;
    EXPECT_THAT(out, HasSubstr(std::string("Error loading opengl dll: failed to find ") + c.missing));
    EXPECT_EQ(std::string(rend_GetErrorMessage()),
              std::string("Error loading opengl dll: failed to find ") + c.missing);
    EXPECT_EQ(fake.lookups, c.lookups) << c.missing;
    // Still full even when 67 entries resolved before glMultiDrawArrays failed: entries are not
    // removed one by one as they are found.
    EXPECT_EQ(opengl_EntryPoints.size(), static_cast<size_t>(OPENGL_ENTRY_POINT_COUNT));
    // The failed attempt must leave no window, context or library handle behind, since the next
    // pass calls rend_Init again with no rend_Close in between.
    EXPECT_EQ(opengl_Backend.window, nullptr);
    EXPECT_EQ(opengl_Backend.context, nullptr);
    EXPECT_EQ(opengl_Backend.library_handle, nullptr);
    EXPECT_EQ(OpenGL_state.initted, 0);
  }

  // This fake has no missing entries, so all 70 lookups succeed and the registry is emptied.
  ks_test::GlFake fake;
  fake.refill_registry();
  ASSERT_EQ(rend_Init(&pref), 1);
  EXPECT_EQ(fake.lookups, OPENGL_ENTRY_POINT_COUNT);
  EXPECT_TRUE(opengl_EntryPoints.empty());
  EXPECT_TRUE(opengl_Backend.library_loaded);

  // The same fake keeps counting across both set-ups, so resolving everything again would bring
  // the count to 140 instead of 70.
  ASSERT_EQ(opengl_Reinit(), 1);
  EXPECT_EQ(fake.lookups, OPENGL_ENTRY_POINT_COUNT) << "a second set-up resolves nothing";
  rend_Close();
}

// SDL set-ups that cannot be undone in one process run in a child program: a video driver
// without OpenGL, and no video driver at all.
TEST(GlLoader, LibrariesThatDoNotLoad) {
  // The child runs this same test body and takes one of the two branches by its case name; the
  // parent passes both and starts the children.
  std::string child = render_test::ChildCase();
  if (child == "no-gl") {
    // LoadOpenGLDLL is called directly here, before any rend_Init, so the video subsystem has to
    // be brought up by hand.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    EXPECT_EQ(LoadOpenGLDLL(""), nullptr);
    EXPECT_EQ(LoadOpenGLDLL("libnothing.so"), nullptr);
    EXPECT_STREQ(opengl_LibraryName, "");
    render_test::SetCommandLine("-windowed -gllibrary libnothing.so");
    renderer_preferred_state pref = pref_640x480();
    EXPECT_EQ(rend_Init(&pref), 0);
    // The message names the last library tried: libnothing.so from the command line fails first,
    // then libGL.so.1.
    EXPECT_STREQ(rend_GetErrorMessage(), "Failed to load library [libGL.so.1].\n");
    // Without this return the child would run on into the parent's part and start children of its
    // own.
    return;
  }
  if (child == "no-video") {
    renderer_preferred_state pref = pref_640x480();
    EXPECT_EQ(rend_Init(&pref), 0);
    // Only the start is compared, because the quoted remainder is SDL's own wording.
    EXPECT_THAT(rend_GetErrorMessage(), ::testing::StartsWith("SDL_GetError() reports \""));
    return;
  }

  ks_test::ProcessResult r = render_test::RerunInChild("no-gl", {{"SDL_VIDEODRIVER", "dummy"}});
  // A failed expectation in the child reaches the parent only as a non-zero exit code, so the
  // child's output is attached to explain it.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[LoadOpenGLDLL@"));
  EXPECT_THAT(r.out, HasSubstr("Loading OpenGL dll..."));
  EXPECT_THAT(r.out, HasSubstr("OpenGL: Couldn't open library [system default]: SDL error ["));
  EXPECT_THAT(r.out, HasSubstr("OpenGL: Couldn't open library [libnothing.so]: SDL error ["));
  EXPECT_THAT(r.out, HasSubstr("OpenGL: Attempting to use \"libnothing.so\" for OpenGL"));
  EXPECT_THAT(r.out, HasSubstr("OpenGL: Couldn't open library [libGL.so.1]: SDL error ["));
  // The load attempts are logged to standard output, while the final error is looked for on
  // standard error.
  EXPECT_THAT(r.err, HasSubstr("Failed to load library [libGL.so.1].\n"));

  // SDL finds no driver of this name, so its initialisation inside rend_Init fails before any
  // OpenGL library matters.
  r = render_test::RerunInChild("no-video", {{"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("SDL: SDL_Init() failed! rc == (-1).\nSDL_GetError() reports \""));
}

TEST(GlLoader, TheSystemLibraryLoadsByDefault) {
  // Brings the renderer up first, and stops the test if that fails, since the load below relies on
  // a working video set-up.
  ASSERT_TRUE(ks_test::StartRenderer());
  ::testing::internal::CaptureStdout();
  void* handle = LoadOpenGLDLL("");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(handle, nullptr);
  EXPECT_THAT(out, HasSubstr("OpenGL dll loading successful."));
}

}  // namespace
