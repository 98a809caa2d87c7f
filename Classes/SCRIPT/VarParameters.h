// Reading the var tag's parameters: a missing one reads as "", a flag is true when present and not
// exactly "0", numbers are read as decimal the way a 32-bit strtol reads them.
#pragma once

#include "SCRIPT/CVarFunctions.h"

namespace velmora {
namespace varparam {

const std::string& Get(const CVarFunctions::Parameters& p, const char* key);
bool Has(const CVarFunctions::Parameters& p, const char* key);
bool Flag(const CVarFunctions::Parameters& p, const char* key);
int32_t Decimal(const std::string& s);

} // namespace varparam
} // namespace velmora
