#pragma once
// Names for the rows of parameterised tables: a row's own description as a test name, so that a
// row can be picked with `ctest -R` or `--gtest_filter` and told apart in a report. Letters and
// digits stay, every other run of characters becomes one "_"; a description with nothing left
// (only punctuation, or only non-ASCII letters) is named by its place in the table.
#include <cstddef>
#include <string>
#include <string_view>

namespace vintrela::test {

std::string case_name(std::size_t index, std::string_view text);

// The generator argument of INSTANTIATE_TEST_SUITE_P for tables whose rows have a `what`.
struct NameByWhat {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return case_name(info.index, info.param.what);
    }
};

}  // namespace vintrela::test
