/*
 * Loads a CSV file whole and gives out its cells by row and column, both as numbers and as trimmed
 * text. read fills the numbers, the texts and the line numbers side by side, so one row index
 * serves all three. A caller then finds a column by name, with require or require_words when every
 * row must have it, and passes the index to at or text. Rows keep the length they have in the
 * file.
 */
#include "csv_table.h"

#include <cmath>
#include <limits>
#include <cstdlib>
#include <sstream>

#include "sibling/text_io/regular_files.h"

namespace zuzivurez::tool {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    // "a,,b" gives three cells, the middle one empty, but "a,b," gives two, since getline finds
    // nothing after the last comma. Trimming '\r' lets files with CRLF line ends match column
    // names.
    for (std::string cell; std::getline(ss, cell, ',');) {
        while (!cell.empty() && (cell.back() == '\r' || cell.back() == ' ')) cell.pop_back();
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        out.push_back(cell);
    }
    return out;
}

// The number a cell holds; false for a cell that is not one ("nan" is).
bool number(const std::string& cell, double& value) {
    // strtod stops at the first character it cannot use, so "12x" is refused. An empty cell would
    // end at its terminator and pass as 0 without the test for it.
    char* end = nullptr;
    value = std::strtod(cell.c_str(), &end);
    return !cell.empty() && *end == '\0';
}

}  // namespace

bool CsvTable::read(const std::string& path, std::string& error) {
    path_ = path;
    std::string bytes;
    if (!sibling::read_regular_file(path, bytes, error)) return false;
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line)) {
        error = path + ": empty, no header line";
        return false;
    }
    header_ = split(line);
    // A table read a second time holds the rows of the second file alone.
    cells_.clear();
    texts_.clear();
    line_numbers_.clear();
    // Blank lines are skipped but counted: a header, a row, a blank line and a row give line
    // numbers 2 and 4, as an editor shows them.
    for (std::size_t number_in_file = 2; std::getline(in, line); ++number_in_file) {
        if (line.empty() || line == "\r") continue;
        std::vector<double> row;
        texts_.push_back(split(line));
        line_numbers_.push_back(number_in_file);
        for (const std::string& cell : texts_.back()) {
            double v = 0.0;
            // A word becomes NaN instead of being dropped, so that numbers and texts keep the same
            // column index.
            row.push_back(number(cell, v) ? v : kNaN);
        }
        cells_.push_back(std::move(row));
    }
    return true;
}

int CsvTable::column(const std::vector<std::string>& names) const {
    // The order of names decides, not that of the header: an earlier name wins even if a later one
    // stands further left.
    for (const std::string& n : names)
        for (std::size_t k = 0; k < header_.size(); ++k)
            if (header_[k] == n) return static_cast<int>(k);
    return -1;
}

bool CsvTable::require_words(const std::vector<std::string>& names, int& index,
                             std::string& error) const {
    // names must not be empty, since its first entry goes into the message. On a missing column
    // index is left at -1.
    index = column(names);
    if (index < 0) {
        error = path_ + ": no column " + names.front() + " in the header";
        return false;
    }
    const auto col = static_cast<std::size_t>(index);
    for (std::size_t r = 0; r < texts_.size(); ++r)
        if (texts_[r].size() <= col) {
            error = path_ + ": line " + std::to_string(line_numbers_[r]) + " has no " +
                    header_[col] + " cell";
            return false;
        }
    return true;
}

bool CsvTable::require(const std::vector<std::string>& names, int& index,
                       std::string& error) const {
    // Guarantees that every row reaches the column, so texts_[r][col] below is in range. The texts
    // are parsed again because in cells_ a written "nan" and a word look alike.
    if (!require_words(names, index, error)) return false;
    const auto col = static_cast<std::size_t>(index);
    double v = 0.0;
    for (std::size_t r = 0; r < texts_.size(); ++r)
        if (!number(texts_[r][col], v)) {
            error = path_ + ": line " + std::to_string(line_numbers_[r]) + ", column " +
                    header_[col] + ": \"" + texts_[r][col] + "\" is not a number";
            return false;
        }
    return true;
}

double CsvTable::at(std::size_t row, int col) const {
    // row must be below rows(); a column of -1 or past the end of a short row gives NaN.
    const auto& r = cells_[row];
    return col >= 0 && static_cast<std::size_t>(col) < r.size() ? r[static_cast<std::size_t>(col)]
                                                                : kNaN;
}

const std::string& CsvTable::text(std::size_t row, int col) const {
    // Static, so that the reference returned for an absent cell stays valid after the call.
    static const std::string kNone;
    const auto& r = texts_[row];
    return col >= 0 && static_cast<std::size_t>(col) < r.size() ? r[static_cast<std::size_t>(col)]
                                                                : kNone;
}

}  // namespace zuzivurez::tool
