// The calls and state of the game flow that lower tiers use: the one header of game/ that the
// simulation, the view and the services below it may include (docs/layout.md lists who). Each
// declaration is defined by the game/ module named beside it; the module's own header includes
// this one, so game/ itself sees one declaration.
#pragma once
