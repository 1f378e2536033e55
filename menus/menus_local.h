// What the menus' files share inside menus/.
#pragma once

// Tells a test's record (MenusInstallTestCalls) of the in-game screen of that name; true when the
// record takes its place (the screen then does not run).
bool MenusTestScreen(const char* name);
