// The menus the game main opens and the menu-side start-up: the main menu, the credits, force
// feedback and the pilot-picture database. Until the menus are built the main menu answers "quit"
// and the rest does nothing; tests script the main menu through MenusInstallTestCalls.
#pragma once

// Runs the main menu until the player chooses; true when the player confirmed quitting.
bool MainMenu();
// Shows the credits until they end or the player leaves them.
void Credits_Display();
// Starts force feedback (start-up).
void ForceInit();
// Suspends force feedback (ShutdownKS).
void ForceShutdown();
// Resumes force feedback (RestartKS).
void ForceRestart();
// Opens the pilot-picture database (start-up).
void PPic_InitDatabase();

// Display text of the first binding of a keyboard-configuration function (key hints on the HUD);
// null when unbound. The control-configuration screens come later: null.
const char* GetHintKeyText(int function);
// The same for a function of the controller-configuration list.
const char* GetHintControllerText(int function);

// MainMenu as a record, for tests.
struct menus_calls {
  bool (*main_menu)();
};
// Tests only: MainMenu goes to the record's member (copied) when it is not null, and its answer is
// the answer. A null record puts the stand-in back. The program never installs one.
void MenusInstallTestCalls(const menus_calls* calls);
