#include "desktop/programs.h"

#include "desktop/mailcap.h"
#include "desktop/mime_types.h"
#include "os/posix.h"

namespace tv::desktop {

Offer offerFor(const std::string& fileName, const Places& places,
               const std::filesystem::path& content) {
  Offer offer;
  const MimeTypes types(places.dataDirs);
  offer.type = types.typeOf(fileName);
  if (offer.type.empty() && !content.empty()) {
    const std::size_t extent = types.contentExtent();
    if (const std::optional<std::string> head = os::readRegularFile(content, extent)) {
      offer.type = types.typeOfContent(*head, head->size() < extent);
    }
  }
  if (offer.type.empty()) return offer;
  const std::vector<std::string> chain = types.typeAndParents(offer.type);
  const auto keep = [&](std::vector<Program> found) {
    for (Program& program : found) {
      if (places.display || !program.graphical) offer.programs.push_back(std::move(program));
    }
  };
  const Applications applications(places, types);
  for (const std::string& type : chain) keep(applications.programsFor(type));
  for (const std::string& type : chain) keep(mailcapPrograms(places, types, type));
  return offer;
}

}  // namespace tv::desktop
