// The shader program, its uniform cache, and the renderer's single shader pipeline with the GLSL
// texts of its two shaders.
#include "render/gl_shader_local.h"

#include <cstring>
#include <stdexcept>

#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/rend_draw.h"
#include "render/render_local.h"
#include "render/renderer.h"

// Empty until opengl_BuildShaderPipeline and again after opengl_DestroyShaderPipeline.
// opengl_Set2DMode dereferences it unchecked, so the pipeline must exist by then.
std::optional<ShaderPipeline> opengl_Pipeline;
// Counts each compile that is started, failed ones included, for the general program and the
// variants.
uint32_t opengl_ShaderCompiles = 0;

// The version directive must stay on the first line of the literal. The position after modelview
// is passed on separately because the fragment shader measures fog distance from it.
const char* const opengl_VertexShaderText = R"(#version 150 core
in vec3 in_pos;
in vec4 in_color;
in vec2 in_uv0;
in vec2 in_uv1;

uniform mat4 u_modelview;
uniform mat4 u_projection;

out vec4 vertex_color;
out vec2 vertex_uv0;
out vec2 vertex_uv1;
out vec4 vertex_modelview_pos;

void main() {
  vertex_modelview_pos = u_modelview * vec4(in_pos, 1.0);
  gl_Position = u_projection * vertex_modelview_pos;
  vertex_color = in_color;
  vertex_uv0 = in_uv0;
  vertex_uv1 = in_uv1;
}
)";

// Without KS_VARIANT this is the general shader, driven by uniforms;
// opengl_VariantFragmentShaderText adds the defines for one fixed state. Fog is 1 for no fog and 0
// for full fog: with a range of 100 to 300, a length of 250 gives 50 / 200 = 0.25, a quarter of
// the drawn colour and three quarters fog colour. When start equals end, safe_inverse yields 0 /
// -1 = 0, so an enabled fog covers everything instead of dividing by zero.
const char* const opengl_FragmentShaderText = R"(#version 150 core
in vec4 vertex_color;
in vec2 vertex_uv0;
in vec2 vertex_uv1;
in vec4 vertex_modelview_pos;

uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform int u_texture_enable;
uniform bool u_fog_enable;
uniform vec4 u_fog_color;
uniform float u_fog_start;
uniform float u_fog_end;

out vec4 out_color;

// 1/x, and 0 for x = 0, without a branch.
float safe_inverse(float x) {
  float s = sign(x) * sign(x);
  return s / (x + s - 1.0);
}

void main() {
#ifdef KS_VARIANT
  // A variant built for one state: a disabled unit is not sampled and fog off is not computed. The
  // factors left out are exactly 1 (and the fog term 0), so every bit of the result is the same.
  vec4 color = vertex_color;
#if KS_TEXTURE0
  color = color * texture(u_texture0, vertex_uv0);
#endif
#if KS_TEXTURE1
  color = color * texture(u_texture1, vertex_uv1);
#endif
#if KS_FOG
  float fog = clamp((u_fog_end - length(vertex_modelview_pos)) * safe_inverse(u_fog_end - u_fog_start), 0.0, 1.0);
  color = color * fog + (1.0 - fog) * u_fog_color;
#endif
#if KS_OPAQUE_MASK
  // The depth mask keeps only the pixels that the same drawing in colour covers whole.
  if (color.a < 1.0) discard;
#endif
  out_color = color;
#else
  // A disabled unit contributes 1 in every channel, an enabled one its texel.
  vec4 off0 = vec4((u_texture_enable & 1) != 0 ? 0.0 : 1.0);
  vec4 off1 = vec4((u_texture_enable & 2) != 0 ? 0.0 : 1.0);
  vec4 color = vertex_color * max(texture(u_texture0, vertex_uv0), off0) *
               max(texture(u_texture1, vertex_uv1), off1);

  float fog = clamp((u_fog_end - length(vertex_modelview_pos)) * safe_inverse(u_fog_end - u_fog_start), 0.0, 1.0);
  if (!u_fog_enable) fog = 1.0;
  out_color = color * fog + (1.0 - fog) * u_fog_color;
#endif
}
)";

// The diagonal lies at elements 0, 5, 10 and 15; the value-initialised rest stays 0. A scale of 1
// gives the identity.
shader_mat4 opengl_Mat4Diagonal(float s) {
  shader_mat4 r{};
  for (int i = 0; i < 4; i++) r.m[i * 4 + i] = s;
  return r;
}

// Computes a * b with column-major storage, where column c, row r is m[c * 4 + r]. Applied to a
// point, b acts first, so the order of the arguments matters.
shader_mat4 opengl_Mat4Multiply(const shader_mat4& a, const shader_mat4& b) {
  shader_mat4 r{};
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      float sum = 0;
      for (int k = 0; k < 4; k++) sum += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = sum;
    }
  return r;
}

// Maps the given box to the -1..1 clip cube. With left 0 and right 640, m[0] is 2 / 640 and m[12]
// is -1, so x = 0 lands at -1 and x = 640 at 1. Each pair of bounds must differ, or the divisions
// are by zero.
shader_mat4 opengl_Mat4Ortho(float left, float right, float bottom, float top, float near_plane, float far_plane) {
  shader_mat4 r = opengl_Mat4Diagonal(1.0f);
  r.m[0] = 2.0f / (right - left);
  r.m[5] = 2.0f / (top - bottom);
  r.m[10] = -2.0f / (far_plane - near_plane);
  r.m[12] = -(right + left) / (right - left);
  r.m[13] = -(top + bottom) / (top - bottom);
  r.m[14] = -(far_plane + near_plane) / (far_plane - near_plane);
  return r;
}

// 64-bit FNV-1a: each byte is mixed in by XOR before the multiplication. The cast to uint8_t keeps
// bytes above 127 from being sign-extended over the whole hash.
size_t shader_name_hash::operator()(std::string_view name) const {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

namespace {

constexpr int INFO_LOG_SIZE = 1024;

// Creates and compiles one shader into *name; throws with the compile log on failure.
void compile_shader(GLenum kind, std::string_view source, GLuint* name) {
  *name = glCreateShader(kind);
  // The result is stored through name before any throw, so the caller's handler can delete the
  // shader whichever later step fails.
  if (*name == 0) throw std::runtime_error("failed to create shader");
  const GLchar* text = source.data();
  // The length is passed explicitly because a string_view need not end in a NUL.
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(*name, 1, &text, &length);
  glCompileShader(*name);
  opengl_ShaderCompiles++;
  GLint status = 0;
  glGetShaderiv(*name, GL_COMPILE_STATUS, &status);
  if (status != 1) {
    char log[INFO_LOG_SIZE] = "";
    GLsizei written = 0;
    glGetShaderInfoLog(*name, INFO_LOG_SIZE, &written, log);
    throw std::runtime_error(std::string(log, strnlen(log, INFO_LOG_SIZE)));
  }
}

// Attaches the two shaders to the program and links it; throws with the link log on failure.
void link_program(GLuint program, GLuint vertex_shader, GLuint fragment_shader) {
  // Attribute locations must be bound before this call, since glBindAttribLocation takes effect at
  // the next link.
  glAttachShader(program, vertex_shader);
  glAttachShader(program, fragment_shader);
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 1) {
    char log[INFO_LOG_SIZE] = "";
    GLsizei written = 0;
    glGetProgramInfoLog(program, INFO_LOG_SIZE, &written, log);
    throw std::runtime_error(std::string(log, strnlen(log, INFO_LOG_SIZE)));
  }
}

}  // namespace

// Compiles both shaders, records the vertex layout in a vertex array, then links. An attribute's
// index in the list becomes its location, which ties the buffer layout to the shader input of that
// name.
ShaderProgram::ShaderProgram(std::string_view vertex_source, std::string_view fragment_source,
                             const std::vector<vertex_attribute>& attributes)
    : uniforms_(8) {
  try {
    program_ = glCreateProgram();
    compile_shader(GL_VERTEX_SHADER, vertex_source, &vertex_shader_);
    compile_shader(GL_FRAGMENT_SHADER, fragment_source, &fragment_shader_);

    glGenVertexArrays(1, &vertex_buffer_.vao);
    glGenBuffers(1, &vertex_buffer_.vbo);
    glBindVertexArray(vertex_buffer_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_.vbo);
    // Reserves storage without filling it. The buffer must be bound here, because
    // glVertexAttribPointer below captures the current GL_ARRAY_BUFFER binding.
    glBufferData(GL_ARRAY_BUFFER, SHADER_VERTEX_BUFFER_BYTES, nullptr, GL_STREAM_DRAW);
    for (size_t i = 0; i < attributes.size(); i++) {
      const vertex_attribute& a = attributes[i];
      GLuint location = static_cast<GLuint>(i);
      glEnableVertexAttribArray(location);
      // With a buffer bound, the last argument is a byte offset into it, passed in the form of a
      // pointer.
      glVertexAttribPointer(location, a.components, a.type, a.normalized, SHADER_VERTEX_STRIDE,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
      glBindAttribLocation(program_, location, a.name.c_str());
    }
    vertex_buffer_.position = 0;

    if (program_ == 0) throw std::runtime_error("error creating GL program");
    link_program(program_, vertex_shader_, fragment_shader_);
  } catch (...) {
    // A destructor does not run for an object whose constructor throws, so whatever was created so
    // far is freed here.
    release();
    throw;
  }
}

ShaderProgram::~ShaderProgram() {
  uniforms_.clear();
  release();
}

// Skips names that are still 0, so it copes with a half-built program, and zeroes them afterwards
// so that a second call deletes nothing.
void ShaderProgram::release() {
  if (vertex_buffer_.vbo) glDeleteBuffers(1, &vertex_buffer_.vbo);
  if (vertex_buffer_.vao) glDeleteVertexArrays(1, &vertex_buffer_.vao);
  if (fragment_shader_) glDeleteShader(fragment_shader_);
  if (vertex_shader_) glDeleteShader(vertex_shader_);
  if (program_) glDeleteProgram(program_);
  vertex_buffer_ = {};
  fragment_shader_ = vertex_shader_ = program_ = 0;
}

void ShaderProgram::use() { glUseProgram(program_); }

GLint ShaderProgram::GetUniformLocation(std::string_view name) {
  if (auto it = uniforms_.find(name); it != uniforms_.end()) return it->second;
  std::string key(name);
  GLint location = glGetUniformLocation(program_, key.c_str());
  // The result is cached before the check, even when it is -1. The first lookup of a missing
  // uniform therefore throws, and later ones return -1 from the cache.
  uniforms_.emplace(key, location);
  if (location == -1) throw std::runtime_error("uniform " + key + " nonexistent or inactive");
  return location;
}

// Turns a missing uniform into -1, a location that OpenGL ignores on upload. Thanks to the cache
// in GetUniformLocation, the error is logged once per name, not on each upload.
GLint ShaderProgram::lookup_quietly(std::string_view name) {
  try {
    return GetUniformLocation(name);
  } catch (const std::runtime_error& e) {
    LOG_ERROR("%s", e.what());
    return -1;
  }
}

// glUniform calls write to the program in use, so use() must have made this one current; the same
// holds for the other overloads.
void ShaderProgram::SetUniform(std::string_view name, float x, float y, float z, float w) {
  glUniform4f(lookup_quietly(name), x, y, z, w);
}

void ShaderProgram::SetUniform(std::string_view name, float value) { glUniform1f(lookup_quietly(name), value); }

void ShaderProgram::SetUniform(std::string_view name, int value) { glUniform1i(lookup_quietly(name), value); }

void ShaderProgram::SetUniform(std::string_view name, const shader_mat4& value) {
  glUniformMatrix4fv(lookup_quietly(name), 1, GL_FALSE, value.m);
}

namespace {

// The layout of rend_vertex: position, colour, and two texture sets of four floats each, of which
// the shader reads the first two.
const std::vector<vertex_attribute>& pipeline_attributes() {
  // Offsets are in bytes: three position floats end at 12, four colour floats at 28, and the first
  // four-float texture set at 44. The order of the entries sets the attribute locations, which the
  // variants share.
  static const std::vector<vertex_attribute> attributes = {
      {3, GL_FLOAT, GL_FALSE, 0, "in_pos"},
      {4, GL_FLOAT, GL_FALSE, 12, "in_color"},
      {2, GL_FLOAT, GL_FALSE, 28, "in_uv0"},
      {2, GL_FLOAT, GL_FALSE, 44, "in_uv1"},
  };
  return attributes;
}

// The matrices of the last pipeline destroyed; a new pipeline starts from them.
shader_mat4 g_saved_matrices[3] = {opengl_Mat4Diagonal(1.0f), opengl_Mat4Diagonal(1.0f), opengl_Mat4Diagonal(1.0f)};

}  // namespace

namespace {

// Indexed by uniform_index, so the order of the names must match that enumeration.
const char* const g_uniform_names[ShaderPipeline::UNIFORM_COUNT] = {"u_texture0",   "u_texture1",       "u_modelview",
                                                                    "u_projection", "u_texture_enable", "u_fog_enable",
                                                                    "u_fog_start",  "u_fog_end",        "u_fog_color"};

}  // namespace

// Locations of the general program, looked up at first use and kept in locations_. The variants
// hold their own in shader_variant.
GLint ShaderPipeline::location(uniform_index which) {
  GLint& loc = locations_[which];
  if (loc == LOCATION_UNKNOWN) loc = program.lookup_quietly(g_uniform_names[which]);
  return loc;
}

ShaderPipeline::ShaderPipeline()
    : texture_enable_mask(0), program(opengl_VertexShaderText, opengl_FragmentShaderText, pipeline_attributes()) {
  // The program must be current before the samplers can be pointed at texture units 0 and 1.
  program.use();
  glUniform1i(location(UNIFORM_TEXTURE0), 0);
  glUniform1i(location(UNIFORM_TEXTURE1), 1);
}

// Frees just the variants; the general program is released by its own member's destructor. Slots
// that were not built or failed hold zeros and are skipped.
ShaderPipeline::~ShaderPipeline() {
  for (shader_variant& v : variants_) {
    if (v.fragment_shader) glDeleteShader(v.fragment_shader);
    if (v.vertex_shader) glDeleteShader(v.vertex_shader);
    if (v.program) glDeleteProgram(v.program);
  }
}

// Key bits are 1 for texture 0, 2 for texture 1, 4 for fog and 8 for the opaque mask. Key 5 thus
// defines KS_TEXTURE0 and KS_FOG as 1 and the other two as 0.
std::string opengl_VariantFragmentShaderText(unsigned key) {
  std::string text = opengl_FragmentShaderText;
  // The defines go after the first newline because GLSL requires the version directive to precede
  // them.
  const size_t line_end = text.find('\n') + 1;
  const std::string defines = std::string("#define KS_VARIANT\n#define KS_TEXTURE0 ") + ((key & 1) ? "1" : "0") +
                              "\n#define KS_TEXTURE1 " + ((key & 2) ? "1" : "0") + "\n#define KS_FOG " +
                              ((key & 4) ? "1" : "0") + "\n#define KS_OPAQUE_MASK " + ((key & 8) ? "1" : "0") + "\n";
  text.insert(line_end, defines);
  return text;
}

// A negative current_ means that the general program is in use; otherwise current_ is the key of
// the active variant. Uploads must use the matching table, since locations differ between
// programs.
GLint ShaderPipeline::uniform_location(uniform_index which) {
  if (current_ < 0) return location(which);
  return variants_[current_].locations[which];
}

void ShaderPipeline::upload_transforms() {
  // The view is the left factor, so a vertex goes through the model matrix first.
  const shader_mat4 modelview = opengl_Mat4Multiply(view, model);
  glUniformMatrix4fv(uniform_location(UNIFORM_MODELVIEW), 1, GL_FALSE, modelview.m);
  glUniformMatrix4fv(uniform_location(UNIFORM_PROJECTION), 1, GL_FALSE, projection.m);
}

void ShaderPipeline::upload_fog() {
  glUniform1f(uniform_location(UNIFORM_FOG_START), fog_start_);
  glUniform1f(uniform_location(UNIFORM_FOG_END), fog_end_);
  glUniform4f(uniform_location(UNIFORM_FOG_COLOR), fog_color_[0], fog_color_[1], fog_color_[2], 1.0f);
}

// Builds the variant on first demand and reports whether it can be used. A new variant is left as
// the current program, while one built earlier is not bound here; select_variant relies on that
// difference.
bool ShaderPipeline::build_variant(unsigned key) {
  shader_variant& v = variants_[key];
  if (v.program) return true;
  // A failed build is remembered, so the same state does not compile and log again at each change.
  if (v.failed) return false;
  GLuint vs = 0, fs = 0, prog = 0;
  try {
    prog = glCreateProgram();
    if (prog == 0) throw std::runtime_error("error creating GL program");
    compile_shader(GL_VERTEX_SHADER, opengl_VertexShaderText, &vs);
    compile_shader(GL_FRAGMENT_SHADER, opengl_VariantFragmentShaderText(key), &fs);
    // The variant shares the base program's vertex array and ring buffer: its attributes are
    // bound to the same locations before linking.
    const std::vector<vertex_attribute>& attributes = pipeline_attributes();
    for (size_t i = 0; i < attributes.size(); i++)
      glBindAttribLocation(prog, static_cast<GLuint>(i), attributes[i].name.c_str());
    link_program(prog, vs, fs);
  } catch (const std::runtime_error& e) {
    // The base program draws this state instead; it gives the same pixels, only slower.
    LOG_ERROR("shader variant %u failed to build (%s); the general shader draws its state", key, e.what());
    if (fs) glDeleteShader(fs);
    if (vs) glDeleteShader(vs);
    if (prog) glDeleteProgram(prog);
    v.failed = true;
    return false;
  }
  v.program = prog;
  v.vertex_shader = vs;
  v.fragment_shader = fs;
  // A uniform the variant does not use has no location (-1), which OpenGL ignores on upload.
  for (int i = 0; i < UNIFORM_COUNT; i++) v.locations[i] = glGetUniformLocation(prog, g_uniform_names[i]);
  // Sampler uniforms belong to each program, so a variant needs its own units set while it is
  // current.
  glUseProgram(prog);
  glUniform1i(v.locations[UNIFORM_TEXTURE0], 0);
  glUniform1i(v.locations[UNIFORM_TEXTURE1], 1);
  // Generation 0 tells select_variant that this program was just built and is already bound.
  v.generation = 0;
  return true;
}

// The setters upload to the program in use, so the general program's uniforms may be stale after a
// variant was active. All of them are sent again here. If it is already selected, nothing is done.
void ShaderPipeline::use_general_program() {
  if (current_ < 0) return;
  // Must come before the uploads, because uniform_location picks its table by current_.
  current_ = -1;
  program.use();
  upload_transforms();
  upload_fog();
  glUniform1i(location(UNIFORM_TEXTURE_ENABLE), static_cast<int>(texture_enable_mask));
  glUniform1i(location(UNIFORM_FOG_ENABLE), fog_enabled_ ? 1 : 0);
}

void ShaderPipeline::SetStateVariants(bool on) {
  variants_on_ = on;
  if (on)
    select_variant();
  else
    use_general_program();
}

// Returns fog, texture and variant state to the defaults but keeps the three matrices, which are
// uploaded again.
void ShaderPipeline::Reset() {
  texture_enable_mask = 0;
  fog_enabled_ = false;
  fog_start_ = fog_end_ = 0;
  fog_color_[0] = fog_color_[1] = fog_color_[2] = 0;
  variants_on_ = false;
  opaque_mask_ = false;
  // Set directly, because use_general_program would return early if the general program already
  // counted as current and would skip the bind and uploads.
  current_ = -1;
  program.use();
  // Every variant built has missed these values; each gets them when it next becomes current.
  changed_uniforms();
  upload_transforms();
  upload_fog();
  glUniform1i(location(UNIFORM_TEXTURE_ENABLE), 0);
  glUniform1i(location(UNIFORM_FOG_ENABLE), 0);
  g3_TransformsCurrent = false;
}

GLuint ShaderPipeline::current_program() const {
  return current_ < 0 ? program.program() : variants_[current_].program;
}

// Starts at 1 for the general program, which exists whenever the pipeline does.
int ShaderPipeline::programs_built() const {
  int built = 1;
  for (const shader_variant& v : variants_) built += v.program != 0;
  return built;
}

// Looks for the names of Mesa's software drivers anywhere in the string, case-sensitively. A null
// string counts as hardware.
bool opengl_IsSoftwareRasteriser(const char* renderer_name) {
  if (!renderer_name) return false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (std::strstr(renderer_name, name)) return true;
  return false;
}

// Makes the program for the present state current, building it if needed. If the build fails, the
// general shader takes over.
void ShaderPipeline::select_variant() {
  if (!variants_on_) return;
  // Both textures with fog give 3 + 4 = 7, and the opaque mask raises that to 15. Texture units
  // above 1 are masked out, so they do not affect the choice.
  const unsigned key = (texture_enable_mask & 3u) | (fog_enabled_ ? 4u : 0u) | (opaque_mask_ ? 8u : 0u);
  if (current_ == static_cast<int>(key)) return;
  if (!build_variant(key)) {
    use_general_program();
    apply_mask_depth_write();
    return;
  }
  shader_variant& v = variants_[key];
  const bool just_built = v.generation == 0;
  // Set before the uploads below, which take their locations from the variant that current_ names.
  current_ = static_cast<int>(key);
  if (!just_built) glUseProgram(v.program);
  // A variant that missed changes while another program was active gets the matrices and fog
  // values now; one that is up to date costs no uploads.
  if (v.generation != generation_) {
    upload_transforms();
    upload_fog();
    v.generation = generation_;
  }
  apply_mask_depth_write();
}

// True when the active program discards pixels with alpha below 1. The general shader lacks that
// discard, so it does not count, even if a mask was requested.
bool ShaderPipeline::masking() const { return current_ >= 0 && (current_ & 8) != 0; }

// While a mask is requested, depth is written only if the caller allows it and a masking variant
// is active. If key 9 fails to build, the general shader draws with depth writes off, so
// translucent pixels leave no depth. Without a mask request, the depth mask is left alone.
void ShaderPipeline::apply_mask_depth_write() {
  if (opaque_mask_) glDepthMask(mask_depth_write_ && masking() ? GL_TRUE : GL_FALSE);
}

// Returns whether the request took effect: switching on fails without state variants or when the
// masking variant cannot be built. Switching off does not touch glDepthMask.
bool ShaderPipeline::SetOpaqueMask(bool on) {
  if (on && !variants_on_) return false;
  opaque_mask_ = on;
  select_variant();
  // select_variant returns early when the wanted variant is already active, so the depth mask is
  // set here for that case too.
  if (on) apply_mask_depth_write();
  return on ? masking() : true;
}

void ShaderPipeline::SetMaskDepthWrite(bool allowed) {
  mask_depth_write_ = allowed;
  apply_mask_depth_write();
}

// A null pointer keeps the matrix already held. The combined modelview and the projection are
// uploaded in either case.
void ShaderPipeline::SetTransforms(const shader_mat4* new_model, const shader_mat4* new_view,
                                   const shader_mat4* new_projection) {
  if (new_model) model = *new_model;
  if (new_view) view = *new_view;
  if (new_projection) projection = *new_projection;
  g3_TransformsCurrent = false;
  changed_uniforms();
  upload_transforms();
}

// Call after changing matrices or fog values, and follow it with the upload to the current
// program, which is marked up to date in advance. If the count goes from 7 to 8 while variant 5 is
// active, variant 5 gets 8 and variant 1 stays at 7, so it reloads when next selected.
void ShaderPipeline::changed_uniforms() {
  generation_++;
  if (current_ >= 0) variants_[current_].generation = generation_;
}

void ShaderPipeline::SetTextureEnabled(unsigned unit, bool on) {
  // The remainder keeps the shift within 32 bits, so unit 33 addresses the same bit as unit 1.
  uint32_t bit = 1u << (unit % 32);
  if (on)
    texture_enable_mask |= bit;
  else
    texture_enable_mask &= ~bit;
  // Variants have the texture state compiled in, so this uniform matters just to the general
  // program.
  if (current_ < 0) glUniform1i(location(UNIFORM_TEXTURE_ENABLE), static_cast<int>(texture_enable_mask));
  select_variant();
}

void ShaderPipeline::SetFogEnabled(bool on) {
  fog_enabled_ = on;
  if (current_ < 0) glUniform1i(location(UNIFORM_FOG_ENABLE), on ? 1 : 0);
  select_variant();
}

// The range is not part of the variant key, so the current program stays and receives both values
// directly.
void ShaderPipeline::SetFogRange(float start, float end) {
  fog_start_ = start;
  fog_end_ = end;
  changed_uniforms();
  glUniform1f(uniform_location(UNIFORM_FOG_START), start);
  glUniform1f(uniform_location(UNIFORM_FOG_END), end);
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is ignored.
// 0xFF8000 becomes 1.0, about 0.502, and 0.
void ShaderPipeline::SetFogColor(uint32_t color) {
  fog_color_[0] = ((color >> 16) & 0xff) / 255.0f;
  fog_color_[1] = ((color >> 8) & 0xff) / 255.0f;
  fog_color_[2] = (color & 0xff) / 255.0f;
  changed_uniforms();
  glUniform4f(uniform_location(UNIFORM_FOG_COLOR), fog_color_[0], fog_color_[1], fog_color_[2], 1.0f);
}

// Saves the matrices before the reset so that a rebuilt pipeline can continue with them. The
// transforms are marked as not current even when there is no pipeline.
void opengl_DestroyShaderPipeline() {
  g3_TransformsCurrent = false;
  if (!opengl_Pipeline) return;
  g_saved_matrices[0] = opengl_Pipeline->model;
  g_saved_matrices[1] = opengl_Pipeline->view;
  g_saved_matrices[2] = opengl_Pipeline->projection;
  opengl_Pipeline.reset();
}

void opengl_BuildShaderPipeline() {
  // Destroying explicitly first saves the old matrices; emplace alone would discard them with the
  // old pipeline.
  opengl_DestroyShaderPipeline();
  opengl_Pipeline.emplace();
  // These assignments set the stored copies and upload nothing; SetTransforms, Reset or a switch
  // of program sends them to OpenGL.
  opengl_Pipeline->model = g_saved_matrices[0];
  opengl_Pipeline->view = g_saved_matrices[1];
  opengl_Pipeline->projection = g_saved_matrices[2];
}

// Maps 2D coordinates to the whole screen, including margins around the scaled area. At 1920 by
// 1080 with factor 2.25, x_offset 240 and y_offset 0, x runs from about -106.7 to 746.7 and y from
// 0 to 480.
void opengl_Set2DMode() {
  int width = OpenGL_state.screen_width, height = OpenGL_state.screen_height;
  shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
  // The frame's edges in 2D coordinates: a scale's point (x, y) lands at x * factor + x_offset.
  const rend_2d_scale s = rend_Get2DScale();
  // A factor of zero or less is replaced by 1, which keeps the divisions below defined.
  const float f = s.factor > 0.0f ? s.factor : 1.0f;
  // The larger y edge is passed as bottom, so y grows downwards on the screen.
  shader_mat4 projection = opengl_Mat4Ortho(-s.x_offset / f, (static_cast<float>(width) - s.x_offset) / f,
                                            (static_cast<float>(height) - s.y_offset) / f, -s.y_offset / f, 0.0f, 1.0f);
  opengl_Pipeline->SetTransforms(&identity, &identity, &projection);
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
}
