// The matter-centre table: robot-producing centres placed in levels. Until the matcens are built
// there is no table: nothing to clear or free, and the per-frame and per-view steps do nothing;
// tests record those two through MatcenInstallTestCalls.
#pragma once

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
