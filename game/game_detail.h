// Detail switches of the game's settings that lower layers read (procedural textures).
#pragma once

#include <cstdint>

// The "DetailProcedurals" setting (1 on): while it is 0 a procedural texture is evaluated at most
// every 10 seconds unless forced. 0 until the settings are read, as the default detail preset has it.
extern uint8_t Procedural_detail;
