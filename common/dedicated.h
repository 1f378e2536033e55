// Dedicated-server detection (the rest of the dedicated server comes later).
#pragma once

// True when the program runs as a dedicated server ("-dedicated" or "-d").
extern bool Dedicated_server;

// Tests "-dedicated" (or "-d") and sets Dedicated_server.
void DetectDedicatedServer();

// Prints the formatted text on the dedicated-server console (standard output); nothing when the
// program is not a dedicated server.
void PrintDedicatedMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
