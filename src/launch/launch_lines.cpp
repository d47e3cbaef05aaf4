#include "launch/launch_lines.h"

#include <algorithm>

#include "host/home.h"
#include "host/text.h"

namespace tv::launch {

namespace {

// Whether the text holds a line end, a NUL or a Ctrl-Z, which would cut its line in two.
bool cutsALine(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\x1A' || c == '\0'; });
}

std::string doubledPercents(std::string_view text) {
  std::string written;
  written.reserve(writtenLength(text));
  // A stretch at a time: most texts hold no "%" at all.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t percent = text.find('%', at);
    if (percent == std::string_view::npos) {
      written.append(text.substr(at));
      break;
    }
    written.append(text.substr(at, percent + 1 - at)).push_back('%');
    at = percent + 1;
  }
  return written;
}

}  // namespace

ProgramParts splitProgramPath(std::string_view path) {
  ProgramParts parts;
  // Found once from each end: building the parts a character at a time would cost time in the
  // square of the length for a long entry.
  const std::size_t firstSlash = path.find('\\');
  const std::size_t first = firstSlash == std::string_view::npos ? path.size() : firstSlash;
  parts.driveSpec = path.substr(0, first);
  const std::size_t lastSlash = path.rfind('\\');
  const std::size_t last = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
  parts.programFile = path.substr(last);
  // With no "\" at all, first is the length and last is 0; with one, last - 1 == first.
  if (first < path.size() && last > 0 && last - 1 > first) {
    parts.dirPath = path.substr(first, last - 1 - first);
  }
  if (parts.dirPath.empty()) parts.dirPath = "\\";
  return parts;
}

ProgramForm formFor(std::string_view programPath) {
  return host::isBatchName(programPath) ? ProgramForm::Call : ProgramForm::Plain;
}

std::string driveLine(std::string_view driveSpec) {
  return doubledPercents("@" + std::string(driveSpec));
}

std::string directoryLine(std::string_view dirPath) {
  return doubledPercents("@CD" + std::string(dirPath));
}

std::string programLine(std::string_view programFile, ProgramForm form, std::string_view target) {
  std::string line;
  if (form == ProgramForm::Call) {
    const std::string_view baseName =
        target.size() >= 4 ? target.substr(0, target.size() - 4) : target;
    ((((line += "@Call ") += programFile) += ' ') += target) += ' ';
    line += baseName;
  } else {
    (((line += '@') += programFile) += ' ') += target;
  }
  return doubledPercents(line);
}

std::vector<std::string> launchLines(const LaunchChoice& choice) {
  return {driveLine(choice.driveSpec), directoryLine(choice.dirPath),
          programLine(choice.programFile, formFor(choice.programPath), choice.target)};
}

std::size_t writtenLength(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
}

std::size_t overLimit(std::string_view line) {
  return line.size() > host::kMaxCommandLine ? line.size() - host::kMaxCommandLine : 0;
}

bool fits(const std::vector<std::string>& lines) {
  return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    return overLimit(line) == 0 && !cutsALine(line);
  });
}

bool choiceFits(const LaunchChoice& choice) {
  // The lengths of the lines launchLines writes, counted from their parts.
  const std::size_t file = writtenLength(choice.programFile);
  const std::size_t target = writtenLength(choice.target);
  std::size_t program = std::string_view("@").size() + file + 1 + target;
  if (formFor(choice.programPath) == ProgramForm::Call) {
    const std::string_view baseName = choice.target.size() >= 4
                                          ? choice.target.substr(0, choice.target.size() - 4)
                                          : choice.target;
    program = std::string_view("@Call ").size() + file + 1 + target + 1 + writtenLength(baseName);
  }
  const std::size_t drive = std::string_view("@").size() + writtenLength(choice.driveSpec);
  const std::size_t folder = std::string_view("@CD").size() + writtenLength(choice.dirPath);
  return std::max({drive, folder, program}) <= host::kMaxCommandLine &&
         !cutsALine(choice.driveSpec) && !cutsALine(choice.dirPath) &&
         !cutsALine(choice.programFile) && !cutsALine(choice.target);
}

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
