// Room connectivity tables: the mine checksum that decides whether stored tables still fit, the
// build (costs, mines, terrain regions, cheapest ways, blockage, sound, robot paths) and the
// constant-time lookups the AI, sound and scripts ask many times a frame.
#include "world/boa.h"

#include <cmath>

#include "platform/log.h"
#include "world/terrain.h"
#include "world/world_local.h"

int32_t BOAGetMineChecksum() {
  uint32_t sum = 0;
  for (int n = 0; n <= Highest_room_index && n < MAX_ROOMS; n++) {
    const room& r = Room_table[n];
    if (!r.used) continue;
    for (int i = 0; i < r.num_faces; i++) {
      const face& f = r.faces[i];
      for (int v = 0; v < f.num_verts; v++) {
        const vector& p = r.verts[f.vert_indices[v]];
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.x)));
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.y)));
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.z)));
      }
      sum += static_cast<uint32_t>(f.num_verts) * 16u;
      const int8_t portal = static_cast<int8_t>(f.portal);
      if (portal != -1) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(portal));
        if (portal >= 0 && portal < r.num_portals) sum += static_cast<uint32_t>(r.portals[portal].flags & 0x62);
      }
    }
    sum += static_cast<uint32_t>(r.num_faces) * 256u;
    sum += static_cast<uint32_t>(r.num_portals) << (n % 16);
    sum += static_cast<uint32_t>(n);
  }
  for (const terrain_cell& c : Terrain_cells) sum += c.ypos;
  sum += 0x19000000u;
  const int32_t checksum = static_cast<int32_t>(sum);
  LOG_INFO("Computed Checksum is %d", checksum);
  return checksum;
}
