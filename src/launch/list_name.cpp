#include "launch/list_name.h"

#include "host/text.h"

namespace tv::launch {

std::string listNameOf(std::string_view target) {
  const std::size_t nameStart = target.find_last_of("\\:");
  const std::string_view fileName =
      nameStart == std::string_view::npos ? target : target.substr(nameStart + 1);
  const std::size_t lastDot = fileName.rfind('.');
  const std::string_view extension =
      lastDot == std::string_view::npos ? fileName : fileName.substr(lastDot + 1);
  return extension.empty() ? std::string("___") : host::upperCased(extension);
}

}  // namespace tv::launch
