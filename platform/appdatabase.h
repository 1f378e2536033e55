// The settings database. This is a stand-in that keeps nothing; the registry-file database
// replaces it.
#pragma once

class vkKSLnxDatabase {
 public:
  vkKSLnxDatabase() = default;
  ~vkKSLnxDatabase() = default;
};
