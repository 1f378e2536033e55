// The specular power tables that the dynamic lighting and the model specular pass read: 4096
// entries each of (i / 4095) raised to a fixed power, looked up at int(s x 4095) for a highlight
// strength s between 0 and 1. Built once at start-up, before anything is drawn with a highlight.
#pragma once

constexpr int NUM_SPECULAR_TABLES = 3;
constexpr int SPECULAR_TABLE_SIZE = 4096;
// Table 0 holds the 6th power, table 1 the 14th, table 2 the 4th (the one model drawing reads).
constexpr int SPECULAR_TABLE_POW4 = 2;

// The tables; all zero until BuildSpecularTables runs.
extern float Specular_tables[NUM_SPECULAR_TABLES][SPECULAR_TABLE_SIZE];

// Fills the tables (logs "Building specular tables." at debug level). Safe to call again.
void BuildSpecularTables();
