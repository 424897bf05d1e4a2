/*
 * Checks the slice helpers MapSlice, FilterSlice and Reduce on empty and non-empty vectors. It
 * confirms that the calls follow input order, that repeats are kept, that the input is left
 * unchanged, and that the fold starts from the initial value.
 */
#include "tamsel/core/slice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel {
namespace {

TEST(SliceTest, MapSliceOfEmptyGivesEmptyAndCallsNothing) {
  int calls = 0;
  std::vector<std::string> out = MapSlice(std::vector<int>{}, [&](int v) {
    ++calls;
    return std::to_string(v);
  });
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(calls, 0);
}

TEST(SliceTest, MapSliceCallsOncePerElementInOrder) {
  std::vector<int> seen;
  const std::vector<int> in = {3, 1, 2};
  std::vector<std::string> out = MapSlice(in, [&](int v) {
    seen.push_back(v);
    return "#" + std::to_string(v);
  });
  EXPECT_EQ(seen, in);
  EXPECT_EQ(out, (std::vector<std::string>{"#3", "#1", "#2"}));
  // MapSlice must leave the input vector untouched.
  EXPECT_EQ(in, (std::vector<int>{3, 1, 2}));
}

TEST(SliceTest, FilterSliceKeepsOrderAndRepeats) {
  EXPECT_EQ(FilterSlice(std::vector<int>{5, 7, 5}, [](int v) { return v != 7; }),
            (std::vector<int>{5, 5}));
  EXPECT_TRUE(FilterSlice(std::vector<int>{1, 2}, [](int) { return false; }).empty());
  EXPECT_TRUE(FilterSlice(std::vector<int>{}, [](int) { return true; }).empty());
}

TEST(SliceTest, ReduceFoldsFromTheInitialValue) {
  // On empty input no step runs, so the initial 17 comes back.
  EXPECT_EQ(Reduce(std::vector<int>{}, 17, [](int acc, int v) { return acc + v; }), 17);
  // Left fold in input order: ">" + "a" + "b" + "c" gives ">abc".
  EXPECT_EQ(Reduce(std::vector<std::string>{"a", "b", "c"}, std::string(">"),
                   [](std::string acc, const std::string& v) { return acc + v; }),
            ">abc");
}

}  // namespace
}  // namespace tamsel
