// Working storage and kept state of the tilt stages.
#pragma once

namespace zuzivurez::tilt {

struct State {
};

}  // namespace zuzivurez::tilt
