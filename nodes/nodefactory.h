#pragma once
// CNodeFactory: the registry of node types (a reference-counted process singleton).
// It registers the built-in types, creates nodes by type name with the type's port
// prototypes, and answers the "NodeTypesGet" command. Main thread only, except the
// reference count.
#include "nodes/singleton.h"
#include "scene/scriptresult.h"

#include <QString>
#include <QStringList>
#include <vector>

class CNode;
class CNodeInfo;
class CScriptEngine;
class CScriptXml;

class CNodeFactory : public CSingleton<CNodeFactory> {
public:
    // Registers every built-in type in the order of the node-type list; only the
    // first call does anything.
    void Init();

    // Appends a record; null is ignored, and a type name already registered is
    // refused with an error line (the first record stays). True when appended.
    bool Register(CNodeInfo* info);

    // Registers the records named in the node-type list in that list's order, then
    // any others in the order given.
    void RegisterInOrder(const std::vector<CNodeInfo*>& records);

    // A new node of the type (ports cloned, Init run), owned by the caller; null
    // with the error line "Unknown node: "<type>"" for a type not registered.
    CNode* CreateNode(const QString& type);

    // The record of a type (case-sensitive); null when none.
    CNodeInfo* FindNodeInfo(const QString& type) const;
    const std::vector<CNodeInfo*>& GetNodeInfos() const { return m_Types; }
    bool IsInitialised() const { return m_Initialised; }

    // The built-in type names in registration order.
    static const QStringList& GetTypeOrder();

    // The "NodeTypesGet" handler: posts a "NodeTypes" reply listing every type
    // with its port definitions; never fails.
    static CScriptResult WriteNodeTypes(CScriptEngine* engine, CScriptXml* xml, void* context);

protected:
    friend class CSingleton<CNodeFactory>;
    // Takes a reference on the command interpreter and registers "NodeTypesGet".
    CNodeFactory();
    // Frees the records that are not built in; releases the command interpreter.
    ~CNodeFactory() override;

private:
    std::vector<CNodeInfo*> m_Types; // in registration order
    CScriptEngine* m_pScriptEngine = nullptr;
    bool m_Initialised = false;
};
