// The recording fake of the OpenGL entry points; see gl_fake.h. Every entry gets a generic
// recorder made from its signature; the entries whose answers the renderer uses get a hand-written
// one that records and answers.
#include "tests/support/gl_fake.h"

#include <cstring>
#include <type_traits>

#include "render/gl_loader_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "tests/support/gl_fixture.h"

namespace ks_test {

namespace {

// The recorders are plain functions with no object of their own and reach the fake through this
// pointer without checking it. It is set for exactly the life of a GlFake.
GlFake* g_fake = nullptr;

#define KS_FAKE_INDEX(name, signature) idx_##name,
// Expanded from the same list as kNames, so the two agree by position: kNames[idx_glEnable] is
// "glEnable".
enum entry_index : size_t { KS_GL_ENTRY_POINTS(KS_FAKE_INDEX) kEntryCount };
#undef KS_FAKE_INDEX

#define KS_FAKE_NAME(name, signature) #name,
const char* const kNames[] = {KS_GL_ENTRY_POINTS(KS_FAKE_NAME)};
#undef KS_FAKE_NAME

// Chooses by exact type at compile time. Enumerants and booleans are arithmetic and become
// doubles; a null string leaves the text empty; a type outside the three branches adds nothing.
template <typename T>
void add_arg(gl_call& call, T value) {
  if constexpr (std::is_arithmetic_v<T>) {
    call.args.push_back(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, const GLchar*>) {
    if (value) call.text = value;
  } else if constexpr (std::is_same_v<T, const void*>) {
    // Buffer offsets travel as pointers; data pointers come out as their address.
    call.args.push_back(static_cast<double>(reinterpret_cast<uintptr_t>(value)));
  }
  // Out-parameters and arrays are not recorded.
}

// The fold over the comma operator runs left to right, which keeps args in parameter order.
template <typename... A>
void note(const char* name, A... args) {
  gl_call call{name, {}, {}};
  (add_arg(call, args), ...);
  g_fake->record(std::move(call));
}

template <size_t I, typename F>
struct recorder;

// The index supplies the recorded name and keeps entry points of equal signature apart. A non-void
// entry returns a zero value, which is why calls that need a real answer have their own recorder.
template <size_t I, typename R, typename... A>
struct recorder<I, R(A...)> {
  static R call(A... args) {
    note(kNames[I], args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// All kinds of object share one sequence starting at 1: asking for 3 textures and then 1 buffer
// gives 1, 2, 3 and 4.
void gen_names(GLsizei n, GLuint* out) {
  for (GLsizei i = 0; i < n; i++) out[i] = g_fake->next_name();
}

void fake_GenTextures(GLsizei n, GLuint* out) {
  note("glGenTextures", n);
  gen_names(n, out);
}
void fake_GenBuffers(GLsizei n, GLuint* out) {
  note("glGenBuffers", n);
  gen_names(n, out);
}
void fake_GenVertexArrays(GLsizei n, GLuint* out) {
  note("glGenVertexArrays", n);
  gen_names(n, out);
}
void fake_GenFramebuffers(GLsizei n, GLuint* out) {
  note("glGenFramebuffers", n);
  gen_names(n, out);
}
void fake_GenRenderbuffers(GLsizei n, GLuint* out) {
  note("glGenRenderbuffers", n);
  gen_names(n, out);
}

// A failed creation is still recorded but uses up no name.
GLuint fake_CreateProgram() {
  note("glCreateProgram");
  return g_fake->program_create_fails ? 0 : g_fake->next_name();
}
GLuint fake_CreateShader(GLenum kind) {
  note("glCreateShader", kind);
  return g_fake->shader_create_fails ? 0 : g_fake->next_name();
}
// The log alone decides the answer, whatever pname asks, and it applies to every shader: a
// compile_log fails the vertex and the fragment shader alike.
void fake_GetShaderiv(GLuint shader, GLenum pname, GLint* out) {
  note("glGetShaderiv", shader, pname);
  *out = g_fake->compile_log.empty() ? 1 : 0;
}
void fake_GetProgramiv(GLuint program, GLenum pname, GLint* out) {
  note("glGetProgramiv", program, pname);
  *out = g_fake->link_log.empty() ? 1 : 0;
}
// Cuts the log to leave room for the terminator, which length does not count: "error" into a size
// of 5 gives "erro" and a length of 4. With a size of 0 or less nothing is written, length
// included.
void copy_log(const std::string& log, GLsizei size, GLsizei* length, GLchar* out) {
  if (size <= 0) return;
  size_t n = std::min(log.size(), static_cast<size_t>(size - 1));
  memcpy(out, log.data(), n);
  out[n] = '\0';
  if (length) *length = static_cast<GLsizei>(n);
}
void fake_GetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* out) {
  note("glGetShaderInfoLog", shader, size);
  copy_log(g_fake->compile_log, size, length, out);
}
void fake_GetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* out) {
  note("glGetProgramInfoLog", program, size);
  copy_log(g_fake->link_log, size, length, out);
}
GLint fake_GetUniformLocation(GLuint program, const GLchar* name) {
  note("glGetUniformLocation", program, name);
  return g_fake->location_of(name);
}
const GLubyte* fake_GetString(GLenum name) {
  note("glGetString", name);
  return reinterpret_cast<const GLubyte*>("fake");
}
void fake_GetIntegerv(GLenum pname, GLint* out) {
  note("glGetIntegerv", pname);
  *out = pname == GL_NUM_EXTENSIONS ? static_cast<GLint>(g_fake->extensions.size()) : 0;
}
// The pointer leads into the extensions list itself, so it holds only until a test changes that
// list.
const GLubyte* fake_GetStringi(GLenum name, GLuint index) {
  note("glGetStringi", name, index);
  if (name != GL_EXTENSIONS || index >= g_fake->extensions.size()) return nullptr;
  return reinterpret_cast<const GLubyte*>(g_fake->extensions[index].c_str());
}
GLenum fake_CheckFramebufferStatus(GLenum target) {
  note("glCheckFramebufferStatus", target);
  return g_fake->framebuffer_status;
}
// The offset is recorded but not applied: the memory returned stands for the start of the mapped
// range, not of the whole buffer.
void* fake_MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  note("glMapBufferRange", target, offset, length, access);
  return g_fake->map_buffer(static_cast<size_t>(length));
}
void fake_UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
  note("glUniformMatrix4fv", location, count, transpose);
  // The generic recorder would drop the array. The values go onto the call just noted, so nothing
  // may be recorded in between; a count of 2 gives 3 + 32 = 35 arguments.
  for (int i = 0; i < 16 * count; i++) g_fake->last_call().args.push_back(value[i]);
}
void fake_MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
  note("glMultiDrawArrays", mode, drawcount);
  // Two draws give six arguments: the mode, the draw count, then two pairs of first and count.
  for (GLsizei i = 0; i < drawcount; i++) {
    g_fake->last_call().args.push_back(first[i]);
    g_fake->last_call().args.push_back(count[i]);
  }
}
GLboolean fake_UnmapBuffer(GLenum target) {
  note("glUnmapBuffer", target);
  return GL_TRUE;
}

// P is deduced from both parameters, so a fake whose signature differs from its entry point does
// not compile.
template <typename P>
void aim(P& pointer, P target) {
  pointer = target;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, giving text
// such as glGetUniformLocation(1, "tex").
void PrintTo(const gl_call& call, std::ostream* os) {
  *os << call.name << "(";
  for (size_t i = 0; i < call.args.size(); i++) *os << (i ? ", " : "") << call.args[i];
  if (!call.text.empty()) *os << (call.args.empty() ? "\"" : ", \"") << call.text << "\"";
  *os << ")";
}

GlFake* GlFake::current() { return g_fake; }

GlFake::GlFake() {
  g_fake = this;
  // Read before anything can refill the registry, since the destructor uses it to decide what to
  // leave behind.
  registry_was_full_ = !opengl_EntryPoints.empty();
  saved_lookup_ = opengl_GetProcAddress;
// Saved in list order with no names attached; the destructor relies on walking the same list.
#define KS_FAKE_SAVE(name, signature) saved_pointers_.push_back(reinterpret_cast<void*>(name.ptr));
  KS_GL_ENTRY_POINTS(KS_FAKE_SAVE)
#undef KS_FAKE_SAVE
#define KS_FAKE_INSTALL(name, signature) name.ptr = &recorder<idx_##name, signature>::call;
  KS_GL_ENTRY_POINTS(KS_FAKE_INSTALL)
#undef KS_FAKE_INSTALL
  aim(glGenTextures.ptr, &fake_GenTextures);
  aim(glGenBuffers.ptr, &fake_GenBuffers);
  aim(glGenVertexArrays.ptr, &fake_GenVertexArrays);
  aim(glGenFramebuffers.ptr, &fake_GenFramebuffers);
  aim(glGenRenderbuffers.ptr, &fake_GenRenderbuffers);
  aim(glCreateProgram.ptr, &fake_CreateProgram);
  aim(glCreateShader.ptr, &fake_CreateShader);
  aim(glGetShaderiv.ptr, &fake_GetShaderiv);
  aim(glGetProgramiv.ptr, &fake_GetProgramiv);
  aim(glGetShaderInfoLog.ptr, &fake_GetShaderInfoLog);
  aim(glGetProgramInfoLog.ptr, &fake_GetProgramInfoLog);
  aim(glGetUniformLocation.ptr, &fake_GetUniformLocation);
  aim(glGetString.ptr, &fake_GetString);
  aim(glGetIntegerv.ptr, &fake_GetIntegerv);
  aim(glGetStringi.ptr, &fake_GetStringi);
  aim(glCheckFramebufferStatus.ptr, &fake_CheckFramebufferStatus);
  aim(glMapBufferRange.ptr, &fake_MapBufferRange);
  aim(glUnmapBuffer.ptr, &fake_UnmapBuffer);
  aim(glUniformMatrix4fv.ptr, &fake_UniformMatrix4fv);
  aim(glMultiDrawArrays.ptr, &fake_MultiDrawArrays);
// Taken last, so that the lookup hands out the hand-written recorders where there are any.
#define KS_FAKE_ADDRESS(name, signature) recorders_[#name] = reinterpret_cast<void*>(name.ptr);
  KS_GL_ENTRY_POINTS(KS_FAKE_ADDRESS)
#undef KS_FAKE_ADDRESS
}

GlFake::~GlFake() {
  size_t i = 0;
// The running index pairs each entry with the pointer saved at the same position.
#define KS_FAKE_RESTORE(name, signature) name.ptr = reinterpret_cast<decltype(name.ptr)>(saved_pointers_[i++]);
  KS_GL_ENTRY_POINTS(KS_FAKE_RESTORE)
#undef KS_FAKE_RESTORE
  opengl_GetProcAddress = saved_lookup_;
  // The registry as it was: full before the run's first set-up, empty after it.
  opengl_EntryPoints.clear();
  // The registry was cleared first, so entries that refill_registry added are not registered
  // twice.
  if (registry_was_full_) {
#define KS_FAKE_REGISTER(name, signature) opengl_RegisterEntryPoint(false, #name, &name.ptr);
    KS_GL_ENTRY_POINTS(KS_FAKE_REGISTER)
#undef KS_FAKE_REGISTER
  }
  g_fake = nullptr;
}

std::vector<std::string> GlFake::names() const {
  std::vector<std::string> out;
  for (const gl_call& c : calls_) out.push_back(c.name);
  return out;
}

std::vector<gl_call> GlFake::calls_of(std::string_view name) const {
  std::vector<gl_call> out;
  for (const gl_call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

// Each comparison adds 0 or 1.
int GlFake::count(std::string_view name) const {
  int n = 0;
  for (const gl_call& c : calls_) n += c.name == name;
  return n;
}

void GlFake::refill_registry() {
  // A registry that still holds entries is left as it is, which avoids duplicates; the lookup is
  // redirected either way.
  if (opengl_EntryPoints.empty()) {
#define KS_FAKE_REGISTER(name, signature) opengl_RegisterEntryPoint(false, #name, &name.ptr);
    KS_GL_ENTRY_POINTS(KS_FAKE_REGISTER)
#undef KS_FAKE_REGISTER
  }
  opengl_GetProcAddress = &GlFake::lookup;
}

// Static because the registry takes a plain function pointer. A lookup is counted even when it
// answers null, and a name outside the entry-point list gets null too.
void* GlFake::lookup(const char* name) {
  GlFake* fake = g_fake;
  fake->lookups++;
  if (fake->missing_entries.count(name)) return nullptr;
  auto it = fake->recorders_.find(name);
  return it == fake->recorders_.end() ? nullptr : it->second;
}

// Locations are numbered from 0 in the order names are first asked for, and repeat for the same
// name: asking for a, b, a gives 0, 1, 0. The program plays no part, so two programs share the
// location of a uniform they both name. A missing uniform takes no number.
GLint GlFake::location_of(const std::string& uniform) {
  if (missing_uniforms.count(uniform)) return -1;
  auto it = locations_.find(uniform);
  if (it != locations_.end()) return it->second;
  GLint location = static_cast<GLint>(locations_.size());
  locations_[uniform] = location;
  return location;
}

// One zeroed block serves every mapping, so a new one overwrites the last and may move it. Do not
// keep an earlier pointer.
void* GlFake::map_buffer(size_t bytes) {
  mapped_.assign(bytes, 0);
  return mapped_.data();
}

void GlFakeTest::SetUp() {
  // Closed before the fake exists, so a running renderer gives its objects back through the entry
  // points that made them.
  rend_Close();
  InitBitmapsOnce();
  fake_.emplace();
}

// The test left the back end holding the fake's texture and program names; closing it while the
// fake still answers forgets them, so a later real set-up (or its failure path) never hands them
// to the real entry points, or to none when the library never loaded.
void GlFakeTest::TearDown() {
  opengl_Close(false);
  fake_.reset();
}

}  // namespace ks_test
