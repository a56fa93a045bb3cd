/*
 * Exercises the Fortran-style text layer in both directions: values become records through format,
 * format_list and the message functions, and fields or records become values through read_integer,
 * read_real and RecordReader. The formatting tests compare the returned string with its newline
 * included. The field tests preset their target, so a refused field shows as a variable that kept
 * its preset. The file tests share one fixture with a temporary directory, and there a reader or
 * writer must be opened before its record calls have any effect.
 */
#include "sibling/text_io/fortran_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace zuzivurez::fio {
namespace {

namespace fs = std::filesystem;

// Formatted output is compared character for character; reads are
// compared exactly against the nearest value of the target type.

struct FormatCase {
    // Printed on a mismatch, because got holds only the result and no longer shows which format
    // made it.
    const char* what;
    std::string got;
    // A record ends in a newline, so a format that writes nothing still gives one, and two
    // newlines in a row mean an empty record made by a slash.
    std::string expected;
};

TEST(FortranFormat, TableOfFormats) {
    // When values are left over at the closing parenthesis, a new record starts at the last
    // top-level group, with its repeat count: (1x,2(i2,'.')) with 1, 2, 3 writes 1 and 2 after the
    // 1x, then 3 in a record without it. When values run out, literal text is still written up to
    // the next descriptor that needs one, which is why 'a=',i2,' b=',i2 with the single value 5
    // ends in b=.
    const std::vector<FormatCase> cases = {
        {"line number and time", format("(2x,i7,f14.4)", {12, 3601.25}),
         "       12     3601.2500\n"},
        {"float formats its own value", format("(f14.4)", {0.1f}), "        0.1000\n"},
        {"float value digits beyond float precision", format("(f14.10)", {0.1f}),
         "  0.1000000015\n"},
        {"six reals", format("(2x,3f13.4,3f13.7)", {1.0f, -2.5f, 7000.125, 0.5, -0.25, 1e-8}),
         "         1.0000      -2.5000    7000.1250    0.5000000   -0.2500000    0.0000000\n"},
        {"line and attitude", format("(i7,3f12.7)", {3, 0.5f, -1.25f, 179.0}),
         "      3   0.5000000  -1.2500000 179.0000000\n"},
        {"header of the driver's debug file",
         format("(' kivnav: gaclac, ntim, nlines =',/,     3i7,//,'  reference time (year, day, "
                "sec)=',"
                "     /,3f12.4,/)",
                {1, 200, 1000, 2001.0, 123.0, 43200.5}),
         " kivnav: gaclac, ntim, nlines =\n      1    200   1000\n\n"
         "  reference time (year, day, sec)=\n   2001.0000    123.0000  43200.5000\n\n"},
        {"leading empty records, no values", format("(//,' Fitted yaw, roll, pitch follows')", {}),
         "\n\n Fitted yaw, roll, pitch follows\n"},
        {"two strings make one record",
         format("(' READQC: not all nav parameters provided in the QC ',     'file')", {}),
         " READQC: not all nav parameters provided in the QC file\n"},
        {"doubled quotes", format("('it''s',\"say \"\"x\"\"\")", {}), "it'ssay \"x\"\n"},
        {"integer overflow", format("(i3)", {1234}), "***\n"},
        {"negative integer just fits", format("(i3)", {-12}), "-12\n"},
        {"negative integer too wide", format("(i3)", {-123}), "***\n"},
        {"minimum digits", format("(i6.3)", {-7}), "  -007\n"},
        {"minimum digits in a wide field", format("(i70.60)", {-7}),
         std::string(9, ' ') + "-" + std::string(59, '0') + "7\n"},
        {"real overflow", format("(f6.2)", {1234.5}), "******\n"},
        {"leading zero dropped to fit", format("(f5.4)", {0.5}), ".5000\n"},
        {"leading zero kept when it fits", format("(f6.4)", {0.5}), "0.5000\n"},
        {"negative below one", format("(f7.4)", {-0.5}), "-0.5000\n"},
        {"negative drops its zero", format("(f6.4)", {-0.5}), "-.5000\n"},
        {"negative cannot fit", format("(f5.4)", {-0.5}), "*****\n"},
        {"negative zero", format("(f7.4)", {-0.0}), "-0.0000\n"},
        {"small negative rounds to negative zero", format("(f7.4)", {-0.00001}), "-0.0000\n"},
        {"rounding up carries", format("(f7.2)", {9.996}), "  10.00\n"},
        {"an exact tie rounds to even", format("(f5.1)", {0.25f}), "  0.2\n"},
        {"0.35 is stored just below the tie", format("(f5.1)", {0.35}), "  0.3\n"},
        {"above the tie rounds up", format("(f5.1)", {0.2500001}), "  0.3\n"},
        {"no decimals keeps the point", format("(f5.0)", {3.0}), "   3.\n"},
        {"integer value in a real field", format("(f6.1)", {42}), "  42.0\n"},
        {"not a number", format("(f6.1)", {Item(std::nan(""))}), "   NaN\n"},
        {"infinity",
         format("(f10.1,f5.1)", {Item(std::numeric_limits<double>::infinity()),
                                 Item(-std::numeric_limits<double>::infinity())}),
         "  Infinity -Inf\n"},
        {"text fields", format("(a,'|',a5,'|',a2,'|')", {"abc", "abc", "abc"}), "abc|  abc|ab|\n"},
        {"reversion to the start", format("(i3,i3)", {1, 2, 3, 4, 5}), "  1  2\n  3  4\n  5\n"},
        {"reversion to the last top-level group", format("('h',2(i2),/,(i3))", {1, 2, 3, 4}),
         "h 1 2\n  3\n  4\n"},
        {"repeated group with its count on reversion", format("(1x,2(i2,'.'))", {1, 2, 3}),
         "  1. 2.\n 3.\n"},
        {"nested groups", format("(2(i1,2('-')))", {1, 2}), "1--2--\n"},
        {"stops at the first descriptor without a value", format("('a=',i2,' b=',i2)", {5}),
         "a= 5 b=\n"},
        {"slash before an unmet descriptor ends in an empty record", format("(i2,/,i2)", {5}),
         " 5\n\n"},
        {"trailing blanks of nx are not written", format("(i2,3x)", {5}), " 5\n"},
        {"upper-case descriptors", format("(2X,I3,F6.2)", {1, 2.5}), "    1  2.50\n"},
        {"text in an integer field", format("(i4)", {"x"}), "****\n"},
        {"number in a text field", format("(a3)", {1}), "***\n"},
        {"malformed format ends the record", format("(i2,q5,i2)", {1, 2}), " 1\n"},
        {"format without parentheses", format("i5", {1}), "\n"},
        {"unterminated text", format("('abc)", {}), "\n"},
    };
    // A failed expectation does not end the loop, so one run reports every format that differs.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FortranFormat, ListDirected) {
    struct Case {
        std::string got, expected;
    };
    // A record starts with a blank and has one blank between items, to which a text adds its own:
    // 120 followed by a text with two leading blanks shows three. Reals print the shortest digits
    // for their own type, so 0.1f and 0.1 look alike, and whole ones keep a .0 to stay distinct
    // from integers. An empty list gives the newline without the leading blank.
    const std::vector<Case> cases = {
        {format_list({}), "\n"},
        {format_list({"READ_GPS:", 120, "  valid GPS vectors"}),
         " READ_GPS: 120   valid GPS vectors\n"},
        {format_list({1.0f, 2.5, -3, 0.1f, 0.1}), " 1.0 2.5 -3 0.1 0.1\n"},
        {format_list({100.0, -0.0f, 1e20, 1e-7f}), " 100.0 -0.0 1e+20 1e-07\n"},
        {format_list({" Time shift applied ", 1.5}), "  Time shift applied  1.5\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FortranFormat, MessagesGoToStandardOutputWhole) {
    ::testing::internal::CaptureStdout();
    // The text goes out as given with a newline added, so its leading blank has to be in the
    // argument; message_list puts that blank in itself.
    message(" KIVNAV: using S/C provided attitude");
    message_list({"navtlm: Error: excessive tilt changes."});
    message_format("(' READCTL: not all nav parameters provided.')");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " KIVNAV: using S/C provided attitude\n"
              " navtlm: Error: excessive tilt changes.\n"
              " READCTL: not all nav parameters provided.\n");
}

TEST(FortranRead, Integers) {
    struct Case {
        std::string field;
        bool ok;
        // For a refused field this is 99, the number the loop presets, meaning the variable was
        // left alone.
        int32_t value;
    };
    // Blanks are dropped wherever they stand, so "1 2" reads as 12 and an empty field as zero. The
    // range is exactly that of int32_t: 2147483647 is taken and 2147483648 refused. The lowest
    // value is written as a difference because 2147483648 without its sign does not fit a 32-bit
    // int.
    const std::vector<Case> cases = {
        {"           5", true, 5},
        {"5           ", true, 5},
        {"  -12       ", true, -12},
        {"+7", true, 7},
        {"            ", true, 0},
        {"", true, 0},
        {"1 2", true, 12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 99},
        {"2.5", false, 99},
        {"abc", false, 99},
        {"!5", false, 99},
        {"5-", false, 99},
        {"1e3", false, 99},
        {"-", true, 0},  // a sign alone reads as zero, like a blank field
        {"  + ", true, 0},
    };
    for (const auto& c : cases) {
        // Preset anew for each field, otherwise a result from an earlier field could pass for a
        // kept value.
        int32_t v = 99;
        EXPECT_EQ(read_integer(c.field, v), c.ok) << c.field;
        EXPECT_EQ(v, c.value) << c.field;
    }
}

TEST(FortranRead, Reals) {
    struct Case {
        std::string field;
        bool ok;
        double value;  // nearest float and nearest double are both compared
    };
    // Without a point the last four digits are decimals, so 25 is 0.0025 and 12345 is 1.2345; a
    // written point overrides this. An exponent does not switch the rule off: 15E1 is 0.0015 times
    // ten, or 0.015. The exponent letter may be E or d, or be missing before a sign, as in 1.5+2
    // for 150. An exponent too large for the type is refused instead of giving infinity.
    const std::vector<Case> cases = {
        {"25", true, 0.0025},        {"          25", true, 0.0025},
        {"2.5", true, 2.5},          {"  -2.5      ", true, -2.5},
        {"-25", true, -0.0025},      {"12345", true, 1.2345},
        {"0.1", true, 0.1},          {".5", true, 0.5},
        {"5.", true, 5.0},           {"", true, 0.0},
        {"            ", true, 0.0}, {"1.5E3", true, 1500.0},
        {"1.5d-2", true, 0.015},     {"1.5+2", true, 150.0},
        {"1.5-2", true, 0.015},      {"15E1", true, 0.015},
        {"1 . 5", true, 1.5},        {"+3.25", true, 3.25},
        {"-", true, 0.0},            {"   +  ", true, 0.0},  // a sign alone: zero
        {"abc", false, 7.0},         {"1.2.3", false, 7.0},
        {".", false, 7.0},           {"1.5E", false, 7.0},
        {"1.5x", false, 7.0},        {"!1.0", false, 7.0},
        {"1E99999999", false, 7.0},
    };
    for (const auto& c : cases) {
        float f = 7.0f;
        double d = 7.0;
        // The 4 is the number of decimals assumed for a field without a point.
        EXPECT_EQ(read_real(c.field, 4, f), c.ok) << c.field;
        EXPECT_EQ(read_real(c.field, 4, d), c.ok) << c.field;
        // Compared without a tolerance: the float must equal the expected double rounded to float,
        // so an error in the last bit fails.
        EXPECT_EQ(f, static_cast<float>(c.value)) << c.field;
        EXPECT_EQ(d, c.value) << c.field;
    }
}

class FileTest : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& text) { return tmp_.write(name, text); }
    // Binary mode keeps the bytes as written, and the stream buffer iterator does not skip white
    // space, so blanks and newlines take part in the comparison.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Has to stay declared before dir_, whose initializer calls path() on it; members are built in
    // order of declaration.
    zuzivurez::testing::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

using RecordReaderTest = FileTest;

TEST_F(RecordReaderTest, RecordsArePaddedCutAndStrippedOfCarriageReturns) {
    // Far longer than the 8-character buffer. The call returns eight x and drops the rest, the y
    // included, so the next call finds the empty record and not the tail of this one.
    const std::string longline(200, 'x');
    // The carriage return must not count as text, so abc is followed by five blanks. The last
    // record has no newline and is still delivered.
    const auto path = put("in.txt", "abc\r\n" + longline + "y\n\nlast");
    RecordReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    char buf[8];
    using S = RecordReader::Status;
    ASSERT_EQ(r.next(buf, sizeof buf), S::ok);
    EXPECT_EQ(std::string(buf, 8), "abc     ");
    ASSERT_EQ(r.next(buf, sizeof buf), S::ok);
    EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
    ASSERT_EQ(r.next(buf, sizeof buf), S::ok);
    EXPECT_EQ(std::string(buf, 8), "        ");
    // Goes back over the empty record, which therefore comes a second time before the last one.
    r.step_back();
    ASSERT_EQ(r.next(buf, sizeof buf), S::ok);
    EXPECT_EQ(std::string(buf, 8), "        ");
    ASSERT_EQ(r.next(buf, sizeof buf), S::ok);
    EXPECT_EQ(std::string(buf, 8), "last    ");
    EXPECT_EQ(r.next(buf, sizeof buf), S::end_of_file);
    // Asking again at the end gives the same status, so a caller may repeat the call.
    EXPECT_EQ(r.next(buf, sizeof buf), S::end_of_file);
}

TEST_F(RecordReaderTest, StepBackRereadsACutRecordWhole) {
    const auto path = put("in.txt", "0123456789\nnext\n");
    RecordReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    char small[4], big[12];
    ASSERT_EQ(r.next(small, sizeof small), RecordReader::Status::ok);
    // The short read kept only 0123, yet this returns to the start of the record and not to its
    // fifth character: the larger buffer then gets all ten digits and two blanks.
    r.step_back();
    ASSERT_EQ(r.next(big, sizeof big), RecordReader::Status::ok);
    EXPECT_EQ(std::string(big, 12), "0123456789  ");
    ASSERT_EQ(r.next(big, sizeof big), RecordReader::Status::ok);
    EXPECT_EQ(trimmed(big, sizeof big), "next");
}

TEST_F(RecordReaderTest, ListReadsContinueOverRecordsAndSkipTheRestOfTheLast) {
    // Commas, blanks, tabs and record ends all separate items, and the empty record is passed
    // over, so the first four values are 1.5, 2, -30 and 4 from two different records.
    const auto path = put("in.txt", " 1.5, 2\n\n-3e1\t4 5 6\n7,8 x\n9 1.0.0\n");
    RecordReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    float v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(r.read_list(v, 4));
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], -30.0f);
    EXPECT_EQ(v[3], 4.0f);
    // 5 and 6 were skipped with the rest of their record; "x" lies beyond
    // the two values wanted.
    ASSERT_TRUE(r.read_list(v, 2));
    EXPECT_EQ(v[0], 7.0f);
    EXPECT_EQ(v[1], 8.0f);
    // An item that is not a number, then the end of the file.
    EXPECT_FALSE(r.read_list(v, 2));
    // The 9 was stored before 1.0.0 was refused: a failed list read can leave the leading elements
    // changed.
    EXPECT_EQ(v[0], 9.0f);
    EXPECT_FALSE(r.read_list(v, 1));
}

TEST_F(RecordReaderTest, OpenRefusesWhatIsNotARegularFile) {
    RecordReader r;
    // On Linux a directory can be opened for reading and fails only when read, so open has to tell
    // it from a regular file.
    EXPECT_FALSE(r.open(dir_.c_str()));
    EXPECT_FALSE(r.open((dir_ / "missing").c_str()));
    EXPECT_FALSE(r.is_open());
    char buf[4];
    // A reader without a file reports error, which keeps this case apart from the empty file
    // below, where the status is end_of_file.
    EXPECT_EQ(r.next(buf, sizeof buf), RecordReader::Status::error);
    const auto path = put("empty", "");
    ASSERT_TRUE(r.open(path.c_str()));
    EXPECT_EQ(r.next(buf, sizeof buf), RecordReader::Status::end_of_file);
}

using RecordWriterTest = FileTest;

TEST_F(RecordWriterTest, CreatesAndRewrites) {
    // Text from an earlier run; appending in place of rewriting would leave it ahead of the two
    // new records.
    const auto path = put("out.txt", "old contents that must go\n");
    {
        // Lives in its own block so that it is destroyed, and its output complete, before the file
        // is read back.
        RecordWriter w;
        ASSERT_TRUE(w.open(path.c_str()));
        w.write("(2x,i7,f14.4)", {1, 2.0});
        w.write_list({3, "x"});
    }
    EXPECT_EQ(slurp(path), "        1        2.0000\n 3 x\n");
}

TEST_F(RecordWriterTest, UncreatableFileWritesOneMessageAndIsSkipped) {
    // The parent directory does not exist, so the file cannot be created.
    const auto path = (dir_ / "no_such_dir" / "kivnav.out").string();
    RecordWriter w;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(w.open(path.c_str()));
    // Writes on a writer that failed to open do nothing and print nothing, so callers need not
    // test the result of open before each record.
    w.write("(i5)", {1});
    w.write_list({2});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " Unable to create debug file " + path + "\n");
    EXPECT_FALSE(w.is_open());
}

TEST(PaddedText, SetAndTrim) {
    // Holds six characters and no terminator, hence the explicit length wherever it is turned into
    // a string.
    char buf[6];
    set_padded(buf, sizeof buf, "ab");
    EXPECT_EQ(std::string(buf, 6), "ab    ");
    EXPECT_EQ(trimmed(buf, sizeof buf), "ab");
    set_padded(buf, sizeof buf, "abcdefgh");
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    // An empty text still overwrites all six characters with blanks; otherwise abcdef would remain
    // from the call before.
    set_padded(buf, sizeof buf, "");
    EXPECT_EQ(trimmed(buf, sizeof buf), "");
}

}  // namespace
}  // namespace zuzivurez::fio
