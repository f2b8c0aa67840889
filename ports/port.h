#pragma once
// CPort: a named, typed input or output of a node, and the connections between them.
//
// A port's owner is the node whose input or output list holds it (null in the
// prototypes of a node type). An input has at most one source; an output lists
// every input it feeds. Evaluation pulls: CPort::Pull on an input first brings the
// source's node up to date for the current pass (CNode::UpdateOnce), then copies
// or converts the source's value (value ports) or takes over its data pointer
// (object ports). Main thread only; nothing here locks.
#include <QList>
#include <QString>
#include <vector>

class CNode;
class QXmlStreamReader;
class QXmlStreamWriter;

// Port type numbers; the definitions in the node-type list and the connection
// rules use them.
enum EPortType : int {
    EPT_None = 0,
    EPT_Bool = 1,
    EPT_Int = 2,
    EPT_Float = 3,
    EPT_Color = 4,
    EPT_String = 5,
    EPT_Rect = 6,
    EPT_Render = 7,
    EPT_Vector = 8,
    EPT_Object = 9,
    EPT_Effect = 10,
    EPT_Texture = 11,
    EPT_Mesh = 12,
    EPT_Count = 13
};

class CPort {
public:
    CPort(EPortType type, const QString& name, const QString& description);
    // Copies everything but the connections (a copy starts unconnected) and sets
    // the changed flag; subclasses' clone constructors build on it.
    CPort(const CPort& other);
    CPort& operator=(const CPort&) = delete;
    // Takes this port out of the lists of the ports it is connected to, so no
    // port is left holding a pointer to a deleted one.
    virtual ~CPort();

    virtual CPort* GetSubPort(const QString& component);
    virtual CPort* GetSubPortByIndex(int index);
    virtual QString GetComponentString(const QString& component);
    // Text form of the value; "<Missing>" for ports without one.
    virtual QString GetValueString();
    virtual void SetComponentString(const QString& component, const QString& text);
    // Sets the value from text (C locale), clamped to the limits. Leaves the
    // changed flag alone; callers that need it set it.
    virtual void SetValueString(const QString& text);
    // Writes, on the element the caller opened: with the definition the attributes
    // Type, Name, Desc, Input, then (value ports) the value and limits; without it
    // the value only.
    virtual void Serialize(QXmlStreamWriter* writer, bool withDefinition);
    // Reads the value from the port element the reader stands on. The reader is
    // left on that element's start tag or on its end tag.
    virtual void Deserialize(QXmlStreamReader* reader);
    // Brings the input up to date from its source (see the class comment).
    virtual void Pull(float time) = 0;
    virtual void PrePull() {}

    // A new port of the prototype's class, copied from it; null for types
    // outside 1..12. Owned by the caller.
    static CPort* Clone(const CPort* prototype);

    // Called on an input: makes source its only source.
    void ConnectTo(CPort* source);
    // Removes every occurrence of other from this port's list; with null, breaks
    // this port's first connection on both sides.
    void Disconnect(CPort* other);
    // Breaks every connection of this port, on both sides.
    void DisconnectAll();

    // The source of an input (the first connection); check IsConnected first.
    CPort* GetSource() const { return m_Connections.constFirst(); }
    CNode* GetSourceNode() const;
    bool IsConnected() const { return !m_Connections.isEmpty(); }
    const QList<CPort*>& GetConnections() const { return m_Connections; }

    // Whether an output of one type may feed an input of the other: equal types,
    // or both among Bool, Int and Float.
    static bool CanConnect(int outputType, int inputType);
    // "None", "Bool", ... "Mesh"; null for a number outside 0..12.
    static const char* GetTypeName(int type);

    EPortType m_Type;
    QString m_Name;
    QString m_Desc;
    CNode* m_pOwner = nullptr; // not owned
    bool m_Input = false;
    bool m_Changed = true;
    int m_SubPortCount = 0;

protected:
    // The first steps of every pull: null when unconnected; otherwise updates the
    // source's node for this pass, raises the changed flag when the source's is
    // set, and returns the source.
    CPort* PullSource(float time);

    QList<CPort*> m_Connections; // not owned
};

// The port lists of nodes and node type records own their ports.
using CPortList = std::vector<CPort*>;
// Deletes every port of the list, front first, and empties it.
void ClearPortList(CPortList& list);
