#pragma once

// The faster kernels of the converters, one source file per level and
// format in this folder (isa.h says how they are written; converters.h names
// each in its converter's row). Every one gives the bytes of its scalar
// kernel for every input.

#include <cstdint>

#include "convert/isa.h"
#include "convert/layout.h"

#if VL_X86
namespace vidlane::convert {
}  // namespace vidlane::convert
#endif
