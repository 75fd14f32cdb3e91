#pragma once
// The limits every expression text must keep, checked by the parser before
// any tree walk can recurse too deep.
//
// The parser, the checker, the filter preparation and the evaluator all
// recurse along the tree; a text nested or chained deep enough would
// exhaust the thread's stack (a crash, not an error). So the parser refuses,
// with the context's error and a text naming the limit:
//   - kMaxExpressionNesting: parentheses, function arguments, NOT and signs
//     inside one another (each level costs the parser itself several
//     frames);
//   - kMaxExpressionDepth: the depth of the finished tree, which a chain
//     a OR b OR c ... grows by one level per term without any parentheses;
//   - kMaxExpressionSymbols: the number of symbols (tokens) of the text,
//     which bounds the tree's size and the time and memory of every walk.
// The values are far above anything typed and the same in every build; the
// deepest allowed tree is walked by the tests under the sanitizers, whose
// stack frames are the largest.

#include <cstddef>

namespace telvora::engine {

inline constexpr int kMaxExpressionNesting = 1'000;
inline constexpr int kMaxExpressionDepth = 6'000;
inline constexpr std::size_t kMaxExpressionSymbols = 100'000;

}  // namespace telvora::engine
