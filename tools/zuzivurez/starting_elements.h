// The elements a file's set-up starts from when files are navigated apart
// from one another (a batch, a mission): set-up refuses elements more
// than ndmax days older than the data, so a file far from the store's
// epoch needs elements of its own time.  They come from the shared store
// when set-up accepts its elements, from the day's two-line element file
// when that is fresher or the store too old, and else from the file's
// own GPS fixes; set-up then fits them to the fixes as usual.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zuzivurez.hpp"

namespace zuzivurez::tool {

struct StartingElements {
    enum class Source { none, store, two_line, gps };
    Source source = Source::none;
    // Data start less the epoch of the elements set-up starts from.
    double age_days = 0.0;
    std::string from;  // the store or element file read, or the fix's time
};

// How the choice is made: prefer_store takes the store whenever set-up
// accepts it (a chain of files, where the store holds the last file's
// fit), else the fresher of the store and the day's element file.
struct ElementChoice {
    std::string store_dir;  // holds elements.dat; empty or absent: no store
    std::string norad_dir;  // holds the element files; empty: none
    std::string orbctl_dir, navqc_dir;
    bool prefer_store = false;
};

// Writes work_dir/elements.dat with the chosen elements (a copy of the
// store, or a store seeded from the element set or the GPS state) and
// says which in `chosen`.  False with a reason when no source serves:
// no store set-up accepts, no element file of the day and no three GPS
// fixes that agree.  The library's messages go to on_message.
bool choose_starting_elements(const std::vector<navinput>& frames, const ElementChoice& choice,
                              const std::string& work_dir, StartingElements& chosen,
                              std::string& error,
                              const std::function<void(std::string_view)>& on_message);

// The name of a source as the outputs write it: "store", "tle", "gps".
const char* starting_source_name(StartingElements::Source source);

}  // namespace zuzivurez::tool
