// Internals shared by the device layer's files (ddio.cpp, ddio_key.cpp, ddio_mouse.cpp).
// No other folder includes this.
#pragma once

class vkApplication;

// The application object kept between ddio_InternalInit and ddio_InternalClose; null otherwise.
extern vkApplication* ddio_AppObj;

// Held time of a key or button since the last query: while it is down, the time up to now (and
// now becomes the new start); once it is up, what is left of the last press, after which both
// times are 0. Keys and mouse buttons share this rule.
float ddio_TakeHeldTime(bool down, float& down_time, float& up_time);
