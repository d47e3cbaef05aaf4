#pragma once

#include <filesystem>
#include <string>

namespace tv::app {

// Puts the launch batch at `batch` in its base form; empty on success, else what stood in the way.
std::string putInBaseForm(const std::filesystem::path& batch);

}  // namespace tv::app
