// Internals of the logo import that menus/ tests reach.
#pragma once

#include <filesystem>

// Called by ImportGraphic with the temporary image after it is written (step 0) and after the logo
// name is made from it (step 1). Tests only, to damage the temporary between steps; null: none.
using logo_import_temp_hook = void (*)(const std::filesystem::path& temp, int step);
void LogoImportSetTempHook(logo_import_temp_hook hook);
