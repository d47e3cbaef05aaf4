#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::launch {

// The launch batch. The interpreter resumes after the chooser's line, at byte 60, so the head
// never changes; launch lines go between it and the tail.
inline constexpr std::string_view kHeadLines[] = {
    "@C:", "@IF %1.==. GoTo End", "@CD\\Tavelorn", "TvChoose.EXE %1 %2", "@echo.", "@echo."};
inline constexpr std::string_view kTailLines[] = {":End", "@CD\\"};
inline constexpr std::size_t kResumeOffset = 60;

// The 88 bytes of the launch batch without launch lines: what the batch holds after Cancel or
// Esc, and what a run that ends early leaves behind.
std::string baseForm();
// The first kResumeOffset bytes of the base form: the lines that start the chooser.
std::string head();

}  // namespace tv::launch
