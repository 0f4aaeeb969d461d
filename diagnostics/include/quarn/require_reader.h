#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarn {

// Gives the text of the file a `require` names, the name exactly as the
// source spells it, or std::nullopt when there is none; the compiler then
// reports it as quarnc reports a missing file. It runs under the compile
// lock: it must not compile itself.
using RequireReader = std::function<std::optional<std::string>(const std::string& requiredName)>;

}  // namespace quarn
