#include "launch/list_fields.h"

namespace tv::launch {

std::vector<std::string> fieldsOf(std::string_view bytes) {
  MemorySource source{bytes.substr(0, bytes.find(kCtrlZ))};
  FieldCursor<MemorySource> cursor{source};
  std::vector<std::string> fields;
  while (std::optional<std::string> field = cursor.next()) fields.push_back(std::move(*field));
  return fields;
}

}  // namespace tv::launch
