// The level checksum context.
#include "world/level_md5.h"

MD5 Level_md5;
