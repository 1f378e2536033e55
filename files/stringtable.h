// Localised string tables: every text the player sees is read by number from string files
// (".str"), in which each string is written once per language under a language tag. One global
// table (from "KS.STR") serves GetTableString; other code loads tables of its own.
#pragma once

#include <string>

// Languages are 0 to 4, the index of their tag: "!=!", "!G!", "!S!", "!I!", "!F!".
constexpr int MAX_LANGUAGES = 5;

// Classes of a string-file line (ClassifyStringLine): 0-4 a language's tag, then these.
enum {
  STRLINE_END = MAX_LANGUAGES,  // "!/!"
  STRLINE_EMPTY,                // the line is empty
  STRLINE_TEXT,                 // anything else
};

// The current language; -1 until start-up sets it.
extern int language_id;
// The global string table: String_table_count entries, each owned (null when never filled).
extern char** String_table;
extern int String_table_count;

// Sets the current language (0-4).
void SetLanguage(int language);
// The current language.
int GetLanguage();
// The global table's text: "!!ERROR MISSING STRING!!" for an index outside the table, "" for an
// entry never filled. An index outside the table, or one whose entry is the stand-in "String <index>"
// (a table without words there), is logged as a warning once per index and goes to the handler.
const char* GetTableString(int index);
// Called with the index each time GetTableString or TableText answers a number without a text
// (null: none, the default). A test sets one to stop at the first.
void SetMissingStringHandler(void (*handler)(int index));
// The global table's text at index, or fallback when the table has no text there (outside the
// table, or an entry never filled or empty, or the stand-in "String <index>"): messages keep their
// built-in words when a table is missing, damaged or without words there.
const char* TableText(int index, const char* fallback);
// Puts name into text where its one "%s" stands ("%%" gives '%'). Table texts are data that
// missions can replace, so they are never used as a format: a text that is null, has any other
// conversion or not exactly one "%s" is replaced by fallback, which must have exactly one "%s".
std::string FormatTableText(const char* text, const char* fallback, const char* name);
// True when format's conversions are exactly kinds, in order: 's' a text, 'd' an integer, 'f' a
// double ("%%" is no conversion). Texts from string tables are data and are used as printf
// formats only when this holds.
bool StringFormatTakes(const char* format, const char* kinds);
// The global table's text index when it takes exactly kinds, else the built-in fallback.
const char* TableFormat(int index, const char* kinds, const char* fallback);
// Loads the global table, once per run (later calls return 0). The number of strings, 0 on failure.
int LoadGlobalStringTable();
// Entries of the current language in all global string files; 0 when one cannot be opened.
int CountGlobalStrings();
// Reads one global file's entries of the current language into the global table from start on,
// never past the table's allocated count; returns how many were stored.
int ReadGlobalStrings(const char* filename, int start);
// Frees every entry and the global table.
void FreeGlobalStringTable();
// Reads a string file into a new table (entries and array allocated with malloc) for the current
// language, or for language 0 when the file has none of the current one; the current language is
// the same afterwards. False (table null, count 0) when the file cannot be opened; true with an
// empty table when it holds no entry in language 0 either. Otherwise whether every counted entry
// was stored. A failing stream raises cfile_error.
bool CreateStringTable(const char* filename, char*** table, int* count);
// Frees each entry and the array; nothing for a null table.
void FreeStringTable(char** table, int count);
// The name with its file name and extension in lower case, its directory unchanged.
std::string MakeStringFileName(const char* name);
// The line's class: 0-4 for a language tag, STRLINE_END, STRLINE_EMPTY or STRLINE_TEXT.
int ClassifyStringLine(const char* line);
// The text after a tag or end mark (three characters), else the line itself.
const char* SkipLanguageTag(const char* line);
// Replaces the escapes \" \n \r \t \\ and \<decimal digits> (modulo 256; 0 ends the text) in place;
// a backslash at the end ends the text; an unknown escape gives the character after the
// backslash. Returns text.
char* UnescapeString(char* text);
