#include "platform/fx/loop_budget.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace platform::fx {

namespace {

using namespace glslang;

#define LOOP_WORK_NAME "_glimra_loop_work"

constexpr uint64_t kBound = kProgramWorkBound;
// Sums and products of work stop here: far above the bound, far below an overflow.
constexpr uint64_t kMany = uint64_t(1) << 62;

uint64_t Plus(uint64_t a, uint64_t b)
{
    return std::min(a + b, kMany); // both at most kMany: no overflow
}

uint64_t Times(uint64_t a, uint64_t b)
{
    if (a != 0 && b > kMany / a)
        return kMany;
    return a * b;
}

// A loop's body has no setter; a pointer to the member, formed in a derived class,
// reaches it without a cast. Never instantiated.
struct LoopMembers : TIntermLoop {
    static constexpr TIntermNode* TIntermLoop::*kBody = &LoopMembers::body;
};

std::string Where(const TSourceLoc& loc)
{
    return std::string(loc.getStringNameOrNum(false).c_str()) + ":" + std::to_string(loc.line);
}

// ---- Trip counts ---------------------------------------------------------------------

// A value of a loop counter, in its own type's arithmetic (int wraps as on the card).
struct Counter {
    TBasicType type = EbtVoid;
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;

    bool Set(TBasicType t, double v)
    {
        type = t;
        switch (t) {
        case EbtInt:
            i = int32_t(int64_t(v));
            return v >= -2147483648.0 && v <= 2147483647.0 && v == std::floor(v);
        case EbtUint:
            u = uint32_t(uint64_t(v));
            return v >= 0 && v <= 4294967295.0 && v == std::floor(v);
        case EbtFloat:
            f = float(v);
            return true;
        default:
            return false;
        }
    }
    double Get() const
    {
        return type == EbtInt ? double(i) : type == EbtUint ? double(u) : double(f);
    }
    void Step(double by)
    {
        if (type == EbtInt)
            i = int32_t(uint32_t(i) + uint32_t(int32_t(int64_t(by))));
        else if (type == EbtUint)
            u += uint32_t(int64_t(by));
        else
            f += float(by);
    }
};

// The values of a function's parameters that are constants where it is called (its
// `in` scalars the body never writes, called with a constant), by the parameters' ids,
// sorted.
using Bindings = std::vector<std::pair<long long, double>>;

// A scalar constant, or a variable bound to one in `context`.
bool ConstantValue(const TIntermTyped* node, double& value, const Bindings* context = nullptr)
{
    if (const TIntermSymbol* s = node && context ? node->getAsSymbolNode() : nullptr) {
        for (const auto& bound : *context) {
            if (bound.first == s->getId()) {
                value = bound.second;
                return true;
            }
        }
        return false;
    }
    const TIntermConstantUnion* c = node ? node->getAsConstantUnion() : nullptr;
    if (c == nullptr || c->getConstArray().size() != 1)
        return false;
    const TConstUnion& v = c->getConstArray()[0];
    switch (v.getType()) {
    case EbtInt:
        value = v.getIConst();
        return true;
    case EbtUint:
        value = v.getUConst();
        return true;
    case EbtFloat:
    case EbtDouble:
        value = v.getDConst();
        return std::isfinite(value);
    default:
        return false;
    }
}

// The counter as a comparison reads it: the name itself, or the name converted.
const TIntermSymbol* ReadCounter(const TIntermTyped* node, TBasicType& readAs)
{
    if (node == nullptr)
        return nullptr;
    readAs = node->getBasicType();
    if (const TIntermSymbol* s = node->getAsSymbolNode())
        return s;
    const TIntermUnary* u = node->getAsUnaryNode();
    if (u == nullptr || u->getOp() < EOpConvInt8ToBool || u->getOp() > EOpConvDoubleToFloat)
        return nullptr;
    return u->getOperand()->getAsSymbolNode();
}

double ReadAs(const Counter& c, TBasicType type)
{
    const double v = c.Get();
    switch (type) {
    case EbtFloat:
        return double(float(v));
    case EbtInt:
        return double(int32_t(int64_t(v)));
    case EbtUint:
        return double(uint32_t(int64_t(v)));
    default:
        return v;
    }
}

struct Test {
    long long id = 0;
    TOperator op = EOpNull; // the counter on the left
    TBasicType readAs = EbtVoid;
    double limit = 0;

    bool Holds(const Counter& c) const
    {
        const double v = ReadAs(c, readAs);
        switch (op) {
        case EOpLessThan:
            return v < limit;
        case EOpLessThanEqual:
            return v <= limit;
        case EOpGreaterThan:
            return v > limit;
        case EOpGreaterThanEqual:
            return v >= limit;
        case EOpNotEqual:
            return v != limit;
        default:
            return v == limit;
        }
    }
};

// `counter` compared with a constant (of `context` too).
bool ReadTest(const TIntermTyped* node, const TIntermSymbol*& counter, Test& test,
              const Bindings* context = nullptr)
{
    const TIntermBinary* b = node ? node->getAsBinaryNode() : nullptr;
    if (b == nullptr)
        return false;
    TOperator op = b->getOp();
    TBasicType readAs = EbtVoid;
    double limit = 0;
    counter = ReadCounter(b->getLeft(), readAs);
    if (counter == nullptr || !ConstantValue(b->getRight(), limit, context)) {
        counter = ReadCounter(b->getRight(), readAs);
        if (counter == nullptr || !ConstantValue(b->getLeft(), limit, context))
            return false;
        // 5 > i is i < 5.
        switch (op) {
        case EOpLessThan:
            op = EOpGreaterThan;
            break;
        case EOpLessThanEqual:
            op = EOpGreaterThanEqual;
            break;
        case EOpGreaterThan:
            op = EOpLessThan;
            break;
        case EOpGreaterThanEqual:
            op = EOpLessThanEqual;
            break;
        default:
            break;
        }
    }
    switch (op) {
    case EOpLessThan:
    case EOpLessThanEqual:
    case EOpGreaterThan:
    case EOpGreaterThanEqual:
    case EOpNotEqual:
    case EOpEqual:
        break;
    default:
        return false;
    }
    test.id = counter->getId();
    test.op = op;
    test.readAs = readAs;
    test.limit = limit;
    return true;
}

// The trips of an integer counter that moves straight to its limit without wrapping,
// however many they are (the analysis counts them one by one only up to the bound).
bool TripsInOneGo(TBasicType type, double start, double step, const Test& test, uint64_t& trips)
{
    if ((type != EbtInt && type != EbtUint) || test.readAs != type ||
        test.limit != std::floor(test.limit) || step == 0)
        return false;
    const double lowest = type == EbtInt ? -2147483648.0 : 0.0;
    const double highest = type == EbtInt ? 2147483647.0 : 4294967295.0;
    double last = 0; // the past-the-end value: the type must hold it
    double n = 0;
    switch (test.op) {
    case EOpLessThan:
    case EOpLessThanEqual: {
        const double end = test.op == EOpLessThan ? test.limit : test.limit + 1;
        if (step < 0 || test.limit > highest)
            return false;
        n = start < end ? std::ceil((end - start) / step) : 0;
        last = start + n * step;
        break;
    }
    case EOpGreaterThan:
    case EOpGreaterThanEqual: {
        const double end = test.op == EOpGreaterThan ? test.limit : test.limit - 1;
        if (step > 0 || test.limit < lowest)
            return false;
        n = start > end ? std::ceil((start - end) / -step) : 0;
        last = start + n * step;
        break;
    }
    default:
        return false;
    }
    if (last < lowest || last > highest)
        return false;
    trips = uint64_t(n);
    return true;
}

// How the terminal moves the counter: i++, ++i, i--, --i, i += c, i -= c.
bool ReadStep(const TIntermTyped* node, long long id, double& step)
{
    if (node == nullptr)
        return false;
    if (const TIntermUnary* u = node->getAsUnaryNode()) {
        const TIntermSymbol* s = u->getOperand()->getAsSymbolNode();
        if (s == nullptr || s->getId() != id)
            return false;
        switch (u->getOp()) {
        case EOpPostIncrement:
        case EOpPreIncrement:
            step = 1;
            return true;
        case EOpPostDecrement:
        case EOpPreDecrement:
            step = -1;
            return true;
        default:
            return false;
        }
    }
    const TIntermBinary* b = node->getAsBinaryNode();
    const TIntermSymbol* s = b ? b->getLeft()->getAsSymbolNode() : nullptr;
    if (s == nullptr || s->getId() != id || !ConstantValue(b->getRight(), step))
        return false;
    if (b->getOp() == EOpSubAssign)
        step = -step;
    else if (b->getOp() != EOpAddAssign)
        return false;
    return true;
}

// Whether the variable `id` appears in `node`.
bool Mentions(TIntermNode* node, long long id)
{
    struct Finder : TIntermTraverser {
        long long id = 0;
        bool found = false;
        void visitSymbol(TIntermSymbol* s) override { found = found || s->getId() == id; }
    } finder;
    finder.id = id;
    if (node != nullptr)
        node->traverse(&finder);
    return finder.found;
}

// The counter's start: `i = c` before the loop (the for statement's initialiser, which
// glslang puts in front of the loop; a declaration's may sit in a sequence of its own).
bool ReadStart(TIntermNode* node, long long id, double& start)
{
    if (node == nullptr)
        return false;
    if (TIntermAggregate* a = node->getAsAggregate()) {
        if (a->getOp() != EOpSequence)
            return false;
        // The last statement that names the counter decides.
        const TIntermSequence& s = a->getSequence();
        for (auto it = s.rbegin(); it != s.rend(); ++it) {
            if (Mentions(*it, id))
                return ReadStart(*it, id, start);
        }
        return false;
    }
    const TIntermBinary* b = node->getAsBinaryNode();
    const TIntermSymbol* s = b ? b->getLeft()->getAsSymbolNode() : nullptr;
    return s != nullptr && b->getOp() == EOpAssign && s->getId() == id &&
           ConstantValue(b->getRight(), start);
}

bool IsBreak(const TIntermNode* node)
{
    if (const TIntermBranch* b = node ? node->getAsBranchNode() : nullptr)
        return b->getFlowOp() == EOpBreak;
    const TIntermAggregate* a = node ? node->getAsAggregate() : nullptr;
    return a != nullptr && a->getOp() == EOpSequence && a->getSequence().size() == 1 &&
           IsBreak(a->getSequence()[0]);
}

// Whether a `continue` appears in `node` (of any loop: what the analysis does not follow
// counts as skipping).
bool Continues(TIntermNode* node)
{
    struct Finder : TIntermTraverser {
        bool found = false;
        bool visitBranch(TVisit, TIntermBranch* b) override
        {
            found = found || b->getFlowOp() == EOpContinue;
            return true;
        }
    } finder;
    node->traverse(&finder);
    return finder.found;
}

// The conditions of the statements `if (c) break;` of a loop's body that every iteration
// reaches until it leaves the loop: those of its top level in front of any statement that
// may `continue`.
void FindBreaks(TIntermNode* node, std::vector<const TIntermTyped*>& conditions, bool& reached)
{
    if (!reached || node == nullptr)
        return;
    if (TIntermAggregate* a = node->getAsAggregate()) {
        if (a->getOp() == EOpSequence) {
            for (TIntermNode* statement : a->getSequence())
                FindBreaks(statement, conditions, reached);
            return;
        }
    }
    const TIntermSelection* s = node->getAsSelectionNode();
    if (s != nullptr && s->getFalseBlock() == nullptr && IsBreak(s->getTrueBlock()) &&
        s->getCondition() != nullptr) {
        conditions.push_back(s->getCondition());
        return;
    }
    reached = !Continues(node);
}

// ---- The analysis ----------------------------------------------------------------------

struct LoopFacts {
    TIntermLoop* loop = nullptr;
    bool counted = false;   // a constant trip count, known at compile time
    uint64_t trips = 0;     // counted: the iterations; kMany when past the bound, uncounted
    uint64_t iteration = 1; // the work of one iteration, at its costliest call
    uint64_t work = 0;      // the whole loop's, as its enclosing code counts it, likewise
};

// What a loop's own text says of its trips, wherever its function is called.
struct LoopShape {
    bool counted = false;
    uint64_t trips = 0; // counted: as for LoopFacts
    Counter start;      // the counter at the first test
    double step = 0;
    long long id = 0; // the counter's
    // `if (c) break;` run at every iteration: where c compares the counter with a
    // constant of the call, the loop ends sooner.
    std::vector<const TIntermTyped*> breaks;
};

class Analysis {
public:
    explicit Analysis(TIntermNode* root) { Index(root); }

    // The work of a function by its mangled name, called with the constants `context`
    // binds to its parameters; 0 for a built-in or a declaration without a body.
    uint64_t FunctionWork(const TString& name, Bindings context = {})
    {
        // Each set of constants is a function counted once more: past a number of them
        // (constants handed down through a deep tree of calls), calls count as with
        // unknown arguments, which is never less.
        if (m_Contexts >= kMostContexts)
            context.clear();
        const auto key = std::make_pair(name, context);
        const auto known = m_FunctionWork.find(key);
        if (known != m_FunctionWork.end())
            return known->second;
        const auto function = m_Functions.find(name);
        if (function == m_Functions.end())
            return 0;
        if (!m_Open.insert(name).second) {
            m_Recursive = true; // the linker refuses the program
            return 0;
        }
        if (!context.empty())
            ++m_Contexts;
        std::swap(m_Context, context);
        const uint64_t work = Work(function->second);
        std::swap(m_Context, context);
        m_Open.erase(name);
        m_FunctionWork[key] = work;
        return work;
    }

    const TIntermAggregate* FindFunction(const std::string& prefix) const
    {
        for (const auto& f : m_Functions) {
            if (f.first.compare(0, prefix.size(), prefix.c_str()) == 0)
                return f.second;
        }
        return nullptr;
    }

    bool Recursive() const { return m_Recursive; }
    const std::vector<LoopFacts>& Loops() const { return m_Loops; }

private:
    // The function definitions, and the statement in front of every loop (a for loop's
    // initialiser), from every sequence of the tree.
    void Index(TIntermNode* root)
    {
        struct Walker : TIntermTraverser {
            Analysis* self;
            explicit Walker(Analysis* a) : self(a) {}
            bool visitAggregate(TVisit, TIntermAggregate* a) override
            {
                if (a->getOp() == EOpLinkerObjects)
                    return false;
                if (a->getOp() == EOpFunction)
                    self->m_Functions[a->getName()] = a;
                TIntermSequence& s = a->getSequence();
                for (size_t k = 1; k < s.size(); ++k) {
                    if (TIntermLoop* loop = s[k] ? s[k]->getAsLoopNode() : nullptr)
                        self->m_Before[loop] = s[k - 1];
                }
                return true;
            }
        } walker(this);
        root->traverse(&walker);
    }

    // The parameters of a function, by its mangled name; null when it has no body here.
    const TIntermSequence* Parameters(const TString& name) const
    {
        const auto f = m_Functions.find(name);
        if (f == m_Functions.end())
            return nullptr;
        for (TIntermNode* part : f->second->getSequence()) {
            const TIntermAggregate* a = part ? part->getAsAggregate() : nullptr;
            if (a != nullptr && a->getOp() == EOpParameters)
                return &a->getSequence();
        }
        return nullptr;
    }

    // Whether the body of the function `name` may write its variable `id`.
    bool Written(const TString& name, long long id)
    {
        const auto key = std::make_pair(name, id);
        const auto known = m_Written.find(key);
        if (known != m_Written.end())
            return known->second;
        bool written = false;
        for (TIntermNode* part : m_Functions.at(name)->getSequence()) {
            const TIntermAggregate* a = part ? part->getAsAggregate() : nullptr;
            if (a == nullptr || a->getOp() != EOpParameters)
                written = written || Writes(part, id, false);
        }
        m_Written[key] = written;
        return written;
    }

    // The parameters of a call that are constants here: the callee's `in` scalars that
    // its body never writes, given a constant (or a parameter of the caller bound to one).
    Bindings CallBindings(const TIntermAggregate* call)
    {
        Bindings bound;
        const TIntermSequence* params = Parameters(call->getName());
        const TIntermSequence& args = call->getSequence();
        for (size_t k = 0; params != nullptr && k < args.size() && k < params->size(); ++k) {
            const TIntermSymbol* p = (*params)[k] ? (*params)[k]->getAsSymbolNode() : nullptr;
            const TIntermTyped* arg = args[k] ? args[k]->getAsTyped() : nullptr;
            double value = 0;
            if (p == nullptr || !p->getType().isScalar() ||
                (p->getQualifier().storage != EvqIn &&
                 p->getQualifier().storage != EvqConstReadOnly) ||
                !ConstantValue(arg, value, &m_Context) || Written(call->getName(), p->getId()))
                continue;
            bound.emplace_back(p->getId(), value);
        }
        std::sort(bound.begin(), bound.end());
        return bound;
    }

    static bool BuiltInWritesArguments(TOperator op)
    {
        switch (op) {
        case EOpModf:
        case EOpFrexp:
        case EOpSinCos:
        case EOpAddCarry:
        case EOpSubBorrow:
        case EOpUMulExtended:
        case EOpIMulExtended:
            return true;
        default:
            // Texture-object methods and the like, after EOpMethodSample, are not known
            // one by one: they count as writing.
            return (op >= EOpAtomicAdd && op <= EOpAtomicCounter) ||
                   (op >= EOpInterlockedAdd && op <= EOpInterlockedXor) || op == EOpMethod ||
                   op >= EOpMethodSample;
        }
    }

    // Whether `node` may write the variable `id` (`lvalue`: node is written itself). What
    // the analysis does not know counts as a write.
    bool Writes(const TIntermNode* node, long long id, bool lvalue) const
    {
        if (node == nullptr || node->getAsConstantUnion() != nullptr)
            return false;
        if (const TIntermSymbol* s = node->getAsSymbolNode())
            return lvalue && s->getId() == id;
        if (const TIntermBinary* b = node->getAsBinaryNode()) {
            switch (b->getOp()) {
            case EOpIndexDirect:
            case EOpIndexIndirect:
            case EOpIndexDirectStruct:
            case EOpVectorSwizzle:
            case EOpMatrixSwizzle:
                return Writes(b->getLeft(), id, lvalue) || Writes(b->getRight(), id, false);
            default:
                return Writes(b->getLeft(), id, b->modifiesState()) ||
                       Writes(b->getRight(), id, false);
            }
        }
        if (const TIntermUnary* u = node->getAsUnaryNode())
            return Writes(u->getOperand(), id, u->modifiesState());
        if (const TIntermAggregate* a = node->getAsAggregate()) {
            const TIntermSequence& args = a->getSequence();
            const TIntermSequence* params =
                a->getOp() == EOpFunctionCall ? Parameters(a->getName()) : nullptr;
            for (size_t k = 0; k < args.size(); ++k) {
                bool written = BuiltInWritesArguments(a->getOp());
                if (a->getOp() == EOpFunctionCall) {
                    const TIntermSymbol* p = params && k < params->size() && (*params)[k]
                                                 ? (*params)[k]->getAsSymbolNode()
                                                 : nullptr;
                    const TStorageQualifier q = p ? p->getQualifier().storage : EvqInOut;
                    written = q == EvqOut || q == EvqInOut;
                }
                if (Writes(args[k], id, written))
                    return true;
            }
            return false;
        }
        if (const TIntermSelection* s = node->getAsSelectionNode())
            return Writes(s->getCondition(), id, false) || Writes(s->getTrueBlock(), id, false) ||
                   Writes(s->getFalseBlock(), id, false);
        if (const TIntermLoop* l = node->getAsLoopNode())
            return Writes(l->getTest(), id, false) || Writes(l->getBody(), id, false) ||
                   Writes(l->getTerminal(), id, false);
        if (const TIntermBranch* b = node->getAsBranchNode())
            return Writes(b->getExpression(), id, false);
        if (const TIntermSwitch* s = node->getAsSwitchNode())
            return Writes(s->getCondition(), id, false) || Writes(s->getBody(), id, false);
        return true;
    }

    // A for loop's iterations when they are a constant: a local counter set to a constant
    // before the loop, compared with a constant, moved by a constant in the terminal and
    // only read in the body. Counted in the counter's own arithmetic (an int counter
    // that wraps, a float one that stops growing) up to kBound + 1, past that in one go
    // where the counter is an integer that goes straight to its limit.
    bool CountTrips(TIntermLoop* loop, LoopShape& shape) const
    {
        if (!loop->testFirst() || loop->getTerminal() == nullptr)
            return false;
        const TIntermSymbol* name = nullptr;
        Test test;
        if (!ReadTest(loop->getTest(), name, test))
            return false;
        const TStorageQualifier storage = name->getQualifier().storage;
        if ((storage != EvqTemporary && storage != EvqIn) || !name->getType().isScalar())
            return false;
        double step = 0;
        double start = 0;
        const auto before = m_Before.find(loop);
        if (!ReadStep(loop->getTerminal(), test.id, step) || before == m_Before.end() ||
            !ReadStart(before->second, test.id, start) || Writes(loop->getBody(), test.id, false))
            return false;
        Counter counter;
        if (!counter.Set(name->getBasicType(), start))
            return false;
        shape.start = counter;
        shape.step = step;
        shape.id = test.id;
        uint64_t& trips = shape.trips;
        trips = 0;
        while (test.Holds(counter) && trips <= kBound) {
            ++trips;
            counter.Step(step);
        }
        if (trips > kBound && !TripsInOneGo(counter.type, start, step, test, trips))
            trips = kMany; // past the bound, or never ending
        bool reached = true;
        FindBreaks(loop->getBody(), shape.breaks, reached);
        return true;
    }

    const LoopShape& Shape(TIntermLoop* loop)
    {
        const auto known = m_Shapes.find(loop);
        if (known != m_Shapes.end())
            return known->second;
        LoopShape& shape = m_Shapes[loop];
        shape.counted = CountTrips(loop, shape);
        return shape;
    }

    // A counted loop's trips where it runs now: up to the first iteration at which one of
    // its breaks compares the counter with a constant of the call and holds (that
    // iteration counted whole).
    uint64_t TripsHere(TIntermLoop* loop, const LoopShape& shape)
    {
        std::vector<Test> tests;
        std::vector<double> limits;
        for (const TIntermTyped* condition : shape.breaks) {
            const TIntermSymbol* name = nullptr;
            Test test;
            if (ReadTest(condition, name, test, &m_Context) && test.id == shape.id) {
                tests.push_back(test);
                limits.push_back(test.limit);
            }
        }
        if (tests.empty())
            return shape.trips;
        const auto key = std::make_pair(loop, limits);
        const auto known = m_TripsHere.find(key);
        if (known != m_TripsHere.end())
            return known->second;
        uint64_t trips = shape.trips;
        Counter counter = shape.start;
        for (uint64_t n = 0; n < shape.trips && n <= kBound; ++n) {
            if (std::any_of(tests.begin(), tests.end(),
                            [&counter](const Test& t) { return t.Holds(counter); })) {
                trips = n + 1;
                break;
            }
            counter.Step(shape.step);
        }
        m_TripsHere[key] = trips;
        return trips;
    }

    uint64_t LoopWork(TIntermLoop* loop)
    {
        const LoopShape& shape = Shape(loop);
        LoopFacts facts;
        facts.loop = loop;
        facts.counted = shape.counted;
        facts.trips = shape.counted ? TripsHere(loop, shape) : 0;
        const uint64_t test = Work(loop->getTest());
        facts.iteration = std::max<uint64_t>(
            1, Plus(Plus(test, Work(loop->getBody())), Work(loop->getTerminal())));
        // A loop that is not counted charges its iterations at run time; here it counts
        // its entry and its first test.
        facts.work = facts.counted ? Plus(1 + test, Times(facts.trips, facts.iteration)) : 1 + test;
        // A loop in a function called with other constants: its costliest call stands.
        const auto known = m_LoopIndex.find(loop);
        if (known == m_LoopIndex.end()) {
            m_LoopIndex[loop] = m_Loops.size();
            m_Loops.push_back(facts);
        } else {
            LoopFacts& kept = m_Loops[known->second];
            kept.iteration = std::max(kept.iteration, facts.iteration);
            if (facts.work > kept.work) {
                kept.work = facts.work;
                kept.trips = facts.trips;
            }
        }
        return facts.work;
    }

    uint64_t Work(TIntermNode* node)
    {
        if (node == nullptr || node->getAsSymbolNode() || node->getAsConstantUnion())
            return 0;
        if (TIntermBinary* b = node->getAsBinaryNode())
            return Plus(1, Plus(Work(b->getLeft()), Work(b->getRight())));
        if (TIntermUnary* u = node->getAsUnaryNode())
            return Plus(1, Work(u->getOperand()));
        if (TIntermAggregate* a = node->getAsAggregate()) {
            uint64_t work = 0;
            switch (a->getOp()) {
            case EOpLinkerObjects:
                return 0;
            case EOpSequence:
            case EOpParameters:
            case EOpFunction:
            case EOpNull:
                break;
            case EOpFunctionCall:
                work = Plus(1, FunctionWork(a->getName(), CallBindings(a)));
                break;
            default:
                work = 1;
                break;
            }
            for (TIntermNode* child : a->getSequence())
                work = Plus(work, Work(child));
            return work;
        }
        if (TIntermSelection* s = node->getAsSelectionNode())
            return Plus(1 + Work(s->getCondition()),
                        std::max(Work(s->getTrueBlock()), Work(s->getFalseBlock())));
        if (TIntermLoop* l = node->getAsLoopNode())
            return LoopWork(l);
        if (TIntermSwitch* s = node->getAsSwitchNode())
            return Plus(1 + Work(s->getCondition()), Work(s->getBody()));
        if (TIntermBranch* b = node->getAsBranchNode())
            return Plus(1, Work(b->getExpression()));
        if (TIntermMethod* m = node->getAsMethodNode())
            return Plus(1, Work(m->getObject()));
        return 1;
    }

    // Function analyses with constants bound, at most.
    static constexpr int kMostContexts = 1024;

    std::map<TString, TIntermAggregate*> m_Functions;
    std::map<const TIntermLoop*, TIntermNode*> m_Before; // the statement in front of a loop
    std::map<std::pair<TString, Bindings>, uint64_t> m_FunctionWork;
    std::map<std::pair<TString, long long>, bool> m_Written; // parameters the body writes
    std::map<const TIntermLoop*, LoopShape> m_Shapes;
    std::map<std::pair<const TIntermLoop*, std::vector<double>>, uint64_t> m_TripsHere;
    Bindings m_Context; // of the function being counted
    int m_Contexts = 0;
    std::set<TString> m_Open; // functions being counted
    bool m_Recursive = false;
    std::map<const TIntermLoop*, size_t> m_LoopIndex;
    std::vector<LoopFacts> m_Loops; // every loop the entry point reaches
};

// The counter's initialisation by the preamble and every other use of it (the linker's
// list of globals is not a use).
class CounterFinder : public TIntermTraverser {
public:
    void visitSymbol(TIntermSymbol* node) override
    {
        if (node->getName() != LOOP_WORK_NAME || node->getQualifier().storage != EvqGlobal)
            return;
        if (m_Declaration == nullptr)
            m_Declaration = node;
        else if (node->getId() == m_Declaration->getId())
            m_Uses.push_back(node);
    }
    bool visitAggregate(TVisit, TIntermAggregate* node) override
    {
        return node->getOp() != EOpLinkerObjects;
    }

    TIntermSymbol* m_Declaration = nullptr;
    std::vector<TIntermSymbol*> m_Uses;
};

// Turns the loop's body into
//     { if (counter > room - work) break; counter += work; body }
// so that the iterations of all such loops together do at most `room` work.
void Charge(TIntermediate& program, const TIntermSymbol& counter, TIntermLoop* loop, uint64_t work,
            uint64_t room)
{
    const TSourceLoc& loc = loop->getLoc();
    TIntermTyped* over =
        work > room ? static_cast<TIntermTyped*>(program.addConstantUnion(true, loc))
                    : program.addBinaryNode(EOpGreaterThan, program.addSymbol(counter),
                                            program.addConstantUnion(unsigned(room - work), loc),
                                            loc, TType(EbtBool, EvqTemporary));
    TIntermSelection* check =
        program.addSelection(over, TIntermNodePair{program.addBranch(EOpBreak, loc), nullptr}, loc);
    TIntermTyped* add = program.addBinaryNode(EOpAddAssign, program.addSymbol(counter),
                                              program.addConstantUnion(unsigned(work), loc), loc,
                                              TType(EbtUint, EvqTemporary));
    TIntermAggregate* body = program.makeAggregate(check, loc);
    body->getSequence().push_back(add);
    if (TIntermNode* old = loop->getBody())
        body->getSequence().push_back(old);
    body->setOperator(EOpSequence);
    loop->*LoopMembers::kBody = body;
}

std::string Count(uint64_t n)
{
    return n >= kMany ? "far more than " + std::to_string(kBound) : std::to_string(n);
}

} // namespace

const char kLoopWorkDeclaration[] = "static uint " LOOP_WORK_NAME " = 0;\n";
bool BoundLoopWork(TIntermediate& program, const char* invocation, std::string& log,
                   ProgramWork* found)
{
    TIntermNode* root = program.getTreeRoot();
    if (root == nullptr)
        return true;
    CounterFinder counter;
    root->traverse(&counter);
    if (counter.m_Declaration == nullptr) {
        log += "ERROR: the loop bound's declaration is missing\n";
        return false;
    }
    // The preamble's initialiser comes first; the program may not touch the counter.
    for (const TIntermSymbol* use : counter.m_Uses)
        log += "ERROR: " + Where(use->getLoc()) + ": '" LOOP_WORK_NAME "' : reserved name\n";
    if (!counter.m_Uses.empty())
        return false;

    Analysis analysis(root);
    // The entry point is the function the front end made to call the author's: its
    // mangled name starts with the entry point's name and the parameter list.
    const TIntermAggregate* entry = analysis.FindFunction(program.getEntryPointName() + "(");
    if (entry == nullptr)
        return true; // the linker reports the missing entry point
    const uint64_t work = analysis.FunctionWork(entry->getName());
    if (analysis.Recursive())
        return true; // and the linker the recursion

    int counted = 0;
    const LoopFacts* costliest = nullptr;
    for (const LoopFacts& loop : analysis.Loops()) {
        if (!loop.counted)
            continue;
        ++counted;
        if (costliest == nullptr || loop.work > costliest->work)
            costliest = &loop;
    }
    if (found != nullptr) {
        found->work = work;
        found->countedLoops = counted;
        found->uncountedLoops = int(analysis.Loops().size()) - counted;
    }
    if (work > kBound) {
        const std::string over = "the program would do " + Count(work) + " operations per " +
                                 invocation + ", over the bound of " + std::to_string(kBound);
        if (costliest != nullptr) {
            const std::string runs = costliest->trips >= kMany
                                         ? "more than " + std::to_string(kBound)
                                         : std::to_string(costliest->trips);
            log += "ERROR: " + Where(costliest->loop->getLoc()) + ": 'loop' : runs " + runs +
                   " times: " + over + "\n";
        } else {
            log += "ERROR: " + Where(entry->getLoc()) + ": '" + program.getEntryPointName() +
                   "' : " + over + "\n";
        }
        return false;
    }
    // What the counted work leaves, the uncounted loops share.
    const uint64_t room = kBound - work;
    for (const LoopFacts& loop : analysis.Loops()) {
        if (loop.counted)
            continue;
        log += "WARNING: " + Where(loop.loop->getLoc()) + ": 'loop' : " + kUncountedLoopNote +
               ": it stops once the program has done " + std::to_string(kBound) +
               " operations for one " + invocation + "\n";
        Charge(program, *counter.m_Declaration, loop.loop, loop.iteration, room);
    }
    return true;
}

} // namespace platform::fx
