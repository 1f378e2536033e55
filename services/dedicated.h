// Dedicated-server detection (the rest of the dedicated server comes later).
#pragma once

// True when the program runs as a dedicated server ("-dedicated" or "-d").
extern bool Dedicated_server;

// Tests "-dedicated" (or "-d") and sets Dedicated_server.
void DetectDedicatedServer();
