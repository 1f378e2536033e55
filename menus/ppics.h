// The pilot-picture database: the portraits of "PPics.Hog" in the data directory, found through
// its index "PPics.idx" by pilot name or by picture id. The index stays on disk; memory holds
// each record's offset and id, the ids in descending order and where each initial starts.
// Main thread only. While the database is closed every lookup answers "none".
#pragma once

#include <cstdint>

// Opens the archive and its index once and registers PPic_CloseDatabase at exit; true when open.
// A missing archive or index, or an index that cannot be read, leaves the database closed.
bool PPic_InitDatabase();
// Closes the index and unmounts the archive; nothing when closed.
void PPic_CloseDatabase();

// Number of consecutive records of the name (compared without regard to case, at most 19
// characters); 0 when none or closed.
uint16_t PPic_QueryPilot(const char* pilot_name);
// First picture id of the name into *id (-1 when none; untouched when closed); true when found.
bool PPic_FindFirst(const char* pilot_name, int* id);
// Next picture id of the name PPic_FindFirst searched; *id -1 and false when there is none.
bool PPic_FindNext(int* id);
// Forgets the search of PPic_FindFirst.
void PPic_FindClose();
// Copies the pilot name of the picture (at most size - 1 characters and a NUL) into buffer; false
// when closed, the id is unknown or the buffer has no room. Keeps the index position.
bool PPic_GetPilot(uint16_t picture_id, char* buffer, int size);
// Loads the picture's bitmap: its handle, 0 when the load fails, -1 when closed or the id is
// unknown. Keeps the index position.
int PPic_GetBitmapHandle(uint16_t picture_id);
