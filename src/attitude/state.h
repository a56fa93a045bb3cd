// Working storage and kept state of the attitude stages.
#pragma once

namespace zuzivurez::attitude {

struct State {
};

}  // namespace zuzivurez::attitude
