// What the files of the script-module manager share among themselves.
#pragma once

#include <string>

namespace scripting_local {

// Where an extracted module came from, for the log: "<archive> (copy <file>)"; empty when the
// name has no copy.
std::string ExtractedOrigin(const std::string& name);

}  // namespace scripting_local
