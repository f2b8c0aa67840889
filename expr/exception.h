#pragma once
// The errors of the expression language. Every failure is thrown by value as one of
// these classes; only CExpressionEvaluator catches them (as ExprEval::Exception) and
// turns them into a log line chosen by the type code.
//
// Positions are 0-based character indices into the expression text, -1 when the
// raiser set none. The value is the name (function, variable, constant or operation)
// the error is about, empty for the classes that carry none.
#include <exception>
#include <string>
#include <utility>

namespace ExprEval {

class Exception : public std::exception {
public:
    // Type codes, one per class.
    enum EType {
        ET_Base = 1,
        ET_NotFound = 2,
        ET_AlreadyExists = 3,
        ET_NullPointer = 4,
        ET_Math = 5,
        ET_DivideByZero = 6,
        ET_NoValueList = 7,
        ET_NoFunctionList = 8,
        ET_Abort = 9,
        ET_EmptyExpression = 10,
        ET_UnknownToken = 11,
        ET_InvalidArgumentCount = 12,
        ET_ConstantAssign = 13,
        ET_ConstantReference = 14,
        ET_Syntax = 15,
        ET_UnmatchedParenthesis = 16,
    };

    Exception() = default;

    int GetType() const { return m_Type; }
    const std::string& GetValue() const { return m_Value; }
    int GetStartPosition() const { return m_Start; }
    int GetEndPosition() const { return m_End; }
    void SetStartPosition(int position) { m_Start = position; }
    void SetEndPosition(int position) { m_End = position; }

protected:
    Exception(int type, std::string value) : m_Type(type), m_Value(std::move(value)) {}

private:
    int m_Type = ET_Base;
    std::string m_Value;
    int m_Start = -1;
    int m_End = -1;
};

// A class that carries no value.
#define EXPREVAL_EXCEPTION(name, code)                                                             \
    class name : public Exception {                                                                \
    public:                                                                                        \
        name() : Exception(code, std::string()) {}                                                 \
    };
// A class that carries the name the error is about.
#define EXPREVAL_EXCEPTION_VALUE(name, code)                                                       \
    class name : public Exception {                                                                \
    public:                                                                                        \
        explicit name(std::string value) : Exception(code, std::move(value)) {}                    \
    };

EXPREVAL_EXCEPTION_VALUE(NotFoundException, ET_NotFound)
EXPREVAL_EXCEPTION_VALUE(AlreadyExistsException, ET_AlreadyExists)
EXPREVAL_EXCEPTION_VALUE(NullPointerException, ET_NullPointer)
EXPREVAL_EXCEPTION_VALUE(MathException, ET_Math)
EXPREVAL_EXCEPTION(DivideByZeroException, ET_DivideByZero)
EXPREVAL_EXCEPTION(NoValueListException, ET_NoValueList)
EXPREVAL_EXCEPTION(NoFunctionListException, ET_NoFunctionList)
EXPREVAL_EXCEPTION(AbortException, ET_Abort)
EXPREVAL_EXCEPTION(EmptyExpressionException, ET_EmptyExpression)
EXPREVAL_EXCEPTION(UnknownTokenException, ET_UnknownToken)
EXPREVAL_EXCEPTION_VALUE(InvalidArgumentCountException, ET_InvalidArgumentCount)
EXPREVAL_EXCEPTION_VALUE(ConstantAssignException, ET_ConstantAssign)
EXPREVAL_EXCEPTION_VALUE(ConstantReferenceException, ET_ConstantReference)
EXPREVAL_EXCEPTION(SyntaxException, ET_Syntax)
EXPREVAL_EXCEPTION(UnmatchedParenthesisException, ET_UnmatchedParenthesis)

#undef EXPREVAL_EXCEPTION
#undef EXPREVAL_EXCEPTION_VALUE

// Throws the error with its positions set.
template <class E> [[noreturn]] void ThrowAt(E error, int start, int end)
{
    error.SetStartPosition(start);
    error.SetEndPosition(end);
    throw error;
}

} // namespace ExprEval
