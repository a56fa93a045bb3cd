// Working storage and kept state of the telemetry stages.
#pragma once

namespace zuzivurez::telemetry {

struct State {
};

}  // namespace zuzivurez::telemetry
