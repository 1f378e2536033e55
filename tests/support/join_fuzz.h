// The quiet network the join-service fuzz targets share: a transport that checks the framing of
// every datagram the code sends (nothing the protocol sends is longer than a datagram) and drops
// it, a clock that moves only when the code sleeps or a target moves it, and the join handlers
// over the connection calls the target gives.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "multiplayer/multi_join.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/timer.h"

namespace ks_test {

// The fuzz clock, in nanoseconds; a target moves it between inputs.
inline int64_t Fuzz_now_ns = 0;

inline void InstallQuietJoinService(const multi_join_calls* join) {
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t* data, int len, bool) {
                                             if (len < 3 || len > 1024 || data[1] + (data[2] << 8) > len) abort();
                                           },
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  static const timer_test_clock clock{[] { return Fuzz_now_ns; }, [](int ms) { Fuzz_now_ns += ms * 1000000LL; }};
  timer_InstallTestClock(&clock);
  MultiInstallTestJoinTransport(join);
  MultiInstallJoinHandlers();
}

}  // namespace ks_test
