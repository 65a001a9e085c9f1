// SPDX-License-Identifier: Apache-2.0
#pragma once

// JSON for the experiment folders' records: nlohmann's, header-only, so the runner needs
// no library for it on a cluster node. Objects keep their keys sorted.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vellorin::experiments {

using Json = nlohmann::json;

// A member of an object, or null when the value is not an object or has no such member.
inline const Json& Field(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

// Text as JSON writes it: indented by four, UTF-8 kept; bytes that are not UTF-8 (there
// should be none: names are made valid first) become U+FFFD rather than failing.
inline std::string JsonText(const Json& value) {
  return value.dump(4, ' ', false, Json::error_handler_t::replace) + '\n';
}

// Parses a JSON object; nullopt when the text is not one.
inline std::optional<Json> ParseJsonObject(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace vellorin::experiments
