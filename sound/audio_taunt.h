// The audio-taunt switch: whether players' taunts may be requested and played. The taunt files'
// import and playback belong here too and are not built yet.
#pragma once

// Turns taunt playback on or off (on at start; the pilot options set it).
void taunt_Enable(bool enable);
// Whether taunts are enabled.
bool taunt_AreEnabled();
