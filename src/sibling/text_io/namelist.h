// Namelist groups: parameter files of the form
//
//   &group  name = value, arr = v1 v2 v3,   ! comment to the end of the line
//           flag = T, arr(3) = 2*0.5 /
//
// Member names are not case-sensitive; array values are listed element 1
// first, separated by commas or blanks, and may run over several lines;
// "r*v" repeats a value r times and an empty value between two commas
// leaves its element as it is; "name(i) =" starts at element i.
// Logical values are T, F, .T., .F., TRUE, FALSE, .TRUE., .FALSE. (any
// case).  Members that the group does not name keep their value.
//
// The caller registers its members (name, type, storage, count); the
// reader knows nothing of what a group means.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace zuzivurez::fio {

class NamelistMember {
public:
    enum class Type { integer, real4, real8, logical };

    NamelistMember(const char* name, int32_t* values, int count = 1)
        : name_(name), type_(Type::integer), values_(values), count_(count) {}
    NamelistMember(const char* name, float* values, int count = 1)
        : name_(name), type_(Type::real4), values_(values), count_(count) {}
    NamelistMember(const char* name, double* values, int count = 1)
        : name_(name), type_(Type::real8), values_(values), count_(count) {}
    NamelistMember(const char* name, bool* values, int count = 1)
        : name_(name), type_(Type::logical), values_(values), count_(count) {}

    std::string_view name() const { return name_; }
    Type type() const { return type_; }
    int count() const { return count_; }
    void* values() const { return values_; }

private:
    const char* name_;
    Type type_;
    void* values_;
    int count_;
};

// Reads the group `group` from the file at path into the members.  The
// whole group is checked before any member is changed: on a missing or
// unreadable file, a missing group, an unknown member, a malformed value
// or too many values, one message line naming the file (and the member)
// is written, nothing is changed and false is returned.
bool read_namelist(const char* path, std::string_view group,
                   std::span<const NamelistMember> members);

// Writes the group with the members' current values in namelist form,
// readable again by read_namelist.
void write_namelist(std::FILE* f, std::string_view group, std::span<const NamelistMember> members);

}  // namespace zuzivurez::fio
