// Game-flow state read by lower layers; see game_globals.h.
#include "platform/game_globals.h"

bool Low_memory_mode = false;
bool Super_low_memory_mode = false;
char Base_directory[BASE_DIRECTORY_SIZE] = "";
std::filesystem::path Temp_directory;
