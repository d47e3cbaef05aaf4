#include "host/result.h"

#include <cstring>

namespace tv::host {

Failure failureOf(const std::string& subject, int err) {
  return Failure{subject + ": " + std::strerror(err), err};
}

}  // namespace tv::host
