// A UTC time as every command takes it: the ISO 8601 calendar date and
// time of day, 2004-04-10T10:00:00, the seconds with any number of
// decimals, and UTC said or not (Z or +00:00).
#pragma once

#include <string>

#include "simulator/options.h"

namespace zuzivurez::tool {

// False with a sentence naming the text and what is wrong with it (its
// form, a day not in its month, an hour, minute or second out of range,
// an offset from UTC).
bool parse_utc(const std::string& text, simulator::UtcTime& time, std::string& error);

}  // namespace zuzivurez::tool
