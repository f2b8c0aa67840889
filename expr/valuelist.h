#pragma once
// ExprEval::ValueList: the named values (constants and variables) of an expression.
//
// Items are allocated one by one and never move, so a storage address handed out
// (GetAddress) stays valid for the life of the list, however many items follow.
// Names are 8-bit strings compared byte for byte (case-sensitive) and are unique.
#include <memory>
#include <string>
#include <vector>

namespace ExprEval {

// One named value. Its storage is the external double when an address is bound,
// otherwise its own value field.
class ValueListItem {
public:
    // An item holding its own value (value = default = the given value).
    ValueListItem(const std::string& name, double value, bool constant);
    // A variable bound to the caller's double, which is set to the default at once.
    // A null address raises NullPointerException("ValueListItem::ValueListItem").
    ValueListItem(const std::string& name, double* address, double defaultValue);

    const std::string& GetName() const { return m_Name; }
    bool IsConstant() const { return m_Constant; }
    double* GetAddress() { return m_pAddress ? m_pAddress : &m_Value; }
    void Reset();

private:
    std::string m_Name;
    bool m_Constant = false;
    double m_Value = 0.0;
    double* m_pAddress = nullptr; // caller-owned; must outlive the list
    double m_Default = 0.0;
};

class ValueList {
public:
    ValueList() = default;
    ValueList(const ValueList&) = delete;
    ValueList& operator=(const ValueList&) = delete;

    // Appends an item with its own storage; AlreadyExistsException when the name exists.
    void Add(const std::string& name, double value, bool constant);
    // Binds the name to the caller's double (which must outlive the list) and writes
    // the default into it. AlreadyExistsException for a known name, then
    // NullPointerException("ValueList::AddAddress") for a null address.
    void AddAddress(const std::string& name, double* address, double defaultValue = 0.0);
    // The storage of the named item, null when there is none.
    double* GetAddress(const std::string& name);
    // True only for an existing constant.
    bool IsConstant(const std::string& name) const;
    // Every item back to its default value, in list order.
    void Reset();
    // The constants E and PI.
    void AddBuiltinConstants();

    int GetCount() const { return int(m_Items.size()); }
    ValueListItem& GetItem(int index) { return *m_Items[size_t(index)]; }

private:
    const ValueListItem* Find(const std::string& name) const;

    std::vector<std::unique_ptr<ValueListItem>> m_Items;
};

} // namespace ExprEval
