/*
 * Stores named doubles for expressions. Each item either owns its value or writes through to a
 * caller's double. Names are unique: Add and AddAddress refuse a duplicate, and all lookups go
 * through one linear Find. Reset restores each item's default.
 */
#include "expr/valuelist.h"

#include "expr/exception.h"

namespace ExprEval {

ValueListItem::ValueListItem(const std::string& name, double value, bool constant)
    : m_Name(name), m_Constant(constant), m_Value(value), m_Default(value)
{
}

// Bound items keep m_Constant false, so they are never constants.
ValueListItem::ValueListItem(const std::string& name, double* address, double defaultValue)
    : m_Name(name), m_Value(defaultValue), m_pAddress(address), m_Default(defaultValue)
{
    if (!address)
        throw NullPointerException("ValueListItem::ValueListItem");
    *address = defaultValue;
}

void ValueListItem::Reset()
{
    *GetAddress() = m_Default;
}

void ValueList::Add(const std::string& name, double value, bool constant)
{
    if (Find(name))
        throw AlreadyExistsException(name);
    m_Items.push_back(std::make_unique<ValueListItem>(name, value, constant));
}

void ValueList::AddAddress(const std::string& name, double* address, double defaultValue)
{
    // The duplicate check comes first, so a known name with a null address raises
    // AlreadyExistsException.
    if (Find(name))
        throw AlreadyExistsException(name);
    if (!address)
        throw NullPointerException("ValueList::AddAddress");
    m_Items.push_back(std::make_unique<ValueListItem>(name, address, defaultValue));
}

const ValueListItem* ValueList::Find(const std::string& name) const
{
    for (const auto& item : m_Items) {
        if (item->GetName() == name)
            return item.get();
    }
    return nullptr;
}

double* ValueList::GetAddress(const std::string& name)
{
    const ValueListItem* item = Find(name);
    // Find returns const, but every item is owned here and not const, so the cast only restores
    // write access.
    return item ? const_cast<ValueListItem*>(item)->GetAddress() : nullptr;
}

bool ValueList::IsConstant(const std::string& name) const
{
    const ValueListItem* item = Find(name);
    return item && item->IsConstant();
}

void ValueList::Reset()
{
    for (auto& item : m_Items)
        item->Reset();
}

void ValueList::AddBuiltinConstants()
{
    // Calling this a second time throws AlreadyExistsException, because "E" already exists.
    Add("E", 2.718281828459045, true);
    Add("PI", 3.141592653589793, true);
}

} // namespace ExprEval
