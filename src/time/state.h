// Working storage and kept state of the time stages.
#pragma once

namespace zuzivurez::timing {

struct State {
};

}  // namespace zuzivurez::timing
