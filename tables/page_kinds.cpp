// The page kinds that the table files' load loops can read: one entry per kind with a reader.
// Pages of a valid kind without an entry are skipped by their lengths.
#include "tables/doorpage.h"
#include "tables/gamefile.h"
#include "tables/genericpage.h"
#include "tables/manage.h"
#include "tables/megapage.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"

// Maps a page type number to the set of functions that handle pages of that kind. Each set is a
// static constant, so the pointer handed out stays valid for the whole run, is shared by every
// caller and must not be freed. The switch only selects a set; the file is read or written when
// the caller calls through one of its entries. Game-file pages have null in the last three entries
// and megacell pages in the release and restore entries, so those must be tested before a call.
const mng_page_kind* mng_GetPageKind(int type) {
  // Game-file records have no undo: an add-on table's game files stay.
  static const mng_page_kind gamefile_kind{mng_LoadNetGamefilePage,
                                           mng_LoadLocalGamefilePage,
                                           mng_DiscardGamefilePage,
                                           mng_CopyGamefilePage,
                                           nullptr,
                                           nullptr,
                                           nullptr};
  // The initialisers are matched by position: main-table loader, local loader, discard, copy,
  // release, restore, readability test. Entries of the same signature can be swapped without a
  // compile error: with the megacell local loader and discard exchanged, a local page would be
  // read and dropped.
  static const mng_page_kind sound_kind{mng_LoadNetSoundPage, mng_LoadLocalSoundPage, mng_DiscardSoundPage,
                                        mng_CopySoundPage,    mng_ReleaseSoundPage,   mng_RestoreSoundPage,
                                        mng_SoundPageReadable};
  static const mng_page_kind door_kind{mng_LoadNetDoorPage, mng_LoadLocalDoorPage, mng_DiscardDoorPage,
                                       mng_CopyDoorPage,    mng_ReleaseDoorPage,   mng_RestoreDoorPage,
                                       mng_DoorPageReadable};
  static const mng_page_kind texture_kind{mng_LoadNetTexturePage, mng_LoadLocalTexturePage, mng_DiscardTexturePage,
                                          mng_CopyTexturePage,    mng_ReleaseTexturePage,   mng_RestoreTexturePage,
                                          mng_TexturePageReadable};
  static const mng_page_kind weapon_kind{mng_LoadNetWeaponPage, mng_LoadLocalWeaponPage, mng_DiscardWeaponPage,
                                         mng_CopyWeaponPage,    mng_ReleaseWeaponPage,   mng_RestoreWeaponPage,
                                         mng_WeaponPageReadable};
  // Megacell pages are not recorded by add-on tables: undoing one leaves its megacells.
  static const mng_page_kind megacell_kind{mng_LoadNetMegacellPage,
                                           mng_LoadLocalMegacellPage,
                                           mng_DiscardMegacellPage,
                                           mng_CopyMegacellPage,
                                           nullptr,
                                           nullptr,
                                           mng_MegacellPageReadable};
  static const mng_page_kind ship_kind{mng_LoadNetShipPage, mng_LoadLocalShipPage, mng_DiscardShipPage,
                                       mng_CopyShipPage,    mng_ReleaseShipPage,   mng_RestoreShipPage,
                                       mng_ShipPageReadable};
  // Ship and weapon records refer to generic kinds by index, in spew_powerup and robot_spawn. When
  // RemapStaticObjectInfo moves GuideBot from slot 7 to slot 0, RemapObjectInfoIndex(7, 0) turns a
  // 7 in those fields into 0.
  static const mng_page_kind generic_kind{mng_LoadNetGenericPage, mng_LoadLocalGenericPage, mng_DiscardGenericPage,
                                          mng_CopyGenericPage,    mng_ReleaseGenericPage,   mng_RestoreGenericPage,
                                          mng_GenericPageReadable};
  // A new kind needs both its set above and a case here.
  switch (type) {
    case PAGETYPE_TEXTURE: return &texture_kind;
    case PAGETYPE_WEAPON: return &weapon_kind;
    case PAGETYPE_DOOR: return &door_kind;
    case PAGETYPE_SOUND: return &sound_kind;
    case PAGETYPE_MEGACELL: return &megacell_kind;
    case PAGETYPE_GAMEFILE: return &gamefile_kind;
    case PAGETYPE_SHIP: return &ship_kind;
    case PAGETYPE_GENERIC: return &generic_kind;
    // Null also covers numbers that are no page type at all, so callers test the result before
    // using it.
    default: return nullptr;
  }
}
