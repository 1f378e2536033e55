// The shader program and pipeline: construction and its failures against the recording fake, the
// uniform cache, the texture-enable mask and transforms, and on the real rasteriser the colour
// path and the fog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/screen_image.h"

#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"

using ks_test::Call;
using ks_test::gl_call;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The search resumes one character after the last match, so overlapping matches count: "aa" is
// found twice in "aaa". An empty needle matches at each position and at the end, which gives
// text.size() + 1.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// The pipeline against the recording fake, with no context. A running renderer is closed first:
// its pipeline would otherwise be replaced behind its back.
class FakePipelineTest : public ::testing::Test {
 protected:
  // The renderer is closed before the fake is created, so its closing calls do not go through the
  // fake or into its record.
  void SetUp() override {
    rend_Close();
    fake_.emplace();
  }
  // The pipeline goes first, while the fake is still there to take its glDelete calls. The names
  // it deletes are made up by the fake and mean nothing to a real driver.
  void TearDown() override {
    opengl_DestroyShaderPipeline();
    fake_.reset();
  }
  ks_test::GlFake& fake() { return *fake_; }

  // Held in an optional so that SetUp can create the fake after rend_Close, and TearDown can end
  // it after the pipeline is destroyed, rather than with the fixture object.
  std::optional<ks_test::GlFake> fake_;
};

// Pins the complete call sequence of a build first, then the arguments call by call. A harmless
// reordering in the pipeline also fails here, and the expected list must then follow it.
TEST_F(FakePipelineTest, ConstructionBuildsTheProgramBuffersAndSamplers) {
  opengl_BuildShaderPipeline();
  ASSERT_TRUE(opengl_Pipeline);
  ShaderProgram& program = opengl_Pipeline->program;
  GLuint p = program.program();
  const shader_vertex_buffer& vb = program.vertex_buffer();
  EXPECT_EQ(vb.position, 0u);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 0u);

  // The program name, then create, source, compile and status check for the two shaders, then the
  // vertex array and its buffer. The array is bound before the buffer and the attributes because
  // OpenGL stores attribute settings in the bound vertex array.
  std::vector<std::string> expected = {"glCreateProgram", "glCreateShader",    "glShaderSource", "glCompileShader",
                                       "glGetShaderiv",   "glCreateShader",    "glShaderSource", "glCompileShader",
                                       "glGetShaderiv",   "glGenVertexArrays", "glGenBuffers",   "glBindVertexArray",
                                       "glBindBuffer",    "glBufferData"};
  // One round per vertex attribute: position, colour and two texture coordinates. With the 14
  // calls before and the 9 after, the build makes 14 + 4 * 3 + 9 = 35 calls. The attribute names
  // are bound before glLinkProgram because OpenGL applies such bindings at link time.
  for (int i = 0; i < 4; i++)
    expected.insert(expected.end(), {"glEnableVertexAttribArray", "glVertexAttribPointer", "glBindAttribLocation"});
  // glUseProgram has to come before the two glUniform1i calls, since glUniform writes to the
  // program that is current.
  expected.insert(expected.end(),
                  {"glAttachShader", "glAttachShader", "glLinkProgram", "glGetProgramiv", "glUseProgram",
                   "glGetUniformLocation", "glUniform1i", "glGetUniformLocation", "glUniform1i"});
  EXPECT_EQ(fake().names(), expected);

  // The fake numbers programs and shaders from one sequence, so the vertex and fragment shaders
  // take the two names after the program's. This holds as long as the program is created first.
  GLuint vs = p + 1, fs = p + 2;
  EXPECT_THAT(fake().calls_of("glCreateShader"),
              ElementsAre(Call("glCreateShader", {GL_VERTEX_SHADER}), Call("glCreateShader", {GL_FRAGMENT_SHADER})));
  EXPECT_THAT(fake().calls_of("glGetShaderiv"), ElementsAre(Call("glGetShaderiv", {double(vs), GL_COMPILE_STATUS}),
                                                            Call("glGetShaderiv", {double(fs), GL_COMPILE_STATUS})));
  // 0x3c0000 is 3932160 bytes, room for 65536 vertices of 60 bytes. The 0 in third place is a null
  // data pointer: storage is reserved and nothing is copied yet.
  EXPECT_THAT(fake().calls_of("glBufferData"),
              ElementsAre(Call("glBufferData", {GL_ARRAY_BUFFER, 0x3c0000, 0, GL_STREAM_DRAW})));
  EXPECT_THAT(fake().calls_of("glBindBuffer"), ElementsAre(Call("glBindBuffer", {GL_ARRAY_BUFFER, double(vb.vbo)})));
  EXPECT_THAT(fake().calls_of("glEnableVertexAttribArray"),
              ElementsAre(Call("glEnableVertexAttribArray", {0}), Call("glEnableVertexAttribArray", {1}),
                          Call("glEnableVertexAttribArray", {2}), Call("glEnableVertexAttribArray", {3})));
  // Arguments are index, component count, type, normalised flag, stride and offset. Position takes
  // 3 floats at 0, colour 4 floats at 12 and the first texture coordinate starts at 28. The second
  // starts at 44, because a coordinate occupies four floats (28 + 16) though two of them are read.
  // 44 + 16 gives the stride of 60, so a change to the vertex struct must change these numbers
  // too.
  EXPECT_THAT(fake().calls_of("glVertexAttribPointer"),
              ElementsAre(Call("glVertexAttribPointer", {0, 3, GL_FLOAT, 0, 60, 0}),
                          Call("glVertexAttribPointer", {1, 4, GL_FLOAT, 0, 60, 12}),
                          Call("glVertexAttribPointer", {2, 2, GL_FLOAT, 0, 60, 28}),
                          Call("glVertexAttribPointer", {3, 2, GL_FLOAT, 0, 60, 44})));
  EXPECT_THAT(fake().calls_of("glBindAttribLocation"),
              ElementsAre(Call("glBindAttribLocation", {double(p), 0}, "in_pos"),
                          Call("glBindAttribLocation", {double(p), 1}, "in_color"),
                          Call("glBindAttribLocation", {double(p), 2}, "in_uv0"),
                          Call("glBindAttribLocation", {double(p), 3}, "in_uv1")));
  EXPECT_THAT(fake().calls_of("glAttachShader"), ElementsAre(Call("glAttachShader", {double(p), double(vs)}),
                                                             Call("glAttachShader", {double(p), double(fs)})));
  EXPECT_THAT(fake().calls_of("glGetUniformLocation"),
              ElementsAre(Call("glGetUniformLocation", {double(p)}, "u_texture0"),
                          Call("glGetUniformLocation", {double(p)}, "u_texture1")));
  // The fake hands out locations from 0 in the order of lookup, so u_texture0 sits at location 0
  // and reads unit 0, and u_texture1 sits at location 1 and reads unit 1.
  EXPECT_THAT(fake().calls_of("glUniform1i"), ElementsAre(Call("glUniform1i", {0, 0}), Call("glUniform1i", {1, 1})));
}

// Each failure throws its text and deletes, in reverse order, what was made before it.
TEST_F(FakePipelineTest, FailuresThrowTheirTextAndDeleteWhatWasMade) {
  // The arrange functions capture nothing, which lets them convert to plain function pointers. In
  // the "no program" row the shaders, buffer and vertex array are deleted but no program is: a
  // failed glCreateProgram, though the first call, is reported after those have been made. The
  // "compile" row fails at the first shader, so a single shader is deleted.
  const struct {
    const char* what;
    void (*arrange)(ks_test::GlFake&);
    const char* error;
    std::vector<std::string> deletes;
  } cases[] = {
      {"no shader",
       [](ks_test::GlFake& f) { f.shader_create_fails = true; },
       "failed to create shader",
       {"glDeleteProgram"}},
      {"compile",
       [](ks_test::GlFake& f) { f.compile_log = "0:3(1): error: syntax"; },
       "0:3(1): error: syntax",
       {"glDeleteShader", "glDeleteProgram"}},
      {"no program",
       [](ks_test::GlFake& f) { f.program_create_fails = true; },
       "error creating GL program",
       {"glDeleteBuffers", "glDeleteVertexArrays", "glDeleteShader", "glDeleteShader"}},
      {"link",
       [](ks_test::GlFake& f) { f.link_log = "error: unresolved"; },
       "error: unresolved",
       {"glDeleteBuffers", "glDeleteVertexArrays", "glDeleteShader", "glDeleteShader", "glDeleteProgram"}},
  };
  for (const auto& c : cases) {
    ks_test::GlFake& f = fake();
    // The rows share one fake, so the failures set up by the row before are switched off first.
    // Otherwise the "compile" row would still stop at "failed to create shader".
    f.shader_create_fails = f.program_create_fails = false;
    f.compile_log.clear();
    f.link_log.clear();
    c.arrange(f);
    // Drops the calls recorded for the row before. The failure just arranged survives this, as
    // clear() empties the record and leaves the fake's settings alone.
    f.clear();
    std::string error;
    // If nothing is thrown, error stays empty and the comparison below fails. An exception that is
    // not a std::runtime_error is not caught here and fails the test by itself.
    try {
      opengl_BuildShaderPipeline();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.what;
    // A failed build must leave no half-made pipeline behind, because other code tests
    // opengl_Pipeline to learn whether there is one.
    EXPECT_FALSE(opengl_Pipeline) << c.what;
    std::vector<std::string> deletes;
    // rfind with position 0 can match at the very start and nowhere else, so this is a starts-with
    // test that keeps the glDelete calls in the order they were sent.
    for (const std::string& name : f.names())
      if (name.rfind("glDelete", 0) == 0) deletes.push_back(name);
    EXPECT_EQ(deletes, c.deletes) << c.what;
  }
}

TEST_F(FakePipelineTest, DestructionDeletesBufferArrayShadersAndProgram) {
  opengl_BuildShaderPipeline();
  // Empties the record of the build, so that what follows holds the calls of the destruction
  // alone.
  fake().clear();
  opengl_DestroyShaderPipeline();
  EXPECT_THAT(fake().names(), ElementsAre("glDeleteBuffers", "glDeleteVertexArrays", "glDeleteShader", "glDeleteShader",
                                          "glDeleteProgram"));
}

TEST_F(FakePipelineTest, UniformLocationsAreCachedAndAMissingOneFailsOnce) {
  opengl_BuildShaderPipeline();
  ShaderProgram& program = opengl_Pipeline->program;
  // Set after the build without harm: construction looks up the two sampler names, so u_nothing
  // has not been asked for or cached yet.
  fake().missing_uniforms = {"u_nothing"};
  fake().clear();

  // The inner try checks the message, then rethrows so that EXPECT_THROW still sees the exception
  // and its type.
  EXPECT_THROW(
      {
        try {
          program.GetUniformLocation("u_nothing");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "uniform u_nothing nonexistent or inactive");
          throw;
        }
      },
      std::runtime_error);
  // The failure itself is cached: the second request returns -1 without throwing or asking OpenGL.
  // A caller may pass that -1 on, as glUniform calls ignore location -1.
  EXPECT_EQ(program.GetUniformLocation("u_nothing"), -1);
  GLint fog = program.GetUniformLocation("u_fog_end");
  EXPECT_EQ(program.GetUniformLocation("u_fog_end"), fog);
  // Four requests were made for two names, so two lookups reached OpenGL: one for u_nothing and
  // one for u_fog_end.
  EXPECT_EQ(fake().count("glGetUniformLocation"), 2) << "one lookup per name";
}

TEST_F(FakePipelineTest, AMissingUniformInADrawIsLoggedOnceAndIgnored) {
  fake().missing_uniforms = {"u_fog_color"};
  opengl_BuildShaderPipeline();
  fake().clear();
  ::testing::internal::CaptureStdout();
  // The first call meets the failed lookup, which is caught and logged inside the setter. The
  // second gets the cached -1 and has nothing to log. Both still send glUniform4f at location -1.
  EXPECT_NO_THROW(opengl_Pipeline->SetFogColor(0xff0000));
  EXPECT_NO_THROW(opengl_Pipeline->SetFogColor(0x00ff00));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "uniform u_fog_color nonexistent or inactive"), 1) << out;
  EXPECT_THAT(fake().calls_of("glUniform4f"),
              ElementsAre(Call("glUniform4f", {-1, 1, 0, 0, 1}), Call("glUniform4f", {-1, 0, 1, 0, 1})));
}

TEST_F(FakePipelineTest, TextureEnableMaskIsUploadedWholeOnEveryCall) {
  opengl_BuildShaderPipeline();
  // Fetched before the record is cleared, so that this lookup is not among the calls compared
  // below. The setter then finds the location in the cache.
  GLint mask = opengl_Pipeline->program.GetUniformLocation("u_texture_enable");
  fake().clear();
  // Bit n of the mask stands for unit n: switching on unit 1 gives 2, adding unit 0 gives 3, and
  // unit 33 is taken as 33 mod 32 = 1, which clears bit 1 and leaves 1. The repeated second call
  // is sent again because the general program's path does not compare with the old mask.
  opengl_Pipeline->SetTextureEnabled(1, true);
  opengl_Pipeline->SetTextureEnabled(1, true);
  opengl_Pipeline->SetTextureEnabled(0, true);
  opengl_Pipeline->SetTextureEnabled(33, false);  // unit mod 32
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glUniform1i", {double(mask), 2}), Call("glUniform1i", {double(mask), 2}),
                          Call("glUniform1i", {double(mask), 3}), Call("glUniform1i", {double(mask), 1})));
}

// Switched on, variants take over from the general program: each new state gets its variant, built
// once and made current again by one glUseProgram when no uniform changed meanwhile. Switched off,
// the general program is current again with every uniform.
TEST_F(FakePipelineTest, TextureSwitchesSelectEachStatesVariant) {
  opengl_BuildShaderPipeline();
  GLint mask = opengl_Pipeline->program.GetUniformLocation("u_texture_enable");
  opengl_Pipeline->SetTextureEnabled(1, true);
  EXPECT_EQ(opengl_Pipeline->current_variant(), -1) << "variants are off until switched on";
  fake().clear();
  // Switching variants on builds the one for the present state at once, without waiting for the
  // next state change. Unit 1 alone is on, so the mask of 2 is also the variant's number.
  opengl_Pipeline->SetStateVariants(true);
  EXPECT_EQ(fake().calls_of("glCreateProgram").size(), 1u);
  EXPECT_EQ(fake().calls_of("glUniformMatrix4fv").size(), 2u) << "the new variant gets the matrices";
  EXPECT_EQ(opengl_Pipeline->current_variant(), 2);
  EXPECT_NE(opengl_Pipeline->current_program(), opengl_Pipeline->program.program());

  fake().clear();
  opengl_Pipeline->SetTextureEnabled(1, true);
  EXPECT_TRUE(fake().calls().empty()) << "same state, same program";
  // The mask goes from 2 to 3 here and to 1 after unit 33 is cleared, so variants 3 and 1 are
  // built. Each sets its two samplers, which makes the four glUniform1i calls counted below. The
  // mask is never uploaded to a variant.
  opengl_Pipeline->SetTextureEnabled(0, true);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 3u);
  EXPECT_EQ(opengl_Pipeline->current_variant(), 3);
  opengl_Pipeline->SetTextureEnabled(33, false);  // unit mod 32
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 1u);
  EXPECT_EQ(opengl_Pipeline->current_variant(), 1);
  EXPECT_EQ(fake().calls_of("glCreateProgram").size(), 2u);
  EXPECT_TRUE(fake().calls_of("glUniform1i").size() == 4u) << "only the new variants' samplers";

  fake().clear();
  opengl_Pipeline->SetTextureEnabled(1, true);
  EXPECT_THAT(fake().names(), ElementsAre("glUseProgram")) << "variant 3 missed no change";
  // Null arguments keep the stored matrices, but the call still counts as a uniform change.
  // Variant 3 is current and receives it, while variant 1 is now behind.
  opengl_Pipeline->SetTransforms(nullptr, nullptr, nullptr);
  fake().clear();
  opengl_Pipeline->SetTextureEnabled(1, false);
  // A variant that is behind receives the whole set again, both matrices, fog start, fog end and
  // fog colour, though the fog values did not change.
  EXPECT_THAT(fake().names(), ElementsAre("glUseProgram", "glUniformMatrix4fv", "glUniformMatrix4fv", "glUniform1f",
                                          "glUniform1f", "glUniform4f"))
      << "variant 1 catches up with the transforms";

  fake().clear();
  opengl_Pipeline->SetStateVariants(false);
  EXPECT_EQ(opengl_Pipeline->current_variant(), -1);
  EXPECT_EQ(opengl_Pipeline->current_program(), opengl_Pipeline->program.program());
  // One glUseProgram makes the general program current. It missed the switches made while variants
  // were on, so it must be sent the mask, now 1, again.
  EXPECT_EQ(fake().calls_of("glUseProgram").size(), 1u);
  EXPECT_THAT(fake().calls_of("glUniform1i"), ::testing::Contains(Call("glUniform1i", {double(mask), 1})));
}

// A variant that does not build leaves its state to the general program, which then takes the
// mask and fog switch again.
TEST_F(FakePipelineTest, AVariantThatFailsLeavesItsStateToTheGeneralProgram) {
  opengl_BuildShaderPipeline();
  opengl_Pipeline->SetStateVariants(true);
  GLint mask = opengl_Pipeline->program.GetUniformLocation("u_texture_enable");
  opengl_Pipeline->SetTextureEnabled(0, true);
  ASSERT_EQ(opengl_Pipeline->current_variant(), 1);
  // Makes the next compile fail. Variant 1 is built already, so the failure meets the variant for
  // mask 3, asked for next.
  fake().compile_log = "0:1(1): error: out of memory";
  fake().clear();
  // Both units are on, which asks for variant 3. Its build fails without an exception reaching the
  // caller, current_variant() becomes -1, and the general program is made current with mask 3.
  opengl_Pipeline->SetTextureEnabled(1, true);
  EXPECT_EQ(opengl_Pipeline->current_variant(), -1);
  EXPECT_EQ(fake().calls_of("glUseProgram").size(), 1u);
  EXPECT_THAT(fake().calls_of("glUniform1i"), ::testing::Contains(Call("glUniform1i", {double(mask), 3})));
  fake().clear();
  opengl_Pipeline->SetTextureEnabled(1, true);
  // The failed state is remembered. Without that, each repeated setter call would compile the
  // shaders again and fail again. Here the single mask upload shows that the general program was
  // kept.
  EXPECT_THAT(fake().calls(), ElementsAre(Call("glUniform1i", {double(mask), 3})))
      << "no second attempt; the general program takes the mask";
  fake().compile_log.clear();
}

TEST_F(FakePipelineTest, TransformsUploadViewTimesModelAndTheProjection) {
  opengl_BuildShaderPipeline();
  shader_mat4 model = opengl_Mat4Diagonal(2.0f);
  // opengl_Mat4Diagonal fills all four diagonal places, so w is put back to 1. Left at 2 it would
  // cancel the scale when x, y and z are divided by w.
  model.m[15] = 1.0f;
  shader_mat4 view = opengl_Mat4Diagonal(1.0f);
  // Matrices are stored column by column, so elements 12 to 14 hold the translation.
  view.m[12] = 5.0f;  // translate x by 5
  shader_mat4 projection = opengl_Mat4Diagonal(3.0f);
  opengl_Pipeline->SetTransforms(&model, &view, &projection);
  fake().clear();

  shader_mat4 projection2 = opengl_Mat4Diagonal(4.0f);
  // The null model and view leave the stored ones in place, so the upload below still combines the
  // two matrices set earlier. Both uniforms are sent although the projection alone is new.
  opengl_Pipeline->SetTransforms(nullptr, nullptr, &projection2);
  std::vector<gl_call> uploads = fake().calls_of("glUniformMatrix4fv");
  ASSERT_EQ(uploads.size(), 2u);
  // view x model: scale by 2, then move x by 5.
  std::vector<double> modelview(uploads[0].args.begin() + 3, uploads[0].args.end());
  // The first three recorded arguments, location, count and transpose flag, were skipped, leaving
  // 16 values. The order of the product shows in the 5: model times view would have scaled the
  // translation and put 10 there.
  EXPECT_EQ(modelview, (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1}));
  std::vector<double> proj(uploads[1].args.begin() + 3, uploads[1].args.end());
  EXPECT_EQ(proj, (std::vector<double>{4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}));

  // A rebuilt pipeline keeps the matrices.
  opengl_BuildShaderPipeline();
  // The stored matrices have to outlive the pipeline object: the rebuilt one reports the model's 2
  // and the later projection's 4, not fresh defaults.
  EXPECT_EQ(opengl_Pipeline->model.m[0], 2.0f);
  EXPECT_EQ(opengl_Pipeline->projection.m[0], 4.0f);
}

TEST_F(FakePipelineTest, FogUniforms) {
  opengl_BuildShaderPipeline();
  ShaderProgram& p = opengl_Pipeline->program;
  GLint enable = p.GetUniformLocation("u_fog_enable"), start = p.GetUniformLocation("u_fog_start"),
        end = p.GetUniformLocation("u_fog_end"), color = p.GetUniformLocation("u_fog_color");
  fake().clear();
  opengl_Pipeline->SetFogEnabled(true);
  opengl_Pipeline->SetFogRange(100.0f, 200.0f);
  opengl_Pipeline->SetFogColor(0x3366ff);
  opengl_Pipeline->SetFogEnabled(false);
  // Red is the high byte of the colour: 0x3366ff becomes 0.2, 0.4 and 1, with alpha fixed at 1.
  // The casts to float matter because the recorded arguments are doubles compared exactly, and a
  // value computed in double precision would differ in its last digits.
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glUniform1i", {double(enable), 1}), Call("glUniform1f", {double(start), 100}),
                          Call("glUniform1f", {double(end), 200}),
                          Call("glUniform4f", {double(color), float(0x33 / 255.0f), float(0x66 / 255.0f), 1, 1}),
                          Call("glUniform1i", {double(enable), 0})));
}

// With variants on, the fog switch selects the fogged variant, which gets the range and colour.
TEST_F(FakePipelineTest, FogSwitchesSelectTheFoggedVariant) {
  opengl_BuildShaderPipeline();
  ShaderProgram& p = opengl_Pipeline->program;
  GLint start = p.GetUniformLocation("u_fog_start"), end = p.GetUniformLocation("u_fog_end"),
        color = p.GetUniformLocation("u_fog_color");
  fake().clear();
  // The general program is current: range and colour go to it.
  opengl_Pipeline->SetFogRange(100.0f, 200.0f);
  opengl_Pipeline->SetFogColor(0x3366ff);
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glUniform1f", {double(start), 100}), Call("glUniform1f", {double(end), 200}),
                          Call("glUniform4f", {double(color), float(0x33 / 255.0f), float(0x66 / 255.0f), 1, 1})));
  // Fog on: the fogged variant is built and given the range and colour it missed.
  opengl_Pipeline->SetStateVariants(true);
  // Switching variants on has just built variant 0, for no texture and no fog. Clearing the record
  // here lets the count below show the fogged variant's build alone.
  fake().clear();
  opengl_Pipeline->SetFogEnabled(true);
  EXPECT_EQ(fake().count("glCreateProgram"), 1);
  // Fog adds 4 to the variant number, above the two texture bits, so fog without textures is 4 and
  // fog with both textures would be 7.
  EXPECT_EQ(opengl_Pipeline->current_variant(), 4);
  std::vector<gl_call> ranges = fake().calls_of("glUniform1f");
  ASSERT_EQ(ranges.size(), 2u);
  // Argument 0 is the location, which belongs to the variant's own program, so the values alone
  // are compared. Start is sent before end.
  EXPECT_EQ(ranges[0].args[1], 100);
  EXPECT_EQ(ranges[1].args[1], 200);
  std::vector<gl_call> colours = fake().calls_of("glUniform4f");
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].args[1], float(0x33 / 255.0f));
  opengl_Pipeline->SetFogEnabled(false);
  EXPECT_EQ(opengl_Pipeline->current_variant(), 0);
}

TEST(ShaderMath, MatricesAndTheNameHash) {
  shader_mat4 o = opengl_Mat4Ortho(0, 640, 480, 0, 0, 1);
  // Pixel (0, 0) maps to the top-left corner, (640, 480) to the bottom right; z = -d to depth d.
  auto apply = [&](float x, float y, float z) {
    // Multiplies a column-major matrix with (x, y, z, 1) and leaves out w, which an orthographic
    // projection keeps at 1.
    return std::array<float, 3>{o.m[0] * x + o.m[4] * y + o.m[8] * z + o.m[12],
                                o.m[1] * x + o.m[5] * y + o.m[9] * z + o.m[13],
                                o.m[2] * x + o.m[6] * y + o.m[10] * z + o.m[14]};
  };
  // With bottom given as 480 and top as 0, y is flipped: y = 0 gives +1 and y = 480 gives -1. For
  // near 0 and far 1, z = 0 lands on -1 and z = -1 on +1.
  EXPECT_EQ(apply(0, 0, 0), (std::array<float, 3>{-1, 1, -1}));
  EXPECT_EQ(apply(640, 480, -1), (std::array<float, 3>{1, -1, 1}));

  shader_mat4 a = opengl_Mat4Diagonal(1.0f), b = opengl_Mat4Diagonal(1.0f);
  a.m[4] = 2.0f;  // row 0, column 1
  b.m[1] = 3.0f;  // row 1, column 0
  shader_mat4 ab = opengl_Mat4Multiply(a, b);
  // The off-diagonal values make the order of the factors visible: b times a would give 1 in this
  // place and 7 in m[5].
  EXPECT_EQ(ab.m[0], 7.0f);  // 1 * 1 + 2 * 3
  EXPECT_EQ(ab.m[1], 3.0f);
  EXPECT_EQ(ab.m[4], 2.0f);

  shader_name_hash hash;
  // Pins the hash to exact 64-bit results, so that a change to its starting value or its mixing
  // step is noticed.
  EXPECT_EQ(hash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash("a"), 0xaf63dc4c8601ec8cull);
}

// --- On the real rasteriser -------------------------------------------------------------------

class ShaderPixelTest : public ks_test::GlTest {};

TEST_F(ShaderPixelTest, WithNoTextureUnitEnabledTheVertexColourIsDrawn) {
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 0u);
  ks_test::DrawScreenRect(100, 100, 200, 200, 0.2f, 0.4f, 0.8f, 1.0f);
  // The corner colours scaled by 255: 0.2 gives 51, 0.4 gives 102, 0.8 gives 204. The second point
  // lies outside the rectangle and must still show the cleared background.
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(150, 150), {51, 102, 204, 255}));
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(50, 50), {0, 0, 0, 0}));
}

// Fog by the distance from the eye: a red quad at depth 150, fogged towards blue.
TEST_F(ShaderPixelTest, FogMixesTowardsTheFogColourByDistance) {
  // The fog share is (depth - start) / (end - start), held between 0 and 1. The first row gives
  // (150 - 100) / (200 - 100) = 0.5, half red and half blue. The second row has a range of zero
  // length, where that division has no usable result, and expects full fog.
  const struct {
    bool on;
    float start, end;
    float depth;
    ks_test::rgba8 expected;
  } cases[] = {
      {true, 100, 200, 150, {127, 0, 128, 255}},  // halfway
      {true, 100, 100, 150, {0, 0, 255, 255}},    // start = end: all fog
      {true, 200, 300, 150, {255, 0, 0, 255}},    // nearer than the start
      {true, 10, 100, 150, {0, 0, 255, 255}},     // beyond the end
      {false, 100, 200, 150, {255, 0, 0, 255}},   // fog off
  };
  shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
  // An orthographic projection leaves w at 1, so the fog cannot be taking its distance from w. The
  // far plane of 1000 keeps the quad at depth 150 inside the view.
  shader_mat4 projection = opengl_Mat4Ortho(-1, 1, -1, 1, 0, 1000);
  opengl_Pipeline->SetTransforms(&identity, &identity, &projection);
  rend_SetFogColor(0x0000ff);
  for (const auto& c : cases) {
    rend_ClearScreen(0);
    rend_SetFogEnabled(c.on);
    rend_SetFogRange(c.start, c.end);
    // Fifteen floats per vertex, the 60 bytes of the buffer layout: position, red colour with
    // alpha 1, then two texture coordinates of four floats. The eye looks along negative z, hence
    // -c.depth.
    ks_test::test_vertex v[4] = {{-1, -1, -c.depth, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {1, -1, -c.depth, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {1, 1, -c.depth, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {-1, 1, -c.depth, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}};
    ks_test::DrawFan(v, 4);
    EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(320, 240), c.expected))
        << "fog " << c.on << " " << c.start << ".." << c.end;
  }
  rend_SetFogEnabled(false);
}

// The near-depth mask: a quad over the left half drawn under the mask writes no colour, and the
// red quad drawn behind it afterwards is hidden there only when the masked quad would have covered
// it whole (alpha 1 under an alpha type that hides what is beneath, depth writes asked for).
TEST_F(ShaderPixelTest, TheNearDepthMaskMarksOnlyWhatItsDrawingCoversWhole) {
  // One row fails one condition at a time. Type 6 hides at alpha 1 but not at 0.5, types 9 and 8
  // let the background through even at alpha 1, and the last row would hide if it had asked for
  // depth writes.
  const struct {
    const char* what;
    int8_t alpha_type;
    float alpha;
    int8_t depth_write;
    bool hides;
  } cases[] = {
      {"opaque", ALPHA_TYPE_OPAQUE, 1, 1, true}, {"alpha blend at 1", 6, 1, 1, true},
      {"alpha blend at 0.5", 6, 0.5f, 1, false}, {"additive at 1", 9, 1, 1, false},
      {"multiplying", 8, 1, 1, false},           {"no depth write asked", 6, 1, 0, false},
  };
  shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
  shader_mat4 projection = opengl_Mat4Ortho(-1, 1, -1, 1, 0, 1000);
  // Green comes before red in the parameters, while the vertex stores red first. Swapping them in
  // a call would turn the red channel checks below around.
  const auto quad = [](float x1, float x2, float depth, float g, float r, float a) {
    ks_test::test_vertex v[4] = {{x1, -1, -depth, r, g, 0, a, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {x2, -1, -depth, r, g, 0, a, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {x2, 1, -depth, r, g, 0, a, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {x1, 1, -depth, r, g, 0, a, 0, 0, 0, 1, 0, 0, 0, 1}};
    ks_test::DrawFan(v, 4);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opengl_Pipeline->SetTransforms(&identity, &identity, &projection);
    rend_ClearScreen(0);
    rend_SetZBufferState(1);
    rend_SetAlphaType(c.alpha_type);
    rend_SetZBufferWriteMask(c.depth_write);
    // The result tells whether the mask could be started. The test stops if not, since the checks
    // that follow would mean nothing without it.
    ASSERT_TRUE(rend_SetNearDepthMask(true)) << "the software rasteriser draws the mask";
    quad(-1, 0, 900, 1, 0, c.alpha);  // green, far behind the red one: only the mask's depth counts
    rend_SetNearDepthMask(false);
    EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(160, 240), {0, 0, 0, 0})) << "no colour under the mask";
    // Undoes the row's alpha type and depth write setting, so that the second quad is drawn opaque
    // and with depth writes in all rows. The left half then differs between rows through the mask
    // alone.
    rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
    rend_SetZBufferWriteMask(1);
    // At depth 500 the red quad is nearer than the masked one at 900, so an ordinary depth test
    // would let it win everywhere. Its right half was never masked and serves as the control.
    quad(-1, 1, 500, 0, 1, 1);
    const ks_test::rgba8 left = ks_test::PixelAt(160, 240), right = ks_test::PixelAt(480, 240);
    EXPECT_EQ(left.r, c.hides ? 0 : 255);
    EXPECT_EQ(right.r, 255);
  }
  rend_SetZBufferWriteMask(1);
}

// Every state's variant against the general program it stands in for: two textures (one filtered,
// one not), colours and depths that differ per corner, fog across the quad. The frame drawn by the
// variant and the frame drawn by the general program, given the same uniforms, are equal in every
// byte.
TEST_F(ShaderPixelTest, EachStateVariantDrawsExactlyWhatTheGeneralProgramDraws) {
  GLuint textures[2] = {0, 0};
  glGenTextures(2, textures);
  for (int unit = 0; unit < 2; unit++) {
    std::vector<uint8_t> texels(16 * 16 * 4);
    // Simple repeating patterns that differ between the units: unit 0 starts 13, 114, 215 and unit
    // 1 starts 13, 50, 87. Mixing up the two textures would therefore change the picture.
    for (size_t i = 0; i < texels.size(); i++) texels[i] = static_cast<uint8_t>((i * (unit ? 37 : 101) + 13) & 0xff);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, textures[unit]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The filter has to be set in any case: OpenGL's default minifying filter expects mipmaps, and
    // a texture with level 0 alone would count as incomplete.
    const GLint filter = static_cast<GLint>(unit ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  glActiveTexture(GL_TEXTURE0);

  shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
  shader_mat4 projection = opengl_Mat4Ortho(-1, 1, -1, 1, 0, 1000);
  // The corner depths run from 40 to 420 around the fog range of 100 to 300, so the quad has parts
  // without fog, partly fogged and fully fogged. Texture coordinates reach 3.5, so the textures
  // repeat as well.
  const ks_test::test_vertex quad[4] = {{-1, -1, -40, 1.0f, 0.3f, 0.7f, 1, 0, 0, 0, 1, 0.1f, 0.2f, 0, 1},
                                        {1, -1, -150, 0.2f, 0.9f, 0.5f, 0.8f, 3.5f, 0, 0, 1, 2.2f, 0.1f, 0, 1},
                                        {1, 1, -420, 0.6f, 0.1f, 1.0f, 0.6f, 3.5f, 2.5f, 0, 1, 2.0f, 1.9f, 0, 1},
                                        {-1, 1, -260, 0.9f, 0.8f, 0.2f, 0.9f, 0, 2.5f, 0, 1, 0.3f, 2.1f, 0, 1}};
  auto capture = []() {
    // The caller owns the captured image and deletes it after copying the bytes, four per pixel. A
    // failed capture returns an empty vector, and deleting a null pointer does nothing.
    screen_image* image = rend_CaptureScreen();
    std::vector<uint8_t> bytes;
    if (image && image->pixels) bytes.assign(image->pixels, image->pixels + image->width * image->height * 4);
    delete image;
    return bytes;
  };

  // The key is the variant number: bit 0 for unit 0, bit 1 for unit 1, bit 2 for fog. Key 5, for
  // example, is unit 0 with fog, and 0 to 7 covers all combinations.
  for (unsigned key = 0; key < 8; key++) {
    ShaderPipeline& pipeline = *opengl_Pipeline;
    pipeline.SetTransforms(&identity, &identity, &projection);
    pipeline.SetFogRange(100, 300);
    pipeline.SetFogColor(0x3060c0);
    pipeline.SetTextureEnabled(0, (key & 1) != 0);
    pipeline.SetTextureEnabled(1, (key & 2) != 0);
    pipeline.SetFogEnabled((key & 4) != 0);
    // Without this check a variant that failed to build would go unnoticed, as the general program
    // would be compared with itself. The test does not switch variants on, so it also relies on
    // the fixture's renderer having done so.
    ASSERT_EQ(pipeline.current_variant(), static_cast<int>(key));
    rend_ClearScreen(0);
    ks_test::DrawFan(quad, 4);
    const std::vector<uint8_t> variant = capture();

    ShaderProgram& general = pipeline.program;
    // This goes round the pipeline, which goes on believing that its variant is current. Setting
    // the same state again would then send nothing, so the round ends by flipping unit 0 and
    // restoring it.
    general.use();
    general.SetUniform("u_modelview", opengl_Mat4Multiply(identity, identity));
    general.SetUniform("u_projection", projection);
    general.SetUniform("u_texture_enable", static_cast<int>(key & 3));
    general.SetUniform("u_fog_enable", (key & 4) ? 1 : 0);
    general.SetUniform("u_fog_start", 100.0f);
    general.SetUniform("u_fog_end", 300.0f);
    general.SetUniform("u_fog_color", 0x30 / 255.0f, 0x60 / 255.0f, 0xc0 / 255.0f, 1.0f);
    rend_ClearScreen(0);
    ks_test::DrawFan(quad, 4);
    const std::vector<uint8_t> reference = capture();

    // Two empty captures would be equal and so would two blank frames. This check and the count of
    // zero bytes below rule out both.
    ASSERT_FALSE(variant.empty());
    EXPECT_TRUE(variant == reference) << "state " << key;
    EXPECT_NE(std::count(variant.begin(), variant.end(), 0), static_cast<std::ptrdiff_t>(variant.size()))
        << "nothing drawn in state " << key;
    // Back to the variant: a switch away and back makes it current again.
    pipeline.SetTextureEnabled(0, (key & 1) == 0);
    pipeline.SetTextureEnabled(0, (key & 1) != 0);
  }
  // Both units off again, as the state shadows (untouched here) record them.
  opengl_Pipeline->SetTextureEnabled(0, false);
  opengl_Pipeline->SetTextureEnabled(1, false);
  opengl_Pipeline->SetFogEnabled(false);
  glDeleteTextures(2, textures);
  // The textures were bound directly, without the shadow knowing, and are now deleted. Forgetting
  // the recorded bindings makes the next bind go to OpenGL instead of being skipped as a repeat.
  opengl_Shadow.bound_texture[0] = opengl_Shadow.bound_texture[1] = OPENGL_NO_TEXTURE;
}

}  // namespace
