/*
 * Looks a variable up in the site installed on the calling thread first, then in the process
 * environment. SiteScope objects form a stack through their saved previous pointers, so they must
 * end in the reverse order of their creation, and a site must outlive the scope that installs it.
 */
#include "sibling/text_io/site.h"

#include <cstdlib>
#include <cstring>

namespace zuzivurez::sibling {
namespace {

// Per thread, so that navigators on separate threads never see each
// other's site.
thread_local const Site* current = nullptr;

// Longest environment variable name looked up.
constexpr std::size_t kMaxVariableName = 255;

const char* process_variable(std::string_view name) {
    if (name.empty() || name.size() > kMaxVariableName) return nullptr;
    char z[kMaxVariableName + 1];
    // getenv needs a terminated string, which a view does not promise.
    std::memcpy(z, name.data(), name.size());
    z[name.size()] = '\0';
    return std::getenv(z);
}

}  // namespace

void Site::set_variable(std::string name, std::string value) {
    for (auto& [n, v] : variables_) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    variables_.emplace_back(std::move(name), std::move(value));
}

const char* Site::variable(std::string_view name) const {
    // An empty own value still counts as found and hides the process variable. The pointer holds
    // until the site's next set_variable.
    for (const auto& [n, v] : variables_)
        if (n == name) return v.c_str();
    return process_variable(name);
}

const Site* active_site() { return current; }

SiteScope::SiteScope(const Site& site) : previous_(current) { current = &site; }

SiteScope::~SiteScope() { current = previous_; }

const char* site_variable(std::string_view name) {
    return current ? current->variable(name) : process_variable(name);
}

}  // namespace zuzivurez::sibling
