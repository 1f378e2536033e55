// World states: what scripts, game modules and players changed in the level since it started,
// sent to a joining client in the last stage of its join and applied there.
#include <cmath>
#include <cstring>

#include "ai/ai_record.h"
#include "common/dedicated.h"
#include "common/netgame.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "objects/attach.h"
#include "objects/doorway_motion.h"
#include "objects/glass.h"
#include "objects/object.h"
#include "objects/spew.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "tables/object_info.h"
#include "tables/page_subrecords.h"
#include "tables/weapon.h"
#include "view/view_objects.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/weather_state.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

// The server walks its live tables, builds one entry at a time and packs the entries into as many
// reliable packets as they need; the client's handler takes each packet apart and writes the
// values into its own tables. An entry is a kind byte and its fields with no length, so writer and
// reader must agree on the order and width of every field, and the reader must consume an entry
// even when it ignores it. Rooms, faces and portals use the same index on both sides. Objects
// travel under the server's numbers, so Server_object_map must be filled before these packets are
// handled.
char Multi_message_of_the_day[MULTI_MOTD_LEN] = "";

namespace {

// Entry kinds.
enum : uint8_t {
  // These values go over the wire as the first byte of an entry, so renumbering one breaks the
  // exchange with a machine that has the old table. 17 has no name, and the reader steps over it
  // as a lone byte. MultiSendWorldStates writes no entry of kinds 12, 16, 18 or 19, but the reader
  // accepts them.
  WS_ROOM_WIND = 0,
  WS_ROOM_FOG = 1,
  WS_ROOM_LIGHTS = 2,
  WS_FACE_TEXTURE = 3,
  WS_PORTAL_FLAGS = 4,
  WS_WEATHER = 5,
  WS_WAYPOINT = 6,
  WS_DOOR = 7,
  WS_LIGHT_DISTANCE = 8,
  WS_SPEWER = 9,
  WS_TYPING = 10,
  WS_ROOM_DAMAGE = 11,
  WS_ROOM_FLAG_1 = 12,
  WS_LIGHT_COLOR = 13,
  WS_BROKEN_GLASS = 14,
  WS_GUIDEBOT_INVENTORY = 15,
  WS_GUIDEBOT = 16,
  WS_LEVEL_GOAL = 18,
  WS_ROOM_FLAGS = 19,
  WS_ATTACHED = 20,
  WS_HIDDEN = 21,
  WS_PHYSICS_FLAGS = 22,
  WS_MOTD = 23,
};
// The room flags a kind-19 entry leaves alone.
constexpr uint32_t ROOM_FLAGS_KEPT = 0xFFFF0267u;
constexpr uint32_t ROOM_FLAG_1 = 0x1;
// The largest entry: a face texture or goal name of 255 bytes, or the message of the day.
constexpr int ENTRY_BUFFER = 512;
// Has to hold MULTI_WORLD_PACKET_LIMIT bytes plus one: the end marker is added after the limit
// test, so a packet filled exactly to the limit grows by a byte.
constexpr int PACKET_BUFFER = 512;
// Message-of-the-day display: white, centred, 20 pixels above the middle, 10 s, faded and typed.
constexpr uint32_t MOTD_COLOR = 0xFFFFFF;
constexpr float MOTD_SECONDS = 10;
constexpr int MOTD_FLAGS = 3;
constexpr int MOTD_SOUND = 41;

// An entry being written.
struct entry {
  uint8_t bytes[ENTRY_BUFFER];
  // Bytes written so far, and so the place of the next write. MultiStoreWorldPacket sets it back
  // to 0, which lets one entry object serve for every kind in turn.
  int len = 0;
  void u8(uint8_t v) { bytes[len++] = v; }
  void u16(uint16_t v) {
    put_u16(bytes + len, v);
    len += 2;
  }
  void u32(uint32_t v) {
    put_u32(bytes + len, v);
    len += 4;
  }
  void f32(float v) {
    put_f32(bytes + len, v);
    len += 4;
  }
  // Writes a length byte that counts the closing zero, then the characters and the zero. "abc"
  // becomes 4, a, b, c, 0: five bytes. Cutting at 254 characters keeps the count at 255 or less,
  // so it fits its byte; an empty string still takes two bytes, 1 and 0.
  void text(const char* s) {
    const int n = static_cast<int>(strnlen(s, 254)) + 1;
    u8(static_cast<uint8_t>(n));
    memcpy(bytes + len, s, static_cast<size_t>(n - 1));
    bytes[len + n - 1] = 0;
    len += n;
  }
};

// The lighting record whose distance and colour an object's entries carry: its own, else its
// kind's default, else none.
light_info* lighting_of(object* obj) {
  // An object without lighting of its own yields a pointer into the table of its kind, not a copy.
  // The client writes through this pointer, so such a write reaches every object of the kind that
  // also lacks its own lighting.
  if (obj->own_lighting) return obj->own_lighting;
  switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    // The id is tested first because it indexes the table directly; an id out of range counts as
    // having no light.
    case OBJ_BUILDING: return obj->id < MAX_OBJECT_IDS ? &Object_info[obj->id].light : nullptr;
    case OBJ_WEAPON: return obj->id < MAX_WEAPONS ? &Weapons[obj->id].light : nullptr;
    default: return nullptr;
  }
}

// The local object a server number names, or null.
object* mapped(int server_objnum) {
  // Tests the number before it indexes the map, then tests what the map holds, since an entry may
  // name no slot or one whose object has gone. Callers treat null as "skip this entry", after its
  // fields have been read.
  if (server_objnum < 0 || server_objnum >= MULTI_MAX_OBJECTS) return nullptr;
  const uint16_t local = Server_object_map[server_objnum];
  if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
  return &Objects[local];
}

// Returns the room only when the number lies within this level and the slot is in use. Numbers off
// the wire go through here before they index Room_table. Negative ones matter too: a spewer's room
// arrives as 32 bits and may turn negative as a signed number.
room* known_room(int r) {
  if (r < 0 || r >= MAX_ROOMS || r > Highest_room_index || !Room_table[r].used) return nullptr;
  return &Room_table[r];
}

bool server() { return Netgame.local_role == LR_SERVER; }

// The entry has two shapes, told apart by the use_obj byte: a tied spewer sends an object number
// and gun point, a fixed one its direction, position and room. With the kind byte that makes 39
// bytes when tied and 64 when fixed. The four single bytes and seven floats after them are common
// to both.
void write_spewer(entry* e, int slot, const spewer& s) {
  e->u8(WS_SPEWER);
  e->u16(static_cast<uint16_t>(slot));
  // The handle is resolved here because the receiver finds objects by number, not by handle. If
  // the object has gone, MULTI_NO_OBJECT is sent in its place and the entry keeps its length.
  const object* tied = s.use_obj ? ObjGet(static_cast<uint32_t>(s.source.obj.obj_handle)) : nullptr;
  e->u8(s.use_obj ? 1 : 0);
  if (s.use_obj) {
    e->u16(static_cast<uint16_t>(tied ? OBJNUM(tied) : MULTI_NO_OBJECT));
    e->u8(static_cast<uint8_t>(s.source.obj.gun_point));
  } else {
    e->f32(s.direction.x);
    e->f32(s.direction.y);
    e->f32(s.direction.z);
    e->f32(s.source.pos.x);
    e->f32(s.source.pos.y);
    e->f32(s.source.pos.z);
    e->u32(static_cast<uint32_t>(s.room));
  }
  e->u8(static_cast<uint8_t>(s.random_flags));
  e->u8(s.make_napalm ? 1 : 0);
  e->u8(static_cast<uint8_t>(s.effect_id));
  e->u8(static_cast<uint8_t>(s.phys_flags));
  // The reader takes these seven floats in exactly this order; a new value has to be added at the
  // same place on both sides.
  for (float v : {s.mass, s.drag, s.interval, s.longevity, s.life_time, s.size, s.speed}) e->f32(v);
}

// Kind 20: one child entry per attach point of the parent's model.
void write_attached(entry* e, object* obj) {
  const poly_model* pm =
      obj->model_num >= 0 && obj->model_num < MAX_POLY_MODELS ? &Poly_models[obj->model_num] : nullptr;
  // The count travels in one byte, hence the cap at 255. A model number out of range gives a count
  // of 0 and an entry without children.
  const int n = pm ? std::min(pm->n_attach, 255) : 0;
  e->u8(WS_ATTACHED);
  e->u16(static_cast<uint16_t>(OBJNUM(obj)));
  e->u8(static_cast<uint8_t>(n));
  for (int ap = 0; ap < n; ap++) {
    // The position in the list is the attach point, so an empty point must still write its
    // two-byte marker; leaving it out would shift every later child to the wrong point. An
    // ordinary child takes 4 bytes, one attached by radius 8.
    const object* child = ObjGet(obj->attach_children[ap]);
    if (!child) {
      e->u16(MULTI_NO_OBJECT);
      continue;
    }
    e->u16(static_cast<uint16_t>(OBJNUM(child)));
    // A child attached by radius has no attach point to name, so a 0 fills the byte and the
    // fraction follows the kind. The reader decides from the kind byte whether to read that
    // fraction.
    e->u8(child->attach_kind == AT_RAD ? 0 : child->attach_point);
    e->u8(child->attach_kind);
    if (child->attach_kind == AT_RAD) e->f32(child->attach_rad);
  }
}

}  // namespace

// Appends an entry to the packet being filled, first sending that packet if the entry would pass
// the limit. An entry that ends exactly on the limit still goes in. Both lengths are changed for
// the caller: len moves past the entry, or restarts just after the header, and entry_len returns
// to 0.
void MultiStoreWorldPacket(int slot, uint8_t* packet, int* len, const uint8_t* bytes, int* entry_len) {
  if (*len + *entry_len > MULTI_WORLD_PACKET_LIMIT) {
    LOG_DEBUG("Starting another world packet!");
    packet[(*len)++] = WORLD_STATES_END;
    // The header comes last because it carries the final length, end marker included. Its bytes
    // were set aside by starting len at MULTI_HEADER_LEN.
    put_header(packet, MP_WORLD_STATES, *len);
    MultiSendReliable(slot, packet, *len, false);
    *len = MULTI_HEADER_LEN;
  }
  memcpy(packet + *len, bytes, static_cast<size_t>(*entry_len));
  *len += *entry_len;
  *entry_len = 0;
}

// Sends everything to one slot. Room, face and spewer entries depend on change marks and tables
// kept since the level start, while weather, waypoint, typing mask and doors go out whether they
// changed or not. Each group must end in store(), or the next kind byte would be appended to an
// unfinished entry.
void MultiSendWorldStates(int slot) {
  LOG_INFO("Sending MP_WORLD_STATES packet to player %d!", slot);
  uint8_t packet[PACKET_BUFFER];
  int len = MULTI_HEADER_LEN;
  entry e;
  const auto store = [&] {
    // An entry that no packet can hold (a parent with very many attach points) is left out.
    if (e.len > MULTI_WORLD_PACKET_LIMIT - MULTI_HEADER_LEN) {
      LOG_WARNING("A world state entry of %d bytes fits no packet: skipped", e.len);
      e.len = 0;
      return;
    }
    MultiStoreWorldPacket(slot, packet, &len, e.bytes, &e.len);
  };

  if (Dedicated_server && Multi_message_of_the_day[0]) {
    e.u8(WS_MOTD);
    e.text(Multi_message_of_the_day);
    store();
  }
  e.u8(WS_WEATHER);
  e.u8(static_cast<uint8_t>(Weather.flags));
  e.f32(Weather.rain_density);
  e.f32(Weather.snow_value);
  e.f32(Weather.lightning_interval);
  e.u16(static_cast<uint16_t>(Weather.lightning_chance));
  store();
  // The room and face arrays run in parallel: index i of both names one broken pane.
  // MultiStartNewLevel sets the count to 0, so the list covers the current level alone.
  for (int i = 0; i < Num_broken_glass && i < MAX_BROKEN_GLASS; i++) {
    e.u8(WS_BROKEN_GLASS);
    e.u16(Broken_glass_rooms[i]);
    e.u16(Broken_glass_faces[i]);
    store();
  }
  e.u8(WS_WAYPOINT);
  e.u8(static_cast<uint8_t>(Current_waypoint));
  store();
  e.u8(WS_TYPING);
  e.u32(Typing_players);
  store();

  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    room& rp = Room_table[r];
    if (!rp.used) continue;
    // The change bits are tested one by one, not as alternatives, so a room with new wind and new
    // fog yields two entries.
    if (rp.changed & RCF_WIND) {
      e.u8(WS_ROOM_WIND);
      e.u16(static_cast<uint16_t>(r));
      e.f32(rp.wind.x);
      e.f32(rp.wind.y);
      e.f32(rp.wind.z);
      store();
    }
    if (rp.changed & RCF_FOG) {
      e.u8(WS_ROOM_FOG);
      e.u16(static_cast<uint16_t>(r));
      e.f32(rp.fog_depth);
      // Clamped before scaling so the result fits a byte, then cut to a whole number: 0.5 gives
      // 127, which the client turns back into about 0.498. Without the clamp, 1.2 would give 306
      // and wrap.
      for (float c : rp.fog_color) e.u8(static_cast<uint8_t>(std::fmax(0.0f, std::fmin(1.0f, c)) * 255.0f));
      e.u8((rp.flags & RF_FOG) ? 1 : 0);
      store();
    }
    if (rp.changed & RCF_PROPERTIES) {
      e.u8(WS_ROOM_LIGHTS);
      e.u16(static_cast<uint16_t>(r));
      e.u8(rp.pulse_time);
      e.u8(rp.pulse_offset);
      // The B switch goes before the A switch, and the reader takes them in that order; both are
      // one byte, so a swap would not show up as a framing error.
      e.u8((rp.flags & RF_SWITCH_B) ? 1 : 0);
      e.u8((rp.flags & RF_SWITCH_A) ? 1 : 0);
      store();
    }
    if (rp.changed & RCF_TEXTURE)
      for (int f = 0; f < rp.num_faces; f++) {
        const face& fc = rp.faces[f];
        // The room's mark says only that some face changed; the flag on each face picks out which,
        // so untouched faces cost nothing.
        if (!(fc.flags & FF_TEXTURE_CHANGED)) continue;
        e.u8(WS_FACE_TEXTURE);
        e.u16(static_cast<uint16_t>(r));
        e.u16(static_cast<uint16_t>(f));
        // The name is sent, not the texture number, and the client looks up its own number for it.
        // A number out of range sends an empty name so the entry keeps its shape.
        e.text(fc.texture >= 0 && fc.texture < MAX_TEXTURES ? Textures[fc.texture].name : "");
        store();
      }
    if (rp.changed & RCF_DAMAGE) {
      e.u8(WS_ROOM_DAMAGE);
      e.u16(static_cast<uint16_t>(r));
      e.f32(rp.damage);
      e.u8(rp.damage_type);
      store();
    }
    if (rp.changed & RCF_PORTAL)
      for (int p = 0; p < rp.num_portals; p++) {
        if (!(rp.portals[p].flags & PF_CHANGED)) continue;
        e.u8(WS_PORTAL_FLAGS);
        e.u16(static_cast<uint16_t>(r));
        e.u16(static_cast<uint16_t>(p));
        e.u8(static_cast<uint8_t>(rp.portals[p].flags));
        store();
      }
  }

  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    // Free slots and objects already marked dead are passed over. Everything below uses the slot
    // index i as the object's number on the wire.
    if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD)) continue;
    if (obj.type == OBJ_DOOR && obj.room >= 0 && obj.room < MAX_ROOMS && Room_table[obj.room].doorway) {
      const doorway& dw = *Room_table[obj.room].doorway;
      e.u8(WS_DOOR);
      e.u16(static_cast<uint16_t>(i));
      e.u8(dw.state);
      e.u8((dw.flags & DWF_LOCKED) ? 1 : 0);
      e.f32(dw.position);
      store();
    }
    const light_info* light = lighting_of(&obj);
    if (obj.change_flags & OCF_LIGHT_DISTANCE) {
      e.u8(WS_LIGHT_DISTANCE);
      e.u16(static_cast<uint16_t>(i));
      // An object whose light record cannot be found still sends its entry, with zeros. The client
      // then drops it if it finds no record either.
      e.f32(light ? light->light_distance : 0);
      store();
    }
    if (obj.change_flags & OCF_LIGHT_COLOR) {
      e.u8(WS_LIGHT_COLOR);
      e.u16(static_cast<uint16_t>(i));
      e.f32(light ? light->red1 : 0);
      e.f32(light ? light->green1 : 0);
      e.f32(light ? light->blue1 : 0);
      store();
    }
    if (obj.change_flags & OCF_HIDDEN) {
      e.u8(WS_HIDDEN);
      e.u16(static_cast<uint16_t>(i));
      store();
    }
    if (obj.change_flags & OCF_PHYSICS_FLAGS) {
      e.u8(WS_PHYSICS_FLAGS);
      e.u16(static_cast<uint16_t>(i));
      e.u32(obj.phys.phys_flags);
      store();
    }
    if (obj.attach_children) {
      write_attached(&e, &obj);
      store();
    }
  }

  int spews = 0;
  // The slot number goes along because the client's spewer may land in another slot; the client
  // records the pair in Spew_server_map.
  for (int s = 0; s < MAX_SPEWERS; s++) {
    if (!Spew_table[s].in_use) continue;
    write_spewer(&e, s, Spew_table[s]);
    store();
    spews++;
  }
  LOG_DEBUG("Send %d spew events", spews);

  if (Netgame.flags & NGF_GUIDEBOTS)
    for (int p = 0; p < MAX_NET_PLAYERS && p < MAX_BUDDY_HANDLES; p++) {
      // An empty handle is ruled out before the lookup, and a bot that no longer exists sends
      // nothing, so the client's handle for that player stays as it was.
      const object* bot = Buddy_handle[p] == OBJECT_HANDLE_NONE ? nullptr : ObjGet(Buddy_handle[p]);
      if (!bot) continue;
      e.u8(WS_GUIDEBOT_INVENTORY);
      e.u8(static_cast<uint8_t>(p));
      e.u16(static_cast<uint16_t>(OBJNUM(bot)));
      store();
    }

  // Whatever is left goes out here. The weather entry is always stored and a full packet is
  // flushed only to make room for another entry, so this last packet is never empty.
  packet[len++] = WORLD_STATES_END;
  put_header(packet, MP_WORLD_STATES, len);
  MultiSendReliable(slot, packet, len, false);
}

namespace {

// Reads a text entry (length byte with its zero, then the bytes) into out, cut and terminated.
void read_text(multi_reader& p, char* out, int size) { p.text(out, size); }

// Each case reads all its fields, checks p.ok() once and only then changes the level, so an entry
// that breaks off is not applied in part, though the entries before it stay applied. The
// attachment list is the exception: it checks and applies child by child.
void do_world_states(multi_reader& p, int, const network_address*) {
  if (server()) return;
  LOG_DEBUG("Got a world state packet!");
  while (p.ok()) {
    const uint8_t kind = p.u8();
    // The read is checked before the kind is used, so a packet that ends without its marker stops
    // here instead of acting on a byte that was never there.
    if (!p.ok() || kind == WORLD_STATES_END) return;
    switch (kind) {
      case WS_ROOM_WIND: {
        const int r = p.u16();
        // The braces matter: they make the three reads run from left to right, which function
        // arguments would not guarantee.
        vector wind{p.finite_f32(), p.finite_f32(), p.finite_f32()};
        if (!p.ok()) return;
        if (room* rp = known_room(r)) {
          rp->wind = wind;
          LOG_DEBUG("Got room wind packet! Room=%d wind=%f %f %f", r, wind.x, wind.y, wind.z);
        }
        break;
      }
      case WS_ROOM_FOG: {
        const int r = p.u16();
        const float depth = p.finite_f32();
        uint8_t colour[3];
        for (uint8_t& c : colour) c = p.u8();
        const bool on = p.u8() != 0;
        if (!p.ok()) return;
        if (room* rp = known_room(r)) {
          rp->fog_depth = depth;
          for (int k = 0; k < 3; k++) rp->fog_color[k] = colour[k] / 255.0f;
          rp->flags = on ? (rp->flags | RF_FOG) : (rp->flags & ~RF_FOG);
        }
        break;
      }
      case WS_ROOM_LIGHTS: {
        const int r = p.u16();
        const uint8_t time = p.u8(), offset = p.u8();
        const bool flicker = p.u8() != 0, strobe = p.u8() != 0;
        if (!p.ok()) return;
        if (room* rp = known_room(r)) {
          rp->pulse_time = time;
          rp->pulse_offset = offset;
          rp->flags = flicker ? (rp->flags | RF_SWITCH_B) : (rp->flags & ~RF_SWITCH_B);
          rp->flags = strobe ? (rp->flags | RF_SWITCH_A) : (rp->flags & ~RF_SWITCH_A);
        }
        break;
      }
      case WS_FACE_TEXTURE: {
        const int r = p.u16(), f = p.u16();
        char name[256];
        read_text(p, name, sizeof name);
        if (!p.ok()) return;
        // Both numbers were read as unsigned 16-bit values, so only the upper bound of the face
        // needs a test, and the room must be known before its face count can be read.
        if (room* rp = known_room(r); rp && f < rp->num_faces) ChangeRoomFaceTexture(r, f, FindTextureByName(name));
        break;
      }
      case WS_PORTAL_FLAGS: {
        const int r = p.u16(), portal = p.u16();
        const uint8_t flags = p.u8();
        if (!p.ok()) return;
        if (room* rp = known_room(r); rp && portal < rp->num_portals) rp->portals[portal].flags = flags;
        break;
      }
      case WS_WEATHER: {
        const uint8_t flags = p.u8();
        const float rain = p.finite_f32(), drops = p.finite_f32(), interval = p.finite_f32();
        const uint16_t chance = p.u16();
        if (!p.ok()) return;
        Weather.flags = flags;
        Weather.rain_density = rain;
        Weather.snow_value = drops;
        Weather.lightning_interval = interval;
        Weather.lightning_chance = chance;
        break;
      }
      case WS_WAYPOINT: {
        const uint8_t w = p.u8();
        if (!p.ok()) return;
        Current_waypoint = w;
        break;
      }
      case WS_TYPING: {
        const uint32_t mask = p.u32();
        if (!p.ok()) return;
        Typing_players = mask;
        break;
      }
      case WS_DOOR: {
        const int objnum = p.u16();
        const uint8_t state = p.u8();
        const bool locked = p.u8() != 0;
        const float position = p.finite_f32();
        if (!p.ok()) return;
        object* door = mapped(objnum);
        if (!door || door->type != OBJ_DOOR || door->room < 0 || door->room >= MAX_ROOMS) break;
        doorway* dw = Room_table[door->room].doorway;
        if (!dw) break;
        dw->flags = locked ? (dw->flags | DWF_LOCKED) : (dw->flags & ~DWF_LOCKED);
        if (state == DWS_OPENING || state == DWS_WAITING || dw->state == DWS_OPENING_AUTO)
          DoorwayOpenByHandle(door->handle);
        // Held to 0 through 1 whatever arrives: 1.2 is taken as 1, and -0.5 as 0.
        DoorwayMoveToPosition(door->handle, std::fmax(0.0f, std::fmin(1.0f, position)));
        break;
      }
      case WS_LIGHT_DISTANCE:
      case WS_LIGHT_COLOR: {
        const int objnum = p.u16();
        float v[3] = {p.finite_f32(), 0, 0};
        // The two kinds share this case but differ in length: after the object number, distance
        // has one float and colour three. Reading three for both would eat into the next entry.
        if (kind == WS_LIGHT_COLOR) {
          v[1] = p.finite_f32();
          v[2] = p.finite_f32();
        }
        if (!p.ok()) return;
        object* obj = mapped(objnum);
        light_info* light = obj ? lighting_of(obj) : nullptr;
        if (!light) break;
        if (kind == WS_LIGHT_DISTANCE) {
          light->light_distance = v[0];
        } else {
          light->red1 = v[0];
          light->green1 = v[1];
          light->blue1 = v[2];
        }
        break;
      }
      case WS_SPEWER: {
        LOG_DEBUG("Got a spew packet!");
        const int server_slot = p.u16();
        const bool tied = p.u8() != 0;
        spew_request req{};
        int objnum = 0, gun = 0;
        if (tied) {
          objnum = p.u16();
          gun = p.u8();
        } else {
          req.direction = {p.finite_f32(), p.finite_f32(), p.finite_f32()};
          req.source.pos = {p.finite_f32(), p.finite_f32(), p.finite_f32()};
          req.room = static_cast<int32_t>(p.u32());
        }
        req.random_flags = p.u8();
        req.make_napalm = p.u8() ? 1 : 0;
        req.effect_id = p.u8();
        req.phys_flags = p.u8();
        req.mass = p.finite_f32();
        req.drag = p.finite_f32();
        req.interval = p.finite_f32();
        req.longevity = p.finite_f32();
        req.life_time = p.finite_f32();
        req.size = p.finite_f32();
        req.speed = p.finite_f32();
        if (!p.ok()) return;
        // Tested only after the whole entry has been read, so a slot outside the map costs this
        // one spewer and the next entry is still found.
        if (server_slot >= SPEW_SERVER_MAP_LEN) break;
        int32_t result = -1;
        if (tied) {
          const object* obj = mapped(objnum);
          req.use_obj = 1;
          req.source.obj.obj_handle = obj ? static_cast<int32_t>(obj->handle) : -1;
          req.source.obj.gun_point = gun;
          if (obj) result = SpewCreate(&req);
        } else {
          // A fixed spewer's room must be one of this level's (a cell number for the terrain).
          const bool cell = (req.room & 0x80000000) != 0;
          // The terrain test comes first because a cell such as 0x80000005 is negative as a signed
          // number, and known_room would refuse it.
          if (cell || known_room(req.room)) result = SpewCreate(&req);
        }
        // 255 records that no local spewer exists for this server slot, whether creation failed or
        // the object or room was unknown. The map is written in that case too, so no earlier
        // pairing is left behind.
        const uint8_t local = static_cast<uint8_t>(result < 0 ? 255 : result & 0xFF);
        Spew_server_map[server_slot] = local;
        LOG_DEBUG("Got spew of type %d. Server=%d local=%d", req.effect_id, server_slot, local);
        break;
      }
      case WS_ROOM_DAMAGE: {
        const int r = p.u16();
        const float damage = p.finite_f32();
        const uint8_t type = p.u8();
        if (!p.ok()) return;
        if (room* rp = known_room(r)) {
          rp->damage = damage;
          rp->damage_type = type;
        }
        break;
      }
      case WS_ROOM_FLAG_1: {
        const int r = p.u16();
        const bool on = p.u8() != 0;
        if (!p.ok()) return;
        if (room* rp = known_room(r)) rp->flags = on ? (rp->flags | ROOM_FLAG_1) : (rp->flags & ~ROOM_FLAG_1);
        break;
      }
      case WS_BROKEN_GLASS: {
        const int r = p.u16(), f = p.u16();
        if (!p.ok()) return;
        if (room* rp = known_room(r); rp && f < rp->num_faces) BreakGlassFace(r, f);
        break;
      }
      case WS_GUIDEBOT_INVENTORY:
      case WS_GUIDEBOT: {
        const int slot = p.u8();
        const int objnum = p.u16();
        if (!p.ok()) return;
        if (slot >= MAX_NET_PLAYERS || slot >= MAX_BUDDY_HANDLES) break;
        const object* bot = mapped(objnum);
        Buddy_handle[slot] = bot ? bot->handle : OBJECT_HANDLE_NONE;
        // An inventory robot is added only if the player holds none and the number did not lead to
        // a live robot. This is the same rule MultiStartNewLevel applies to a server host.
        if (kind == WS_GUIDEBOT_INVENTORY && !Players[slot].inventory.FindPos(OBJ_ROBOT, 0) &&
            (!bot || bot->type != OBJ_ROBOT))
          Players[slot].inventory.Add(OBJ_ROBOT, 0);
        break;
      }
      case WS_LEVEL_GOAL: {
        const int index = p.u16();
        int32_t priority = p.i32();
        char name[256];
        read_text(p, name, sizeof name);
        int32_t flags = p.i32();
        if (!p.ok()) return;
        LOG_DEBUG("Received Level Goal World State: %d", index);
        if (index >= Level_goals.GoalCount()) break;
        Level_goals.GoalSetName(index, name);
        // All bits are set, so the clear pass names every flag before the server's flags are set.
        // With the set pass alone, flags the client already had could remain beside them.
        int32_t all = -1;
        Level_goals.GoalFlags(index, LGO_CLEAR, &all, false);
        Level_goals.GoalFlags(index, LGO_SET, &flags, false);
        // Naming, flags and priority mark the goal modified.
        Level_goals.GoalPriority(index, LGO_SET, &priority);
        break;
      }
      case WS_ROOM_FLAGS: {
        const int r = p.u16();
        const uint32_t flags = p.u32();
        if (!p.ok()) return;
        // Bits outside the mask are replaced by the entry's, while those inside it survive. A room
        // with 0x9 that receives 0x10 keeps 0x1, loses 0x8 and ends as 0x11.
        if (room* rp = known_room(r)) rp->flags = (rp->flags & ROOM_FLAGS_KEPT) | flags;
        break;
      }
      case WS_ATTACHED: {
        const int parent_num = p.u16();
        const int n = p.u8();
        // An unknown parent does not end the case here: the children's bytes still have to be read
        // to reach the next entry. local_points is then 0 and nothing is attached.
        object* parent = mapped(parent_num);
        const int local_points =
            parent && parent->attach_children && parent->model_num >= 0 && parent->model_num < MAX_POLY_MODELS
                ? Poly_models[parent->model_num].n_attach
                : 0;
        for (int ap = 0; ap < n && p.ok(); ap++) {
          const int child_num = p.u16();
          // An empty point is only its marker, with no further bytes, so nothing more may be read
          // for it.
          if (child_num == MULTI_NO_OBJECT) continue;
          const int child_ap = p.u8();
          const uint8_t how = p.u8();
          const float fraction = how == AT_RAD ? p.finite_f32() : 0.0f;
          if (!p.ok()) return;
          object* child = mapped(child_num);
          // This test stands after the reads for the same reason. The server's model may also have
          // more attach points than the local one, and those beyond the local count are ignored.
          if (!parent || !child || ap >= local_points) continue;
          if (how == AT_RAD)
            AttachObject(parent, ap, child, fraction);
          else
            AttachObject(parent, ap, child, child_ap, how == AT_UNALIGNED);
        }
        if (!p.ok()) return;
        break;
      }
      case WS_HIDDEN: {
        const int objnum = p.u16();
        if (!p.ok()) return;
        // The entry carries no on or off value: its arrival alone means hidden, and no kind here
        // shows an object again.
        if (object* obj = mapped(objnum)) obj->render_type = RT_NONE;
        break;
      }
      case WS_PHYSICS_FLAGS: {
        const int objnum = p.u16();
        const uint32_t flags = p.u32();
        if (!p.ok()) return;
        if (object* obj = mapped(objnum)) obj->phys.phys_flags = flags;
        break;
      }
      case WS_MOTD: {
        // Read into a local buffer first, so a packet that breaks off leaves the stored message as
        // it was.
        char text[MULTI_MOTD_LEN];
        read_text(p, text, sizeof text);
        if (!p.ok()) return;
        memcpy(Multi_message_of_the_day, text, sizeof text);
        // The text is passed as an argument to "%s", not as the format, so a percent sign in the
        // message is shown as typed. With a window at y 0 and 480 high, the line lands at 220.
        AddPersistentHUDMessage(MOTD_COLOR, -1, Game_window_y + Game_window_h / 2 - 20, MOTD_SECONDS, MOTD_FLAGS,
                                MOTD_SOUND, "%s", text);
        break;
      }
      default:
        // Unknown kinds above the table are one byte long; unknown ones within it cannot be
        // framed, so the rest of the packet is dropped.
        if (kind > WS_MOTD || kind == 17) break;
        LOG_DEBUG("Unknown world state kind %d", kind);
        return;
    }
  }
}

}  // namespace

// The handler is private to this file, so this call is what connects it to MP_WORLD_STATES; it has
// to run before a client can take in the packets of its join.
void MultiInstallWorldStatesHandler() { MultiSetPacketHandler(MP_WORLD_STATES, do_world_states); }
