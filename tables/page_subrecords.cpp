// The value groups shared by ship, weapon and object-kind pages, read and written through their one
// field list each (tables/pages_local.h).
#include "tables/page_subrecords.h"

#include "files/cfile.h"
#include "tables/pages_local.h"

void mng_ReadPhysicsInfo(physics_info* phys, CFILE* file) {
  mng_page_reader in(file);
  mng_TransferPhysicsInfo(in, *phys);
}

void mng_WritePhysicsInfo(CFILE* file, const physics_info* phys) {
  mng_page_writer out(file);
  mng_TransferPhysicsInfo(out, *phys);
}

void mng_ReadWeaponBatteryInfo(static_wb_info* wb, CFILE* file, int version) {
  mng_page_reader in(file);
  mng_TransferWeaponBatteryInfo(in, *wb, version);
}

void mng_WriteWeaponBatteryInfo(CFILE* file, const static_wb_info* wb) {
  mng_page_writer out(file);
  mng_TransferWeaponBatteryInfo(out, *wb, WB_INFO_VERSION);
}

void mng_ReadLightInfo(light_info* light, CFILE* file) {
  mng_page_reader in(file);
  mng_TransferLightInfo(in, *light);
}

void mng_WriteLightInfo(CFILE* file, const light_info* light) {
  mng_page_writer out(file);
  mng_TransferLightInfo(out, *light);
}
