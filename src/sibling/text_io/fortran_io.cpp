#include "sibling/text_io/fortran_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "sibling/text_io/regular_files.h"
#include "sibling/text_io/site.h"

namespace zuzivurez::fio {
namespace {

// Deepest nesting of parenthesised groups a format may use (the outer
// parentheses included).
constexpr int max_group_depth = 16;
// Largest repeat count, width or decimal count a format may give.
constexpr int max_format_number = 1'000'000;
// Room for a fixed-point number: the largest double has 309 integer
// digits; wider results print as asterisks anyway.
constexpr std::size_t fixed_buffer = 400;
// Longest field (blanks removed) a numeric read accepts.
constexpr std::size_t max_field = 128;
// Longest path of a debug file, its directory included.
constexpr std::size_t max_debug_path = 4096;

constexpr std::string_view blank_run = "                                ";
constexpr std::string_view star_run = "********************************";
constexpr std::string_view zero_run = "00000000000000000000000000000000";

// Longest message line handed whole to a navigator's message handler;
// a longer one arrives in pieces of this length.
constexpr std::size_t max_message_line = 4096;

// Collects the records of one write and hands each whole line, without
// its newline, to a message handler.
class LineBuffer {
public:
    explicit LineBuffer(const sibling::MessageHandler& handler) : handler_(handler) {}

    void append(std::string_view s) {
        for (char c : s) {
            if (c == '\n') {
                deliver();
                continue;
            }
            if (len_ == sizeof buf_) deliver();
            buf_[len_++] = c;
        }
    }

private:
    void deliver() {
        handler_(std::string_view(buf_, len_));
        len_ = 0;
    }

    const sibling::MessageHandler& handler_;
    char buf_[max_message_line];
    std::size_t len_ = 0;
};

// Where records go: a C stream, a string for the text helpers, or a
// navigator's message handler.  Blanks
// asked for by nX are held back until a character follows them, so that
// positioning alone writes nothing at the end of a record.
class Sink {
public:
    explicit Sink(std::FILE* f) : file_(f) {}
    explicit Sink(std::string& s) : text_(&s) {}
    explicit Sink(LineBuffer& lines) : lines_(&lines) {}

    void skip(int n) { pending_ += n; }
    void put(std::string_view s) {
        flush_pending();
        raw(s);
    }
    void put_run(std::string_view run, std::size_t n) {
        flush_pending();
        repeat(run, n);
    }
    void end_record() {
        pending_ = 0;
        raw("\n");
    }

private:
    void flush_pending() {
        repeat(blank_run, static_cast<std::size_t>(pending_));
        pending_ = 0;
    }
    void repeat(std::string_view run, std::size_t n) {
        for (; n > run.size(); n -= run.size()) raw(run);
        raw(run.substr(0, n));
    }
    void raw(std::string_view s) {
        if (file_)
            std::fwrite(s.data(), 1, s.size(), file_);
        else if (lines_)
            lines_->append(s);
        else
            text_->append(s);
    }

    std::FILE* file_ = nullptr;
    std::string* text_ = nullptr;
    LineBuffer* lines_ = nullptr;
    int pending_ = 0;
};

// Text right-justified in a field of w columns, or w asterisks when it
// does not fit.
void put_justified(Sink& out, std::string_view s, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (s.size() > width) {
        out.put_run(star_run, width);
        return;
    }
    out.put_run(blank_run, width - s.size());
    out.put(s);
}

// Iw.m: at least m digits (m = 0 and a zero value give a blank field).
void put_integer(Sink& out, long long v, int w, int m) {
    if (v == 0 && m == 0) {
        out.put_run(blank_run, static_cast<std::size_t>(w));
        return;
    }
    unsigned long long magnitude =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const auto ndigits = static_cast<int>(end - digits);
    const int sign = v < 0 ? 1 : 0;
    const int zeros = m > ndigits ? m - ndigits : 0;
    const int used = sign + zeros + ndigits;
    if (used > w) {
        out.put_run(star_run, static_cast<std::size_t>(w));
        return;
    }
    // The leading zeros of a wide minimum go straight to the record: m may
    // be far longer than any number.
    out.put_run(blank_run, static_cast<std::size_t>(w - used));
    if (sign) out.put("-");
    out.put_run(zero_run, static_cast<std::size_t>(zeros));
    out.put(std::string_view(digits, static_cast<std::size_t>(ndigits)));
}

// Fw.d: the exact binary value rounded to d decimals; the zero before the
// decimal point is dropped when only that makes the number fit.  The sign
// follows the sign bit, so negative zero and small negatives print "-0.".
void put_fixed(Sink& out, double v, int w, int d) {
    if (std::isnan(v)) return put_justified(out, "NaN", w);
    if (std::isinf(v)) {
        if (v > 0) return put_justified(out, w >= 8 ? "Infinity" : "Inf", w);
        return put_justified(out, w >= 9 ? "-Infinity" : "-Inf", w);
    }
    char text[fixed_buffer];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, d);
    if (ec != std::errc{}) return out.put_run(star_run, static_cast<std::size_t>(w));
    if (d == 0) *end++ = '.';
    std::string_view s(text, static_cast<std::size_t>(end - text));
    if (s.size() == static_cast<std::size_t>(w) + 1) {
        if (s.starts_with("0.")) {
            s.remove_prefix(1);
        } else if (s.starts_with("-0.")) {
            text[1] = '-';
            s = std::string_view(text + 1, s.size() - 1);
        }
    }
    put_justified(out, s, w);
}

// Aw: the leftmost w characters, or the text right-justified.
void put_chars(Sink& out, std::string_view s, int w) {
    if (w < 0) return out.put(s);
    const auto width = static_cast<std::size_t>(w);
    if (s.size() >= width) return out.put(s.substr(0, width));
    out.put_run(blank_run, width - s.size());
    out.put(s);
}

// Quoted text of a format, a doubled quote standing for one.
void put_quoted(Sink& out, std::string_view body, char quote) {
    for (std::size_t at = body.find(quote); at != std::string_view::npos; at = body.find(quote)) {
        out.put(body.substr(0, at + 1));
        body.remove_prefix(at + 2);
    }
    out.put(body);
}

// A real in its shortest round-trip form, ".0" added to a bare integer.
template <class Real>
void put_free_real(Sink& out, Real v) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    std::string_view s(text, static_cast<std::size_t>(end - text));
    out.put(s);
    if (s.find_first_not_of("-0123456789") == std::string_view::npos) out.put(".0");
}

void put_free(Sink& out, const Item& item) {
    switch (item.kind()) {
    case Item::Kind::integer: {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, item.integer()).ptr;
        out.put(std::string_view(text, static_cast<std::size_t>(end - text)));
        break;
    }
    case Item::Kind::real4:
        put_free_real(out, static_cast<float>(item.real()));
        break;
    case Item::Kind::real8:
        put_free_real(out, item.real());
        break;
    case Item::Kind::text:
        out.put(item.text());
        break;
    }
}

// One element of a format.
struct Token {
    enum class Kind { open, close, quoted, blanks, slash, integer, fixed, chars, end, bad };
    Kind kind = Kind::end;
    int count = 1;          // repeat count
    int width = -1;         // w; -1 when absent (bare "a")
    int digits = -1;        // d of fw.d, m of iw.m; -1 when absent
    std::string_view body;  // quoted text without its quotes
    char quote = '\'';
    std::size_t start = 0;  // where the element (with its count) begins
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An unsigned number at pos, or -1 when there is none (or it is too big).
int read_number(std::string_view f, std::size_t& pos) {
    if (pos >= f.size() || !is_digit(f[pos])) return -1;
    int n = 0;
    while (pos < f.size() && is_digit(f[pos])) {
        n = n * 10 + (f[pos++] - '0');
        if (n > max_format_number) return -1;
    }
    return n;
}

Token next_token(std::string_view f, std::size_t& pos) {
    Token t;
    while (pos < f.size() && (f[pos] == ' ' || f[pos] == ',')) ++pos;
    t.start = pos;
    if (pos >= f.size()) return t;
    const bool counted = is_digit(f[pos]);
    if (counted) {
        t.count = read_number(f, pos);
        if (t.count <= 0 || pos >= f.size()) {
            t.kind = Token::Kind::bad;
            return t;
        }
    }
    const char c = lower(f[pos++]);
    switch (c) {
    case '(':
        t.kind = Token::Kind::open;
        return t;
    case ')':
        t.kind = counted ? Token::Kind::bad : Token::Kind::close;
        return t;
    case '\'':
    case '"': {
        const std::size_t body = pos;
        for (;;) {
            const std::size_t at = f.find(c, pos);
            if (at == std::string_view::npos) {
                t.kind = Token::Kind::bad;
                return t;
            }
            pos = at + 1;
            if (pos < f.size() && f[pos] == c) {
                ++pos;  // doubled quote
                continue;
            }
            t.kind = Token::Kind::quoted;
            t.quote = c;
            t.body = f.substr(body, at - body);
            return t;
        }
    }
    case 'x':
        t.kind = Token::Kind::blanks;
        return t;
    case '/':
        t.kind = Token::Kind::slash;
        return t;
    case 'i':
    case 'f':
        t.kind = c == 'i' ? Token::Kind::integer : Token::Kind::fixed;
        t.width = read_number(f, pos);
        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            t.digits = read_number(f, pos);
            if (t.digits < 0) t.kind = Token::Kind::bad;
        }
        if (t.width < 0 || (c == 'f' && t.digits < 0)) t.kind = Token::Kind::bad;
        return t;
    case 'a':
        t.kind = Token::Kind::chars;
        t.width = read_number(f, pos);
        return t;
    default:
        t.kind = Token::Kind::bad;
        return t;
    }
}

// Runs a format over a list of values.  A value that does not suit its
// descriptor (text for i or f, a number for a) fills the field with
// asterisks; an integer for f is formatted as a real.  A malformed format
// ends the output at the point where it goes wrong.
class FormatRun {
public:
    FormatRun(Sink& out, std::string_view format, Items items)
        : out_(out), format_(format), next_(items.begin()), end_(items.end()) {}

    void run() {
        std::size_t pos = 0;
        if (next_token(format_, pos).kind != Token::Kind::open) return out_.end_record();
        const std::size_t reversion = reversion_point(pos);
        struct Group {
            std::size_t body;
            int left;
        };
        Group groups[max_group_depth];
        int depth = 0;
        groups[0] = {pos, 1};
        bool used_value = false;  // since the format was last started
        for (;;) {
            const Token t = next_token(format_, pos);
            switch (t.kind) {
            case Token::Kind::open:
                if (depth + 1 == max_group_depth) return out_.end_record();
                groups[++depth] = {pos, t.count};
                break;
            case Token::Kind::close:
                if (depth > 0) {
                    if (--groups[depth].left > 0)
                        pos = groups[depth].body;
                    else
                        --depth;
                    break;
                }
                // End of the format: values left start a new record from
                // the reversion point, unless a whole pass used none.
                out_.end_record();
                if (next_ == end_ || !used_value) return;
                used_value = false;
                pos = reversion;
                break;
            case Token::Kind::quoted:
                for (int k = 0; k < t.count; ++k) put_quoted(out_, t.body, t.quote);
                break;
            case Token::Kind::blanks:
                out_.skip(t.count);
                break;
            case Token::Kind::slash:
                for (int k = 0; k < t.count; ++k) out_.end_record();
                break;
            case Token::Kind::integer:
            case Token::Kind::fixed:
            case Token::Kind::chars:
                for (int k = 0; k < t.count; ++k) {
                    if (next_ == end_) return out_.end_record();
                    put_value(t, *next_++);
                    used_value = true;
                }
                break;
            case Token::Kind::end:
            case Token::Kind::bad:
                return out_.end_record();
            }
        }
    }

private:
    // Where the format starts again when values remain at its end: the
    // last group at the top level (with its repeat count), else the start.
    std::size_t reversion_point(std::size_t body) const {
        std::size_t pos = body;
        std::size_t point = body;
        int depth = 0;
        for (;;) {
            const Token t = next_token(format_, pos);
            if (t.kind == Token::Kind::open) {
                if (depth == 0) point = t.start;
                ++depth;
            } else if (t.kind == Token::Kind::close) {
                if (depth-- == 0) return point;
            } else if (t.kind == Token::Kind::end || t.kind == Token::Kind::bad) {
                return point;
            }
        }
    }

    void put_value(const Token& t, const Item& item) {
        const bool text = item.kind() == Item::Kind::text;
        if (t.kind == Token::Kind::chars && text) return put_chars(out_, item.text(), t.width);
        if (t.kind == Token::Kind::integer && item.kind() == Item::Kind::integer)
            return put_integer(out_, item.integer(), t.width, t.digits < 0 ? 1 : t.digits);
        if (t.kind == Token::Kind::fixed && !text) {
            const double v = item.kind() == Item::Kind::integer
                                 ? static_cast<double>(item.integer())
                                 : item.real();
            return put_fixed(out_, v, t.width, t.digits);
        }
        out_.put_run(star_run, static_cast<std::size_t>(t.width < 0 ? 1 : t.width));
    }

    Sink& out_;
    std::string_view format_;
    const Item* next_;
    const Item* end_;
};

void format_to(Sink& out, std::string_view format, Items items) {
    FormatRun(out, format, items).run();
}

void list_to(Sink& out, Items items) {
    for (const Item& item : items) {
        out.put(" ");
        put_free(out, item);
    }
    out.end_record();
}

// Messages must appear in order with the caller's own output.
void flush_terminal(std::FILE* f) {
    if (f == stdout || f == stderr) std::fflush(f);
}

// Writes the records that emit produces to f.  Standard output of a
// navigator with a message handler goes to the handler line by line.
// Otherwise the stream stays locked for the whole write, so that the
// records of one message of navigators on other threads never break into
// it: every line stays whole and a message's lines stay together.
template <class Emit>
void write_records(std::FILE* f, Emit&& emit) {
    const sibling::Site* site = f == stdout ? sibling::active_site() : nullptr;
    if (site && site->message_handler()) {
        LineBuffer lines(site->message_handler());
        Sink out(lines);
        emit(out);
        return;
    }
    ::flockfile(f);
    Sink out(f);
    emit(out);
    flush_terminal(f);
    ::funlockfile(f);
}

// The field without its blanks into buf; false when it does not fit.
bool compact(std::string_view field, char* buf, std::size_t& n) {
    n = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if (n == max_field) return false;
        buf[n++] = c;
    }
    return true;
}

// Reads a real through a normalised decimal string "[-]digits e exponent",
// so that the result is the value of the target type nearest the decimal
// number the field holds.
template <class Real>
bool read_real_field(std::string_view field, int decimals, Real& value) {
    char c[max_field];
    std::size_t n = 0;
    if (!compact(field, c, n)) return false;
    std::size_t i = 0;
    const bool negative = n > 0 && c[0] == '-';
    if (n > 0 && (c[0] == '-' || c[0] == '+')) ++i;
    if (i == n) {  // blank field, or a sign alone
        value = Real(0);
        return true;
    }
    char normal[max_field + 16];
    std::size_t m = 0;
    if (negative) normal[m++] = '-';
    std::size_t mantissa_digits = 0;
    long long fraction_digits = 0;
    bool point = false;
    for (; i < n && (is_digit(c[i]) || c[i] == '.'); ++i) {
        if (c[i] == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        normal[m++] = c[i];
        ++mantissa_digits;
        if (point) ++fraction_digits;
    }
    if (mantissa_digits == 0) return false;
    // Exponent: a letter E, D or Q with an optional sign, or a sign alone.
    long long exponent = 0;
    if (i < n) {
        const char e = lower(c[i]);
        if (e == 'e' || e == 'd' || e == 'q')
            ++i;
        else if (c[i] != '+' && c[i] != '-')
            return false;
        bool exponent_negative = false;
        if (i < n && (c[i] == '+' || c[i] == '-')) exponent_negative = c[i++] == '-';
        if (i == n) return false;
        constexpr long long exponent_cap = 100'000;  // far beyond any double
        for (; i < n; ++i) {
            if (!is_digit(c[i])) return false;
            if (exponent < exponent_cap) exponent = exponent * 10 + (c[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    exponent -= point ? fraction_digits : decimals;
    normal[m++] = 'e';
    const auto end = std::to_chars(normal + m, normal + sizeof normal, exponent).ptr;
    Real parsed;
    const auto result = std::from_chars(normal, end, parsed);
    if (result.ec != std::errc{} || result.ptr != end) return false;
    value = parsed;
    return true;
}

}  // namespace

void write(std::FILE* f, std::string_view format, Items items) {
    write_records(f, [&](Sink& out) { format_to(out, format, items); });
}

void write_list(std::FILE* f, Items items) {
    write_records(f, [&](Sink& out) { list_to(out, items); });
}

void write_line(std::FILE* f, std::string_view text) {
    write_records(f, [&](Sink& out) {
        out.put(text);
        out.end_record();
    });
}

std::string format(std::string_view format, Items items) {
    std::string text;
    Sink out(text);
    format_to(out, format, items);
    return text;
}

std::string format_list(Items items) {
    std::string text;
    Sink out(text);
    list_to(out, items);
    return text;
}

bool read_integer(std::string_view field, int32_t& value) {
    char c[max_field];
    std::size_t n = 0;
    if (!compact(field, c, n)) return false;
    std::size_t i = 0;
    const bool negative = n > 0 && c[0] == '-';
    if (n > 0 && (c[0] == '-' || c[0] == '+')) ++i;
    long long magnitude = 0;
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < n; ++i) {
        if (!is_digit(c[i])) return false;
        magnitude = magnitude * 10 + (c[i] - '0');
        if (magnitude > limit) return false;
    }
    const long long v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool read_real(std::string_view field, int decimals, float& value) {
    return read_real_field(field, decimals, value);
}

bool read_real(std::string_view field, int decimals, double& value) {
    return read_real_field(field, decimals, value);
}

std::string_view columns(std::string_view record, std::size_t first, std::size_t last) {
    if (first < 1 || last < first || first > record.size()) return {};
    return record.substr(first - 1, last - first + 1);
}

bool blank(std::string_view field) {
    return field.find_first_not_of(' ') == std::string_view::npos;
}

bool RecordReader::open(const char* path) {
    close();
    const int fd = sibling::open_regular(path, O_RDONLY);
    std::FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    file_ = f;
    previous_start_ = -1;
    current_start_ = 0;
    return true;
}

void RecordReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

RecordReader::Status RecordReader::next(char* buf, std::size_t len) {
    if (!file_) return Status::error;
    std::size_t length = 0;  // characters of the record, however many
    long consumed = 0;       // bytes taken from the file, newline included
    int c = EOF;
    int last = EOF;
    while ((c = std::getc(file_)) != EOF) {
        ++consumed;
        if (c == '\n') break;
        if (length < len) buf[length] = static_cast<char>(c);
        ++length;
        last = c;
    }
    if (c == EOF) {
        if (std::ferror(file_)) return Status::error;
        if (consumed == 0) return Status::end_of_file;
    }
    if (last == '\r') --length;  // a CR-LF record end
    for (std::size_t k = length; k < len; ++k) buf[k] = ' ';
    previous_start_ = current_start_;
    current_start_ += consumed;
    return Status::ok;
}

void RecordReader::step_back() {
    if (!file_ || previous_start_ < 0) return;
    std::fseek(file_, previous_start_, SEEK_SET);
    current_start_ = previous_start_;
    previous_start_ = -1;
}

bool RecordReader::read_list(float* values, int count) {
    constexpr std::size_t record_length = 256;
    char record[record_length];
    int got = 0;
    while (got < count) {
        if (next(record, record_length) != Status::ok) return false;
        std::size_t pos = 0;
        while (got < count) {
            while (pos < record_length &&
                   (record[pos] == ' ' || record[pos] == ',' || record[pos] == '\t'))
                ++pos;
            if (pos == record_length) break;
            const std::size_t start = pos;
            while (pos < record_length && record[pos] != ' ' && record[pos] != ',' &&
                   record[pos] != '\t')
                ++pos;
            if (!read_real(std::string_view(record + start, pos - start), 0, values[got]))
                return false;
            ++got;
        }
    }
    return true;
}

bool RecordWriter::open(const char* path) {
    close();
    // A navigator's debug files go to its own directory.
    const sibling::Site* site = sibling::active_site();
    char joined[max_debug_path];
    if (site && !site->debug_directory().empty() && path[0] != '/') {
        const std::string& dir = site->debug_directory();
        const std::size_t n = std::strlen(path);
        if (dir.size() + 1 + n >= sizeof joined) {
            fio::write(stdout, "(a,a)", {" Unable to create debug file ", path});
            return false;
        }
        std::memcpy(joined, dir.data(), dir.size());
        joined[dir.size()] = '/';
        std::memcpy(joined + dir.size() + 1, path, n + 1);
        path = joined;
    }
    // A named pipe or a device in the file's place is refused, not waited on.
    const int fd = sibling::open_regular(path, O_WRONLY | O_CREAT | O_TRUNC);
    file_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file_) return true;
    if (fd >= 0) ::close(fd);
    fio::write(stdout, "(a,a)", {" Unable to create debug file ", path});
    return false;
}

void RecordWriter::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void set_padded(char* buf, std::size_t len, std::string_view text) {
    const std::size_t n = text.size() < len ? text.size() : len;
    for (std::size_t k = 0; k < n; ++k) buf[k] = text[k];
    for (std::size_t k = n; k < len; ++k) buf[k] = ' ';
}

std::string_view trimmed(const char* buf, std::size_t len) {
    while (len > 0 && buf[len - 1] == ' ') --len;
    return std::string_view(buf, len);
}

}  // namespace zuzivurez::fio
