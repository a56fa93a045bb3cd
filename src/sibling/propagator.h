// Numerical orbit propagator and GPS fit of the sibling layer.
#pragma once

namespace zuzivurez::sibling {

// Working storage of the propagator and the fit, allocated once in the
// navigation context.
struct PropagatorWork {
};

}  // namespace zuzivurez::sibling
