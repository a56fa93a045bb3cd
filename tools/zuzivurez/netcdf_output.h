// The navigated file as a CF-1.10 netCDF-4 file: per line time, position,
// sun vector, attitude, tilt and the eight flag words; per pixel latitude
// and longitude (the auxiliary coordinates), view and sun angles and the
// pixel flags.
#pragma once

#include <string>

#include "navigation.h"

namespace zuzivurez::tool {

// What the global attributes name.
struct NetcdfSources {
    std::string frames;  // the navinput file
    ParameterDirs dirs;  // as the run used them
};

// progress (may be null) hears how far the pixel variables are written.
bool write_netcdf(const std::string& path, const NavigatedFile& file, const NetcdfSources& sources,
                  std::string& error, Progress progress = nullptr, void* progress_sink = nullptr);

}  // namespace zuzivurez::tool
