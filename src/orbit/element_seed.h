// A new elements store from a two-line element set.
#pragma once

#include <string>

namespace zuzivurez::orbit {

// Creates (or replaces, atomically) the store at path with one record:
// the element set propagated by SGP4 to its epoch, and our mean elements
// taken from that state, so that the store starts within the element
// set's own accuracy.  false with a reason in `error` when the lines are
// not a valid element set, give no orbit at the epoch, or the store
// cannot be written; an existing store is then left as it was.
bool seed_from_tle(const std::string& line1, const std::string& line2, const char* path,
                   std::string& error);

// The same with the state taken `minutes` from the set's epoch (SGP4
// runs either way), the record's epoch that instant: a store for data
// that begin before a set's epoch.
bool seed_from_tle_at(const std::string& line1, const std::string& line2, double minutes,
                      const char* path, std::string& error);

}  // namespace zuzivurez::orbit
