// The DirectPlay layer on a platform without DirectPlay: the object and the lobby object can
// never be created, so every operation follows the path it takes when creation fails, with the
// same results and log lines, and the layer's tables stay empty. The lobby's absence is how this
// platform is built, not a fault, so its line is an info record; using the missing transport is
// still an error.
#include "net/directplay.h"

#include "platform/log.h"

uint8_t Use_DirectPlay = 0;
int32_t DirectPlay_initialized = 0;
uint32_t DirectPlay_new_players[MAX_DIRECTPLAY_NEW_PLAYERS] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                                               0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                                               0xFFFFFFFF, 0xFFFFFFFF};
int32_t Num_DirectPlay_sessions = 0;
uint8_t Lobby_launched = 0;
char Modem_names[MAX_MODEMS][MODEM_NAME_SIZE] = {};
int32_t Num_modems = 0;

int dp_InitDirectPlay(const char* connection_name, const void*, int32_t) {
  for (uint32_t& id : DirectPlay_new_players) id = 0xFFFFFFFF;
  // Neither the DirectPlay object nor (with elements) the lobby object can be created; the
  // connection is then chosen on no object, which fails without a message.
  return dp_SelectDirectPlayConnection(connection_name);
}

int dp_SelectDirectPlayConnection(const char*) { return 0; }

uint32_t dp_ListDirectPlayGames() { return DPERR_EXCEPTION; }

int dp_StartGame(const char* session_name) {
  LOG_INFO("Starting DirectPlay game: %s", session_name ? session_name : "");
  LOG_ERROR("Can't start game because DirectPlay isn't initialized!");
  return 0;
}

int dp_DirectPlayJoinGame(const void*) {
  LOG_ERROR("Can't join game because DirectPlay isn't initialized!");
  return 0;
}

void dp_EndGame() { LOG_INFO("Ending DirectPlay game."); }

void dp_DirectPlayDispatch() { LOG_ERROR("Can't dispatch DirectPlay message because DirectPlay isn't active!"); }

int dp_DirectPlaySend(const network_address*, const uint8_t*, int, uint8_t) {
  LOG_ERROR("Can't send DirectPlay message because DirectPlay isn't active!");
  return 0;
}

void dp_DirectPlayDestroyPlayer(uint32_t) {}

void dp_ShutdownDirectPlay() {
  LOG_DEBUG("Freeing DirectPlay memory");
  LOG_DEBUG("Releasing DirectPlay COM object (lpDirectPlay4A)");
  LOG_INFO("Done shutting down DirectPlay.");
}

bool dp_DidLobbyLaunchGame() {
  Lobby_launched = 0;
  LOG_INFO("IDirectPlayLobby3 CoCreateInstance() failed.");
  return false;
}

void dp_EnableLobbySession() {
  // Lobby_launched is never set here, so the rule never switches the transport.
}

void dp_RegisterLobbyApplication(const char* name, const char* file, const char* path, const char* command_line,
                                 const char* directory, const char* description) {
  auto text = [](const char* s) { return s ? s : ""; };
  LOG_INFO("Registering DirectPlay Lobby application:");
  LOG_INFO("AppDesc.lpszApplicationNameA = %s", text(name));
  LOG_INFO("AppDesc.lpszFilenameA = %s", text(file));
  LOG_INFO("AppDesc.lpszCommandLineA = %s", text(command_line));
  LOG_INFO("AppDesc.lpszPathA = %s", text(path));
  LOG_INFO("AppDesc.lpszCurrentDirectoryA = %s", text(directory));
  LOG_INFO("AppDesc.lpszDescriptionA = %s", text(description));
  LOG_INFO("IDirectPlayLobby3 CoCreateInstance() failed.");
}

int dp_GetModemChoices(void*, uint32_t*) {
  Num_modems = 0;
  return 0;
}
