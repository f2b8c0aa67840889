#include "platform/fx/loop_budget.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <algorithm>
#include <map>
#include <vector>

namespace platform::fx {

namespace {

using namespace glslang;

#define LOOP_WORK_NAME "_glimra_loop_work"

constexpr uint64_t kBudget = kLoopWorkBudget;

uint64_t Saturated(uint64_t a, uint64_t b)
{
    return std::min(a + b, kBudget);
}

// A loop's body has no setter; a pointer to the member, formed in a derived class,
// reaches it without a cast. Never instantiated.
struct LoopMembers : TIntermLoop {
    static constexpr TIntermNode* TIntermLoop::*kBody = &LoopMembers::body;
};

// The program's function definitions by their mangled name, as calls name them.
class FunctionFinder : public TIntermTraverser {
public:
    bool visitAggregate(TVisit, TIntermAggregate* node) override
    {
        if (node->getOp() == EOpFunction)
            m_Functions[node->getName()] = node;
        return node->getOp() == EOpSequence; // definitions sit in the root sequence
    }

    std::map<TString, TIntermAggregate*> m_Functions;
};

// The work of running a subtree once, outside the loops in it (their iterations charge
// themselves): one per operation, plus, for a call, the work of the function's body.
class WorkCounter : public TIntermTraverser {
public:
    using Memo = std::map<TString, uint64_t>;

    WorkCounter(const std::map<TString, TIntermAggregate*>& functions, Memo& memo)
        : m_Functions(functions), m_Memo(memo)
    {
    }

    uint64_t Count(TIntermNode* node)
    {
        if (node != nullptr)
            node->traverse(this);
        return m_Work;
    }

    // Names and constants cost nothing of their own; operations, branches and calls do.
    bool visitBinary(TVisit, TIntermBinary*) override { return Add(1); }
    bool visitUnary(TVisit, TIntermUnary*) override { return Add(1); }
    bool visitSelection(TVisit, TIntermSelection*) override { return Add(1); }
    bool visitBranch(TVisit, TIntermBranch*) override { return Add(1); }
    bool visitSwitch(TVisit, TIntermSwitch*) override { return Add(1); }
    bool visitLoop(TVisit, TIntermLoop*) override
    {
        Add(1);
        return false;
    }
    bool visitAggregate(TVisit, TIntermAggregate* node) override
    {
        if (node->getOp() != EOpSequence)
            Add(1);
        if (node->getOp() == EOpFunctionCall)
            Add(FunctionWork(node->getName()));
        return true;
    }

private:
    bool Add(uint64_t work)
    {
        m_Work = Saturated(m_Work, work);
        return true;
    }

    uint64_t FunctionWork(const TString& name)
    {
        const auto known = m_Memo.find(name);
        if (known != m_Memo.end())
            return known->second;
        const auto function = m_Functions.find(name);
        if (function == m_Functions.end())
            return 0; // a built-in
        // A function that reaches itself (the linker refuses it later) counts as the
        // whole budget while it is being counted.
        m_Memo[name] = kBudget;
        WorkCounter body(m_Functions, m_Memo);
        const uint64_t work = body.Count(function->second);
        m_Memo[name] = work;
        return work;
    }

    const std::map<TString, TIntermAggregate*>& m_Functions;
    Memo& m_Memo;
    uint64_t m_Work = 0;
};

class LoopFinder : public TIntermTraverser {
public:
    bool visitLoop(TVisit, TIntermLoop* node) override
    {
        m_Loops.push_back(node);
        return true;
    }

    std::vector<TIntermLoop*> m_Loops;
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

std::string Where(const TSourceLoc& loc)
{
    return std::string(loc.getStringNameOrNum(false).c_str()) + ":" + std::to_string(loc.line);
}

// Turns the loop's body into
//     { if (counter > budget - work) break; counter += work; body }
void Charge(TIntermediate& program, const TIntermSymbol& counter, TIntermLoop* loop, uint64_t work)
{
    const TSourceLoc& loc = loop->getLoc();
    TIntermTyped* over = program.addBinaryNode(
        EOpGreaterThan, program.addSymbol(counter),
        program.addConstantUnion(unsigned(kBudget - work), loc), loc, TType(EbtBool, EvqTemporary));
    TIntermSelection* check =
        program.addSelection(over, TIntermNodePair{program.addBranch(EOpBreak, loc), nullptr}, loc);
    TIntermTyped* add = program.addBinaryNode(EOpAddAssign, program.addSymbol(counter),
                                              program.addConstantUnion(unsigned(work), loc), loc,
                                              TType(EbtUint, EvqTemporary));
    TIntermAggregate* body = program.makeAggregate(check, loc);
    body->getSequence().push_back(add);
    if (TIntermNode* old = loop->*LoopMembers::kBody)
        body->getSequence().push_back(old);
    body->setOperator(EOpSequence);
    loop->*LoopMembers::kBody = body;
}

} // namespace

const char kLoopWorkDeclaration[] = "static uint " LOOP_WORK_NAME " = 0;\n";

bool BoundLoopWork(TIntermediate& program, std::string& log)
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

    FunctionFinder functions;
    root->traverse(&functions);
    WorkCounter::Memo memo;
    LoopFinder loops;
    root->traverse(&loops);
    // Every loop's work first, on the tree as written; then the charges go in.
    std::vector<uint64_t> work;
    for (TIntermLoop* loop : loops.m_Loops) {
        WorkCounter iteration(functions.m_Functions, memo);
        iteration.Count(loop->getTest());
        iteration.Count(loop->getTerminal());
        work.push_back(std::max<uint64_t>(1, iteration.Count(loop->*LoopMembers::kBody)));
    }
    for (size_t i = 0; i < loops.m_Loops.size(); ++i)
        Charge(program, *counter.m_Declaration, loops.m_Loops[i], work[i]);
    return true;
}

} // namespace platform::fx
