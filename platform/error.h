// Fatal errors, message boxes and the clipboard. Error is the one way the game stops on a
// condition it cannot continue from. Boxes go through SDL; with no display, or with the
// environment variable KS_NO_MESSAGEBOX set, they print "caption: text" to standard error instead
// and never wait.
//
// How failures travel, in three tiers:
// 1. Return a status and log. A module's edge (a public function other folders call) reports a
//    failure it can survive through its return value (false, 0, -1, a null pointer or handle) and
//    logs why at warning or error severity: a missing or refused file, a bad header, a device that
//    does not open, a name that does not fit. Callers check the status; nothing is thrown across a
//    folder's edge for these.
// 2. Throw, inside a module. The CFILE read and write functions throw `cfile_error*` (a pointer to
//    the layer's one static record) on a short read of a typed value or a failed write; the code
//    that opened the file catches it, closes the file (its cfile_guard does) and turns it into tier
//    1 (the image loader, the string tables, cf_CopyFile); a reader that hands its open file up
//    closes it and throws on (InfFile::Open). The level-file reader's chunk readers throw
//    `level_read_error` when the data end inside a chunk or hold a bad value; LoadLevel catches it,
//    frees what the chunks built, logs it at error severity and returns 0: a damaged level file is
//    survivable. The ddio_ directory and lock-file helpers, and std::filesystem itself, throw
//    std::filesystem::filesystem_error when the system refuses a query other than "not found"; the
//    caller that chose the path catches it (cf_MountLibrary).
//    The OpenGL set-up throws std::runtime_error internally and reports it through
//    rend_GetErrorMessage.
// 3. End the program through Error: only where a condition is fatal by design (no memory for the
//    game to run in, a required data file missing). Error shows the text and exits with status 1.
// Whatever escapes all of these is caught at the program entry (ks_RunGuarded, platform/winmain.h)
// and reported through Error, so the program never ends in std::terminate.
#pragma once

// Box types.
constexpr int MSGBOX_OK = 1;
constexpr int MSGBOX_YESNO = 2;
constexpr int MSGBOX_YESNOCANCEL = 3;
constexpr int MSGBOX_ABORTRETRYIGNORE = 4;
constexpr int MSGBOX_OKCANCEL = 5;  // two-part boxes only
// Buttons a box returns. A box that cannot be shown returns its last button (OK, No, Cancel or
// Ignore), the choice that commits to nothing.
constexpr int MSGBOX_IDOK = 1;
constexpr int MSGBOX_IDCANCEL = 2;
constexpr int MSGBOX_IDABORT = 3;
constexpr int MSGBOX_IDRETRY = 4;
constexpr int MSGBOX_IDIGNORE = 5;
constexpr int MSGBOX_IDYES = 6;
constexpr int MSGBOX_IDNO = 7;

// Exit status of Error.
constexpr int EXIT_FATAL_ERROR = 1;

// Sets the application name and error title to "Kestrun 3", empties the error text and registers
// ShowPendingError to run at exit, so the box of a later Error comes after the exit handlers
// registered after it.
void InitErrorReporting();
// Stores "Error: " and the formatted message (cut to 2000 characters in all) and the title
// "<application> Error", and ends the program with status 1. Before InitErrorReporting the box is
// shown at once; afterwards by the exit handler. Never returns.
[[noreturn]] void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Shows the stored error text (when there is one) in a box titled with the error title; when no
// box can be shown the text goes to standard error and to the log at fatal severity.
void ShowPendingError();
// Formats into 1024 characters and shows an OK box captioned with the message caption. A longer
// text is cut, after a first box saying the next one overflowed.
void ShowMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// As ShowMessage with a box type (1 OK, 2 Yes/No, 3 Yes/No/Cancel, 4 Abort/Retry/Ignore, else
// OK); returns the button pressed.
int ShowTypedMessage(int type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Shows text under the caller's caption; types as ShowTypedMessage. Returns the button pressed.
int ShowCaptionedMessageBox(int type, const char* caption, const char* text);
// Shows text and detail separated by a blank line; types 1 to 4 as above, 5 OK/Cancel, else OK.
// Returns the button pressed.
int ShowTwoPartMessageBox(int type, const char* caption, const char* text, const char* detail);
// Puts the text on the clipboard, a carriage return added before each lone line feed. Does
// nothing for a null text or when the clipboard cannot be reached.
void CopyTextToClipboard(const char* text);
// Does nothing; handed to game modules as their debug hook.
void DebugHookNoOp();

// The caption of ShowMessage and ShowTypedMessage boxes: "Message", "Unexpected error" once the
// crash handler ran. At most 79 characters.
extern char Message_caption[80];
