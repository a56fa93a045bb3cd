// The pixel variables of a netCDF-4 file, written chunk by chunk as the
// library's own shuffle and deflate filters would store them, the chunks
// compressed on every core: a file of nine million pixels compresses in a
// fraction of the time one thread inside the netCDF library takes, and
// any netCDF-4 reader reads it back as usual.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zuzivurez::tool {

// Values of one variable of (lines, pixels), pixel index fastest.
struct PixelPlane {
    const char* name;
    const void* values;
    std::size_t value_size;  // bytes of one value: 4 or 1
    const void* fill;        // one value for the part of the last chunk past the lines
};

// Progress of the planes compressed, 0..1.
using ChunkProgress = void (*)(void* sink, double fraction);

// One plane's chunks of chunk_lines lines as the filters store them.
struct DeflatedPlane {
    const char* name;
    std::vector<std::vector<unsigned char>> chunks;
};

// Compresses every plane chunk by chunk, touching no file, so that files
// of several threads compress at once and only their writes take turns.
// False with error set when compression failed.
bool deflate_planes(const std::vector<PixelPlane>& planes, std::size_t lines, std::size_t pixels,
                    std::size_t chunk_lines, std::vector<DeflatedPlane>& deflated,
                    std::string& error, ChunkProgress progress = nullptr,
                    void* progress_sink = nullptr);

// Writes each deflated plane into the variable of its name in the closed
// netCDF-4 file at path.  Every variable must be defined there with
// chunks of (chunk_lines, pixels), the shuffle filter and deflate at
// level 1, and nothing written to it yet.  False with error set on a
// failure.
bool write_deflated_chunks(const std::string& path, const std::vector<DeflatedPlane>& planes,
                           std::size_t chunk_lines, std::string& error);

// Threads that deflate the chunks of one file from now on in this
// process; 0 (the default): one per core.  Processes that each write a
// file at once (the workers of a reprocessing run) take one each, so that
// they do not contend for the cores.  The bytes are the same either way.
void set_deflate_threads(unsigned threads);

}  // namespace zuzivurez::tool
