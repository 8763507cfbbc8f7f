/*
 * Expands the pixel-format table into one switch case per member, each returning that member's
 * description.
 */
#include "core/enums.h"

namespace DeckLink {

const char *pixel_format_name(PixelFormat format) {
    switch (format) {
#define VL_X(member, code, description) \
    case PixelFormat::member:           \
        return description;
        VL_PIXEL_FORMATS(VL_X)
#undef VL_X
    }
    return "Unknown format";
}

}  // namespace DeckLink
