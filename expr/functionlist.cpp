/*
 * Holds the function factories an expression can call. Add takes each factory into ownership and
 * refuses a name already listed. Create finds the factory for a name, asks it for a new call node
 * and links the node back to that factory.
 */
#include "expr/functionlist.h"

#include "expr/exception.h"
#include "expr/node.h"

namespace ExprEval {

FunctionList::FunctionList() = default;

FunctionList::~FunctionList() = default;

void FunctionList::Add(FunctionFactory* factory)
{
    if (!factory)
        throw NullPointerException("FunctionList::Add");
    // Owned from here on, also when it is refused.
    std::unique_ptr<FunctionFactory> owned(factory);
    const std::string name = factory->GetFunctionName();
    // Names are matched exactly, one entry at a time, so the list never holds two factories with
    // the same name.
    for (const auto& listed : m_Factories) {
        if (listed->GetFunctionName() == name)
            throw AlreadyExistsException(name);
    }
    m_Factories.push_back(std::move(owned));
}

FunctionNode* FunctionList::Create(const std::string& name, Expression* expression)
{
    if (!expression)
        throw NullPointerException("FunctionList::Create");
    for (const auto& factory : m_Factories) {
        if (factory->GetFunctionName() == name) {
            FunctionNode* node = factory->CreateNode(expression);
            // The link to the factory is what gives FunctionNode::GetName a name, which
            // argument-count errors report.
            node->SetFactory(factory.get());
            return node;
        }
    }
    // An unknown name is not an error here; the caller decides what a null result means.
    return nullptr;
}

} // namespace ExprEval
