// In-game cinematics as start-up prepares them. Until the cinematics are built their start-up has
// nothing to prepare.
#pragma once

// Start-up: not in a cinematic, the record cleared, the overlay bitmaps made and their release
// registered at exit once.
void Cinematic_Init();
