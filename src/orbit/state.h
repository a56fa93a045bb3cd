// Working storage and kept state of the orbit stages.
#pragma once

namespace zuzivurez::orbit {

struct State {
};

}  // namespace zuzivurez::orbit
