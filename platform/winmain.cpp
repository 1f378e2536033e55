// Program entry. Start-up runs in a fixed order: arguments, log, welcome line, SDL, event filter,
// crash handler, the window-mode check, application flags, the application object and the
// settings database, then the game main; shutdown tears it down in reverse and ends the process
// without running exit handlers. This is the one platform file that calls up into the game (the
// game main, the dedicated-server check, the file layer's error record); docs/layout.md lists it.
#include "platform/winmain.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "files/cfile.h"
#include "game/game_main.h"
#include "ks_build_id.h"
#include "platform/appdatabase.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/log.h"
#include "common/dedicated.h"

const char* ks_BuildId() { return KS_BUILD_ID; }

int LogLevelFromLetter(const char* text) {
  if (!text) return KS_LOG_NONE;
  switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case 'D': return KS_LOG_DEBUG;
    case 'E': return KS_LOG_ERROR;
    case 'F': return KS_LOG_FATAL;
    case 'I': return KS_LOG_INFO;
    case 'V': return KS_LOG_VERBOSE;
    case 'W': return KS_LOG_WARNING;
    default: return KS_LOG_NONE;
  }
}

void ShutdownProgram() {
  ddio_InternalClose();
  SDL_Quit();
  log_Flush();
  fflush(stdout);
  fflush(stderr);
  _exit(0);
}

std::string ks_JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    if (strchr(argv[i], ' ')) {
      line += '"';
      line += argv[i];
      line += '"';
    } else {
      line += argv[i];
    }
  }
  return line;
}

int ks_RunGuarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Error("Unhandled exception: %s", e.what());
  } catch (cfile_error* e) {
    Error("Unhandled file error while %s: %s", e && e->kind == CFE_WRITING ? "writing" : "reading",
          e && e->message ? e->message : "");
  } catch (...) {
    Error("Unhandled exception of an unknown kind.");
  }
}

int WinMain(const char* cmdline) {
  std::string original = cmdline ? cmdline : "";
  std::string upper = original;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  GatherArgs(upper.c_str(), original.c_str());

  bool console_window = FindArg("-winconsole") != 0;
  int level = KS_LOG_INFO;
  const int level_arg = FindArg("-loglevel");
  if (level_arg) level = LogLevelFromLetter(GetArgValue(level_arg));
  SetupLogging(level, FindArg("-logfile") != 0, console_window);
  // A dedicated server's console is for its operator: the log's diagnostics stay in the log file
  // ("-logfile") and off the console below warnings, unless "-loglevel" is given. The quiet console
  // comes first, so that the look-up of "-dedicated" leaves no record on it either.
  if (!level_arg) {
    log_SetConsoleThreshold(KS_LOG_WARNING);
    if (!FindArgChar("-dedicated", 'd')) log_SetConsoleThreshold(KS_LOG_VERBOSE);
  }

  LOG_INFO("Welcome to Kestrun 3 v%d.%d.%d %s", KS_VERSION_MAJOR, KS_VERSION_MINOR, KS_VERSION_BUILD, ks_BuildId());

  InstallStopSignals();
  // A dedicated server has no window: it runs on SDL's dummy video driver.
  if (FindArgChar("-dedicated", 'd')) setenv("SDL_VIDEODRIVER", "dummy", 1);
  int sdl_result = SDL_Init(SDL_INIT_VIDEO);
  if (sdl_result != 0) {
    LOG_FATAL("SDL: SDL_Init() failed: %d: %s!", sdl_result, SDL_GetError());
    return 1;
  }
  // Without an audio device the game runs without sound. A dedicated server plays none, so it
  // never starts SDL's audio (nor the device-watching thread that would hold up its exit).
  if (!FindArgChar("-dedicated", 'd') && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    LOG_WARNING("SDL: no audio: %s", SDL_GetError());

  InstallLostDisplayHandler();
  SDL_SetEventFilter(SDLEventFilter, nullptr);
  InstallCrashHandler();

  int w = FindArgChar("-windowed", 'w');
  int f = FindArgChar("-fullscreen", 'f');
  if (w && f) {
    LOG_FATAL("ERROR: %s AND %s specified!", CommandArgs[w], CommandArgs[f]);
    return 1;
  }

  uint32_t flags = 0;
  if (FindArgChar("-dedicated", 'd')) {
    flags = APPFLAG_CONSOLE;
    if (FindArg("-service")) flags |= APPFLAG_SERVICE;
  } else {
    if (FindArgChar("-nomousegrab", 'm')) {
      ddio_MouseGrab = false;
      flags |= APPFLAG_NOMOUSEGRAB;
    }
    SDL_SetRelativeMouseMode(ddio_MouseGrab ? SDL_TRUE : SDL_FALSE);
    if (!FindArg("-sharedmemory")) flags |= APPFLAG_NOSHAREDMEM;
    flags |= APPFLAG_INTERACTIVE;
  }

  {
    vkKSLnxApp app(flags);
    {
      vkKSLnxDatabase database;
      (void)database;
      DetectDedicatedServer();
      PreInitKSSystems();
      Kestrun3();
    }
  }
  ShutdownProgram();
}
