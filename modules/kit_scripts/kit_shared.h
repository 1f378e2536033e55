/* The names and numbers the kit's generator (tools/kit.cpp) and its level modules (kit_level.c)
 * share: the generator lays the levels, their goals and their string files out by them, the
 * modules look them up by them. Plain C, for the C modules and the C++ generator alike. */
#ifndef KS_MODULES_KIT_SCRIPTS_KIT_SHARED_H
#define KS_MODULES_KIT_SCRIPTS_KIT_SHARED_H

/* The name of every kit level's exit room, the one a player flies into to finish it. */
#define KIT_EXIT_ROOM_NAME "Exit"

/* The goals of a level whose exit waits for its arena: the arena's robots destroyed, then the exit
 * reached. */
#define KIT_ARENA_GOAL 0
#define KIT_EXIT_GOAL 1

/* The entries of every level's string file: a name, a text and an empty third text for each of
 * goals 0 and 1 (entry KIT_GOAL_STRINGS * goal + 0, 1, 2), then the HUD messages the level modules
 * show: the opening, the exit reached before the arena is clear, and a countdown run out. */
#define KIT_GOAL_STRINGS 3
#define KIT_OPENING_STRING 6
#define KIT_EARLY_EXIT_STRING 7
#define KIT_TIME_UP_STRING 8
#define KIT_LEVEL_STRING_COUNT 9

/* The object handle of the first robot in a kit level's arena (the others follow it). */
#define KIT_FIRST_ROBOT_HANDLE 0x803u

/* The training level's voice, the stream file it plays when it starts. */
#define KIT_VOICE_FILE "kitvoice.osf"

/* The level intro of the main mission's first level: the game paths of its camera and its ship,
 * how long it lasts in seconds, and its caption. */
#define KIT_INTRO_CAMERA_NAME "Intro camera"
#define KIT_INTRO_SHIP_NAME "Intro flight"
#define KIT_INTRO_LENGTH 4
#define KIT_INTRO_TEXT "Outpost|Find the exit"

#endif
