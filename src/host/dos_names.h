#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::host {

// The characters that no DOS file name can hold, beside blanks and control characters.
inline constexpr std::string_view kForbiddenDosCharacters = "\"*+,/:;<=>?[\\]|";

constexpr bool isForbiddenDosCharacter(char c) {
  return kForbiddenDosCharacters.find(c) != std::string_view::npos;
}

// True when a DOS path may name the component as it is: no control character and none of the
// forbidden characters. Blanks and bytes of 127 or more pass: a host name reached by its own
// spelling (a DOS path handed over whole) may hold them.
bool validDosComponent(std::string_view name);

// True when a DOS word can carry the host name as it is: no blank, no control character, no
// byte of 127 or more, none of " * + , / : ; < = > ? [ \ ] |.
bool carriableName(std::string_view name);

// The alias of a host name, made from the name alone so that it never changes when other files
// come and go: up to six carriable characters of the part before the last dot, upper-cased ("_"
// when there are none), "~", six base-32 digits (0-9, A-V) of the low 30 bits of the name's
// 32-bit FNV-1a hash over its exact bytes, then "." and the extension upper-cased when it is
// carriable, else a lone "." ("My Report.docx" -> "MYREPO~xxxxxx.DOCX").
std::string dosAlias(std::string_view hostName);

// dosAlias(hostName) == alias, without making the alias of every name of a folder: most names
// differ from it in the first characters of their stem, compared as the stem is made.
bool hasAlias(std::string_view hostName, std::string_view alias);

// A yes or no that may be found out only when first asked, as what it takes (a folder's listing)
// is mostly never needed. Copies share the answer.
class LaterAnswer {
 public:
  LaterAnswer(bool answer = false) : answer_(answer) {}
  explicit LaterAnswer(std::function<bool()> find)
      : pending_(std::make_shared<Pending>(Pending{std::move(find), false})) {}
  operator bool() const {
    if (!pending_) return answer_;
    if (pending_->find) {
      pending_->answer = pending_->find();
      pending_->find = nullptr;
    }
    return pending_->answer;
  }

 private:
  struct Pending {
    std::function<bool()> find;
    bool answer;
  };
  bool answer_ = false;
  std::shared_ptr<Pending> pending_;
};

// The two DOS names of one component of a host path.
struct DosName {
  std::string plain;       // the host name as it is
  std::string alias;       // dosAlias(plain)
  bool plainFits = false;  // carriable, and resolving its upper-cased spelling leads back to it
  // No other entry shares the alias or has it as its plain name.
  LaterAnswer aliasFits = false;
  // The name to use: the plain one when it fits, else the alias; empty when neither fits.
  const std::string& chosen() const {
    static const std::string none;
    return plainFits ? plain : (aliasFits ? alias : none);
  }
};

// A host path as the components of its DOS path on one drive.
struct DosNames {
  char drive = 0;  // 0 when the path lies outside every drive
  std::vector<DosName> components;
};

}  // namespace tv::host
