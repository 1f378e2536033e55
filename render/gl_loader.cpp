// The OpenGL entry-point registry and the loading of the OpenGL library through SDL. Every entry
// point is defined here, after the registry, so that the registry exists before the first one
// registers and the records come in the listed order.
#include "render/gl_loader_local.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/log.h"
#include "platform/module.h"

std::vector<gl_entry_point> opengl_EntryPoints;

#define KS_GL_DEFINE_ENTRY(name, signature) gl_entry<signature> name{#name};
KS_GL_ENTRY_POINTS(KS_GL_DEFINE_ENTRY)
#undef KS_GL_DEFINE_ENTRY

#define KS_GL_COUNT_ENTRY(name, signature) +1
static_assert(0 KS_GL_ENTRY_POINTS(KS_GL_COUNT_ENTRY) == OPENGL_ENTRY_POINT_COUNT);
#undef KS_GL_COUNT_ENTRY

// Function and object pointers are stored alike through the registry's untyped target.
static_assert(sizeof(void*) == sizeof(void (*)()));

void* (*opengl_GetProcAddress)(const char* name) = SDL_GL_GetProcAddress;

char opengl_LibraryName[OPENGL_LIBRARY_NAME_SIZE] = "";

namespace {
// SDL owns the loaded library; this record only gives the caller a handle to hold.
module_handle g_opengl_module;
}  // namespace

void opengl_RegisterEntryPoint(bool optional, std::string_view name, void* target) {
  opengl_EntryPoints.push_back(gl_entry_point{static_cast<uint8_t>(optional ? 1 : 0), name, target});
}

void opengl_ResolveEntryPoints() {
  for (const gl_entry_point& entry : opengl_EntryPoints) {
    // The names are literals, so their bytes are followed by a NUL.
    void* address = opengl_GetProcAddress(entry.name.data());
    std::memcpy(entry.target, &address, sizeof address);
    if (!address && !entry.optional) throw std::runtime_error("failed to find " + std::string(entry.name));
  }
  opengl_EntryPoints.clear();
}

void* LoadOpenGLDLL(const char* name) {
  LOG_INFO("Loading OpenGL dll...");
  bool default_library = !name || !*name;
  if (SDL_GL_LoadLibrary(default_library ? nullptr : name) < 0) {
    LOG_ERROR("OpenGL: Couldn't open library [%s]: SDL error [%s].", default_library ? "system default" : name,
              SDL_GetError());
    return nullptr;
  }
  snprintf(opengl_LibraryName, sizeof opengl_LibraryName, "%s", default_library ? "" : name);
  g_opengl_module.handle = nullptr;
  LOG_INFO("OpenGL dll loading successful.");
  return &g_opengl_module;
}
