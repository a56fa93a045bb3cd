// A simulated mission: many files of one continuous orbit over days, the
// daily two-line element files operations would hold, and one elements
// store seeded at the start, for reprocessing a mission with known truth.
#pragma once

#include <string>
#include <vector>

#include "simulator/options.h"

namespace zuzivurez::simulator {

struct MissionOptions {
    // Every file's settings; the start is that of the first file and of
    // the mission, the orbit options hold at its element epoch.
    Options pass;
    int files = 12;
    int days = 30;
};

struct MissionFile {
    std::string name;  // the file's stem and folder, e.g. "gac_2004101_100000"
    int year = 0, day = 0;
    double sec = 0.0;  // start, seconds of day
    int lines = 0;
};

// Writes the mission into the existing folder dir: navctl.dat, navqc.dat,
// orbctl.nl (its GPS magnitude window holding every file's), hs_cal.dat,
// elements.dat (seeded as the options say, at the first file's element
// epoch), NORAD/tleDDDYY.dat for every day (an element set fitted that
// day), passes/NAME/ with each file's NAME.bin and the other files of a
// simulated pass (its truth.csv, truth.json), and mission.json.  The files
// start evenly spaced, each staggered by up to a quarter of a day.  false with a reason in `error`.
bool write_mission(const MissionOptions& m, const std::string& dir, std::vector<MissionFile>& files,
                   std::string& error);

}  // namespace zuzivurez::simulator
