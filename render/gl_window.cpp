// The OpenGL window, context and off-screen frame buffer. The game draws at its preferred size into
// a frame buffer of its own; rend_Flip scales that image into the window with black bars. The
// window and its context, once created, survive mode changes (nothing of the context depends on
// the size or depth asked for), so the shaders are compiled once; the library is loaded once per
// run.
#include "render/gl_window_local.h"

#include <algorithm>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "common/game_render.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/module.h"
#include "platform/winmain.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/render_local.h"
#include "render/view_globals.h"

opengl_backend_state opengl_Backend;

namespace {

constexpr int ERROR_TEXT_SIZE = 256;
char g_error_text[ERROR_TEXT_SIZE] = "Generic renderer error";

// The renderer-initialised flag of rend_Init and rend_Close, and whether rend_Close is registered
// to run at exit (once per process, so no reset touches it).
uint8_t g_renderer_initted = 0;
bool g_close_registered = false;

// Detaches and deletes the frame buffer and its renderbuffers (the names stay in the record).
void destroy_frame_buffer() {
  gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb.fbo);
  glDeleteRenderbuffers(1, &fb.color_rb);
  glDeleteRenderbuffers(1, &fb.depth_rb);
  gl_frame_buffer& area = opengl_Backend.present_copy;
  if (area.fbo) {
    glDeleteFramebuffers(1, &area.fbo);
    glDeleteRenderbuffers(1, &area.color_rb);
  }
  area = {};
}

// Forgets the frame buffer; its objects go with the context.
void forget_frame_buffer() {
  opengl_Backend.frame_buffer = {};
  opengl_Backend.present_copy = {};
}

void destroy_context_and_window() {
  if (opengl_Backend.context) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(opengl_Backend.context);
    opengl_Backend.context = nullptr;
  }
  if (opengl_Backend.window) {
    SDL_DestroyWindow(opengl_Backend.window);
    opengl_Backend.window = nullptr;
  }
}

const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void opengl_GetInformation() {
  LOG_INFO("OpenGL Vendor: %s", gl_text(GL_VENDOR));
  const char* renderer = gl_text(GL_RENDERER);
  LOG_INFO("OpenGL Renderer: %s", renderer);
  // A software rasteriser spends the frame in the fragment shader: give each state its own.
  if (opengl_Pipeline) opengl_Pipeline->SetStateVariants(opengl_IsSoftwareRasteriser(renderer));
  LOG_INFO("OpenGL Version: %s", gl_text(GL_VERSION));
}

}  // namespace

bool opengl_HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; i++) {
    const GLubyte* ext = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (ext && strcmp(reinterpret_cast<const char*>(ext), name) == 0) return true;
  }
  return false;
}

const char* rend_GetErrorMessage() { return g_error_text; }

void rend_SetErrorMessage(const char* text) {
  // Longer texts are cut to the buffer.
  size_t length = text ? strnlen(text, ERROR_TEXT_SIZE - 1) : 0;
  if (length) memcpy(g_error_text, text, length);
  g_error_text[length] = '\0';
}

void rend_SetRendererType(int type) {
  opengl_Backend.renderer_type = type;
  LOG_DEBUG("RendererType is set to %d.", type);
}

int rend_Init(const renderer_preferred_state* pref) {
  rend_SetRendererType(Preferred_renderer);
  if (!g_renderer_initted) {
    if (!g_close_registered) {
      atexit(rend_Close);
      g_close_registered = true;
    }
    g_renderer_initted = 1;
  }
  LOG_DEBUG("Renderer init is set to %d", g_renderer_initted);
  return opengl_Init(App, pref);
}

void rend_Close() {
  LOG_DEBUG("CLOSE: Renderer init is set to %d", g_renderer_initted);
  if (g_renderer_initted) {
    opengl_Close(false);
    g_renderer_initted = 0;
  }
}

void rend_CloseOpenGLWindow() {
  opengl_Close(false);
  LOG_DEBUG("SHUTTING DOWN WINDOWED OPENGL!");
}

void rend_SetGammaValue(float gamma) {
  opengl_Backend.preferred_state.gamma = gamma;
  LOG_DEBUG("Setting gamma to %f", gamma);
}

int opengl_Init(vkApplication* app, const renderer_preferred_state* pref) {
  LOG_INFO("Setting up opengl mode!");
  if (pref) opengl_Backend.preferred_state = *pref;
  if (app) opengl_Backend.app = app;

  int width = opengl_Backend.preferred_state.width, height = opengl_Backend.preferred_state.height;
  if (!opengl_Setup(opengl_Backend.app, &width, &height)) {
    opengl_Close(false);
    return 0;
  }

  OpenGL_state = {};
  OpenGL_state.screen_width = width;
  OpenGL_state.screen_height = height;

  opengl_GetInformation();
  opengl_InitTextureCache();
  opengl_BuildTranslateTables(opengl_HasExtension("GL_EXT_packed_pixels"));
  opengl_SetDefaults();

  g3_TransformMode = G3_TRANSFORM_NOT_SET;
  OpenGL_state.initted = 1;
  LOG_INFO("OpenGL initialization at %d x %d was successful.", width, height);
  return 1;
}

namespace {

// A failed step of opengl_Setup: what it writes out and where, and the renderer's error text.
struct setup_failure {
  setup_failure() = default;
  setup_failure(int level, std::string message, std::string error = {}, bool drop_library = false)
      : severity(level), text(std::move(message)), error_text(std::move(error)), free_library(drop_library) {}

  int severity = KS_LOG_ERROR;  // a log severity, or SETUP_TO_STDERR
  std::string text;             // written out, and the error text unless error_text is set
  std::string error_text;
  bool free_library = false;  // the library handle is given up too
};

// Severity of a failure written to standard error instead of the log.
constexpr int SETUP_TO_STDERR = -1;

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

// The one way out of a failed set-up: writes the failure out, makes it the renderer's error text
// and tears down whatever this or an earlier set-up made (frame buffer, context, window, and the
// library handle when asked), so that the next attempt starts from scratch. Returns 0.
int fail_setup(const setup_failure& f) {
  if (f.severity == SETUP_TO_STDERR)
    fputs(f.text.c_str(), stderr);
  else if (f.severity <= Log_threshold)
    log_Write(f.severity, "opengl_Setup", __LINE__, "%s", f.text.c_str());
  rend_SetErrorMessage(f.error_text.empty() ? f.text.c_str() : f.error_text.c_str());

  // A pipeline kept from an earlier set-up goes while its context is still current.
  if (opengl_Backend.context) opengl_DestroyShaderPipeline();
  // The frame buffer's objects are only made once the entry points are resolved.
  if (opengl_Backend.context && opengl_Backend.frame_buffer.fbo) destroy_frame_buffer();
  forget_frame_buffer();
  destroy_context_and_window();
  if (f.free_library && opengl_Backend.library_handle) {
    module_Free(static_cast<module_handle*>(opengl_Backend.library_handle));
    opengl_Backend.library_handle = nullptr;
  }
  return 0;
}

bool start_video(setup_failure* failure) {
  SDL_ClearError();
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  const int rc = SDL_Init(SDL_INIT_VIDEO);
  if (rc == 0) return true;
  fprintf(stderr, "SDL: SDL_Init() failed! rc == (%d).\n", rc);
  *failure = {SETUP_TO_STDERR, printf_text("SDL_GetError() reports \"%s\".\n", SDL_GetError())};
  return false;
}

// Loads the library named by "-gllibrary" (the system's default without it), else the fallback;
// once per run.
bool load_library(setup_failure* failure) {
  if (opengl_Backend.library_loaded) return true;
  const int arg = FindArgChar("-gllibrary", 'g');
  const char* name = arg ? GetArgValue(arg) : "";
  LOG_INFO("OpenGL: Attempting to use \"%s\" for OpenGL", *name ? name : "[system default library]");
  opengl_Backend.library_handle = LoadOpenGLDLL(name);
  if (!opengl_Backend.library_handle) opengl_Backend.library_handle = LoadOpenGLDLL(OPENGL_FALLBACK_LIBRARY);
  if (opengl_Backend.library_handle) return true;
  *failure = {SETUP_TO_STDERR, printf_text("Failed to load library [%s].\n", OPENGL_FALLBACK_LIBRARY)};
  return false;
}

// Creates the window at the selected screen resolution, or adapts the one kept from an earlier
// set-up, and makes a context when there is none.
bool open_window_and_context(setup_failure* failure) {
  const tVideoResolution& resolution = GetSelectedScreenResolution();
  const int window_w = resolution.width, window_h = resolution.height;
  const bool fullscreen = !(FindArgChar("-fullscreen", 'f') == 0 && FindArgChar("-windowed", 'w') != 0);

  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);

  if (opengl_Backend.window) {
    SetWindowFullScreen(opengl_Backend.window, fullscreen, window_w, window_h);
  } else {
    // A full-screen window is made at the desktop's size and place: without a window manager the X
    // window would keep the windowed size while SDL draws for the desktop's.
    SDL_Rect at{static_cast<int>(SDL_WINDOWPOS_UNDEFINED), static_cast<int>(SDL_WINDOWPOS_UNDEFINED), window_w,
                window_h};
    if (fullscreen && FullScreenSizedByHand() && SDL_GetDisplayBounds(0, &at) != 0)
      at = {static_cast<int>(SDL_WINDOWPOS_UNDEFINED), static_cast<int>(SDL_WINDOWPOS_UNDEFINED), window_w, window_h};
    const Uint32 flags = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_OPENGL : SDL_WINDOW_OPENGL;
    opengl_Backend.window = SDL_CreateWindow("Kestrun 3", at.x, at.y, at.w, at.h, flags);
    if (!opengl_Backend.window) {
      *failure = {KS_LOG_ERROR, printf_text("OpenGL: SDL window creation failed: %s", SDL_GetError())};
      return false;
    }
    SetWindowFullScreen(opengl_Backend.window, fullscreen, window_w, window_h);
  }
  if (!opengl_Backend.context) {
    opengl_Backend.context = SDL_GL_CreateContext(opengl_Backend.window);
    if (!opengl_Backend.context) {
      *failure = {KS_LOG_ERROR, printf_text("OpenGL: OpenGL context creation failed: %s", SDL_GetError())};
      return false;
    }
    opengl_Backend.contexts_created++;
  }
  return true;
}

bool resolve_entry_points(setup_failure* failure) {
  try {
    opengl_ResolveEntryPoints();
    return true;
  } catch (const std::runtime_error& e) {
    *failure = {KS_LOG_ERROR, std::string("Error loading opengl dll: ") + e.what(), {}, true};
    return false;
  }
}

// Replaces the frame buffer of an earlier set-up by one of width x height, left bound.
bool make_frame_buffer(int width, int height, setup_failure* failure) {
  gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  if (fb.fbo) destroy_frame_buffer();

  fb.width = static_cast<uint32_t>(width);
  fb.height = static_cast<uint32_t>(height);
  glGenFramebuffers(1, &fb.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  glGenRenderbuffers(1, &fb.color_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, fb.color_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.color_rb);
  glGenRenderbuffers(1, &fb.depth_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, fb.depth_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depth_rb);

  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  *failure = {KS_LOG_WARNING, "OpenGL: our framebuffer object is incomplete, giving up"};
  return false;
}

// A shader that does not build ends the set-up like a missing entry point: with its text reported
// and nothing left behind.
bool build_pipeline(setup_failure* failure) {
  try {
    opengl_BuildShaderPipeline();
    return true;
  } catch (const std::runtime_error& e) {
    *failure = {KS_LOG_ERROR, std::string("OpenGL: shader pipeline failed: ") + e.what(), e.what()};
    return false;
  }
}

// A kept context still holds the state the last mode drew with, where a new one would start from
// OpenGL's defaults. What the set-up and opengl_SetDefaults do not set again is put back here: depth
// writes on, no polygon offset, and the viewport over the new frame buffer (as rend_Flip leaves it).
void reset_kept_context() {
  glDepthMask(GL_TRUE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  const gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  glViewport(0, 0, static_cast<GLsizei>(fb.width), static_cast<GLsizei>(fb.height));
  opengl_Pipeline->Reset();
}

}  // namespace

int opengl_Setup(vkApplication* app, int* width, int* height) {
  setup_failure failure;
  // The pipeline only outlives a set-up together with its context.
  const bool keep_context = opengl_Backend.context && opengl_Pipeline;
  if (!start_video(&failure) || !load_library(&failure) || !open_window_and_context(&failure) ||
      !resolve_entry_points(&failure))
    return fail_setup(failure);

  // The window shows black at once.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapWindow(opengl_Backend.window);

  if (!make_frame_buffer(*width, *height, &failure)) return fail_setup(failure);

  if (!FindArgChar("-nogamma", 'M')) {
    Uint16 ramp[256];
    SDL_CalculateGammaRamp(Game_preferred_state.gamma, ramp);
    SDL_SetWindowGammaRamp(opengl_Backend.window, ramp, ramp, ramp);
  }
  const gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  if (auto* lnx_app = dynamic_cast<vkLnxApplication*>(app))
    lnx_app->set_window_size(0, 0, static_cast<int>(fb.width), static_cast<int>(fb.height));

  if (keep_context)
    reset_kept_context();
  else if (!build_pipeline(&failure))
    return fail_setup(failure);

  opengl_Backend.library_loaded = true;
  return 1;
}

namespace {

// A mode change gives up what opengl_Close does short of the window, the context and the shader
// programs: every texture, and the texture cache with its translation tables (opengl_Init builds
// them again).
void release_textures() {
  if (!opengl_TextureCache.texture_names.empty()) {
    glDeleteTextures(static_cast<GLsizei>(opengl_TextureCache.texture_names.size()),
                     opengl_TextureCache.texture_names.data());
    opengl_TextureCache.texture_names.clear();
  }
}

void release_texture_cache() {
  opengl_FreeTranslateTables();
  if (opengl_TextureCache.allocated) opengl_FreeTextureCache();
}

}  // namespace

void opengl_Close(bool keep_window) {
  release_textures();
  opengl_DestroyShaderPipeline();
  if (opengl_Backend.context) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(opengl_Backend.context);
    opengl_Backend.context = nullptr;
    forget_frame_buffer();
  }
  if (!keep_window && opengl_Backend.window) {
    SDL_DestroyWindow(opengl_Backend.window);
    opengl_Backend.window = nullptr;
  }
  release_texture_cache();
  OpenGL_state.initted = 0;
}

int opengl_Reinit() {
  release_textures();
  release_texture_cache();
  OpenGL_state.initted = 0;
  return opengl_Init(nullptr, &opengl_Backend.preferred_state);
}

letterbox_rect opengl_LetterboxRect(int window_w, int window_h, uint32_t fb_width, uint32_t fb_height) {
  letterbox_rect r{0, 0, 0, 0};
  if (fb_width == 0 || fb_height == 0 || window_w <= 0 || window_h <= 0) return r;
  // Exact integer arithmetic: the side that limits is the one whose aspect is narrower.
  int64_t w = window_w, h = window_h;
  if (w * fb_height < h * fb_width) {
    r.width = window_w;
    r.height = static_cast<int>(fb_height * w / fb_width);
  } else {
    r.height = window_h;
    r.width = static_cast<int>(fb_width * h / fb_height);
  }
  r.left = (window_w - r.width) / 2;
  r.bottom = (window_h - r.height) / 2;
  return r;
}

letterbox_rect opengl_PresentSource(const frame_area& area, uint32_t fb_width, uint32_t fb_height) {
  const int fb_w = static_cast<int>(fb_width), fb_h = static_cast<int>(fb_height);
  const letterbox_rect whole{0, 0, fb_w, fb_h};
  if (area.width <= 0 || area.height <= 0) return whole;
  const int64_t x1 = std::max<int64_t>(area.x, 0), y1 = std::max<int64_t>(area.y, 0);
  const int64_t x2 = std::min<int64_t>(int64_t{area.x} + area.width, fb_w);
  const int64_t y2 = std::min<int64_t>(int64_t{area.y} + area.height, fb_h);
  if (x2 <= x1 || y2 <= y1) return whole;
  return {static_cast<int>(x1), static_cast<int>(fb_h - y2), static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)};
}

void rend_SetPresentArea(int x, int y, int width, int height) { opengl_Backend.present_area = {x, y, width, height}; }

namespace {

// A colour-only frame buffer of the present area's size, made again when the size changes; false
// when it cannot be made.
bool present_copy_of_size(int width, int height) {
  gl_frame_buffer& area = opengl_Backend.present_copy;
  if (area.fbo && area.width == static_cast<uint32_t>(width) && area.height == static_cast<uint32_t>(height))
    return true;
  if (area.fbo) {
    glDeleteFramebuffers(1, &area.fbo);
    glDeleteRenderbuffers(1, &area.color_rb);
  }
  area = {};
  glGenRenderbuffers(1, &area.color_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, area.color_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &area.fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, area.fbo);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, area.color_rb);
  area.width = static_cast<uint32_t>(width);
  area.height = static_cast<uint32_t>(height);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  glDeleteFramebuffers(1, &area.fbo);
  glDeleteRenderbuffers(1, &area.color_rb);
  area = {};
  return false;
}

// What a window of w x h pixels shows, drawn into the frame buffer target: black, and the
// present area of the off-screen frame scaled in by its own aspect. A part of the frame is first
// copied out as it is: scaled straight from the frame, its edges would blend in the pixels beyond
// them (the frame's own bars) and show a dark seam. Leaves the read frame buffer unbound.
void compose_presented(const gl_frame_buffer& fb, GLuint target, int w, int h) {
  const letterbox_rect src = opengl_PresentSource(opengl_Backend.present_area, fb.width, fb.height);
  const letterbox_rect r =
      opengl_LetterboxRect(w, h, static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height));
  letterbox_rect from = src;
  const bool part = src.width != static_cast<int>(fb.width) || src.height != static_cast<int>(fb.height);
  if (part && present_copy_of_size(src.width, src.height)) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, opengl_Backend.present_copy.fbo);
    glBlitFramebuffer(src.left, src.bottom, src.left + src.width, src.bottom + src.height, 0, 0, src.width, src.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, opengl_Backend.present_copy.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    from = {0, 0, src.width, src.height};
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  }
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBlitFramebuffer(from.left, from.bottom, from.left + from.width, from.bottom + from.height, r.left, r.bottom,
                    r.left + r.width, r.bottom + r.height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Hands the device layer where the frame lands in the window whenever that changes, so that the
// mouse reads frame-buffer pixels. Mouse events count in window coordinates, which may differ
// from the drawable's pixels.
void hand_mouse_viewport(const gl_frame_buffer& fb) {
  static int last[6] = {-1, -1, -1, -1, -1, -1};
  int w = 0, h = 0;
  if (opengl_Backend.window) SDL_GetWindowSize(opengl_Backend.window, &w, &h);
  static int logged_w = -1, logged_h = -1;
  if (w != logged_w || h != logged_h) {
    LOG_INFO("The window is %dx%d.", w, h);
    logged_w = w;
    logged_h = h;
  }
  const letterbox_rect r = opengl_LetterboxRect(w, h, fb.width, fb.height);
  // The centring leaves the same margin above as below.
  const int now[6] = {r.left, r.bottom, r.width, r.height, static_cast<int>(fb.width), static_cast<int>(fb.height)};
  if (std::equal(now, now + 6, last)) return;
  std::copy(now, now + 6, last);
  ddio_SetMouseViewport(now[0], now[1], now[2], now[3], now[4], now[5]);
}

}  // namespace

void rend_Flip() {
  opengl_Backend.statistics = opengl_Backend.frame_counts;
  opengl_Backend.frame_counts = {};

  const gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  hand_mouse_viewport(fb);
  GLint fb_w = static_cast<GLint>(fb.width), fb_h = static_cast<GLint>(fb.height);
  if (fb.fbo) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(opengl_Backend.window, &w, &h);
    compose_presented(fb, 0, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  SDL_GL_SwapWindow(opengl_Backend.window);
  if (fb.fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
    glViewport(0, 0, fb_w, fb_h);
    glScissor(0, 0, fb_w, fb_h);
    g3_TransformsCurrent = false;
  }
}

bool rend_GetWindowSize(int* width, int* height) {
  if (!opengl_Backend.window || !width || !height) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(opengl_Backend.window, &w, &h);
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

screen_image* rend_CapturePresented(int width, int height) {
  const gl_frame_buffer& fb = opengl_Backend.frame_buffer;
  if (!OpenGL_state.initted || !fb.fbo) return nullptr;
  if ((width <= 0 || height <= 0) && opengl_Backend.window)
    SDL_GL_GetDrawableSize(opengl_Backend.window, &width, &height);
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  if (width <= 0 || height <= 0 || width > largest || height > largest) return nullptr;
  // A frame buffer of the window's size stands in for the window, whose own pixels are undefined
  // after a swap.
  GLuint target = 0, color = 0;
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenFramebuffers(1, &target);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  screen_image* image = nullptr;
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    compose_presented(fb, target, width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    image = new screen_image;
    screen_image_Create(image, width, height, SCREEN_IMAGE_RGBA, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->pixels);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(1, &target);
  glDeleteRenderbuffers(1, &color);
  return image;
}

uint32_t rend_GetPixel(int x, int y) {
  if (!OpenGL_state.initted) return 0;
  uint8_t rgba[4] = {0, 0, 0, 0};
  glReadPixels(x, OpenGL_state.screen_height - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return static_cast<uint32_t>(rgba[0]) | static_cast<uint32_t>(rgba[1]) << 8 | static_cast<uint32_t>(rgba[2]) << 16 |
         static_cast<uint32_t>(rgba[3]) << 24;
}

screen_image* rend_CaptureScreen() {
  if (!OpenGL_state.initted) return nullptr;
  auto* image = new screen_image;
  int width = static_cast<int>(opengl_Backend.frame_buffer.width),
      height = static_cast<int>(opengl_Backend.frame_buffer.height);
  screen_image_Create(image, width, height, SCREEN_IMAGE_RGBA, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->pixels);
  return image;
}

void rend_CopyScreenToBitmap(int handle) {
  if (handle < 0 || handle >= MAX_BITMAPS || GameBitmaps[handle].ref_count == 0) return;
  if (!bm_MakeBitmapResident(handle) || !GameBitmaps[handle].pixels) return;
  screen_image* image = rend_CaptureScreen();
  if (!image) return;
  bitmap& bm = GameBitmaps[handle];
  // Only the part both share is written; the capture holds its rows bottom first.
  int width = std::min<int>(bm.width, image->width), height = std::min<int>(bm.height, image->height);
  for (int y = 0; y < height; y++) {
    const uint8_t* row = image->pixels + static_cast<size_t>(image->height - 1 - y) * image->width * 4;
    uint16_t* out = bm.pixels + static_cast<size_t>(y) * bm.width;
    for (int x = 0; x < width; x++) out[x] = bm_PackRGB15(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
  }
  bm.flags |= BF_CHANGED;
  delete image;
}
