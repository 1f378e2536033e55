// The matter-centre table: robot-producing centres placed in levels. Until the matcens are built
// there is no table: nothing to clear or free, and the per-frame and per-view steps do nothing;
// tests record those two through MatcenInstallTestCalls.
#pragma once

struct CFILE;

// The table holds at most this many matcens.
constexpr int MAX_MATCENS = 60;

// One matcen. Its fields and production state come with the matcen code; today only the record's
// reading and writing are declared, and both refuse (false).
class matcen {
 public:
  // Reads one matcen record from the level file's matcen chunk or a saved game; false for a bad
  // record.
  bool LoadData(CFILE* file);
  // Writes the matcen's record.
  bool SaveData(CFILE* file);
};

// The matcen table: entries 0..Num_matcens - 1 are used.
extern matcen* Matcens[MAX_MATCENS];
extern int Num_matcens;

// Start-up: empties the matcen table and its count and registers DestroyAllMatcens at exit.
void InitMatcens();
// Frees every matcen and empties the table.
void DestroyAllMatcens();
// matcen::DoFrame for every matcen, once per game frame.
void DoAllMatcenFrames();
// matcen::DoRenderFrame for every matcen, once per drawn view of the mine.
void RenderAllMatcens();

// The frame calls as a record, for tests.
struct matcen_calls {
  void (*do_frames)();
  void (*render)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void MatcenInstallTestCalls(const matcen_calls* calls);
