// List operations over std::vector: map, filter and fold. Pure; each leaves its input alone.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

namespace tamsel {

// One call of `step` per element, in order; the output is sized once, up front.
template <typename T, typename F>
auto MapSlice(const std::vector<T>& in, F&& step) {
  using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<U> out;
  out.reserve(in.size());
  for (const T& element : in) out.push_back(step(element));
  return out;
}

// The elements for which `test` holds, in order, repeats kept.
template <typename T, typename F>
std::vector<T> FilterSlice(const std::vector<T>& in, F&& test) {
  std::vector<T> out;
  for (const T& element : in) {
    if (test(element)) out.push_back(element);
  }
  return out;
}

// Folds from `initial`; `step` takes the value so far and one element.
template <typename T, typename U, typename F>
U Reduce(const std::vector<T>& in, U initial, F&& step) {
  U acc = std::move(initial);
  for (const T& element : in) acc = step(std::move(acc), element);
  return acc;
}

}  // namespace tamsel
