#pragma once

// The documented members of the programs' JSON objects (docs/json-members.txt,
// kept beside docs/json.md), and the check of an object against them: the
// same names in the same order, each value of a documented type. A test that
// runs a program's JSON through it fails when the output and the contract
// part, whichever of the two moved.

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.hpp"

namespace velk_update::testing {

struct JsonMember {
  std::string name;
  std::string types;  // "string|null"
  // Written only when it has something to say ("NAME? TYPE" in the list).
  bool sometimes = false;
};

// Kind ("velk-ports port") to its members in order.
using JsonContract = std::map<std::string, std::vector<JsonMember>, std::less<>>;

// The list, or nothing when the file cannot be read or a line is not of its
// form.
inline std::optional<JsonContract> read_json_contract(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  JsonContract contract;
  std::vector<JsonMember>* kind = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[') && line.ends_with(']')) {
      kind = &contract[line.substr(1, line.size() - 2)];
      continue;
    }
    std::istringstream words(line);
    JsonMember member;
    std::string rest;
    if (kind == nullptr || !(words >> member.name >> member.types) || (words >> rest)) {
      return std::nullopt;
    }
    if (member.name.ends_with('?')) {
      member.name.pop_back();
      member.sometimes = true;
    }
    kind->push_back(member);
  }
  return contract;
}

inline std::string json_type(const JsonValue& value) {
  if (value.is_null()) return "null";
  if (value.is_string()) return "string";
  if (value.is_bool()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_array()) return "array";
  return "object";
}

// "" when `value` is an object with exactly the members of `kind`, in their
// order and of their types; else what differs.
inline std::string contract_mismatch(const JsonContract& contract, std::string_view kind,
                                     const JsonValue& value) {
  const auto found = contract.find(kind);
  if (found == contract.end()) return "no kind [" + std::string(kind) + "] in the list";
  if (!value.is_object()) return std::string(kind) + ": a " + json_type(value) + ", not an object";
  const std::vector<std::string> keys = value.keys();
  // The documented members in order, those written only sometimes left out
  // where the object has none of them.
  std::vector<std::string> expected;
  for (const JsonMember& member : found->second) {
    if (!member.sometimes || std::find(keys.begin(), keys.end(), member.name) != keys.end()) {
      expected.push_back(member.name);
    }
  }
  if (keys != expected) {
    std::string text = std::string(kind) + ": members";
    for (const std::string& key : keys) text += " " + key;
    text += ", documented";
    for (const std::string& name : expected) text += " " + name;
    return text;
  }
  for (const JsonMember& member : found->second) {
    if (member.sometimes && std::find(keys.begin(), keys.end(), member.name) == keys.end()) {
      continue;
    }
    const std::string type = json_type(value[member.name]);
    if (("|" + member.types + "|").find("|" + type + "|") == std::string::npos) {
      return std::string(kind) + ": " + member.name + " is a " + type + ", documented " +
             member.types;
    }
  }
  return "";
}

}  // namespace velk_update::testing
