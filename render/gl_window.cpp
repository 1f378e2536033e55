// The OpenGL window, context and off-screen frame buffer. The game draws at its preferred size into
// a frame buffer of its own; rend_Flip scales that image into the window with black bars. The
// window, once created, survives mode changes; the library is loaded once per run.
#include "render/gl_window.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "game/game_render.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/module.h"
#include "render/gl_loader.h"
#include "render/gl_shader.h"
#include "render/gl_state.h"
#include "render/gl_texture.h"
#include "render/render_local.h"
#include "view/view_globals.h"

SDL_Window* opengl_Window = nullptr;
SDL_GLContext opengl_Context = nullptr;
bool opengl_LibraryLoaded = false;
void* opengl_LibraryHandle = nullptr;
gl_frame_buffer opengl_FrameBuffer = {};
renderer_preferred_state opengl_PreferredState;
vkApplication* opengl_App = nullptr;
render_statistics opengl_Statistics = {};
render_statistics opengl_FrameCounts = {};
int opengl_RendererType = 0;

namespace {

constexpr int ERROR_TEXT_SIZE = 256;
char Renderer_error[ERROR_TEXT_SIZE] = "Generic renderer error";

uint8_t Renderer_initted = 0;
bool Close_registered = false;

// Detaches and deletes the frame buffer and its renderbuffers (the names stay in the record).
void destroy_frame_buffer() {
  gl_frame_buffer& fb = opengl_FrameBuffer;
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb.fbo);
  glDeleteRenderbuffers(1, &fb.color_rb);
  glDeleteRenderbuffers(1, &fb.depth_rb);
}

// Forgets the frame buffer; its objects go with the context.
void forget_frame_buffer() { opengl_FrameBuffer = {}; }

void destroy_context_and_window() {
  if (opengl_Context) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(opengl_Context);
    opengl_Context = nullptr;
  }
  if (opengl_Window) {
    SDL_DestroyWindow(opengl_Window);
    opengl_Window = nullptr;
  }
}

// Writes a set-up failure to standard error and into the renderer's error text.
void report_setup_failure(const char* text) {
  fputs(text, stderr);
  rend_SetErrorMessage(text);
}

const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void opengl_GetInformation() {
  LOG_INFO("OpenGL Vendor: %s", gl_text(GL_VENDOR));
  LOG_INFO("OpenGL Renderer: %s", gl_text(GL_RENDERER));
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

const char* rend_GetErrorMessage() { return Renderer_error; }

void rend_SetErrorMessage(const char* text) {
  // Longer texts are cut to the buffer.
  size_t length = text ? strnlen(text, ERROR_TEXT_SIZE - 1) : 0;
  if (length) memcpy(Renderer_error, text, length);
  Renderer_error[length] = '\0';
}

void rend_SetRendererType(int type) {
  opengl_RendererType = type;
  LOG_DEBUG("RendererType is set to %d.", type);
}

int rend_Init(const renderer_preferred_state* pref) {
  rend_SetRendererType(Preferred_renderer);
  if (!Renderer_initted) {
    if (!Close_registered) {
      atexit(rend_Close);
      Close_registered = true;
    }
    Renderer_initted = 1;
  }
  LOG_DEBUG("Renderer init is set to %d", Renderer_initted);
  return opengl_Init(App, pref);
}

void rend_Close() {
  LOG_DEBUG("CLOSE: Renderer init is set to %d", Renderer_initted);
  if (Renderer_initted) {
    opengl_Close(false);
    Renderer_initted = 0;
  }
}

void rend_CloseOpenGLWindow() {
  opengl_Close(false);
  LOG_DEBUG("SHUTTING DOWN WINDOWED OPENGL!");
}

void rend_SetGammaValue(float gamma) {
  opengl_PreferredState.gamma = gamma;
  LOG_DEBUG("Setting gamma to %f", gamma);
}

int opengl_Init(vkApplication* app, const renderer_preferred_state* pref) {
  LOG_INFO("Setting up opengl mode!");
  if (pref) opengl_PreferredState = *pref;
  if (app) opengl_App = app;

  int width = opengl_PreferredState.width, height = opengl_PreferredState.height;
  if (!opengl_Setup(opengl_App, &width, &height)) {
    opengl_Close(false);
    return 0;
  }

  memset(&OpenGL_state, 0, offsetof(render_state, screen_width));
  OpenGL_state.screen_width = width;
  OpenGL_state.screen_height = height;

  opengl_GetInformation();
  opengl_InitTextureCache();
  opengl_BuildTranslateTables(opengl_HasExtension("GL_EXT_packed_pixels"));
  opengl_SetDefaults();

  g3_TransformMode = -1;
  OpenGL_state.initted = 1;
  LOG_INFO("OpenGL initialization at %d x %d was successful.", width, height);
  return 1;
}

int opengl_Setup(vkApplication* app, int* width, int* height) {
  const tVideoResolution& resolution = GetSelectedScreenResolution();
  int window_w = resolution.width, window_h = resolution.height;

  SDL_ClearError();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    int rc = SDL_Init(SDL_INIT_VIDEO);
    if (rc != 0) {
      char buffer[512];
      snprintf(buffer, sizeof buffer, "SDL_GetError() reports \"%s\".\n", SDL_GetError());
      fprintf(stderr, "SDL: SDL_Init() failed! rc == (%d).\n", rc);
      report_setup_failure(buffer);
      return 0;
    }
  }

  bool fullscreen = !(FindArgChar("-fullscreen", 'f') == 0 && FindArgChar("-windowed", 'w') != 0);

  if (!opengl_LibraryLoaded) {
    int arg = FindArgChar("-gllibrary", 'g');
    const char* name = arg ? GetArgValue(arg) : "";
    LOG_INFO("OpenGL: Attempting to use \"%s\" for OpenGL", *name ? name : "[system default library]");
    opengl_LibraryHandle = LoadOpenGLDLL(name);
    if (!opengl_LibraryHandle) opengl_LibraryHandle = LoadOpenGLDLL(OPENGL_FALLBACK_LIBRARY);
    if (!opengl_LibraryHandle) {
      char buffer[512];
      snprintf(buffer, sizeof buffer, "Failed to load library [%s].\n", OPENGL_FALLBACK_LIBRARY);
      report_setup_failure(buffer);
      return 0;
    }
  }

  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);

  Uint32 flags = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_OPENGL : SDL_WINDOW_OPENGL;
  if (opengl_Window) {
    SDL_SetWindowSize(opengl_Window, window_w, window_h);
    SDL_SetWindowFullscreen(opengl_Window, flags);
  } else {
    opengl_Window =
        SDL_CreateWindow("Kestrun 3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_w, window_h, flags);
    if (!opengl_Window) {
      LOG_ERROR("OpenGL: SDL window creation failed: %s", SDL_GetError());
      return 0;
    }
  }

  if (!opengl_Context) {
    opengl_Context = SDL_GL_CreateContext(opengl_Window);
    if (!opengl_Context) {
      LOG_ERROR("OpenGL: OpenGL context creation failed: %s", SDL_GetError());
      SDL_DestroyWindow(opengl_Window);
      opengl_Window = nullptr;
      return 0;
    }
  }

  try {
    opengl_ResolveEntryPoints();
  } catch (const std::runtime_error& e) {
    destroy_context_and_window();
    LOG_ERROR("Error loading opengl dll: %s", e.what());
    if (opengl_LibraryHandle) module_Free(static_cast<module_handle*>(opengl_LibraryHandle));
    opengl_LibraryHandle = nullptr;
    return 0;
  }

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapWindow(opengl_Window);

  gl_frame_buffer& fb = opengl_FrameBuffer;
  if (fb.fbo) destroy_frame_buffer();

  fb.width = static_cast<uint32_t>(*width);
  fb.height = static_cast<uint32_t>(*height);
  glGenFramebuffers(1, &fb.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  glGenRenderbuffers(1, &fb.color_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, fb.color_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, *width, *height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.color_rb);
  glGenRenderbuffers(1, &fb.depth_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, fb.depth_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, *width, *height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depth_rb);

  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    LOG_WARNING("OpenGL: our framebuffer object is incomplete, giving up");
    destroy_frame_buffer();
    forget_frame_buffer();
    destroy_context_and_window();
    return 0;
  }

  if (!FindArgChar("-nogamma", 'M')) {
    Uint16 ramp[256];
    SDL_CalculateGammaRamp(Game_preferred_state.gamma, ramp);
    SDL_SetWindowGammaRamp(opengl_Window, ramp, ramp, ramp);
  }

  if (auto* lnx_app = dynamic_cast<vkLnxApplication*>(app))
    lnx_app->set_window_size(0, 0, static_cast<int>(fb.width), static_cast<int>(fb.height));

  // A shader that does not build ends the set-up like a missing entry point: with its text
  // reported and nothing left behind.
  try {
    opengl_BuildShaderPipeline();
  } catch (const std::runtime_error& e) {
    LOG_ERROR("OpenGL: shader pipeline failed: %s", e.what());
    rend_SetErrorMessage(e.what());
    destroy_frame_buffer();
    forget_frame_buffer();
    destroy_context_and_window();
    return 0;
  }

  opengl_LibraryLoaded = true;
  return 1;
}

void opengl_Close(bool keep_window) {
  if (!opengl_TextureNames.empty()) {
    glDeleteTextures(static_cast<GLsizei>(opengl_TextureNames.size()), opengl_TextureNames.data());
    opengl_TextureNames.clear();
  }
  opengl_DestroyShaderPipeline();
  if (opengl_Context) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(opengl_Context);
    opengl_Context = nullptr;
    forget_frame_buffer();
  }
  if (!keep_window && opengl_Window) {
    SDL_DestroyWindow(opengl_Window);
    opengl_Window = nullptr;
  }
  opengl_FreeTranslateTables();
  if (opengl_CacheAllocated) opengl_FreeTextureCache();
  OpenGL_state.initted = 0;
}

int opengl_Reinit() {
  opengl_Close(true);
  return opengl_Init(nullptr, &opengl_PreferredState);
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

void rend_Flip() {
  opengl_Statistics = opengl_FrameCounts;
  opengl_FrameCounts = {};

  const gl_frame_buffer& fb = opengl_FrameBuffer;
  GLint fb_w = static_cast<GLint>(fb.width), fb_h = static_cast<GLint>(fb.height);
  if (fb.fbo) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(opengl_Window, &w, &h);
    letterbox_rect r = opengl_LetterboxRect(w, h, fb.width, fb.height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, fb_w, fb_h, r.left, r.bottom, r.left + r.width, r.bottom + r.height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  SDL_GL_SwapWindow(opengl_Window);
  if (fb.fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
    glViewport(0, 0, fb_w, fb_h);
    glScissor(0, 0, fb_w, fb_h);
  }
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
  int width = static_cast<int>(opengl_FrameBuffer.width), height = static_cast<int>(opengl_FrameBuffer.height);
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
