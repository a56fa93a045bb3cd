// Working storage and kept state of the smoothing stages.
#pragma once

namespace zuzivurez::smoothing {

struct State {
};

}  // namespace zuzivurez::smoothing
