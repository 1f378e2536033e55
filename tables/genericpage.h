// The part of the generic object pages that other page kinds use: a generic object kind by name.
#pragma once

struct CFILE;

// The object-kind entry of a generic object kind by name, or -1 when it is not known. Until
// generic object pages are read this finds only kinds already in the object-kind table.
int mng_LoadGenericByName(const char* name, CFILE* file);
