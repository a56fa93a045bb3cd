/*
 * Reads one named group of "name = values" assignments from a text file into arrays supplied by
 * the caller, and writes such a group back out as text. read_namelist joins the records into one
 * buffer and runs GroupParser over it twice: the first pass decodes every value and reports
 * faults, the second stores them, so a faulty group leaves the caller's arrays untouched. Within a
 * pass the parsing methods share one cursor, pos_, and each continues where the last one stopped.
 * write_namelist goes the other way, turning elements into short texts with format_value and
 * folding them into lines with EchoLine.
 */
#include "sibling/text_io/namelist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::fio {

namespace {

// The group text is gathered into one buffer, comments removed, before it
// is parsed, so that values may run over lines.
constexpr std::size_t kMaxText = 16384;
// The last column must stay blank (see read_namelist), so the longest record accepted has 511
// characters.
constexpr std::size_t kMaxRecord = 512;
// Echo lines are broken before they grow past this many columns.
constexpr std::size_t kEchoWidth = 72;
// Reals in this range of magnitude are echoed in fixed-point form.
constexpr double kFixedEchoMin = 1e-5;
// The upper bound is exclusive. Together the bounds keep fixed-point text short enough for the 40
// characters of format_value: a double just above 1e-5 takes about 24.
constexpr double kFixedEchoMax = 1e16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The cast matters because the ctype functions are undefined for negative char values.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Group names, member names and logical words all compare without regard to case, over their full
// length.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// One leading and one trailing point are dropped independently, so ".TRUE.", ".t" and "F." are all
// accepted. Longer words beginning with T or F are refused, and value is then unchanged.
bool parse_logical(std::string_view token, bool& value) {
    if (!token.empty() && token.front() == '.') token.remove_prefix(1);
    if (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (same_name(token, "T") || same_name(token, "TRUE")) {
        value = true;
        return true;
    }
    if (same_name(token, "F") || same_name(token, "FALSE")) {
        value = false;
        return true;
    }
    return false;
}

// The whole token must be a positive decimal integer that fits an int. "3" passes; "0", "+3", "
// 3", "3x" and an empty token fail. Value may have been overwritten even when the result is false,
// so callers must test the result first.
bool parse_count(std::string_view token, int& value) {
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size() && value > 0;
}

// One pass over the group text.  The checking pass reports the first
// fault; the assigning pass runs only after a clean check.
class GroupParser {
public:
    GroupParser(std::string_view text, const char* path, std::string_view group,
                std::span<const NamelistMember> members, bool assign)
        : text_(text), path_(path), group_(group), members_(members), assign_(assign) {}

    // Text before the group and after its closing mark is not parsed, so one file can hold several
    // groups.
    bool run() {
        if (!find_group()) {
            report({"NAMELIST: group", group_, "not found in", path_});
            return false;
        }
        for (;;) {
            skip_separators();
            if (at_end()) {
                report({"NAMELIST: group", group_, "not ended by / in", path_});
                return false;
            }
            if (text_[pos_] == '/') return true;
            if (text_[pos_] == '&') return end_marker();
            if (!assignment()) return false;
        }
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }

    // The assigning pass stays silent, since the checking pass has already been over the same
    // text.
    void report(Items items) const {
        if (!assign_) message_list(items);
    }

    void skip_blanks() {
        while (!at_end() && is_blank(text_[pos_])) ++pos_;
    }
    void skip_separators() {
        while (!at_end() && (is_blank(text_[pos_]) || text_[pos_] == ',')) ++pos_;
    }

    // Gives an empty view when no letter stands at p. p may equal the text size, which substr
    // still accepts, so looking just past a final "&" is valid.
    std::string_view identifier_at(std::size_t p) const {
        std::size_t q = p;
        if (q < text_.size() && is_name_start(text_[q]))
            while (q < text_.size() && is_name_char(text_[q])) ++q;
        return text_.substr(p, q - p);
    }

    // The token from pos_ up to the next blank, comma or slash.
    std::string_view token_at(std::size_t p) const {
        // An ampersand does not stop a token, so "&end" needs a blank, comma or line end between
        // it and the last value.
        std::size_t q = p;
        while (q < text_.size() && !is_blank(text_[q]) && text_[q] != ',' && text_[q] != '/') ++q;
        return text_.substr(p, q - p);
    }

    bool find_group() {
        for (std::size_t p = text_.find('&'); p != std::string_view::npos;
             p = text_.find('&', p + 1)) {
            std::string_view name = identifier_at(p + 1);
            std::size_t after = p + 1 + name.size();
            // identifier_at takes the longest name, so looking for "abc" does not match "&abcd".
            // This test also refuses a name followed by some other character, as in "&abc=1".
            bool delimited = after >= text_.size() || is_blank(text_[after]) ||
                             text_[after] == '/' || text_[after] == ',';
            if (delimited && same_name(name, group_)) {
                pos_ = after;
                return true;
            }
        }
        return false;
    }

    // "&end" closes a group as a slash does.
    bool end_marker() {
        if (same_name(identifier_at(pos_ + 1), "END")) return true;
        report({"NAMELIST: expected a member name near", token_at(pos_), "in", path_});
        return false;
    }

    // True when a member name followed by "=" or "(" starts at p.
    bool name_follows(std::size_t p) const {
        // A logical value looks like a name, so the character after it decides. In "a = T b = F"
        // the T is followed by b and is a value, while b is followed by "=" and ends the list of
        // a.
        std::string_view name = identifier_at(p);
        if (name.empty()) return false;
        std::size_t q = p + name.size();
        while (q < text_.size() && is_blank(text_[q])) ++q;
        return q < text_.size() && (text_[q] == '=' || text_[q] == '(');
    }

    const NamelistMember* find_member(std::string_view name) const {
        for (const NamelistMember& m : members_)
            if (same_name(m.name(), name)) return &m;
        return nullptr;
    }

    // Handles one "name = values" or "name(n) = values" and leaves pos_ at whatever ended the
    // value list.
    bool assignment() {
        std::string_view name = identifier_at(pos_);
        if (name.empty()) {
            report({"NAMELIST: expected a member name near", token_at(pos_), "in", path_});
            return false;
        }
        pos_ += name.size();
        const NamelistMember* member = find_member(name);
        if (member == nullptr) {
            report({"NAMELIST: unknown member", name, "in", path_});
            return false;
        }
        // Counted from 0; without a subscript the values start at the first element.
        int index = 0;
        skip_blanks();
        if (!at_end() && text_[pos_] == '(' && !subscript(*member, index)) return false;
        skip_blanks();
        if (at_end() || text_[pos_] != '=') {
            report({"NAMELIST: expected = after member", name, "in", path_});
            return false;
        }
        ++pos_;
        return values(*member, index);
    }

    // Accepts a single subscript from 1 to the member's count, without blanks: "(3)" gives index
    // 2, while "(1,2)" and "( 3)" are refused.
    bool subscript(const NamelistMember& member, int& index) {
        std::size_t close = text_.find(')', pos_);
        int value = 0;
        if (close == std::string_view::npos ||
            !parse_count(text_.substr(pos_ + 1, close - pos_ - 1), value) ||
            value > member.count()) {
            report({"NAMELIST: bad subscript for member", member.name(), "in", path_});
            return false;
        }
        index = value - 1;
        pos_ = close + 1;
        return true;
    }

    // The value list of one member, up to the next member name, slash or
    // "&end".  A comma right after a comma (or after "=") is a null value.
    bool values(const NamelistMember& member, int index) {
        // Starts true so that a comma right after "=" skips an element. In "a = 1,,3" the 1 goes
        // to element 0, the first comma only ends it, the second moves the index to 2, and 3 is
        // stored there; element 1 keeps its old value.
        bool awaiting_value = true;
        for (;;) {
            skip_blanks();
            if (at_end() || text_[pos_] == '/' || text_[pos_] == '&' || name_follows(pos_))
                return true;
            if (text_[pos_] == ',') {
                if (awaiting_value) ++index;
                awaiting_value = true;
                ++pos_;
                continue;
            }
            std::string_view token = token_at(pos_);
            pos_ += token.size();
            int repeat = 1;
            // "3*1.5" becomes repeat 3 and token "1.5", filling three successive elements.
            std::size_t star = token.find('*');
            if (star != std::string_view::npos) {
                if (!parse_count(token.substr(0, star), repeat)) {
                    report({"NAMELIST: bad value", token, "for member", member.name(), "in", path_});
                    return false;
                }
                token.remove_prefix(star + 1);
            }
            // The index advances in the loop header, so null values move it too. The bound is
            // tested only when there is something to store, so nulls running past the end are no
            // fault by themselves.
            for (int r = 0; r < repeat; ++r, ++index) {
                if (token.empty()) continue;  // "r*" alone: r null values
                if (index >= member.count()) {
                    report({"NAMELIST: too many values for member", member.name(), "in", path_});
                    return false;
                }
                if (!store(member, index, token)) {
                    report({"NAMELIST: bad value", token, "for member", member.name(), "in", path_});
                    return false;
                }
            }
            awaiting_value = false;
        }
    }

    // Decodes token as element index of member; stores it when assigning.
    bool store(const NamelistMember& member, int index, std::string_view token) const {
        // Decoding happens in both passes. The casts below rely on type() naming the true element
        // type of the array behind values().
        switch (member.type()) {
        case NamelistMember::Type::integer: {
            int32_t v = 0;
            if (!valid_number(token) || !read_integer(token, v)) return false;
            if (assign_) static_cast<int32_t*>(member.values())[index] = v;
            return true;
        }
        case NamelistMember::Type::real4: {
            float v = 0.0f;
            // Zero implied decimals makes "25" read as 25.0 rather than as a scaled number.
            if (!valid_number(token) || !read_real(token, 0, v)) return false;
            if (assign_) static_cast<float*>(member.values())[index] = v;
            return true;
        }
        case NamelistMember::Type::real8: {
            double v = 0.0;
            if (!valid_number(token) || !read_real(token, 0, v)) return false;
            if (assign_) static_cast<double*>(member.values())[index] = v;
            return true;
        }
        case NamelistMember::Type::logical: {
            bool v = false;
            if (!parse_logical(token, v)) return false;
            if (assign_) static_cast<bool*>(member.values())[index] = v;
            return true;
        }
        }
        return false;
    }

    // A numeric token holds a digit; the field readers would take a lone
    // sign or point as zero.
    static bool valid_number(std::string_view token) {
        // Words without digits, such as "inf" and "nan", are refused here as well.
        for (char c : token)
            if (std::isdigit(static_cast<unsigned char>(c))) return true;
        return false;
    }

    // A view of the caller's buffer, which must outlive the parser.
    std::string_view text_;
    const char* path_;
    std::string_view group_;
    std::span<const NamelistMember> members_;
    bool assign_;
    std::size_t pos_ = 0;
};

// Appends text to a line buffer of an echo, breaking the line first when
// it would grow too wide.
class EchoLine {
public:
    explicit EchoLine(std::FILE* f) : f_(f) {}

    void append(std::string_view text) {
        // At length 70 a five-character item would reach 75, so the line is written out and the
        // item starts after the continuation blanks. The second condition keeps a line holding
        // nothing but those blanks from being written when an item is too wide by itself.
        if (len_ + text.size() > kEchoWidth && len_ > kContinuation.size()) {
            flush();
            put(kContinuation);
        }
        put(text);
    }
    void flush() {
        write_line(f_, std::string_view(buf_, len_));
        len_ = 0;
    }
    void put(std::string_view text) {
        // Text beyond the end of the buffer is dropped, which keeps the copy within bounds
        // whatever the name lengths.
        std::size_t n = std::min(text.size(), sizeof buf_ - len_);
        std::memcpy(buf_ + len_, text.data(), n);
        len_ += n;
    }
    void put_upper(std::string_view text) {
        for (char c : text) {
            char u = upper(c);
            put(std::string_view(&u, 1));
        }
    }

private:
    static constexpr std::string_view kContinuation = "   ";
    std::FILE* f_;
    char buf_[kEchoWidth + 64];
    std::size_t len_ = 0;
};

// Reals of ordinary size are echoed without an exponent.
std::chars_format real_format(double v) {
    const double magnitude = std::fabs(v);
    // Zero needs its own test because it lies below the fixed-point range. NaN fails every
    // comparison and takes the general form.
    return v == 0.0 || (magnitude >= kFixedEchoMin && magnitude < kFixedEchoMax)
               ? std::chars_format::fixed
               : std::chars_format::general;
}

// One value in the shortest form that reads back to the same number.
std::string_view format_value(const NamelistMember& member, int index, char (&buf)[40]) {
    char* end = buf;
    switch (member.type()) {
    case NamelistMember::Type::integer:
        // Returns at once, so that integers skip the ".0" step for reals below.
        end = std::to_chars(buf, buf + sizeof buf, static_cast<int32_t*>(member.values())[index]).ptr;
        return std::string_view(buf, end - buf);
    case NamelistMember::Type::real4: {
        const float v = static_cast<float*>(member.values())[index];
        end = std::to_chars(buf, buf + sizeof buf, v, real_format(static_cast<double>(v))).ptr;
        break;
    }
    case NamelistMember::Type::real8: {
        const double v = static_cast<double*>(member.values())[index];
        end = std::to_chars(buf, buf + sizeof buf, v, real_format(v)).ptr;
        break;
    }
    case NamelistMember::Type::logical:
        return static_cast<bool*>(member.values())[index] ? "T" : "F";
    }
    // A real always shows that it is one.
    if (std::string_view(buf, end - buf).find_first_of(".eEn") == std::string_view::npos) {
        *end++ = '.';
        *end++ = '0';
    }
    // 25 comes out of to_chars as "25" and becomes "25.0"; "1e+20", "nan" and "inf" already
    // contain one of the characters searched for and stay as they are.
    return std::string_view(buf, end - buf);
}

}  // namespace

bool read_namelist(const char* path, std::string_view group,
                   std::span<const NamelistMember> members) {
    RecordReader reader;
    if (!reader.open(path)) {
        message_list({"NAMELIST: cannot open", path});
        return false;
    }
    char text[kMaxText];
    std::size_t len = 0;
    char record[kMaxRecord];
    for (;;) {
        RecordReader::Status status = reader.next(record, sizeof record);
        if (status == RecordReader::Status::end_of_file) break;
        if (status == RecordReader::Status::error) {
            message_list({"NAMELIST: error reading", path});
            return false;
        }
        // RecordReader cuts long records without saying so, so a filled last column is taken as a
        // sign of a cut. The test precedes comment removal, so a long comment counts too.
        if (record[sizeof record - 1] != ' ') {
            message_list({"NAMELIST: line too long in", path});
            return false;
        }
        std::string_view line = trimmed(record, sizeof record);
        // Without a "!" find gives npos and substr keeps the whole line. Removing comments here
        // also keeps any "&" or "/" inside them from the parser.
        line = line.substr(0, line.find('!'));
        // The extra 1 is for the blank added after each line.
        if (len + line.size() + 1 > sizeof text) {
            message_list({"NAMELIST: file too long", path});
            return false;
        }
        std::memcpy(text + len, line.data(), line.size());
        len += line.size();
        // This blank separates the lines; without it a "1" ending one line and a "2" starting the
        // next would read as 12.
        text[len++] = ' ';
    }
    std::string_view all(text, len);
    if (!GroupParser(all, path, group, members, false).run()) return false;
    return GroupParser(all, path, group, members, true).run();
}

// Each member starts a new line, for example " X = 1.0, 2.5," for a real member x with two
// elements.
void write_namelist(std::FILE* f, std::string_view group, std::span<const NamelistMember> members) {
    EchoLine line(f);
    line.put(" &");
    line.put_upper(group);
    line.flush();
    for (const NamelistMember& m : members) {
        line.put(" ");
        line.put_upper(m.name());
        line.put(" =");
        char buf[40];
        for (int i = 0; i < m.count(); ++i) {
            std::string_view value = format_value(m, i, buf);
            // Holds the longest value, 40 characters, plus its blank and comma. Passing all of it
            // to append at once means a line breaks between values, not inside one.
            char item[48];
            item[0] = ' ';
            std::memcpy(item + 1, value.data(), value.size());
            // The comma after the last value does no harm on reading back, because values() skips
            // an element only at a comma that follows another comma or the "=".
            item[value.size() + 1] = ',';
            line.append(std::string_view(item, value.size() + 2));
        }
        line.flush();
    }
    line.put(" /");
    line.flush();
}

}  // namespace zuzivurez::fio
