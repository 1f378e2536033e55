// The level-state blocks of saved games and demo headers: weather, the active doorways, rooms,
// triggers, objects, the player, matcens, visual effects and spewers. Each writer puts the running level's state into
// the file; each reader puts a block back into a level just loaded from its level file, table
// numbers translated through save_xlate (savegame/save_xlate.h), and answers a result code of
// that header (LGS_OK, LGS_BAD_SIZE, LGS_NOT_THIS_LEVEL). A refused block leaves each entry either
// as the level load made it or wholly restored; the level stays one the level end can free.
#pragma once

struct CFILE;
struct object;

// Set while a saved game or a demo header restores a level (and while the objects block is read);
// script events are held meanwhile.
extern bool Restore_in_progress;

// Writers: throw cfile_error when a write falls short.
void SGSWeather(CFILE* file);
void SGSActiveDoorways(CFILE* file);
void SGSRooms(CFILE* file);
void SGSTriggers(CFILE* file);
void SGSObjects(CFILE* file);
void SGSPlayers(CFILE* file);
void SGSMatcens(CFILE* file);
void SGSVisEffects(CFILE* file);
void SGSSpew(CFILE* file);

// The weather state: LGS_BAD_SIZE for a stored size but 44 or a record that is not sound.
int LGSWeather(CFILE* file);
// The active-doorway list: LGS_BAD_SIZE for a capacity or count outside 0-30 (or a count above
// the capacity), LGS_NOT_THIS_LEVEL when a listed room is not a door room of the level.
int LGSActiveDoorways(CFILE* file);
// Rooms: LGS_NOT_THIS_LEVEL when the highest room, a room's used byte, a face number or a door
// flag on a room without a doorway disagrees with the level; LGS_BAD_SIZE for an automap size
// above 400, a texture or door kind outside its table, an active index other than 0-29 or none,
// floats that are not finite or a block that ends early. Every used room's object and effect list
// heads become -1: the objects and effects readers link them in again.
int LGSRooms(CFILE* file);
// Triggers: LGS_NOT_THIS_LEVEL when the count differs from the level's.
int LGSTriggers(CFILE* file);
// Matcens, each read into a new matcen (the defaults of a new one) that replaces the level's once
// it is whole: LGS_NOT_THIS_LEVEL for a count above the level's, LGS_BAD_SIZE for a record that
// does not load.
int LGSMatcens(CFILE* file);
// Visual effects, each into a newly allocated slot (skipped when the pool is full) and linked into
// its room; the older 108-byte record is told apart and converted. LGS_BAD_SIZE for a negative
// count or a record that is not sound.
int LGSVisEffects(CFILE* file);
// Spewers over their slots; slots stored free keep what they hold. LGS_BAD_SIZE for a record that
// is not sound.
int LGSSpew(CFILE* file);
// The objects block (savegame/save_objects.cpp): the marker texts, the linked-movement queue, the
// AI's dynamic paths and room route, then every object slot up to the highest, read into a level
// just loaded. `version` is the file's (the children-present value follows a non-zero attach
// count from version 2 on). Each object keeps its slot and handle; the level's doors (lighting
// type 2) stay in place with their lightmaps and scripts when the file has a door there too; ids,
// models, textures, fireball images and door kinds are translated. LGS_BAD_SIZE for a part size
// other than 188, 96, 3488, 104 or 164, a count, kind, room, id or float outside what the table
// runs, LGS_BAD_HANDLE for a handle naming another slot. A refused block leaves every object in
// use linked and the free slots rebuilt. Script events are held throughout.
int LGSObjects(CFILE* file, int version);
// An object's battery count and records into a new array (none for a count of 0); records beyond
// the object's batteries (21 for a player ship, else its model's) are read and dropped.
int LGSWeaponBatteries(CFILE* file, object* obj);
// Player 0: the 536-byte image (missiles named by handle), then its inventories as they write
// themselves. LGS_BAD_SIZE for a size other than 536 or an image that is not sound; the
// inventories are emptied first and read afresh, and the cockpit and HUD images are loaded again.
int LGSPlayers(CFILE* file);
