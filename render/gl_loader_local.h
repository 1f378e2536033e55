// The OpenGL entry points and their loader. The renderer calls OpenGL only through pointers of its
// own: each one registers itself in one process-wide registry while static objects are built, and
// the window set-up resolves every registered name through SDL once a context exists.
#pragma once

#include <string_view>
#include <vector>

#include "render/gl_defs_local.h"

// One registry record: the name to resolve and the pointer variable to fill.
struct gl_entry_point {
  uint8_t optional;       // when set, a name that cannot be resolved leaves the pointer null
  std::string_view name;  // a literal with static lifetime
  void* target;           // address of the function-pointer variable to fill
};

// The registry, in registration order (which is also the resolution order). Emptied by the first
// complete resolution; its storage stays.
extern std::vector<gl_entry_point> opengl_EntryPoints;

// Appends a record for the pointer variable at target. Runs during static initialisation.
void opengl_RegisterEntryPoint(bool optional, std::string_view name, void* target);

// Fills every registered pointer through opengl_GetProcAddress and empties the registry. Throws
// std::runtime_error("failed to find " + name) at the first missing required entry; the registry
// then stays full, so a later set-up tries again. Needs a current context.
void opengl_ResolveEntryPoints();

// The address lookup behind opengl_ResolveEntryPoints: SDL_GL_GetProcAddress unless a test aims
// it at a fake. Never null.
extern void* (*opengl_GetProcAddress)(const char* name);

// Loads the OpenGL library through SDL ("" = the system's default library). Returns an opaque
// handle (never null) on success, null on failure after logging the SDL error.
void* LoadOpenGLDLL(const char* name);

// Size of opengl_LibraryName with its NUL.
constexpr int OPENGL_LIBRARY_NAME_SIZE = 260;
// The name last given to a successful LoadOpenGLDLL (cut to fit); empty before.
extern char opengl_LibraryName[OPENGL_LIBRARY_NAME_SIZE];

// One entry point: a pointer variable typed with the entry's signature, null until resolved.
// Calls go straight through the pointer.
template <typename F>
class gl_entry;

template <typename R, typename... A>
class gl_entry<R(A...)> {
 public:
  using pointer = R (*)(A...);
  explicit gl_entry(std::string_view name) : ptr(nullptr) { opengl_RegisterEntryPoint(false, name, &ptr); }
  gl_entry(const gl_entry&) = delete;
  gl_entry& operator=(const gl_entry&) = delete;
  R operator()(A... args) const { return ptr(args...); }

  pointer ptr;
};

// Every entry point, in registration order: X(name, signature). The four context functions of the
// Windows OpenGL platform do not exist here and are not registered.
#define KS_GL_ENTRY_POINTS(X)                                                                            \
  X(glAttachShader, void(GLuint, GLuint))                                                                \
  X(glBindAttribLocation, void(GLuint, GLuint, const GLchar*))                                           \
  X(glBindBuffer, void(GLenum, GLuint))                                                                  \
  X(glBindTexture, void(GLenum, GLuint))                                                                 \
  X(glBindVertexArray, void(GLuint))                                                                     \
  X(glBlendFunc, void(GLenum, GLenum))                                                                   \
  X(glBufferData, void(GLenum, GLsizeiptr, const void*, GLenum))                                         \
  X(glBufferSubData, void(GLenum, GLintptr, GLsizeiptr, const void*))                                    \
  X(glClear, void(GLbitfield))                                                                           \
  X(glClearColor, void(GLfloat, GLfloat, GLfloat, GLfloat))                                              \
  X(glCompileShader, void(GLuint))                                                                       \
  X(glCreateProgram, GLuint())                                                                           \
  X(glCreateShader, GLuint(GLenum))                                                                      \
  X(glDeleteBuffers, void(GLsizei, const GLuint*))                                                       \
  X(glDeleteProgram, void(GLuint))                                                                       \
  X(glDeleteShader, void(GLuint))                                                                        \
  X(glDeleteTextures, void(GLsizei, const GLuint*))                                                      \
  X(glDeleteVertexArrays, void(GLsizei, const GLuint*))                                                  \
  X(glDepthFunc, void(GLenum))                                                                           \
  X(glDepthMask, void(GLboolean))                                                                        \
  X(glDisable, void(GLenum))                                                                             \
  X(glDrawArrays, void(GLenum, GLint, GLsizei))                                                          \
  X(glEnable, void(GLenum))                                                                              \
  X(glEnableVertexAttribArray, void(GLuint))                                                             \
  X(glFlush, void())                                                                                     \
  X(glGenBuffers, void(GLsizei, GLuint*))                                                                \
  X(glGenTextures, void(GLsizei, GLuint*))                                                               \
  X(glGenVertexArrays, void(GLsizei, GLuint*))                                                           \
  X(glGetError, GLenum())                                                                                \
  X(glGetIntegerv, void(GLenum, GLint*))                                                                 \
  X(glGetProgramInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                       \
  X(glGetProgramiv, void(GLuint, GLenum, GLint*))                                                        \
  X(glGetShaderInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                        \
  X(glGetShaderiv, void(GLuint, GLenum, GLint*))                                                         \
  X(glGetString, const GLubyte*(GLenum))                                                                 \
  X(glGetStringi, const GLubyte*(GLenum, GLuint))                                                        \
  X(glGetUniformLocation, GLint(GLuint, const GLchar*))                                                  \
  X(glLinkProgram, void(GLuint))                                                                         \
  X(glMapBufferRange, void*(GLenum, GLintptr, GLsizeiptr, GLbitfield))                                   \
  X(glPixelStorei, void(GLenum, GLint))                                                                  \
  X(glPolygonOffset, void(GLfloat, GLfloat))                                                             \
  X(glReadPixels, void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                           \
  X(glScissor, void(GLint, GLint, GLsizei, GLsizei))                                                     \
  X(glShaderSource, void(GLuint, GLsizei, const GLchar* const*, const GLint*))                           \
  X(glTexImage2D, void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))      \
  X(glTexParameteri, void(GLenum, GLenum, GLint))                                                        \
  X(glTexSubImage2D, void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))   \
  X(glUniform1f, void(GLint, GLfloat))                                                                   \
  X(glUniform1i, void(GLint, GLint))                                                                     \
  X(glUniform4f, void(GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                        \
  X(glUniformMatrix4fv, void(GLint, GLsizei, GLboolean, const GLfloat*))                                 \
  X(glUnmapBuffer, GLboolean(GLenum))                                                                    \
  X(glUseProgram, void(GLuint))                                                                          \
  X(glVertexAttribPointer, void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                 \
  X(glViewport, void(GLint, GLint, GLsizei, GLsizei))                                                    \
  X(glBindFramebuffer, void(GLenum, GLuint))                                                             \
  X(glBindRenderbuffer, void(GLenum, GLuint))                                                            \
  X(glBlitFramebuffer, void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)) \
  X(glCheckFramebufferStatus, GLenum(GLenum))                                                            \
  X(glDeleteFramebuffers, void(GLsizei, const GLuint*))                                                  \
  X(glDeleteRenderbuffers, void(GLsizei, const GLuint*))                                                 \
  X(glFramebufferRenderbuffer, void(GLenum, GLenum, GLenum, GLuint))                                     \
  X(glGenFramebuffers, void(GLsizei, GLuint*))                                                           \
  X(glGenRenderbuffers, void(GLsizei, GLuint*))                                                          \
  X(glRenderbufferStorage, void(GLenum, GLenum, GLsizei, GLsizei))                                       \
  X(glActiveTexture, void(GLenum))                                                                       \
  X(glMultiTexCoord4f, void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat))                                 \
  X(glMultiDrawArrays, void(GLenum, const GLint*, const GLsizei*, GLsizei))                              \
  X(glColorMask, void(GLboolean, GLboolean, GLboolean, GLboolean))                                       \
  X(glDepthRange, void(GLdouble, GLdouble))

#define KS_GL_DECLARE_ENTRY(name, signature) extern gl_entry<signature> name;
KS_GL_ENTRY_POINTS(KS_GL_DECLARE_ENTRY)
#undef KS_GL_DECLARE_ENTRY

// Number of entry points in KS_GL_ENTRY_POINTS.
constexpr int OPENGL_ENTRY_POINT_COUNT = 70;
