// The character-set kinds moved down to the platform layer, where file names need them too.
#pragma once

#include "PLATFORM/CharsetKind.h"
