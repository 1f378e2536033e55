// Listeners for the AI's noises: AI-controlled robots placed next to a noise maker, whose hearing
// brackets a noise radius, so that tests see what a noise reaches through the AI itself.
#pragma once

#include "platform/vecmat.h"

struct object;

namespace ks_test {

// An AI-controlled robot at pos in room (a new object with a zeroed AI record and the given
// hearing, awareness 0); its slot, or -1 when the table is full. Robots become types the noise's
// object list takes, if the collision table has not said so yet.
int MakeListener(int room, const vector& pos, float hearing);
// Whether the listener heard a noise since it was made (its awareness rose to the alert level).
bool ListenerHeard(int slot);

// Two listeners right beside the maker that bracket a noise radius r: `low` hears a noise of radius
// r (or up to 1 % less), `high` only one louder than r by more than 1 %.
struct NoiseBracket {
  int low = -1, high = -1;
  // The noise had the radius r: the low listener heard it, the high one did not.
  bool Exactly() const { return ListenerHeard(low) && !ListenerHeard(high); }
  // Nobody heard a noise.
  bool Silent() const { return !ListenerHeard(low) && !ListenerHeard(high); }
};
NoiseBracket BracketNoise(const object* maker, float r);

}  // namespace ks_test
