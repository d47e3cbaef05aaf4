#include "launch/batch_form.h"

namespace tv::launch {

std::string baseForm() {
  std::string bytes;
  for (std::string_view line : kHeadLines) (bytes += line) += "\r\n";
  for (std::string_view line : kTailLines) (bytes += line) += "\r\n";
  return bytes;
}

std::string head() { return baseForm().substr(0, kResumeOffset); }

}  // namespace tv::launch
