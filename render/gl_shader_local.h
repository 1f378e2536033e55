// The GLSL program every drawing goes through (with its per-state variants on software
// rasterisers), and the pipeline that holds its matrices, fog values and the mask of enabled
// texture units. ShaderProgram owns the OpenGL program, its two shaders, the vertex
// array and the streamed vertex buffer, and caches uniform locations by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/gl_defs_local.h"

// A 4 x 4 float matrix, column-major as OpenGL takes it: element (row r, column c) is m[c * 4 + r].
struct shader_mat4 {
  float m[16];
};

// The matrix with s on the diagonal and 0 elsewhere.
shader_mat4 opengl_Mat4Diagonal(float s);
// The product a x b.
shader_mat4 opengl_Mat4Multiply(const shader_mat4& a, const shader_mat4& b);
// The classic orthographic projection of the box left..right, bottom..top, near..far.
shader_mat4 opengl_Mat4Ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);

// One vertex input of the program; its index in the attribute list is its location.
struct vertex_attribute {
  int32_t components;
  GLenum type;
  uint8_t normalized;
  uint64_t offset;  // bytes from the start of the vertex
  std::string name;
};

// Byte size of one streamed vertex, and of the whole vertex buffer (65536 vertices).
constexpr int SHADER_VERTEX_STRIDE = 60;
constexpr GLsizeiptr SHADER_VERTEX_BUFFER_BYTES = 0x3c0000;

// The vertex array and the ring buffer that feed the program.
struct shader_vertex_buffer {
  GLuint vao;
  GLuint vbo;
  uint64_t position;  // ring write position, in vertices
};

// The uniform cache's hash: 64-bit FNV-1a over the name's bytes.
struct shader_name_hash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};

class ShaderProgram {
 public:
  // Builds the program from the two shader texts and binds the attributes; throws
  // std::runtime_error ("failed to create shader", "error creating GL program", or the compile or
  // link log) after deleting whatever it made.
  ShaderProgram(std::string_view vertex_source, std::string_view fragment_source,
                const std::vector<vertex_attribute>& attributes);
  // Deletes the vertex buffer, vertex array, fragment shader, vertex shader and program.
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Makes the program current.
  void use();
  // The cached location of a uniform, else OpenGL's answer, which is cached. An unknown or
  // inactive name throws std::runtime_error("uniform <name> nonexistent or inactive") on its first
  // lookup and returns -1 quietly afterwards.
  GLint GetUniformLocation(std::string_view name);
  // Upload a uniform. A failed lookup is logged (once per name, as the cache keeps -1) and the
  // upload then goes to location -1, which OpenGL ignores; nothing is thrown.
  void SetUniform(std::string_view name, float x, float y, float z, float w);
  void SetUniform(std::string_view name, float value);
  void SetUniform(std::string_view name, int value);
  void SetUniform(std::string_view name, const shader_mat4& value);
  // The location as SetUniform finds it: cached, else looked up with a failure logged once.
  GLint lookup_quietly(std::string_view name);

  GLuint program() const { return program_; }
  // The vertex array, ring buffer and write position, for the vertex streaming.
  shader_vertex_buffer& vertex_buffer() { return vertex_buffer_; }

 private:
  void release();

  GLuint program_ = 0;
  GLuint vertex_shader_ = 0;
  GLuint fragment_shader_ = 0;
  shader_vertex_buffer vertex_buffer_{};
  std::unordered_map<std::string, GLint, shader_name_hash, std::equal_to<>> uniforms_;
};

class ShaderPipeline {
 public:
  // Builds the program from the renderer's shaders and attributes (throws as ShaderProgram does),
  // makes it current and points the samplers at texture units 0 and 1. The texture-enable mask
  // starts at 0, as the linked program's uniform does.
  ShaderPipeline();
  // Deletes the variants built; the base program goes with its member.
  ~ShaderPipeline();
  ShaderPipeline(const ShaderPipeline&) = delete;
  ShaderPipeline& operator=(const ShaderPipeline&) = delete;

  // Stores each matrix given (null keeps the stored one), then uploads "u_modelview" = view x model
  // and "u_projection" to the program in use, both every time.
  void SetTransforms(const shader_mat4* model, const shader_mat4* view, const shader_mat4* projection);
  // Sets or clears bit (unit mod 32) of the texture-enable mask. While the base program is in use
  // the whole mask is uploaded; then the variant of the new state is made current (see below).
  void SetTextureEnabled(unsigned unit, bool on);
  // Fog uniforms: "u_fog_enable", "u_fog_start"/"u_fog_end", and "u_fog_color" from a 0x00RRGGBB
  // colour with alpha 1. Switching fog selects the variant as the texture switches do.
  void SetFogEnabled(bool on);
  void SetFogRange(float start, float end);
  void SetFogColor(uint32_t color);

  // The pipeline's uniforms, each looked up by name on its first upload and kept by index after.
  enum uniform_index {
    UNIFORM_TEXTURE0,
    UNIFORM_TEXTURE1,
    UNIFORM_MODELVIEW,
    UNIFORM_PROJECTION,
    UNIFORM_TEXTURE_ENABLE,
    UNIFORM_FOG_ENABLE,
    UNIFORM_FOG_START,
    UNIFORM_FOG_END,
    UNIFORM_FOG_COLOR,
    UNIFORM_COUNT
  };

  // Variants. The base program decides by uniforms which units to sample and whether to fog, so
  // it samples both units and computes the fog for every pixel; on a software rasteriser that is
  // most of a frame. Each state (unit 0, unit 1, fog, opaque mask: key bits 1, 2, 4, 8) therefore gets a program
  // of its own, built from the same text with the choice made by the preprocessor, on the first
  // texture or fog switch into that state. A variant shares the base program's vertex array and
  // ring; the pipeline keeps every uniform's value and uploads the matrices and fog values to a
  // variant that missed a change when it becomes current. A variant that fails to build leaves
  // its state to the base program. Variant -1 is the base program (current until the first switch).
  // Variants are used only once switched on (the set-up does so on a software rasteriser, where a
  // program switch is cheap beside per-pixel work); switched off, the base program is made current
  // again with every uniform.
  void SetStateVariants(bool on);
  // The opaque mask (key bit 8, variants only): each variant drawn while it is on discards every
  // pixel whose colour has alpha below 1, and depth is written only while SetMaskDepthWrite allows
  // it and a mask variant is current (glDepthMask). So a drawing made with colour writes off marks
  // in the depth buffer exactly the pixels the same drawing in colour covers whole. Returns whether
  // the mask can be drawn (variants on, the variant built); off always succeeds and leaves the
  // depth write to the caller.
  bool SetOpaqueMask(bool on);
  void SetMaskDepthWrite(bool allowed);
  int current_variant() const { return current_; }
  // Puts the pipeline back to the state a newly built one starts in (no texture unit, no fog, fog
  // values 0, variants off, the base program current with those uniforms), keeping the matrices
  // and every program already built: a mode change that keeps the context compiles nothing again.
  void Reset();
  // The OpenGL program in use: the base program's or the current variant's.
  GLuint current_program() const;
  // The programs built so far: the base program and every variant built.
  int programs_built() const;

  shader_mat4 model = opengl_Mat4Diagonal(1.0f);
  shader_mat4 view = opengl_Mat4Diagonal(1.0f);
  shader_mat4 projection = opengl_Mat4Diagonal(1.0f);
  uint32_t texture_enable_mask = 0;
  ShaderProgram program;

 private:
  // The location of one of the pipeline's uniforms, from the program's cache on first use.
  GLint location(uniform_index which);
  // The location in the program in use (base or variant).
  GLint uniform_location(uniform_index which);
  void upload_transforms();
  void upload_fog();
  // Notes a uniform change: variants not in use have missed it.
  void changed_uniforms();
  bool build_variant(unsigned key);
  void select_variant();
  void use_general_program();
  bool masking() const;
  void apply_mask_depth_write();

  struct shader_variant {
    GLuint program = 0, vertex_shader = 0, fragment_shader = 0;
    GLint locations[UNIFORM_COUNT] = {};
    uint64_t generation = 0;  // the uniform generation last uploaded to it; 0 before any
    bool failed = false;
  };
  shader_variant variants_[16];
  int current_ = -1;
  bool variants_on_ = false;
  bool opaque_mask_ = false;
  bool mask_depth_write_ = false;
  uint64_t generation_ = 1;
  bool fog_enabled_ = false;
  float fog_start_ = 0, fog_end_ = 0;
  float fog_color_[3] = {0, 0, 0};
  static constexpr GLint LOCATION_UNKNOWN = -2;
  GLint locations_[UNIFORM_COUNT] = {LOCATION_UNKNOWN, LOCATION_UNKNOWN, LOCATION_UNKNOWN,
                                     LOCATION_UNKNOWN, LOCATION_UNKNOWN, LOCATION_UNKNOWN,
                                     LOCATION_UNKNOWN, LOCATION_UNKNOWN, LOCATION_UNKNOWN};
};

// The renderer's pipeline; empty while no context is up. Built by opengl_Setup, destroyed by
// opengl_Close.
extern std::optional<ShaderPipeline> opengl_Pipeline;

// True for the software rasterisers' renderer names (llvmpipe, softpipe, swrast), which pay for
// every instruction of a fragment shader on every pixel.
bool opengl_IsSoftwareRasteriser(const char* renderer_name);

// Shaders compiled in this run (a program compiles two). Counted, never reset: a mode change and a
// level start must leave it as they found it.
extern uint32_t opengl_ShaderCompiles;

// Destroys the pipeline (when present) and builds a new one; the matrices carry over from the
// previous pipeline. Throws as ShaderProgram does, leaving no pipeline.
void opengl_BuildShaderPipeline();
// Destroys the pipeline when present, remembering its matrices for the next one.
void opengl_DestroyShaderPipeline();

// Screen-space drawing: identity model and view, an orthographic projection of the frame buffer
// with y downward and depth 0..1, and viewport and scissor over the whole screen.
void opengl_Set2DMode();

// The texts of the renderer's two shaders.
extern const char* const opengl_VertexShaderText;
extern const char* const opengl_FragmentShaderText;
// The fragment text of the variant with key bits 1 (unit 0 sampled), 2 (unit 1 sampled), 4 (fog),
// 8 (opaque mask).
std::string opengl_VariantFragmentShaderText(unsigned key);
