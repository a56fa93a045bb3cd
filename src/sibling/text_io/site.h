// What one navigator sees of its surroundings: the values of the
// environment variables its file names and settings are made of, where
// its messages go and where its debug files are written.
//
// A navigator installs its site on the calling thread for the length of
// each of its calls (SiteScope).  Outside such a call, as for the C
// entries, names come from the process environment, messages go to
// standard output and debug files to the working directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuzivurez::sibling {

// Receives one whole message line, without its newline.
using MessageHandler = std::function<void(std::string_view line)>;

class Site {
public:
    // The value that "$NAME" and the site settings see for NAME instead of
    // the process environment's.
    void set_variable(std::string name, std::string value);
    // The navigator's own value of NAME, else the process environment's;
    // null when neither has one.
    const char* variable(std::string_view name) const;

    // Every message line goes to handler instead of standard output.
    void set_message_handler(MessageHandler handler) { messages_ = std::move(handler); }
    const MessageHandler& message_handler() const { return messages_; }

    // Directory that relative debug file names are taken from; empty for
    // the working directory.
    void set_debug_directory(std::string dir) { debug_dir_ = std::move(dir); }
    const std::string& debug_directory() const { return debug_dir_; }

private:
    std::vector<std::pair<std::string, std::string>> variables_;
    MessageHandler messages_;
    std::string debug_dir_;
};

// The site of the navigator call running on this thread, or null.
const Site* active_site();

// Installs a site on the calling thread for the scope; scopes nest.
class SiteScope {
public:
    explicit SiteScope(const Site& site);
    ~SiteScope();
    SiteScope(const SiteScope&) = delete;
    SiteScope& operator=(const SiteScope&) = delete;

private:
    const Site* previous_;
};

// The value of environment variable name as the active site sees it.
const char* site_variable(std::string_view name);

}  // namespace zuzivurez::sibling
