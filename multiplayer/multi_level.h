// The multiplayer protocol's messages around a level load. Until the protocol is built nothing is
// sent.
#pragma once

// While a level loads in a network game: sends the heartbeat packet (type 119) that keeps the
// connection alive.
void MultiSendHeartbeat();
