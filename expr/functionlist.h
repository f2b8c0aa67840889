#pragma once
// ExprEval::FunctionFactory, the description of one callable function, and
// ExprEval::FunctionList, the registry an expression looks functions up in.
#include <memory>
#include <string>
#include <vector>

namespace ExprEval {

class Expression;
class FunctionNode;

class FunctionFactory {
public:
    virtual ~FunctionFactory() = default;
    // The name expressions call the function by, e.g. "abs".
    virtual std::string GetFunctionName() const = 0;
    // A new node of the function for the expression, its argument limits set.
    virtual FunctionNode* CreateNode(Expression* expression) = 0;
};

class FunctionList {
public:
    FunctionList();
    ~FunctionList();
    FunctionList(const FunctionList&) = delete;
    FunctionList& operator=(const FunctionList&) = delete;

    // Takes ownership. NullPointerException("FunctionList::Add") for null,
    // AlreadyExistsException(name) for a name already registered (the factory is
    // then deleted).
    void Add(FunctionFactory* factory);
    // A new node of the first factory with that name, its factory set; null when no
    // factory has the name. NullPointerException("FunctionList::Create") for a null
    // expression.
    FunctionNode* Create(const std::string& name, Expression* expression);
    // The 39 built-in functions, in their fixed order.
    void AddBuiltinFunctions();

    int GetCount() const { return int(m_Factories.size()); }
    FunctionFactory& GetFactory(int index) { return *m_Factories[size_t(index)]; }

private:
    std::vector<std::unique_ptr<FunctionFactory>> m_Factories;
};

} // namespace ExprEval
