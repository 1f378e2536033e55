// The page kinds that the table files' load loops can read: one entry per kind with a reader.
// Pages of a valid kind without an entry are skipped by their lengths.
#include "tables/gamefile.h"
#include "tables/manage.h"

const mng_page_kind* mng_GetPageKind(int type) {
  static const mng_page_kind gamefile_kind{mng_LoadNetGamefilePage, mng_LoadLocalGamefilePage, mng_DiscardGamefilePage,
                                           mng_CopyGamefilePage};
  switch (type) {
    case PAGETYPE_GAMEFILE:
      return &gamefile_kind;
    default:
      return nullptr;
  }
}
