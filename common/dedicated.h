// Dedicated-server detection and console output (the server itself: services/dedicated.h).
#pragma once

// True when the program runs as a dedicated server ("-dedicated" or "-d").
extern bool Dedicated_server;

// Tests "-dedicated" (or "-d") and sets Dedicated_server.
void DetectDedicatedServer();

// Longest text printed locally, and longest copy (without its NUL) sent to remote consoles.
constexpr int DEDICATED_MESSAGE_LEN = 768;
constexpr int DEDICATED_REMOTE_LEN = 299;

// Formats the text (cut to 768 characters) onto the dedicated-server console, and hands its
// remote copy ("\n" as "\r\n", at most 299 characters; the length leaves out the terminator, which
// is never sent) to Dedicated_remote_output when one is installed. Nothing when the program is not a dedicated
// server.
void PrintDedicatedMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The remote consoles' sender, installed by services/ (null: nothing is sent).
extern void (*Dedicated_remote_output)(const char* text, int length);
