// Mirror lists of the mine renderer: for every room with a mirror face, the faces that share the
// mirror's texture and so are drawn as part of the mirror.
#pragma once

// For every used room with a mirror face, lists the faces sharing the mirror's texture
// (num_mirror_faces, mirror_faces, replacing any earlier list); logs "Consolidating mine mirrors!".
void ConsolidateMineMirrors();
