// Working storage and kept state of the driver stages.
#pragma once

namespace zuzivurez::driver {

struct State {
};

}  // namespace zuzivurez::driver
