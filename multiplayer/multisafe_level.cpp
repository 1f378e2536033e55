// The multisafe state changes of the weather, sounds, HUD and messages, level flow, doors,
// triggers, inventories and weapons. Each operation checks its inputs first; MsafePerformLevel
// answers whether the call is passed on. Texts from scripts are data: they are copied with a
// terminator and never used as formats.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/game_mode.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "objects/doorway_motion.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "objects/weather.h"
#include "platform/log.h"
#include "player/inventory.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_fire.h"
#include "player/weapon_select.h"
#include "savegame/demo.h"
#include "scripting/script_timers.h"
#include "sound/audio_stream.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "world/doorway.h"
#include "world/trigger.h"

namespace {

constexpr int kCounterMeasureType = OBJ_WEAPON;  // type 5: the countermeasure inventory
constexpr int kMaxCounterMeasureAdds = 255;
constexpr uint8_t kHudItemAlpha = 192;
constexpr int kHudCustomTextSize = 255;
constexpr int kPopupView = 0;
constexpr int kPopupViewFlags = 3;
constexpr float kPopupZoom = 0.726f;
constexpr float kGameMessageTime = 10.0f;
constexpr int kGameMessageFlags = 3;
constexpr int kGameMessageSound = 43;
constexpr int kLevelWon = 6;
constexpr int kLevelRestart = 7;
// A bolt between two gun points of one object, and one between two objects.
constexpr uint16_t kBoltGunPointFlags = VF_USES_LIFELEFT | VF_LINE | VF_ATTACHED | VF_FOLLOW_VIEWER;
constexpr uint16_t kBoltObjectsFlags = kBoltGunPointFlags | VF_PLANAR;

// A text field of the record, which need not end in a NUL, as a terminated copy.
template <size_t N>
struct record_text {
  explicit record_text(const char (&field)[N]) {
    std::memcpy(text, field, N);
    text[N] = '\0';
  }
  char text[N + 1];
};

// A stream file name the file layer finds by itself: not empty, without a directory part or a
// step up.
bool bare_file_name(const char* name) { return name[0] && !std::strpbrk(name, "/\\:") && !std::strstr(name, ".."); }

// Whether the effect of a targeted call happens on this machine: always for a call to everyone,
// else on the addressed player's own machine only.
bool effect_here(const msafe_struct* ms) { return !ms->state || ms->slot == Player_num; }

// Id 103: a lightning bolt between two gun points of one object or between two objects.
bool lightning_bolt(msafe_struct* ms) {
  if (ms->texture == -1) {
    if (KS_LOG_WARNING <= Log_threshold)
      log_Write(KS_LOG_WARNING, "msafe_CallFunction", __LINE__, "Failing bolt because texnum is -1");
    return false;
  }
  object* first = VALIDATE_OBJECT(ms->subject_handle);
  if (!first) return false;
  object* second = nullptr;
  if (ms->flags == 0) {
    second = VALIDATE_OBJECT(ms->other_handle);
    if (!second) return false;
  }
  vector pos{ms->pos.x, ms->pos.y, ms->pos.z};
  const int n = VisEffectCreate(VIS_FIREBALL, FB_LIGHTNING_BOLT, ms->room, &pos);
  if (n < 0) return true;
  vis_effect& e = Vis_effects[n];
  e.life_left = e.life_time = ms->lifetime;
  e.end_pos = {ms->end_pos.x, ms->end_pos.y, ms->end_pos.z};
  e.custom_handle = ms->texture;
  e.lighting_color = static_cast<uint16_t>(ms->color & 0xFFFF);
  // The bolt's drawing reads its width, texture-repeat switch, passes, scroll period and texture
  // length from these fields.
  e.width = static_cast<uint8_t>(std::isfinite(ms->size) ? static_cast<int>(std::fmod(ms->size, 256.0f)) : 0);
  e.variant = ms->state;
  e.velocity = {static_cast<float>(ms->count), ms->time, static_cast<float>(ms->index)};
  e.attach_handle = first->handle;
  if (ms->flags != 0) {
    e.flags = kBoltGunPointFlags;
    e.attach_model = static_cast<uint16_t>(first->model_num);
    const auto gun = [](float g) { return std::isfinite(g) && g >= 0 && g < 65535 ? static_cast<uint16_t>(g) : 0; };
    e.attach_vert_a = gun(ms->light_green);
    e.attach_vert_b = gun(ms->gunpoint2);
    WeaponCalcGun(&e.pos, nullptr, first, e.attach_vert_a);
    WeaponCalcGun(&e.end_pos, nullptr, first, e.attach_vert_b);
  } else {
    e.flags = kBoltObjectsFlags;
    e.attach_handle2 = second->handle;
    e.end_pos = second->pos;
  }
  e.size = vm_DistanceApprox(&e.pos, &e.end_pos);
  return true;
}

// Ids 150 and 160: a HUD message, with the guidebot's greeting when the text is the guidebot's.
void hud_message(uint8_t id, const msafe_struct* ms) {
  const record_text message(ms->message);
  char text[sizeof ms->message + 64];
  const bool guidebot = MsafeFormatGuidebotText(text, sizeof text, message.text);
  const bool added = id == MSID_HUD_MESSAGE ? AddColoredHUDMessage(ms->color, "%s", text)
                                            : AddColoredPlayerHUDMessage(ms->color, "%s", text);
  if (guidebot && added) Sound_system.Play2dSound(FindSoundName("GBotGreetB1"), 1.0f);
}

// Id 155: a line in the game-message log and a persistent HUD message.
void game_message(const msafe_struct* ms) {
  const record_text message(ms->message);
  const record_text message2(ms->message2);
  AddGameMessageToLog(message.text);
  char text[sizeof ms->message2 + 64];
  MsafeFormatGuidebotText(text, sizeof text, message2.text);
  const int y = Game_window_h / 4 - 15;
  if (DemoState == DS_RECORDING)
    DemoWritePersistentHudMessage(ms->color, -1, y, kGameMessageTime, kGameMessageFlags, kGameMessageSound, text);
  if (DemoState != DS_PLAYING)
    AddPersistentHUDMessage(ms->color, -1, y, kGameMessageTime, kGameMessageFlags, kGameMessageSound, "%s", text);
}

// A level script's HUD item of a type and colour; it goes at the level change.
hud_item level_hud_item(uint8_t type, uint32_t color) {
  hud_item item{};
  item.type = type;
  item.color = color;
  item.alpha = kHudItemAlpha;
  item.stat = STAT_CUSTOM;
  item.flags = HUD_FLAG_LEVEL;
  return item;
}

// Id 161: a HUD item that counts down the first script timer with the id.
bool hud_timer(const msafe_struct* ms) {
  const int32_t handle = Daravu_TimerIdToHandle(ms->index);
  if (handle == 0) return false;
  hud_item item = level_hud_item(HUD_ITEM_TIMER, ms->color);
  item.draw = RenderHUDTimer;
  item.data.timer_handle = handle;
  AddHUDItem(&item);
  return false;
}

// Id 163: the level's custom text line, added on first use.
void hud_custom_text(const msafe_struct* ms) {
  if (FindCustomText2Item() < 0) {
    hud_item item = level_hud_item(HUD_ITEM_CUSTOMTEXT2, ms->color);
    item.buffer_size = kHudCustomTextSize;
    AddHUDItem(&item);
  }
  const record_text message(ms->message);
  SetHUDCustomText2(message.text);
}

// The inventory an id works on: countermeasures for type 5, else items.
Inventory& inventory_for(player& pl, int type) {
  return type == kCounterMeasureType ? pl.counter_measures : pl.inventory;
}

// Id 210: count countermeasures of the named weapon; count becomes how many were added.
bool add_counter_measures(player& pl, msafe_struct* ms) {
  int added = 0;
  const record_text name(ms->name);
  const int weapon = ms->count >= 1 ? FindWeaponName(name.text) : -1;
  if (weapon >= 0) {
    // Stops at the first refusal (a full inventory refuses every later one too).
    const int wanted = std::min(ms->count, kMaxCounterMeasureAdds);
    while (added < wanted && pl.counter_measures.Add(kCounterMeasureType, weapon, ms->from_type, ms->from_id, 0))
      ++added;
  }
  ms->count = added;
  return added > 0;
}

// Id 251: a weapon given, its ammunition changed, or taken away.
bool weapon_change(int p, msafe_struct* ms) {
  const int slot = ms->index;
  if (slot < 0 || slot >= MSAFE_WEAPON_SLOTS) return false;
  player& pl = Players[p];
  const bool has = MsafePlayerHasWeapon(p, slot);
  const bool secondary = slot >= MSAFE_FIRST_SECONDARY;
  const bool ship_ok = pl.ship_index >= 0 && pl.ship_index < MAX_SHIPS;
  const bool uses_ammo = secondary || (ship_ok && Ships[pl.ship_index].static_wb[slot].ammo_usage != 0);
  if (ms->count > 0) {
    if (!has) {
      AddWeaponToPlayer(p, slot, uses_ammo ? ms->count : 0);
      return false;
    }
    const uint16_t before = pl.ammo[slot];
    if (uses_ammo && MsafePlayerAddAmmo(p, slot, ms->count) == 0) return true;
    if (before == 0) MsafeWeaponPickupSelect(p, slot);  // the local player only
    return true;
  }
  if (!has) return false;
  const int kind = secondary ? 1 : 0;
  if (secondary) {
    // The sum is taken in int and never goes below an empty slot.
    const int left = std::max(0, static_cast<int>(pl.ammo[slot]) + ms->count);
    pl.ammo[slot] = static_cast<uint16_t>(left);
    if (left > 0) return true;
  } else if (ms->state != 1) {
    return true;
  }
  if (ms->state == 1) pl.weapon_flags &= ~(1u << slot);
  if (p == Player_num && pl.weapon_state[kind].current_slot == slot) AutoSelectWeapon(kind, -1);
  return true;
}

// The inventory and weapon ids: the player is the one whose ship is subject_handle.
bool set_inventory(uint8_t id, msafe_struct* ms) {
  if (id == MSID_CM_REMOVE) ms->type = kCounterMeasureType;
  object* ship = ObjGet(ms->subject_handle);
  player* pl = MsafePlayerOfShip(ship);
  switch (id) {
    case MSID_INV_ADD:
      if (pl) inventory_for(*pl, ms->type).Add(ms->type, ms->id, -1, -1, static_cast<int>(ms->flags));
      return true;
    case MSID_INV_REMOVE:
    case MSID_CM_REMOVE:
      if (pl) inventory_for(*pl, ms->type).Remove(ms->type, ms->id);
      return true;
    case MSID_INV_ADD_OBJECT: {
      if (!pl || !ObjGet(ms->other_handle)) return false;
      const record_text message(ms->message);
      return pl->inventory.AddObject(ms->other_handle, static_cast<int>(ms->flags),
                                     message.text[0] ? message.text : nullptr);
    }
    case MSID_INV_REMOVE_OBJECT:
      ms->state = 0;
      if (!pl || !ObjGet(ms->other_handle)) return false;
      ms->state = pl->inventory.Remove(static_cast<int>(ms->other_handle), -1) ? 1 : 0;
      return ms->state != 0;
    case MSID_CM_ADD: return pl ? add_counter_measures(*pl, ms) : true;
    default: return pl ? weapon_change(ship->id, ms) : false;
  }
}

bool set_door(uint8_t id, const msafe_struct* ms) {
  const uint32_t handle = ms->subject_handle;
  switch (id) {
    case MSID_DOOR_LOCK: DoorwayLockByHandle(handle, ms->state != 0); return true;
    case MSID_DOOR_OPEN:
      if (!GetDoorwayByHandle(handle)) return false;
      DoorwayOpenByHandle(handle);
      return true;
    case MSID_DOOR_POSITION:
      // A door moves only between closed and open; a position that is no number moves nothing.
      if (!GetDoorwayByHandle(handle) || !std::isfinite(ms->scalar)) return false;
      DoorwayMoveToPosition(handle, std::clamp(ms->scalar, 0.0f, 1.0f));
      return true;
    default: DoorwayStopByHandle(handle); return true;
  }
}

}  // namespace

bool MsafePlayerTargeted(uint8_t id) {
  switch (id) {
    case MSID_SOUND_2D:
    case MSID_SOUND_STREAM:
    case MSID_HUD_MESSAGE:
    case MSID_GAME_MESSAGE:
    case MSID_MUSIC_REGION:
    case MSID_PLAYER_HUD_MESSAGE: return true;
    default: return false;
  }
}

bool MsafePerformLevel(uint8_t id, msafe_struct* ms) {
  const bool on = ms->state != 0;
  switch (id) {
    case MSID_WEATHER_RAIN: SetRainState(on, ms->scalar); return true;
    case MSID_WEATHER_DROPS: SetSnowState(on, ms->scalar); return true;
    case MSID_WEATHER_LIGHTNING: SetLightningState(on, ms->scalar, ms->chance); return true;
    case MSID_WEATHER_BOLT: return lightning_bolt(ms);
    case MSID_SOUND_2D:
      ms->sound_handle = effect_here(ms) ? Sound_system.Play2dSound(ms->index, ms->volume) : -1;
      return true;
    case MSID_SOUND_OBJECT: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      ms->sound_handle = Sound_system.Play3dSoundAtObject(ms->index, 4, obj, 1.0f);
      return true;
    }
    case MSID_SOUND_STREAM: {
      const record_text name(ms->name);
      ms->sound_handle = -1;
      if (!bare_file_name(name.text)) {
        LOG_DEBUG("Stream file %s refused: not a bare file name", name.text);
        return false;
      }
      if (effect_here(ms)) ms->sound_handle = GetStreamFileSoundHandle(PlayStreamFile(name.text, ms->volume));
      return true;
    }
    case MSID_SOUND_IGNORED: return false;
    case MSID_SOUND_STOP_OBJECT: Sound_system.StopObjectSound(ms->subject_handle); return true;
    case MSID_SOUND_OBJECT_VOLUME: Sound_system.SetObjectSoundVolume(ms->subject_handle, ms->volume); return true;
    case MSID_HUD_MESSAGE:
    case MSID_PLAYER_HUD_MESSAGE:
      if (effect_here(ms)) hud_message(id, ms);
      return true;
    case MSID_WAYPOINT: PlayerAddWaypoint(ms->index); return true;
    case MSID_END_LEVEL:
      if (NetworkGame())
        MultiEndLevel();
      else
        SetSequencerState(on ? kLevelWon : kLevelRestart);
      return false;
    case MSID_POPUP_VIEW: {
      // A zoom divisor that is no positive number counts as 1.
      const float scalar = std::isfinite(ms->scalar) && ms->scalar > 0 ? ms->scalar : 1.0f;
      CreateSmallView(kPopupView, static_cast<int>(ms->subject_handle), kPopupViewFlags, ms->time, kPopupZoom / scalar,
                      ms->gunpoint, nullptr);
      return true;
    }
    case MSID_POPUP_CLOSE:
      if (SmallViewIsOpen(kPopupView)) CloseSmallView(kPopupView);
      return true;
    case MSID_GAME_MESSAGE:
      if (effect_here(ms)) game_message(ms);
      return true;
    case MSID_MUSIC_REGION:
      if (effect_here(ms)) KSMusicRequestRegion(ms->index & 0xFFFF, false);
      return true;
    case MSID_SHIP_ALLOWED: {
      const record_text name(ms->name);
      PlayerSetShipPermission(-1, name.text, on);
      return true;
    }
    case MSID_GUIDEBOT_NAME: {
      const object* obj = ObjGet(ms->subject_handle);
      const int local = Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].objnum : -1;
      if (obj && local >= 0 && local < MAX_OBJECTS && obj == &Objects[local]) {
        const record_text name(ms->name);
        MsafeSetGuidebotName(name.text);
      }
      return true;
    }
    case MSID_HUD_TIMER: return hud_timer(ms);
    case MSID_HUD_CUSTOM_TEXT: hud_custom_text(ms); return true;
    case MSID_DOOR_LOCK:
    case MSID_DOOR_OPEN:
    case MSID_DOOR_POSITION:
    case MSID_DOOR_STOP: return set_door(id, ms);
    case MSID_TRIGGER_ENABLE:
      // A number at or beyond the level's trigger count changes nothing.
      TriggerSetEnabled(ms->trigger, on);
      return false;
    case MSID_INV_ADD:
    case MSID_INV_REMOVE:
    case MSID_CM_REMOVE:
    case MSID_INV_ADD_OBJECT:
    case MSID_INV_REMOVE_OBJECT:
    case MSID_CM_ADD:
    case MSID_WEAPON_CHANGE: return set_inventory(id, ms);
    default: return true;
  }
}
