// Buffers of the library's records handed over from Python: checked for the
// record's size and for contiguity, then used in place.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>

namespace zuzivurez::python {

// The records of a contiguous one-dimensional (or scalar) buffer whose
// items are Records; what names the buffer in the exception otherwise.
template <class Record>
std::span<Record> records_of(const pybind11::buffer& b, const char* what) {
    constexpr bool writable = !std::is_const_v<Record>;
    const pybind11::buffer_info info = b.request(writable);
    if (static_cast<std::size_t>(info.itemsize) != sizeof(Record))
        throw pybind11::type_error(std::string(what) + ": records of " +
                                   std::to_string(sizeof(Record)) + " bytes expected, got " +
                                   std::to_string(info.itemsize));
    if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize))
        throw pybind11::value_error(std::string(what) +
                                    ": a contiguous one-dimensional array expected");
    return {static_cast<Record*>(info.ptr), static_cast<std::size_t>(info.size)};
}

}  // namespace zuzivurez::python
