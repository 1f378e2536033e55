// The vertex ring's slot mapping and the fan written straight into it, inline: every 3D polygon
// takes this path, so it costs no calls beyond OpenGL's own. The rare turns (orphaning the ring,
// switching texture units) stay out of line.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw_local.h"
#include "render/renderer.h"

// The fan staging area: only a fan's own vertices are filled and copied to the ring. It also takes
// the vertices of a fan whose ring slot cannot be mapped, where nothing reads them.
extern rend_vertex opengl_FanVertices[REND_FAN_VERTICES];

// A fan begun by opengl_BeginFan: where its vertices go, its first vertex in the ring, and whether
// its slot is mapped.
struct opengl_open_fan {
  rend_vertex* vertices;
  int first;
  bool mapped;
};

// Starts a fresh ring buffer (the ring must be bound): the old one is orphaned, so the CPU never
// waits for the GPU to finish reading it.
void opengl_OrphanRing();
// Switches texture units off through the pipeline (out of line: rarely needed).
void opengl_SwitchFanUnitsOff(bool unit0, bool unit1);

// Takes slot vertices of the ring (binding it, and orphaning it when the slot would reach its
// end), maps them and moves the ring on; *first is the slot's first vertex. The mapped memory,
// or null when the map fails.
inline rend_vertex* opengl_MapRingSlot(int slot, int* first) {
  shader_vertex_buffer& ring = opengl_Pipeline->program.vertex_buffer();
  glBindBuffer(GL_ARRAY_BUFFER, ring.vbo);
  // A batch that would end exactly at the buffer's end also starts a fresh buffer.
  if (ring.position + static_cast<uint64_t>(slot) >= static_cast<uint64_t>(REND_RING_VERTICES)) [[unlikely]]
    opengl_OrphanRing();
  void* dst = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(ring.position * SHADER_VERTEX_STRIDE),
                               static_cast<GLsizeiptr>(slot) * SHADER_VERTEX_STRIDE,
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  *first = static_cast<int>(ring.position);
  ring.position += static_cast<uint64_t>(slot);
  return static_cast<rend_vertex*>(dst);
}

// Draws count vertices of the ring from first as a fan and counts it.
inline void opengl_DrawFanFrom(int first, int count) {
  glDrawArrays(GL_TRIANGLE_FAN, first, count);
  opengl_Backend.frame_counts.polygons++;
  opengl_Backend.frame_counts.vertices += count;
}

// The units a fan draws with: unit 0 off while the textured byte is 0 (it stays off afterwards:
// switched on again it would tint later untextured lines and points with whatever texture was
// bound last); unit 1 switched off when it is on. The mask mirrors the program's uniform, so a fan
// after another fan sends nothing for it.
inline void opengl_FanUnits() {
  const bool unit0 = OpenGL_state.textured == TEXTURED_OFF;
  const bool unit1 = (opengl_Pipeline->texture_enable_mask & 2u) != 0;
  if (unit0 | unit1) [[unlikely]]
    opengl_SwitchFanUnitsOff(unit0, unit1);
  opengl_Shadow.overlay_enabled = 0;
}

// A fan written straight into the ring: opengl_BeginFan switches the units as opengl_DrawFan
// does, takes the fan's 100 places of the ring and maps them; the caller writes the first count
// of its vertices whole, calls nothing else that draws, and opengl_EndFan(fan, count) unmaps and
// draws them (counting one polygon and count vertices).
inline opengl_open_fan opengl_BeginFan() {
  opengl_FanUnits();
  opengl_open_fan fan;
  rend_vertex* dst = opengl_MapRingSlot(REND_FAN_VERTICES, &fan.first);
  fan.mapped = dst != nullptr;
  fan.vertices = dst ? dst : opengl_FanVertices;
  return fan;
}

inline void opengl_EndFan(const opengl_open_fan& fan, int count) {
  if (fan.mapped) glUnmapBuffer(GL_ARRAY_BUFFER);
  opengl_DrawFanFrom(fan.first, std::clamp(count, 0, REND_FAN_VERTICES));
}
