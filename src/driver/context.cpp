/*
 * Allocates contexts on the heap; a function-local static builds the process-wide one exactly
 * once, even when threads race.
 */
#include "driver/context.h"

namespace zuzivurez {

std::unique_ptr<Context> make_context() { return std::make_unique<Context>(); }

Context& process_context() {
    static const std::unique_ptr<Context> instance = make_context();
    return *instance;
}

}  // namespace zuzivurez
