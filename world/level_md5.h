// The level checksum: the program-wide MD5 context that the level reader feeds while it reads a
// level file, and whose digest the multiplayer code compares when a player joins.
#pragma once

#include "platform/md5.h"

// The context of the level being read (or last read). The level reader starts it afresh with
// `Level_md5 = MD5();` before each load; it holds the initial state until then.
extern MD5 Level_md5;
