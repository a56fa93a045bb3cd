// The navigated file as a CF-1.10 netCDF-4 file: per line time, position,
// sun vector, attitude, tilt and the eight flag words; per pixel latitude
// and longitude (the auxiliary coordinates), view and sun angles and the
// pixel flags.  The variables and attributes are one table, which the
// Python package's Dataset is built from as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "navigation.h"

namespace zuzivurez::tool {

// What the global attributes name.
struct NetcdfSources {
    std::string frames;  // the navinput file
    ParameterDirs dirs;  // as the run used them
    // Set-up read and wrote the store of dirs.elements (not a private
    // copy): a converged fit left its elements there.
    bool store_updated = false;
};

enum class NetcdfType { float64, float32, uint8, string };

// The dimensions a variable spans, slowest first.
enum class NetcdfShape {
    line,        // (line)
    pixel,       // (pixel)
    xyz,         // (xyz)
    line_xyz,    // (line, xyz)
    line_pixel,  // (line, pixel)
};

struct NetcdfVariable {
    const char* name;
    NetcdfType type;
    NetcdfShape shape;
    const char* long_name;
    const char* units = nullptr;  // null: none
    const char* standard_name = nullptr;
    const char* coordinates = nullptr;
    // CF flags: the values (or bit masks) and their meanings, in order.
    std::vector<uint8_t> flag_values = {};
    std::vector<uint8_t> flag_masks = {};
    const char* flag_meanings = nullptr;
    int32_t navblk_flag_word = 0;  // 1..8 for a flag word of the blocks
};

using NetcdfValue =
    std::variant<std::string, double, float, std::vector<int32_t>, std::vector<uint8_t>>;

struct NetcdfAttribute {
    std::string name;
    NetcdfValue value;
};

// The file's variables in the order they are defined.
const std::vector<NetcdfVariable>& netcdf_variables();

// The names of the dimensions of a shape.
std::vector<std::string> dimension_names(NetcdfShape shape);

// Every attribute of a variable of the file, _FillValue included (the
// time's units name the file's epoch day).
std::vector<NetcdfAttribute> variable_attributes(const NetcdfVariable& variable,
                                                 const NavigatedFile& file);

// The global attributes.  date_created is now, or SOURCE_DATE_EPOCH when
// that is set, so that a file can be made again byte for byte; paths are
// given relative to the working folder, or by their last name when they
// lie outside it, so that the file does not show the layout of the
// machine that made it.
std::vector<NetcdfAttribute> global_attributes(const NavigatedFile& file,
                                               const NetcdfSources& sources);

// The values of a float pixel variable of the table (lat, lon and the
// angles), null for another name; pixel_flag holds the grid's flags.
const std::vector<float>* pixel_values(const Geolocation& grid, std::string_view name);

// The labels of the xyz dimension.
const std::vector<std::string>& xyz_labels();

// The pixel variables are compressed first, on every core, then the file
// is written while no other thread writes one; progress (may be null)
// hears how far the compression is.
bool write_netcdf(const std::string& path, const NavigatedFile& file, const NetcdfSources& sources,
                  std::string& error, Progress progress = nullptr, void* progress_sink = nullptr);

}  // namespace zuzivurez::tool
