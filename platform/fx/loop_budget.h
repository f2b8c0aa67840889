#pragma once
// A bound on the work one invocation of a compiled program (one pixel, one vertex) does.
// A draw call that runs a program cannot be interrupted: an author's loop that runs a
// billion times, or loops whose counts multiply, would hold the player inside one draw.
//
// The work of a program is known when it is compiled, for every loop whose trip count is
// a constant (`for (int i = 0; i < 48; i++)` and the like, with a counter the body only
// reads): its iterations times the work of one, nested loops multiplied, calls charged
// their callee's work. A program whose work per invocation passes kProgramWorkBound does
// not compile, with an error line naming its costliest loop. Within the bound every such
// loop runs exactly as written, with nothing added to it.
//
// Such a loop that also ends at a break on its counter (`if (i >= octaves) break;` at the
// top of its body, before any `continue`) is counted for the iterations it makes where
// the limit is a constant: a literal, or a parameter its function is called with a
// constant for (the noise header's octave loops called as `_fbm(p, 4)`, an author's own
// function called with a literal). A function is counted once for each set of constants
// its calls hand it; a limit that is not a constant there leaves the loop's whole count.
//
// A loop without a constant trip count (its end depends on a uniform, on the data, or
// never comes) gets a hidden per-invocation counter: each iteration charges it with the
// work of one, and the loop ends once the program's work would pass the bound. The
// compile lists one line for each such loop, saying so.
//
// The analysis and the charges work on glslang's syntax tree after it has parsed the
// program, not on the author's text: the tree knows every loop form, call and scope, and
// its constants are folded.
#include <cstdint>
#include <string>

namespace glslang {
class TIntermediate;
}

namespace platform::fx {

// The counter's declaration, part of the compiler's preamble (it shifts no line of the
// author's text). Programs may not use the name.
extern const char kLoopWorkDeclaration[];

// The work one invocation may do, in operations: each operator, built-in function,
// constructor, branch and call counts one, names and constants none; of an `if` the
// costlier side counts. Sized for a graphics card: a full-screen pass at 1920x1080 of a
// program at the bound is about 2 * 10^12 operations, a fraction of a second on a card
// of some 10^13 per second. Ordinary programs stay far below it: a 200-step ray march
// of three shapes does about 20 000, a 200-step march through four octaves of the noise
// header's fbm (`_fbm(p, 4)`) about 390 000.
constexpr uint32_t kProgramWorkBound = 1u << 20;

// The text in the compile's line for a loop without a constant trip count.
inline constexpr char kUncountedLoopNote[] = "no constant trip count";

// What the analysis found, for tests and benchmarks.
struct ProgramWork {
    uint64_t work = 0;      // of one invocation, as counted at compile time
    int countedLoops = 0;   // loops with a constant trip count (reachable ones)
    int uncountedLoops = 0; // loops charged at run time
};

// Checks the work of a parsed program (before it is linked: the new nodes come from the
// parse's pool) against kProgramWorkBound and puts the charge into every loop without a
// constant trip count. `invocation` names what one invocation draws ("pixel",
// "vertex"). False, with an "ERROR: <file>:<line>: ..." line in `log`, when the program
// is over the bound, uses the counter's name, or its preamble declaration is missing.
// Lines for uncounted loops go to `log` too. A program that calls itself is left as it
// is: the linker refuses it.
bool BoundLoopWork(glslang::TIntermediate& program, const char* invocation, std::string& log,
                   ProgramWork* found = nullptr);

} // namespace platform::fx
