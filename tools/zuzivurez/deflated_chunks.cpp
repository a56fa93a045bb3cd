/*
 * Turns pixel planes into the bytes that HDF5's shuffle and deflate filters would store, and puts
 * them into a file past those filters. deflate_planes cuts each plane into chunks of whole lines
 * and compresses them in parallel, in memory; write_deflated_chunks then stores the results one
 * after another. Both calls need the same chunk_lines, because a chunk's index alone tells which
 * lines it holds.
 */
#include "deflated_chunks.h"

#include <hdf5.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "api/batch.h"

namespace zuzivurez::tool {
namespace {

// Values `first`.. of a plane in the byte order of HDF5's shuffle filter
// (byte j of every value in turn), `count` values, those past the plane's
// `available` ones its fill.
std::vector<unsigned char> shuffled(const PixelPlane& plane, std::size_t first, std::size_t count,
                                    std::size_t available) {
    // Two 4-byte values a0 a1 a2 a3, b0 b1 b2 b3 come out as a0 b0 a1 b1 a2 b2 a3 b3. Values of
    // one byte keep their order.
    const std::size_t size = plane.value_size;
    const auto* in = static_cast<const unsigned char*>(plane.values) + first * size;
    const auto* fill = static_cast<const unsigned char*>(plane.fill);
    std::vector<unsigned char> out(count * size);
    for (std::size_t j = 0; j < size; ++j) {
        unsigned char* to = out.data() + j * count;
        for (std::size_t i = 0; i < available; ++i) to[i] = in[i * size + j];
        std::fill(to + available, to + count, fill[j]);
    }
    return out;
}

struct Compressor {
    // Each chunk gets a compressor of its own, as libdeflate does not allow one to be used by two
    // threads at once.
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    ~Compressor() { libdeflate_free_compressor(c); }
};

// Chunk first_line.. of a plane as the filters store it: the whole chunk
// (past the last line filled), shuffled, as a zlib stream of deflate
// level 1.  Empty when compression failed.
std::vector<unsigned char> deflated_chunk(const PixelPlane& plane, std::size_t lines,
                                          std::size_t pixels, std::size_t chunk_lines,
                                          std::size_t first_line) {
    const std::size_t rows = std::min(chunk_lines, lines - first_line);
    const std::vector<unsigned char> bytes =
        shuffled(plane, first_line * pixels, chunk_lines * pixels, rows * pixels);
    const Compressor compressor;
    if (compressor.c == nullptr) return {};
    // The bound is the largest size the stream can take, so the output fits. The compressor
    // returns the size used, or 0 on failure, which leaves the vector empty.
    std::vector<unsigned char> out(libdeflate_zlib_compress_bound(compressor.c, bytes.size()));
    out.resize(
        libdeflate_zlib_compress(compressor.c, bytes.data(), bytes.size(), out.data(), out.size()));
    return out;
}

// Closes an HDF5 object when it goes out of scope.
struct Handle {
    // Negative when the open failed or the handle was given up; nothing is closed then.
    hid_t id;
    herr_t (*close)(hid_t);
    ~Handle() {
        if (id >= 0) close(id);
    }
};

}  // namespace

namespace {
// Atomic, since one thread may set it while others start compressing.
std::atomic<unsigned> deflate_threads{0};
}  // namespace

void set_deflate_threads(unsigned threads) { deflate_threads = threads; }

bool deflate_planes(const std::vector<PixelPlane>& planes, std::size_t lines, std::size_t pixels,
                    std::size_t chunk_lines, std::vector<DeflatedPlane>& deflated,
                    std::string& error, ChunkProgress progress, void* progress_sink) {
    // Rounds up: 10 lines in chunks of 4 give 13 / 4 = 3 chunks. chunk_lines must not be 0.
    const std::size_t chunks = (lines + chunk_lines - 1) / chunk_lines;
    // hardware_concurrency may return 0 when the count is unknown, hence at least 1.
    const unsigned jobs = deflate_threads != 0 ? deflate_threads.load()
                                               : std::max(1u, std::thread::hardware_concurrency());
    deflated.clear();
    for (std::size_t p = 0; p < planes.size(); ++p) {
        const PixelPlane& plane = planes[p];
        // The name is copied as a pointer, so its string must outlive the deflated planes.
        DeflatedPlane& out = deflated.emplace_back(DeflatedPlane{plane.name, {}});
        // Sized before the threads start, so each job fills its own element without a lock.
        out.chunks.resize(chunks);
        api::run_parallel(chunks, jobs, [&](std::size_t k) {
            out.chunks[k] = deflated_chunk(plane, lines, pixels, chunk_lines, k * chunk_lines);
        });
        // Failures are collected after the parallel run; a valid zlib stream is never empty, so an
        // empty chunk means failure.
        for (std::size_t k = 0; k < chunks; ++k) {
            if (out.chunks[k].empty()) {
                error = std::string(plane.name) + ": cannot compress chunk " + std::to_string(k);
                return false;
            }
        }
        if (progress != nullptr)
            progress(progress_sink,
                     static_cast<double>(p + 1) / static_cast<double>(planes.size()));
    }
    return true;
}

bool write_deflated_chunks(const std::string& path, const std::vector<DeflatedPlane>& planes,
                           std::size_t chunk_lines, std::string& error) {
    Handle file{H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose};
    if (file.id < 0) {
        error = path + ": cannot reopen to write the pixel chunks";
        return false;
    }
    for (const DeflatedPlane& plane : planes) {
        const Handle variable{H5Dopen2(file.id, plane.name, H5P_DEFAULT), H5Dclose};
        if (variable.id < 0) {
            error = std::string(plane.name) + ": no such variable";
            return false;
        }
        for (std::size_t k = 0; k < plane.chunks.size(); ++k) {
            // The offset counts values, not chunks: chunk 2 of 4 lines starts at {8, 0}. The
            // second index stays 0 because a chunk spans all pixels.
            const hsize_t offset[2] = {k * chunk_lines, 0};
            // The filter mask 0 says that no filter was skipped, so readers undo both deflate and
            // shuffle.
            if (H5Dwrite_chunk(variable.id, H5P_DEFAULT, 0, offset, plane.chunks[k].size(),
                               plane.chunks[k].data()) < 0) {
                error = std::string(plane.name) + ": cannot write chunk " + std::to_string(k);
                return false;
            }
        }
    }
    // Closed by hand because buffered data may fail to reach the disk only now, and a destructor
    // could not report it. The exchange leaves -1 behind, so the destructor does not close the
    // file twice.
    if (H5Fclose(std::exchange(file.id, -1)) < 0) {
        error = path + ": cannot write the pixel chunks";
        return false;
    }
    return true;
}

}  // namespace zuzivurez::tool
