#include "files/FileMessages.h"

namespace tilora {

std::string CannotFindFileMessage(const std::string& name) { return "cannot find file \"" + name + "\""; }

std::string CannotCreateFileMessage(const std::string& name) { return "Cannot create file " + name; }

}  // namespace tilora
