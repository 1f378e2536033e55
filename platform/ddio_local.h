// Internals shared by the device layer's files (ddio.cpp, ddio_key.cpp, ddio_mouse.cpp).
// No other folder includes this.
#pragma once

class vkApplication;

// The application object kept between ddio_InternalInit and ddio_InternalClose; null otherwise.
extern vkApplication* ddio_AppObj;
