// The kit's string table: the texts of the numbers the game's code reads, over the least table.
#include "tools/kit_strings.h"

#include <algorithm>
#include <iterator>

#include "platform/controller.h"
#include "player/controls.h"
#include "tests/support/base_dir.h"

namespace ks_kit {

namespace {

struct KitString {
  int index;
  const char* text;
};

// By number. A text that the code uses as a format holds exactly the conversions the code passes
// (noted after it); every other text holds no conversion at all. The least table's start-up texts
// (86-88, 91, 123-125, 134, 527, 528, 558) are kept as they are and are not repeated here.
constexpr KitString KIT_STRINGS[] = {
    // Message-box buttons.
    // The pilot menu, its ship configuration and picture chooser: 19 takes a pilot's, a logo's or a
    // taunt's name (%s).
    {1, "Delete"},
    {2, "Configure"},
    {3, "OK"},
    {4, "Cancel"},
    {5, "Ship"},
    // The goals screen: the level line (%d: the level number), an unnamed level, the headers.
    {10, "Level %d"},
    {11, "Unnamed level"},
    {12, "Primary objectives"},
    {13, "Secondary objectives"},
    {16, "Pilots"},
    {17, "Pilot"},
    {18, "Create a pilot first."},
    {19, "Delete %s?"},
    {20, "Delete"},
    {21, "Difficulty"},
    {22, "Trainee"},
    {23, "Rookie"},
    {24, "Hotshot"},
    {25, "Ace"},
    {26, "Insane"},
    {27, "Copy controls"},
    {28, "Keyboard"},
    {29, "Controller"},
    {30, "Copy controls"},
    {31, "A pilot cannot copy its own controls."},
    {33, "Enter the new pilot's name:"},
    {34, "New pilot"},
    {35, "The pilot file cannot be written."},
    {36, "Please give the pilot a name."},
    {37, "A pilot of that name already exists."},
    {38, "Choose a pilot"},
    // The saved games' dialogs and messages (39, 64, 333-342, 740-743, 802).
    {39, "Please give the saved game a description."},
    {41, "Taunt 3"},
    {42, "Taunt 4"},
    {43, "Your energy is at its maximum."},
    {44, "Choose default controls"},
    {45, "No objectives are known."},
    // The guidebot menu: the HUD line without items, its close button; its wait for a server.
    {47, "The guidebot has nothing to offer."},
    {48, "Close"},
    {50, "Apply"},
    {51, "Gamma"},
    {56, "Screen resolution"},
    {57, "Completed"},
    {58, "Open"},
    {59, "A saved game cannot be loaded during a network game."},
    {60, "Bilinear filtering"},
    {61, "Mipmapping"},
    {62, "Dynamic lighting"},
    {63, "Level goals"},
    {64, "A game cannot be saved during a network game."},
    {66, "Sound volume"},
    {68, "Terrain auto-leveling"},
    {69, "Indoor auto-leveling"},
    {70, "Left window"},
    {71, "Off"},
    {73, "Right window"},
    {74, "Missile view"},
    {76, "Terrain detail"},
    {77, "View distance"},
    {79, "Off"},
    {80, "On"},
    {81, "No"},
    {82, "Yes"},
    {83, "No game controller could be set up."},
    // Screenshots: 93 takes the picture's path (%s).
    {89, "Settings"},
    {92, "The screenshot could not be taken."},
    {93, "Screenshot saved to %s"},
    {96, "Waiting to join the game..."},
    // The loading screen: bar labels, the tags' lines, the title, the dedicated server's line.
    {97, "Loading"},
    // The help screen: its title and its key texts with what they do, in pairs (shown as "%s").
    {98, "Keys"},
    {99, "Print Screen"},
    {100, "Take a screenshot"},
    {101, "F4"},
    {102, "Guidebot menu"},
    {103, "F3"},
    {104, "Cockpit or HUD"},
    {105, "F1"},
    {106, "This help"},
    {107, "- and ="},
    {108, "Smaller or larger view"},
    {109, "Paused"},
    {110, "Pause the game"},
    {111, "Shift+F8"},
    {112, "Shift+F9"},
    {114, "Game messages"},
    // The ship item's marks drawn over the ship picture.
    {115, "Controller Settings"},
    {116, "HUD messages"},
    {117, "%s says: %s"},  // Say on a dedicated server: the server's callsign, the message
    {119, "Keyboard Settings"},
    {120, "INVULN"},
    {121, "CLOAK"},
    {122, "%s (not automatic)"},  // the weapon's name
    // The main menu's entries and quit question, the new-game menu, its mission details and level box.
    {128, "New game"},
    {129, "Options"},
    {130, "Pilots"},
    {131, "Multiplayer"},
    {132, "Quit"},
    {133, "Main menu"},
    {134, "Error"},
    {135, "The mission could not be loaded."},
    {136, "Keyboard"},
    {137, "Controller"},
    {138, "Video"},
    {139, "Sound"},
    {140, "General"},
    {141, "Details"},
    {142, "Done"},
    {144, "Unable to load level %s."},  // the level file
    {145, "Key"},
    // Network games: closing, leaving and joining; 147 and 149 take the player's callsign.
    {146, "The server is closing the game."},
    {147, "%s has left the game."},
    {148, "The server has quit."},
    {149, "%s has been disconnected."},
    {150, "The server has asked you to leave the game."},
    {151, "The server has stopped answering."},
    {153, "No response from the server."},
    {154, "Waiting for the level information..."},
    {155, "No level information arrived from the server."},
    {157, "The server is not accepting players now."},
    {158, "The game refused to let you join."},
    {159, "The level has no start position for you."},
    {160, "The game is full."},
    // The multiplayer menu: its title, the list's title.
    {161, "Multiplayer"},
    {162, "Connections"},
    {164, "Weapons"},
    {165, "Press a key to continue."},
    // The TelCom: its opening text and its main menu's title.
    {173, "Powering up the TelCom..."},
    {174, "TelCom"},
    // The weapons' display names, by player weapon slot 0..20 (177 + slot).
    {176, "Automap"},
    {177, "Laser"},
    {178, "Vauss"},
    {179, "Microwave"},
    {180, "Plasma"},
    {181, "Fusion"},
    {182, "Super Laser"},
    {183, "Mass Driver"},
    {184, "Napalm"},
    {185, "EMD Gun"},
    {186, "Omega"},
    {187, "Concussion"},
    {188, "Homing"},
    {189, "Impact Mortar"},
    {190, "Smart"},
    {191, "Mega"},
    {192, "Frag"},
    {193, "Guided"},
    {194, "Napalm Rocket"},
    {195, "Cyclone"},
    {196, "Black Shark"},
    {197, "Flare"},
    // The cockpit's weapon monitors: each name in two lines (198 + 2 * slot, 199 + 2 * slot), the
    // second empty for a one-word name.
    {198, "Laser"},
    {199, ""},
    {200, "Vauss"},
    {201, ""},
    {202, "Microwave"},
    {203, ""},
    {204, "Plasma"},
    {205, ""},
    {206, "Fusion"},
    {207, ""},
    {208, "Super"},
    {209, "Laser"},
    {210, "Mass"},
    {211, "Driver"},
    {212, "Napalm"},
    {213, ""},
    {214, "EMD"},
    {215, "Gun"},
    {216, "Omega"},
    {217, ""},
    {218, "Concussion"},
    {219, ""},
    {220, "Homing"},
    {221, ""},
    {222, "Impact"},
    {223, "Mortar"},
    {224, "Smart"},
    {225, ""},
    {226, "Mega"},
    {227, ""},
    {228, "Frag"},
    {229, ""},
    {230, "Guided"},
    {231, ""},
    {232, "Napalm"},
    {233, "Rocket"},
    {234, "Cyclone"},
    {235, ""},
    {236, "Black"},
    {237, "Shark"},
    {238, "Flare"},
    {239, ""},
    {240, "You don't have that weapon!"},
    {242, "%s selected"},  // a weapon's, item's or countermeasure's name
    {243, "Out of energy!"},
    {244, "Out of ammunition!"},
    {245, "Not enough missiles!"},
    {246, "Not enough energy for a flare!"},
    {258, "Fire primary"},
    {259, "Fire secondary"},
    {260, "Forward"},
    {261, "Reverse"},
    {262, "Slide left/right"},
    {263, "Slide left"},
    {264, "Slide right"},
    {265, "Slide up/down"},
    {266, "Slide up"},
    {267, "Slide down"},
    {268, "Bank left"},
    {269, "Bank right"},
    {270, "Pitch down"},
    {271, "Pitch up"},
    {272, "Turn left"},
    {273, "Turn right"},
    {274, "Flare"},
    {275, "Slide mode"},
    {276, "Bank mode"},
    {277, "Turn left/right"},
    {278, "Pitch up/down"},
    {280, "Forward/reverse"},
    {281, "Bank left/right"},
    {282, "Afterburner"},
    {283, "Automap"},
    {285, "Goal completed:"},  // put before the goal's name
    {286, "Music volume"},
    {292, "Sound quality"},
    {293, "High"},
    {294, "Low"},
    {295, "HUD"},
    {296, "Axis"},
    {297, "Text"},
    {298, "Graphical"},
    {299, "Ship status"},
    {300, "Shields and energy"},
    {301, "Weapons"},
    {302, "Afterburner"},
    {305, "Inventory"},
    {306, "Button or hat"},
    {307, "Specular mapping"},
    {308, "First: %s"},   // the binding's name
    {309, "Second: %s"},  // the binding's name
    {311, "Countermeasures"},
    {312, "Antigravity warning"},
    {313, "Missile lock!"},
    {314, "Clear"},
    {315, "Cargo"},
    {318, "Import animation"},
    {319, "Choose your ship"},
    {322, "Logo"},
    {323, "Choose a logo"},
    {324, "Import"},
    {325, "The file could not be imported."},
    {326, "The logo was imported."},
    {328, "Ship"},
    {329, "Parent directory"},
    {330, "The file was not found."},
    {331, "The path was not found."},
    {332, "The directory cannot be listed."},
    {333, "(unreadable)"},
    {334, "The game could not be saved."},
    {335, "The saved game could not be loaded."},
    {336, "Empty"},
    {337, "The saved games' folder could not be made."},
    {338, "There are no saved games."},
    {339, "No single-player mission is installed."},
    {340, "Load game"},
    {341, "Save game"},
    {342, "Description"},
    {343, "Fast headlight"},
    {344, "Mirrored surfaces"},
    {345, "Previous item"},
    {346, "Next item"},
    {347, "Use item"},
    {348, "Previous countermeasure"},
    {349, "Next countermeasure"},
    {350, "Drop countermeasure"},
    {351, "Joystick sensitivity"},
    {352, "Mouse sensitivity"},
    {353, "Headlight"},
    {354, "F2"},
    {355, "Options"},
    {356, "Esc"},
    {357, "Leave the level"},
    {358, "F5"},
    {359, "Record a demo"},
    {360, "Shift+1 to 0"},
    {361, "Guidebot commands"},
    {362, "Alt+F2"},
    {363, "Save the game"},
    // The multiplayer menu's buttons and the confirmation of a new default (365 takes the
    // connection's name, %s); no connection installed.
    {365, "%s is now the default connection."},
    {366, "Make default"},
    {367, "Describe"},
    {368, "None"},
    {369, "Save"},
    {370, "Open"},
    {371, "No connection is installed: the folder online holds no .ksc module."},
    // The ship and powerup ban screen: list titles and the two move buttons.
    {374, "Allowed powerups"},
    {375, "Disallowed powerups"},
    {376, "Allowed ships"},
    {377, "Disallowed ships"},
    {378, "Allow"},
    {379, "Disallow"},
    {381, "The weapon highest in a list is chosen last."},
    {382, "A weapon marked X is never chosen by itself."},
    {383, "Control function"},
    {386, "Primary weapons"},
    {387, "Secondary weapons"},
    {388, "Chosen last"},
    {389, "Chosen first"},
    {390, "Alt+F3"},
    {391, "Load a game"},
    {392, "Next primary"},
    {393, "Next secondary"},
    {394, "Credits"},
    {395, "Direction"},
    {396, "Defaults"},
    {397, "F9"},
    {398, "Quick save"},
    {399, "Demos"},
    {400, "Recording demo"},
    {401, "Playing demo"},
    // The demo recorder: the name prompt, the recording stopped, a demo that cannot be recorded.
    {402, "Demo name"},
    {404, "Demo recording stopped"},
    {405, "Level goals"},
    {406, "The demo cannot be recorded."},
    // The headlight: 500 takes 501 or 502 (%s).
    {427, "Done"},
    {445, "Brightness"},
    {446, "Macros"},
    {447, "Macro "},
    {448, "Thanks!"},
    {449, "Cover me!"},
    {450, "Follow me."},
    {451, "Watch out!"},
    {452, "Need shields!"},
    {453, "Good shot!"},
    {454, "Regroup."},
    {455, "Sorry!"},
    {471, "Move the slider until the inner square"},
    {472, "can just be told from the pattern around it."},
    {473, "Color depth"},
    {474, "16 bit"},
    {475, "32 bit"},
    {476, "Wait for vertical sync"},
    {478, "Medium"},
    {479, "Use the mouse"},
    {484, "Detail level"},
    {485, "Low"},
    {486, "Very high"},
    {487, "Custom"},
    {488, "Object detail"},
    {489, "Fog"},
    {490, "Light coronas"},
    {491, "Procedural textures"},
    {492, "Powerup halos"},
    {493, "Scorch marks"},
    {494, "Weapon coronas"},
    {499, "High"},
    {500, "Headlight %s"},
    {501, "on"},
    {502, "off"},
    // Pausing and leaving.
    {504, "Use the joystick"},
    // The dedicated server's console: 505 and 507 take the connection module's name, 508 and 509
    // the mission file, 513 the configuration file, 516 and 517 an object kind, 518 a variable's
    // name and value, 519 a name; 521-525 the remote console's peer address.
    {505, "The connection module %s cannot host a dedicated server."},
    {506, "The connection module is ready to host."},
    {507, "The connection module %s could not be loaded."},
    {508, "The mission %s could not be loaded."},
    {509, "Loaded the mission %s."},
    {510, "Server"},
    {511, "No -dedicated option was given."},
    {512, "No configuration file follows -dedicated."},
    {513, "Cannot read the server configuration file %s."},
    {514, "Loaded the multiplayer settings file."},
    {515, "The multiplayer settings file could not be loaded."},
    {516, "Disallowing %s"},
    {517, "Allowing %s"},
    {518, "Setting %s to %s"},
    {519, "Unknown variable or command: %s"},
    {520, "Password: "},
    {521, "Refused a remote console from %s."},
    {522, "Remote console connection from %s."},
    {523, "Remote console %s closed."},
    {524, "Remote console %s logged in."},
    {525, "Wrong remote console password from %s."},
    {542, "Only the server can pause a network game."},
    {543, "The game is paused."},
    {544, "Leave the level"},
    {545, "Do you want to leave this level?"},
    {546, "This ship has no cockpit."},
    // The HUD: guided missile and zoom views (549 takes the range, %f), the counters' labels.
    {547, "Guided missile"},
    {548, "Zoom"},
    {549, "Range %.1f"},
    {550, "Shields"},
    {551, "Energy"},
    {552, "Afterburner"},
    {553, "Invulnerable"},
    {554, "Cloaked"},
    {557, "Game messages"},
    {560, "Loading level %s\n"},  // the level file
    {561, "Choose the level"},
    {562, "Start at a level from 1 to %d:"},  // the highest level offered
    {563, "Warp to a level"},
    {564, "Warp to a level from 1 to %d:"},                         // the mission's level count
    {566, "There is no such level: enter a number from 1 to %d."},  // the highest level offered
    {567, "Unable to open the mission script."},
    {568, ": %s, %.0f%%"},  // the mission and level, then the percentage done
    {569, "Loading rooms..."},
    {570, "Loading objects..."},
    {571, "Paging data"},
    {572, "The mission starts at its first level."},
    {573, "Loading scripts..."},
    {574, "Loading terrain..."},
    // Network games: the wrong-side message, a cancelled join (two lines), the dedicated server's
    // level-end line, connecting.
    {576, "A network error has occurred. Leaving the game."},
    {577, "The server has cancelled your join."},
    {578, "The level ended before you could enter it."},
    {579, "The level has ended."},
    {582, "Connecting to the server..."},
    // The description of a connection: its close button.
    {583, "Close"},
    // Pickups: a weapon got.
    {585, "Vauss!"},
    {587, "Napalm!"},
    {589, "EMD Gun!"},
    {591, "Microwave!"},
    {593, "Mass Driver!"},
    {595, "Super Laser!"},
    {597, "Plasma cannon!"},
    {599, "Fusion cannon!"},
    {601, "Omega cannon!"},
    // Missiles: one got, then full.
    {602, "Frag missile!"},
    {603, "No room for more frag missiles."},
    {604, "Impact mortar!"},
    {605, "No room for more impact mortars."},
    {606, "Napalm rocket!"},
    {607, "No room for more napalm rockets."},
    {608, "Cyclone missile!"},
    {609, "No room for more cyclone missiles."},
    {610, "Black Shark missile!"},
    {611, "No room for more Black Shark missiles."},
    {612, "Concussion missile!"},
    {613, "No room for more concussion missiles."},
    {614, "Homing missile!"},
    {615, "No room for more homing missiles."},
    {616, "Smart missile!"},
    {617, "No room for more smart missiles."},
    {618, "Mega missile!"},
    {619, "No room for more mega missiles."},
    {620, "Guided missile!"},
    {621, "No room for more guided missiles."},
    // Missile packs: how many were added (%d).
    {622, "%d homing missiles!"},
    {623, "%d concussion missiles!"},
    {624, "%d frag missiles!"},
    {625, "%d guided missiles!"},
    // Ammunition added (whole and tenths, %d.%d), then full.
    {626, "Vauss ammunition +%d.%d"},
    {627, "No room for more Vauss ammunition."},
    {628, "Mass Driver ammunition +%d.%d"},
    {629, "No room for more Mass Driver ammunition."},
    {630, "Napalm fuel +%d.%d"},
    {631, "No room for more napalm fuel."},
    // Invulnerability, cloak, shields, energy and the special powerups (636 takes the shields, %d).
    {632, "Invulnerability off"},
    {634, "Cloak off"},
    {635, "Your shields are at their maximum."},
    {636, "Shields boosted to %d"},
    {637, "Energy boosted"},
    {638, "Quad lasers!"},
    {639, "You have quad lasers already."},
    {640, "Invulnerability on"},
    {641, "You are invulnerable already."},
    {642, "Cloak on"},
    {643, "You are cloaked already."},
    // Countermeasures: one got, how many were added (%d), none added, full.
    {644, "Chaff!"},
    {645, "%d chaff!"},
    {646, "No room for more."},
    {647, "No room for more chaff."},
    {648, "Bouncing Betty!"},
    {649, "%d Bouncing Betties!"},
    {650, "No room for more Bouncing Betties."},
    {651, "Seeker mine!"},
    {652, "%d seeker mines!"},
    {653, "No room for more seeker mines."},
    {654, "Gunboy!"},
    {655, "%d Gunboys!"},
    {656, "No room for more Gunboys."},
    // Inventory items.
    {657, "Afterburner!"},
    {658, "You have an afterburner already."},
    {659, "Energy converter!"},
    {660, "You have an energy converter already."},
    {661, "Full map!"},
    {662, "Scanning..."},
    // The energy converter: 691 takes the energy it needs above (%d).
    {664, "New pilot"},
    {667, "Picture"},
    {668, "Choose the pilot whose"},
    {669, "controls the new pilot"},
    {670, "starts with."},
    {671, "Import logo"},
    {672, "Play"},
    {673, "Import taunt"},
    {674, "Taunt 1"},
    {675, "Taunt 2"},
    {676, "Ship"},
    {677, "The pilot's ship is not available; the default ship is chosen."},
    // 678 takes the size limit in kilobytes (%d).
    {678, "The file is larger than %d KB: other players may not receive it."},
    {679, "The taunt was imported."},
    {680, "The taunt could not be copied."},
    {681, "The taunt could not be named."},
    {682, "There are no pictures for this pilot."},
    {683, "The picture could not be shown."},
    {684, "Pilot picture"},
    {686, "Picture"},
    {691, "The converter needs more than %d energy."},
    {692, "Your shields are full: nothing to convert."},
    // The TelCom's main menu (174 is its title, 405 its goals entry) and its closing text.
    {693, "Briefing"},
    {694, "Ship selection"},
    {695, "Automap"},
    {697, "TelCom shutting down..."},
    // The automap's help line: 698 takes the terrain switch's word (501 or 502, %s).
    {698, "F1: terrain %s"},
    {699, "F2: back to the ship, F3: level, Tab: leave"},
    // The ranks of tracker games (700 + rank index) and their announcement "CALLSIGN 710 711|712 RANK!".
    {700, "Recruit"},
    {701, "Cadet"},
    {702, "Ensign"},
    {703, "Lieutenant"},
    {704, "Commander"},
    {705, "Captain"},
    {706, "Major"},
    {707, "Colonel"},
    {708, "Commodore"},
    {709, "Admiral"},
    {710, "has"},
    {711, "risen to"},
    {712, "fallen to"},
    {713, "Proximity mine!"},
    {714, "%d proximity mines!"},
    {715, "No room for more proximity mines."},
    {717, "Controls"},
    {718, "Options"},
    {719, "Terrain"},
    {720, "Display"},
    {721, "%s axis"},  // the axis letter
    {722, "Weapons"},
    {723, "Equipment"},
    {724, "Thrust"},
    {725, "Rotation"},
    {726, "Taunt 1"},
    {727, "Taunt 2"},
    {728, "Rear view"},
    {729, "Warnings"},
    {730, "Details"},
    {731, "Mission"},
    {732, "Author"},
    {733, "Description"},
    {734, "Shift+F1"},
    {735, "Left small view"},
    {736, "Shift+F2"},
    {737, "Right small view"},
    {738, "Shift+Tab"},
    {739, "TelCom"},
    {740, "Choose a slot to save the game in."},
    {741, "Choose a saved game to load."},
    {742, "Another saved game has that description."},
    {743, "Replace the game saved in this slot?"},
    {744, "Devices"},
    {745, "F12"},
    {746, "Drop a marker"},
    {747, "Writing the pilot file failed."},
    {748, "The pilot file could not be made."},
    {749, "Taunt 3"},
    {750, "Taunt 4"},
    // A game module's team count: the dialog's title (then the module's name and the range) and
    // the dedicated server's out-of-range line (the lowest count, %d).
    {752, "Number of teams for"},
    {753, "%s cannot be set from the console."},
    {754, "That number of teams is not allowed; playing with %d."},
    {755, "Kestrun 3"},
    {757, "Controls"},
    {758, "Appearance"},
    {759, "Options"},
    {760, "Profanity filter"},
    {761, "There is no other pilot to copy controls from."},
    {762, "The pilot file %s is damaged and cannot be read."},            // the pilot file
    {764, "The pilot file %s is of an old format that cannot be read."},  // the pilot file
    {765, "Failed"},
    {766, "Score"},
    // Small views: 770 takes the marker's number (%d).
    {769, "Guidebot"},
    {770, "Marker %d"},
    {771, "Rear view"},
    {772, "Prepare for battle"},
    {773, "You have this weapon already."},
    {774, "Press the key to bind."},
    {775, "Press the button or hat"},
    {776, "to bind, Escape to keep."},
    {777, "Move the axis to bind,"},
    {778, "Escape to keep."},
    {779, "HUD messages"},
    // The mission script's errors: 786 takes the keyword (%s).
    {781, "Unable to open the mission archive."},
    {782, "TRAINER belongs before the levels."},
    {783, "This keyword is not allowed here."},
    {784, "There are more levels than NUMLEVELS gives."},
    {785, "Bad level number."},
    {786, "Unknown keyword %s"},
    {787, "Unable to create the missions directory."},
    // Leaving the training mission.
    {790, "Calibrate"},
    {791, "Mouse look"},
    {792, "Off"},
    {793, "On"},
    {797, "Leaving training"},
    {798, "Where do you want to go?"},
    {799, "Main mission"},
    {800, "Main menu"},
    {801, "Revert"},
    {802, "Game saved."},
    // A mission the game module cannot play.
    {807, "This mission cannot be played with this game type."},
    {808, "Ship configuration"},
    {809, "Boosts the ship's speed while its key is held."},
    {810, "Your automap is restored!"},
    {811, "Headlight!"},
    {812, "You have a headlight already."},
    {813, "This ship has no headlight."},
    {814, "Battery firing"},
    {815, "HUD frame"},
    {816, "Ship sounds"},
    {817, "Sounds at once"},
    {829, "The pilot file %s was written by a newer version."},  // the pilot file
    {830, "Entering the TelCom..."},
    {834, "You have reached a goal room!"},
    {835, "Game loaded."},
    {836, "Audio taunts"},
    // A network client waiting for the server's guidebot menu.
    {837, "Guidebot"},
    {838, "Asking the server for the guidebot's commands..."},
    {839, "Escape gives up."},
    {840, "Leave the game?"},
    {841, "Ctrl+C clears a binding."},
    {842, "Keys of the ship's functions"},
    {843, "Joystick and mouse of the ship"},
    {844, "Key ramping"},
    {845, "Devices"},
    {846, "Controller settings"},
    {847, "Keyboard settings"},
    {848, "Click where the weapon goes."},
    {849, "Secret level!"},
    // The ship selection's descriptions, eight lines a ship.
    {850, "Zede-DI"},
    {851, "The all-round fighter."},
    {852, "Balanced speed, shields and firepower."},
    {853, "Class: medium"},
    {854, "Hull: standard plating"},
    {855, "Guns: one forward laser"},
    {856, "Handling: steady"},
    {857, "A good first choice."},
    {858, "Raduvav"},
    {859, "The wide interceptor."},
    {860, "Quick to turn, light in the hull."},
    {861, "Class: light"},
    {862, "Hull: thin plating"},
    {863, "Guns: one forward laser"},
    {864, "Handling: nimble"},
    {865, "For pilots who dodge."},
    {866, "Rivovu-VEZ"},
    {867, "The tall gunship."},
    {868, "Slow, heavy and hard to bring down."},
    {869, "Class: heavy"},
    {870, "Hull: thick plating"},
    {871, "Guns: one forward laser"},
    {872, "Handling: sluggish"},
    {873, "For pilots who stand and fight."},
    // The key hints: the title, then the label of each hint bit 0..14.
    {874, "Controls you can use:"},
    {875, "Forward"},
    {876, "Reverse"},
    {877, "Slide left"},
    {878, "Slide right"},
    {879, "Slide up"},
    {880, "Slide down"},
    {881, "Pitch up"},
    {882, "Pitch down"},
    {883, "Turn left"},
    {884, "Turn right"},
    {885, "Bank left"},
    {886, "Bank right"},
    {887, "Fire primary"},
    {888, "Fire secondary"},
    {889, "Afterburner"},
    // A network connection that broke (alone, or before a player's callsign).
    {890, "Connection lost"},
    // More key texts of the help screen.
    {891, "Send a message"},
    {892, "F8"},
    {893, "Stop the demo"},
    {894, "Alt+F5"},
};

constexpr bool SortedWithin(int count) {
  int last = -1;
  for (const KitString& s : KIT_STRINGS) {
    if (s.index <= last || s.index >= count) return false;
    last = s.index;
  }
  return true;
}
static_assert(SortedWithin(KIT_STRING_COUNT), "the kit's texts go by rising number, within the table");
static_assert(KIT_STRING_COUNT >= ks_test::MINIMAL_STRING_COUNT);

// The text as a string-file line holds it: the reader turns "\\" and "\n" back.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string KitStringText(int index) {
  const auto at = std::lower_bound(std::begin(KIT_STRINGS), std::end(KIT_STRINGS), index,
                                   [](const KitString& s, int i) { return s.index < i; });
  if (at != std::end(KIT_STRINGS) && at->index == index) return at->text;
  return ks_test::minimal_string_text(index);
}

std::vector<uint8_t> KitStringFile() {
  std::string file;
  for (int i = 0; i < KIT_STRING_COUNT; i++) file += "!=!" + Escaped(KitStringText(i)) + "\n";
  return std::vector<uint8_t>(file.begin(), file.end());
}

namespace {

std::vector<uint8_t> NameFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& n : names) file += "!=!" + Escaped(n) + "\n";
  return std::vector<uint8_t>(file.begin(), file.end());
}

}  // namespace

std::vector<uint8_t> KitBindKeyFile() {
  std::vector<std::string> names;
  for (int i = 0; i < NUM_BINDKEY_CODES; i++) names.push_back(GetKeyBindingName(Bindkey_codes[i]));
  return NameFile(names);
}

std::vector<uint8_t> KitBindMouseFile() {
  std::vector<std::string> names;
  for (int b = 1; b <= 6; b++) names.push_back(ctlr_GetBindingName(CTLR_NAMES_MOUSE_BUTTON, b));
  for (int a = 1; a <= 3; a++) names.push_back(ctlr_GetBindingName(CTLR_NAMES_MOUSE_AXIS, a));
  return NameFile(names);
}

std::vector<uint8_t> KitBindJoyFile() {
  std::vector<std::string> names;
  for (int a = 1; a <= 6; a++) names.push_back(ctlr_GetBindingName(CTLR_NAMES_JOY_AXIS, a));
  for (int d = 1; d <= 4; d++) names.push_back(ctlr_GetBindingName(CTLR_NAMES_POV, d));
  return NameFile(names);
}

}  // namespace ks_kit
