// The DirectPlay transport and its lobby side. DirectPlay is a Windows component that does not
// exist on this platform: every DirectPlay or lobby object fails to be created, so each call takes
// its "not available" path (its log lines and its failure result), Use_DirectPlay stays 0 and the
// game socket carries all traffic.
#pragma once

#include <cstdint>

#include "net/networking.h"

// Result codes of dp_ListDirectPlayGames.
constexpr uint32_t DP_OK = 0;
constexpr uint32_t DPERR_CONNECTING = 0x8877015E;
constexpr uint32_t DPERR_NOCONNECTION = 0x887700AA;
constexpr uint32_t DPERR_EXCEPTION = 0x8877005A;

constexpr int MAX_DIRECTPLAY_NEW_PLAYERS = 10;
constexpr int MAX_MODEMS = 15;
constexpr int MODEM_NAME_SIZE = 200;

// Routes sending and receiving through DirectPlay while 1; only a lobby launch sets it.
extern uint8_t Use_DirectPlay;
// 1 once dp_InitDirectPlay bound a connection.
extern int32_t DirectPlay_initialized;
// Ids of new DirectPlay players not yet taken as connections; all ones is a free slot.
extern uint32_t DirectPlay_new_players[MAX_DIRECTPLAY_NEW_PLAYERS];
// Sessions found by the last listing.
extern int32_t Num_DirectPlay_sessions;
// 1 when a lobby started the game.
extern uint8_t Lobby_launched;
// Modems found by the last modem query.
extern char Modem_names[MAX_MODEMS][MODEM_NAME_SIZE];
extern int32_t Num_modems;

// Creates the DirectPlay object and binds a connection (by name, or the compound address built from
// elements). 1 initialised; 0 here, without a message.
int dp_InitDirectPlay(const char* connection_name, const void* elements, int32_t count);
// Binds the held object to a named connection. 1 bound; 0 here (no object).
int dp_SelectDirectPlayConnection(const char* connection_name);
// Lists the sessions of this game: DPERR_EXCEPTION here (not initialised), nothing logged.
uint32_t dp_ListDirectPlayGames();
// Hosts a session: logs the start and "Can't start game because DirectPlay isn't initialized!";
// 0.
int dp_StartGame(const char* session_name);
// Joins a listed session: 0, with an error, as the transport is never initialised.
int dp_DirectPlayJoinGame(const void* session);
// Leaves the session: logs "Ending DirectPlay game.".
void dp_EndGame();
// Takes one message: logs "Can't dispatch DirectPlay message because DirectPlay isn't active!".
void dp_DirectPlayDispatch();
// Sends one message: logs "Can't send DirectPlay message because DirectPlay isn't active!"; 0.
int dp_DirectPlaySend(const network_address* to, const uint8_t* data, int length, uint8_t flags);
// Destroys a player: nothing while not initialised.
void dp_DirectPlayDestroyPlayer(uint32_t id);
// Frees the layer at exit (CloseNetworking), with its log lines.
void dp_ShutdownDirectPlay();
// Whether a lobby started the game: false here, after "IDirectPlayLobby3 CoCreateInstance()
// failed." at error level.
bool dp_DidLobbyLaunchGame();
// The lobby rule: Use_DirectPlay becomes 1 when a lobby asked to join or create a session.
void dp_EnableLobbySession();
// Registers the game with the lobby: logs the description, then the lobby's creation failure.
void dp_RegisterLobbyApplication(const char* name, const char* file, const char* path, const char* command_line,
                                 const char* directory, const char* description);
// Lists DirectPlay's modems: Num_modems 0 and result 0 here, without a message.
int dp_GetModemChoices(void* buffer, uint32_t* size);
