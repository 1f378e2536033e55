// The client's side of the attach, radius-attach, detach and ghost messages: the server's object
// numbers become the local ones and the object system repeats what the server did.
#include <cstdint>

#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/attach.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/log.h"
#include "render/polymodel.h"

namespace {

// The local object of a server object number; null (logged) when the client has none.
object* mapped(int server_objnum) {
  // A map entry alone is not enough: it may still name a local slot whose object is gone, so the
  // slot's type is tested too before a pointer is handed out.
  const uint16_t local = Server_object_map[server_objnum];
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) {
    LOG_WARNING("Client/Server object lists don't match! (Server num %d)", server_objnum);
    return nullptr;
  }
  return &Objects[local];
}

// An attach point from the server must exist on the local copy of the object's model.
bool has_attach_point(const object* obj, int ap) {
  // With 3 attach points, 0 to 2 pass while -1 and 3 are refused. The model number is tested first
  // because it indexes Poly_models.
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return false;
  const poly_model& pm = Poly_models[obj->model_num];
  const bool ok = pm.used && ap >= 0 && ap < pm.n_attach;
  if (!ok) LOG_WARNING("Refused attach point %d of object %d: not on its model", ap, OBJNUM(obj));
  return ok;
}

void do_ghost_object(multi_reader& packet, int, const network_address*) {
  const int server_objnum = packet.objnum();
  const int ghost = packet.u8();
  if (!packet.ok()) return;
  // Does not use mapped(), because the two failures differ here: a number with no local object is
  // ignored silently, while an entry that points at an empty slot means the lists have parted and
  // the client leaves the game.
  const uint16_t local = Server_object_map[server_objnum];
  if (local == MULTI_NO_OBJECT) return;
  if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (ghost)
    ObjGhostObject(local);
  else
    ObjUnGhostObject(local);
}

void do_attach(multi_reader& packet, int, const network_address*) {
  const int parent_num = packet.objnum();
  // The cast restores the sign, so byte 0xFF becomes -1 and has_attach_point refuses it.
  const int parent_ap = static_cast<int8_t>(packet.u8());
  const int child_num = packet.objnum();
  const int child_ap = static_cast<int8_t>(packet.u8());
  const int aligned = packet.u8();
  // The fields are read in message order and tested once, before any of them is used as an index.
  if (!packet.ok()) return;
  object* parent = mapped(parent_num);
  // The child is looked up only when the parent was found, so a non-null child implies a non-null
  // parent; the next line relies on that.
  object* child = parent ? mapped(child_num) : nullptr;
  if (!child || !has_attach_point(parent, parent_ap) || !has_attach_point(child, child_ap)) return;
  AttachObject(parent, parent_ap, child, child_ap, aligned != 0);
}

void do_attach_rad(multi_reader& packet, int, const network_address*) {
  const int parent_num = packet.objnum();
  const int parent_ap = static_cast<int8_t>(packet.u8());
  const int child_num = packet.objnum();
  // This form carries a fraction in place of the child's attach point, so just the parent's point
  // is checked, and the argument types pick the other AttachObject overload.
  const float fraction = packet.finite_f32();
  if (!packet.ok()) return;
  object* parent = mapped(parent_num);
  object* child = parent ? mapped(child_num) : nullptr;
  if (!child || !has_attach_point(parent, parent_ap)) return;
  AttachObject(parent, parent_ap, child, fraction);
}

void do_unattach(multi_reader& packet, int, const network_address*) {
  const int server_objnum = packet.objnum();
  if (!packet.ok()) return;
  if (object* obj = mapped(server_objnum)) UnattachFromParent(obj);
}

}  // namespace

// Called from MultiInstallChatHandlers, so installing the chat handlers brings these along.
void MultiInstallAttachHandlers() {
  MultiSetPacketHandler(MP_GHOST_OBJECT, do_ghost_object);
  MultiSetPacketHandler(MP_ATTACH, do_attach);
  MultiSetPacketHandler(MP_UNATTACH, do_unattach);
  MultiSetPacketHandler(MP_ATTACH_RAD, do_attach_rad);
}
