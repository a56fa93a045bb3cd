#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sibling/text_io/files.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::sibling {
namespace {

constexpr std::size_t kLen = 40;

struct Expanded {
    std::string name;    // the 40 characters written
    std::string output;  // standard output during the call
};

// Expands text padded to kLen, in place or into a separate buffer.
Expanded expand(const std::string& text, bool in_place) {
    char in[kLen], out[kLen];
    fio::set_padded(in, kLen, text);
    std::memset(out, '#', kLen);
    testing::internal::CaptureStdout();
    filenv(in, in_place ? in : out, kLen);
    Expanded e;
    e.output = testing::internal::GetCapturedStdout();
    e.name.assign(in_place ? in : out, kLen);
    return e;
}

std::string padded(const std::string& text) { return text + std::string(kLen - text.size(), ' '); }

class Filenv : public testing::Test {
protected:
    void SetUp() override {
        setenv("ZZ_TEST_DIR", "/data/nav", 1);
        setenv("ZZ_TEST_SHORT", "/x", 1);
        setenv("ZZ_TEST_LONG", "/a/very/long/directory/name/for/a/tests", 1);
        unsetenv("ZZ_TEST_UNSET");
    }
    void TearDown() override {
        unsetenv("ZZ_TEST_DIR");
        unsetenv("ZZ_TEST_SHORT");
        unsetenv("ZZ_TEST_LONG");
    }
};

TEST_F(Filenv, ExpandsTheLeadingVariable) {
    struct Case {
        std::string in, expected;
    };
    const Case cases[] = {
        {"$ZZ_TEST_DIR/navctl.dat", "/data/nav/navctl.dat"},    // grows
        {"$ZZ_TEST_SHORT/navqc.dat", "/x/navqc.dat"},           // shrinks
        {"$ZZ_TEST_DIR/", "/data/nav/"},
        {"$ZZ_TEST_DIR/$ZZ_TEST_SHORT/a", "/data/nav/$ZZ_TEST_SHORT/a"},  // only the head
        {"/plain/name.dat", "/plain/name.dat"},                 // no dollar sign
        {"", ""},
    };
    for (bool in_place : {true, false}) {
        for (const auto& c : cases) {
            const Expanded e = expand(c.in, in_place);
            EXPECT_EQ(e.name, padded(c.expected)) << c.in << (in_place ? " in place" : "");
            EXPECT_EQ(e.output, "") << c.in;
        }
    }
}

TEST_F(Filenv, UnsetVariableLeavesNameAndSaysWhich) {
    for (bool in_place : {true, false}) {
        const Expanded e = expand("$ZZ_TEST_UNSET/navctl.dat", in_place);
        EXPECT_EQ(e.name, padded("$ZZ_TEST_UNSET/navctl.dat"));
        EXPECT_EQ(e.output, " FILENV: environment variable ZZ_TEST_UNSET is not set\n");
    }
}

TEST_F(Filenv, NameTooLongForTheBufferIsNotCut) {
    // The 39-character value and a slash fill the 40 characters exactly;
    // one more character does not fit.
    const Expanded fits = expand("$ZZ_TEST_LONG/", true);
    EXPECT_EQ(fits.name, "/a/very/long/directory/name/for/a/tests/");
    EXPECT_EQ(fits.output, "");
    const Expanded cut = expand("$ZZ_TEST_LONG/x", false);
    EXPECT_EQ(cut.name, padded("$ZZ_TEST_LONG/x"));
    EXPECT_EQ(cut.output, " FILENV: expanded file name longer than 40 characters: $ZZ_TEST_LONG/x\n");
}

// The C string of an expanded name fills the buffer up to its last
// character and ends right after it; the terminator sits in the extra one.
TEST_F(Filenv, ExpandedFileNameIsACStringWithoutTheBlanks) {
    char path[kLen + 1];
    std::memset(path, '#', sizeof path);
    expand_file_name("$ZZ_TEST_DIR/navctl.dat", path, kLen);
    EXPECT_STREQ(path, "/data/nav/navctl.dat");
    std::memset(path, '#', sizeof path);
    expand_file_name("$ZZ_TEST_LONG/", path, kLen);
    EXPECT_STREQ(path, "/a/very/long/directory/name/for/a/tests/");
}

TEST(Lenstr, LengthWithoutTrailingBlanks) {
    EXPECT_EQ(lenstr("abc   ", 6), 3);
    EXPECT_EQ(lenstr(" a b  ", 6), 4);
    EXPECT_EQ(lenstr("      ", 6), 0);
    EXPECT_EQ(lenstr("abcdef", 6), 6);
    EXPECT_EQ(lenstr("", 0), 0);
}

}  // namespace
}  // namespace zuzivurez::sibling
