// What the menus' files share inside menus/.
#pragma once

// True when a test's record (MenusInstallTestCalls) took the in-game screen of that name: the
// screen then does not run.
bool MenusTestScreen(const char* name);
