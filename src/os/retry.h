#pragma once

#include <cerrno>

namespace tv::os {

// Makes `call` again for as long as it fails with EINTR (it returns -1 with errno EINTR: a
// handled signal came before it could do anything); the last call's result, with errno as that
// call left it. Async-signal-safe when `call` is.
template <typename Call>
auto retryOnInterrupt(Call&& call) noexcept(noexcept(call())) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace tv::os
