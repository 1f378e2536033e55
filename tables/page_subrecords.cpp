// Readers and writers of the value groups shared by ship, weapon and object-kind pages. The file
// order differs from the record order; both are fixed.
#include "tables/page_subrecords.h"

#include "files/cfile.h"

void mng_ReadPhysicsInfo(physics_info* phys, CFILE* file) {
  phys->mass = cf_ReadFloat32(file);
  phys->drag = cf_ReadFloat32(file);
  phys->max_thrust = cf_ReadFloat32(file);
  phys->flags = static_cast<uint32_t>(cf_ReadInt32(file));
  phys->rot_drag = cf_ReadFloat32(file);
  phys->max_rot_thrust = cf_ReadFloat32(file);
  phys->bounce_count = cf_ReadInt32(file);
  phys->velocity.z = cf_ReadFloat32(file);
  phys->rot_velocity.x = cf_ReadFloat32(file);
  phys->rot_velocity.y = cf_ReadFloat32(file);
  phys->rot_velocity.z = cf_ReadFloat32(file);
  phys->wiggle_amplitude = cf_ReadFloat32(file);
  phys->wiggle_rate = cf_ReadFloat32(file);
  phys->restitution = cf_ReadFloat32(file);
  phys->impact_dot_limit = cf_ReadFloat32(file);
  phys->max_roll_rate = cf_ReadFloat32(file);
  phys->roll_ratio = cf_ReadFloat32(file);
}

void mng_WritePhysicsInfo(CFILE* file, const physics_info* phys) {
  cf_WriteFloat32(file, phys->mass);
  cf_WriteFloat32(file, phys->drag);
  cf_WriteFloat32(file, phys->max_thrust);
  cf_WriteInt32(file, static_cast<int32_t>(phys->flags));
  cf_WriteFloat32(file, phys->rot_drag);
  cf_WriteFloat32(file, phys->max_rot_thrust);
  cf_WriteInt32(file, phys->bounce_count);
  cf_WriteFloat32(file, phys->velocity.z);
  cf_WriteFloat32(file, phys->rot_velocity.x);
  cf_WriteFloat32(file, phys->rot_velocity.y);
  cf_WriteFloat32(file, phys->rot_velocity.z);
  cf_WriteFloat32(file, phys->wiggle_amplitude);
  cf_WriteFloat32(file, phys->wiggle_rate);
  cf_WriteFloat32(file, phys->restitution);
  cf_WriteFloat32(file, phys->impact_dot_limit);
  cf_WriteFloat32(file, phys->max_roll_rate);
  cf_WriteFloat32(file, phys->roll_ratio);
}

void mng_ReadWeaponBatteryInfo(static_wb_info* wb, CFILE* file, int version) {
  wb->energy_usage = cf_ReadFloat32(file);
  wb->ammo_usage = cf_ReadFloat32(file);
  for (uint16_t& gun : wb->gun_weapon) gun = static_cast<uint16_t>(cf_ReadInt16(file));
  for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) {
    wb->masks[m] = cf_ReadUInt8(file);
    wb->fire_wait[m] = cf_ReadFloat32(file);
    wb->anim_time[m] = cf_ReadFloat32(file);
    wb->anim_start_frame[m] = cf_ReadFloat32(file);
    wb->anim_fire_frame[m] = cf_ReadFloat32(file);
    wb->anim_end_frame[m] = cf_ReadFloat32(file);
  }
  wb->num_masks = cf_ReadUInt8(file);
  wb->aim_gun = static_cast<uint16_t>(cf_ReadInt16(file));
  wb->wb_byte = cf_ReadUInt8(file);
  wb->aim_dot = cf_ReadFloat32(file);
  wb->max_fire_distance = cf_ReadFloat32(file);
  wb->wb_value = cf_ReadFloat32(file);
  if (version >= 2)
    wb->flags = static_cast<uint16_t>(cf_ReadInt16(file));
  else
    wb->flags = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(cf_ReadUInt8(file))));
  wb->quad_mask = cf_ReadUInt8(file);
}

void mng_WriteWeaponBatteryInfo(CFILE* file, const static_wb_info* wb) {
  cf_WriteFloat32(file, wb->energy_usage);
  cf_WriteFloat32(file, wb->ammo_usage);
  for (uint16_t gun : wb->gun_weapon) cf_WriteInt16(file, static_cast<int16_t>(gun));
  for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) {
    cf_WriteUInt8(file, wb->masks[m]);
    cf_WriteFloat32(file, wb->fire_wait[m]);
    cf_WriteFloat32(file, wb->anim_time[m]);
    cf_WriteFloat32(file, wb->anim_start_frame[m]);
    cf_WriteFloat32(file, wb->anim_fire_frame[m]);
    cf_WriteFloat32(file, wb->anim_end_frame[m]);
  }
  cf_WriteUInt8(file, wb->num_masks);
  cf_WriteInt16(file, static_cast<int16_t>(wb->aim_gun));
  cf_WriteUInt8(file, wb->wb_byte);
  cf_WriteFloat32(file, wb->aim_dot);
  cf_WriteFloat32(file, wb->max_fire_distance);
  cf_WriteFloat32(file, wb->wb_value);
  cf_WriteInt16(file, static_cast<int16_t>(wb->flags));
  cf_WriteUInt8(file, wb->quad_mask);
}

void mng_ReadLightInfo(light_info* light, CFILE* file) {
  light->light_distance = cf_ReadFloat32(file);
  light->red1 = cf_ReadFloat32(file);
  light->green1 = cf_ReadFloat32(file);
  light->blue1 = cf_ReadFloat32(file);
  light->time_interval = cf_ReadFloat32(file);
  light->flicker_distance = cf_ReadFloat32(file);
  light->directional_dot = cf_ReadFloat32(file);
  light->red2 = cf_ReadFloat32(file);
  light->green2 = cf_ReadFloat32(file);
  light->blue2 = cf_ReadFloat32(file);
  light->light_flags = cf_ReadInt32(file);
  light->timebits = static_cast<uint32_t>(cf_ReadInt32(file));
  light->light_byte_1 = cf_ReadUInt8(file);
  light->lighting_type = cf_ReadUInt8(file);
}

void mng_WriteLightInfo(CFILE* file, const light_info* light) {
  cf_WriteFloat32(file, light->light_distance);
  cf_WriteFloat32(file, light->red1);
  cf_WriteFloat32(file, light->green1);
  cf_WriteFloat32(file, light->blue1);
  cf_WriteFloat32(file, light->time_interval);
  cf_WriteFloat32(file, light->flicker_distance);
  cf_WriteFloat32(file, light->directional_dot);
  cf_WriteFloat32(file, light->red2);
  cf_WriteFloat32(file, light->green2);
  cf_WriteFloat32(file, light->blue2);
  cf_WriteInt32(file, light->light_flags);
  cf_WriteInt32(file, static_cast<int32_t>(light->timebits));
  cf_WriteUInt8(file, light->light_byte_1);
  cf_WriteUInt8(file, light->lighting_type);
}
