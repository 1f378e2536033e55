// The game main and the start-up steps that run before it. Stand-ins until the game-flow
// subsystem lands: they do the least start-up needs.
#pragma once

// The first start-up step after the application object and the settings database exist.
void PreInitKSSystems();
// The game main; returns when the player leaves the game.
void Kestrun3();
