#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launch/list_fields.h"

// List files come from users' disks. Any bytes must split into fields without faults, and every
// field that holds no double quote must read back alone from the line a save writes for it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& field : tv::launch::fieldsOf(bytes)) {
    if (field.find('"') != std::string::npos || field.find('\0') != std::string::npos) continue;
    const auto again = tv::launch::fieldsOf("\"" + field + "\"\r\n");
    if (again.size() != 1 || again[0] != field) std::abort();
  }
  return 0;
}
