#pragma once
// A bound on the work one invocation of a compiled program (one pixel, one vertex) does
// in loops. An author's loop may run a billion times, or nest loops whose counts
// multiply; the draw call that runs it then never returns, and nothing in the player
// can interrupt it. Every loop of a program therefore charges one hidden per-invocation
// counter at the start of each iteration, by the size of what the iteration runs, and
// leaves the loop once the counter would pass kLoopWorkBudget. Loops whose work stays
// within the budget, which is far above what ordinary programs do, run exactly as
// written.
//
// The bound is put into glslang's syntax tree after it has parsed the program, not into
// the author's text: the tree knows every loop form (for, while, do, with or without
// [unroll]), every call and every scope, where a rewrite of the text would have to parse
// it again.
#include <cstdint>
#include <string>

namespace glslang {
class TIntermediate;
}

namespace platform::fx {

// The counter's declaration, part of the compiler's preamble (it shifts no line of the
// author's text). Programs may not use the name.
extern const char kLoopWorkDeclaration[];

// The work an invocation may do in loops, in operations (each operator, built-in
// function, constructor, branch and call one, names and constants none): an iteration of
// `for (...; i < n; i++) v = sin(v + i);` counts six, one octave of the shipped noise
// header's fbm about 450. The budget takes that fbm at its 16 octaves twice, or a
// thousand iterations of a body of a dozen operations.
constexpr uint32_t kLoopWorkBudget = 16384;

// Puts the charge into every loop of a parsed program (before it is linked: the new
// nodes come from the parse's pool). False, with an "ERROR: <file>:<line>: ..." line in
// `log`, when the program uses the counter's name or its preamble declaration is
// missing.
bool BoundLoopWork(glslang::TIntermediate& program, std::string& log);

} // namespace platform::fx
