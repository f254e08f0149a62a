// Reading the members of machine.json's objects: each reader checks the member's kind and range
// and throws std::runtime_error naming the member (`where` is the path of its object).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "win32/types.h"

namespace win32 {

[[noreturn]] void Fail(const std::string& where, const std::string& what);

// A whole number in [low, high]; `fallback` when the member is absent.
unsigned long long Number(const nlohmann::json& object, const char* name, unsigned long long fallback,
                          unsigned long long low, unsigned long long high, const std::string& where);
bool Flag(const nlohmann::json& object, const char* name, const std::string& where);
// Null when the member is absent.
const nlohmann::json* List(const nlohmann::json& object, const char* name, const std::string& where);
// The rights named by the member "deny", each one of `names`.
DWORD DeniedRights(const nlohmann::json& object, const std::map<std::string, DWORD>& names, const std::string& where);
// The rights that every kind of object has, and those of one kind.
std::map<std::string, DWORD> RightNames(std::initializer_list<std::pair<const std::string, DWORD>> specific);

}  // namespace win32
