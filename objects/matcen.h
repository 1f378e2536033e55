// The matter-centre table: robot-producing centres placed in levels. Until the matcens are built
// the start-up only has nothing to clear.
#pragma once

// Start-up: empties the matcen table and its count and registers DestroyAllMatcens at exit.
void InitMatcens();
// Frees every matcen and empties the table.
void DestroyAllMatcens();
