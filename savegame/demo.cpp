// The demo recorder's entry for created objects: the stand-in until demos are built.
#include "savegame/demo.h"

int DemoState = DS_NONE;
void (*Demo_write_observer)(uint8_t, uint16_t, int, const vector*, const matrix*, uint32_t, object*) = nullptr;

void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj) {
  if (Demo_write_observer) Demo_write_observer(type, id, room, pos, orient, parent, obj);
}
