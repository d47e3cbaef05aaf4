#pragma once

namespace tv::detail {

// Back to the driver's state at start: pointer hidden, no button down. A newly attached device
// starts from it.
void resetMouseDriver();

}  // namespace tv::detail
