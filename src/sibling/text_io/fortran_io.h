// Fortran-style text I/O: every message, parameter-file reader and debug
// file of the library goes through this module, so that records look
// exactly as the Level-1 tools that read them expect.
//
// Formats are Fortran edit-descriptor lists in parentheses, e.g.
// "(2x,3f13.4,3f13.7)" or "(' kivnav: gaclac, ntim, nlines =',/,3i7)":
//   nx     n blanks                 iw    integer in w columns
//   fw.d   fixed point, d decimals   a, aw text (aw: w columns)
//   /      end of record            'text' or "text": written unchanged
//   k(...) repeat a group; a count before a descriptor repeats it.
// A value too wide for its field prints w asterisks.  When values remain
// at the end of the format, a new record starts and the format is used
// again from the last top-level group (or from the start).  Output stops
// at the first value descriptor for which no value is left.
//
// List-directed output writes a leading blank, then the values separated
// by single blanks: integers in decimal, reals in their shortest exact
// form (with ".0" when integral), text as it stands.
//
// Nothing here allocates except the string-returning helpers meant for
// tests and tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zuzivurez::fio {

// One value of an output list.
class Item {
public:
    enum class Kind { integer, real4, real8, text };

    Item(int v) : kind_(Kind::integer), i_(v) {}
    Item(long v) : kind_(Kind::integer), i_(v) {}
    Item(long long v) : kind_(Kind::integer), i_(v) {}
    Item(short v) : kind_(Kind::integer), i_(v) {}
    Item(signed char v) : kind_(Kind::integer), i_(v) {}
    Item(float v) : kind_(Kind::real4), d_(static_cast<double>(v)) {}
    Item(double v) : kind_(Kind::real8), d_(v) {}
    Item(const char* s) : kind_(Kind::text), s_(s) {}
    Item(std::string_view s) : kind_(Kind::text), s_(s) {}

    Kind kind() const { return kind_; }
    long long integer() const { return i_; }
    double real() const { return d_; }
    std::string_view text() const { return s_; }

private:
    Kind kind_;
    long long i_ = 0;
    double d_ = 0.0;
    std::string_view s_;
};

using Items = std::initializer_list<Item>;

// Formatted write of one or more records to f, each ended by a newline.
void write(std::FILE* f, std::string_view format, Items items = {});
// List-directed write of one record to f.  With no items the record is
// empty (just the newline).
void write_list(std::FILE* f, Items items);
// The whole line text, written as it stands, followed by a newline.
void write_line(std::FILE* f, std::string_view text);

// Messages of the library: standard output, flushed so that they
// interleave correctly with the caller's own output, or the message
// handler of the navigator whose call is running on this thread.  One
// message's lines are written whole and together even when navigators on
// other threads write theirs at the same time.
inline void message(std::string_view text) { write_line(stdout, text); }
inline void message_list(Items items) { write_list(stdout, items); }
inline void message_format(std::string_view format, Items items = {}) {
    write(stdout, format, items);
}

// The same records as strings (newlines included), for tests and tools.
std::string format(std::string_view format, Items items = {});
std::string format_list(Items items);

// Fixed-field reads.  The field is the first w characters of a record
// (shorter records are padded with blanks).  Blanks are ignored, a blank
// field reads 0.  Reals without a decimal point take `decimals` implied
// decimals ("25" read as f12.4 is 0.0025); an exponent (E, D or a sign
// after the digits) is accepted.  Return false when the field is not a
// number; the value is then left unchanged.
bool read_integer(std::string_view field, int32_t& value);
bool read_real(std::string_view field, int decimals, float& value);
bool read_real(std::string_view field, int decimals, double& value);

// Columns first .. last (counted from 1) of a fixed-field record; the
// part beyond the end of a shorter record is left out.
std::string_view columns(std::string_view record, std::size_t first, std::size_t last);
// Whether a field holds nothing but blanks (and so reads as 0).
bool blank(std::string_view field);

// A text file read record by record into fixed blank-padded buffers.
// Records longer than the buffer are cut; the rest of the record is
// skipped.  Opening refuses anything but a readable regular file.
class RecordReader {
public:
    enum class Status { ok, end_of_file, error };

    RecordReader() = default;
    ~RecordReader() { close(); }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool open(const char* path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // Next record into buf[0 .. len), blank-padded; no terminator.
    Status next(char* buf, std::size_t len);
    // The record just read is read again by the next call of next().
    void step_back();
    // List-directed read of count reals from the next record on: values
    // separated by blanks, tabs or commas, continuing onto following
    // records as needed; the rest of the record holding the last value is
    // skipped.  False at the end of the file before count values, or at
    // an item that is not a number (values read so far are kept).
    bool read_list(float* values, int count);

private:
    std::FILE* file_ = nullptr;
    long previous_start_ = -1;
    long current_start_ = 0;
};

// A text file written record by record (debug files).  A file that
// cannot be created writes one message and is then silently skipped.
class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter() { close(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates or rewrites path (a relative one in the debug directory of
    // the running navigator, if it has one); false (after one message)
    // when it cannot.
    bool open(const char* path);
    void close();
    std::FILE* file() const { return file_; }
    bool is_open() const { return file_ != nullptr; }

    void write(std::string_view format, Items items = {}) {
        if (file_) fio::write(file_, format, items);
    }
    void write_list(Items items) {
        if (file_) fio::write_list(file_, items);
    }

private:
    std::FILE* file_ = nullptr;
};

// Copies text into a blank-padded fixed-length buffer (no terminator).
void set_padded(char* buf, std::size_t len, std::string_view text);
// The text of a blank-padded buffer without its trailing blanks.
std::string_view trimmed(const char* buf, std::size_t len);

}  // namespace zuzivurez::fio
