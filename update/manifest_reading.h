#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

// The manifest's reading rules. Each reader throws InvalidDocument when the
// value breaks them.
namespace update {

// Absent or null: ""; a string as it is; true and false as "true" and
// "false"; anything else breaks the rules.
std::string ReadText(const Json::Value& value);

// Null: 0; an unsigned integer below 4 GiB; a real from 0 to 4294967295,
// truncated; true and false: 1 and 0. Anything else (a negative number, 4 GiB
// or more, a string, an array, an object) breaks the rules.
std::uint32_t ReadSize(const Json::Value& value);

// Where an object is expected: null or an empty value is taken as it is
// (callers skip it), an object is returned, anything else breaks the rules.
const Json::Value& ReadObject(const Json::Value& value);

// The same for arrays.
const Json::Value& ReadArray(const Json::Value& value);

// A member of an object, or null when `object` is null or empty.
const Json::Value& Member(const Json::Value& object, const char* key);

}  // namespace update
