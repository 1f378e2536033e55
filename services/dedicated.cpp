// Dedicated-server detection.
#include "services/dedicated.h"

#include "platform/args.h"

// Stays false until DetectDedicatedServer finds the option on the command line.
bool Dedicated_server = false;

void DetectDedicatedServer() { Dedicated_server = FindArgChar("-dedicated", 'd') != 0; }
