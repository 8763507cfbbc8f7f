#include "convert/colour.h"

namespace vidlane::convert {
namespace {

// X(member, Kr, Kg, Kb, a, b, c, d, e, f, g, h): the forward coefficients and
// the stored inverse, as decimal constants. The float tables take them as
// float literals (rounded once from the decimal), the luma weights of the
// derived inverse as double literals.
#define VL_COLOUR_MATRICES(X)                                                                         \
    X(Rec601, 0.299, 0.587, 0.114, 0.1687, 0.3313, 0.4187, 0.0813, 1.402, 0.344136, 0.714136, 1.772)  \
    X(Rec709, 0.2126, 0.7152, 0.0722, 0.1146, 0.3854, 0.4542, 0.0458, 1.5748, 0.1873, 0.4681, 1.8556) \
    X(Rec2020, 0.2627, 0.678, 0.0593, 0.1396, 0.3604, 0.4598, 0.0402, 1.4746, 0.16455, 0.57135, 1.8814)

#define VL_X(member, Kr, Kg, Kb, A, B, C, D, E, F, G, H) \
    constexpr ColourMatrix k##member{{Kr##f, Kg##f, Kb##f, A##f, B##f, C##f, D##f}, {E##f, F##f, G##f, H##f}, Kr, Kb};
VL_COLOUR_MATRICES(VL_X)
#undef VL_X

}  // namespace

const ColourMatrix &colour_matrix(DeckLink::Gamut matrix) {
    switch (matrix) {
        case DeckLink::Gamut::Rec601:
            return kRec601;
        case DeckLink::Gamut::Rec2020:
            return kRec2020;
        default:
            return kRec709;
    }
}

DerivedInverse derive_inverse(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    const double cr_to_r = 2.0 - 2.0 * kr;
    const double cb_to_b = 2.0 - 2.0 * kb;
    return {cr_to_r, cb_to_b, cb_to_b * kb / kg, cr_to_r * kr / kg};
}

}  // namespace vidlane::convert
