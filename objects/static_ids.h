// Fixed table slots of the built-in object types, weapons and sounds.
#pragma once

// Run after the table files are read: moves the built-in generic object types, weapons and sounds
// to their fixed table indices by name and remaps every reference to them.
void RemapStaticIDs();
