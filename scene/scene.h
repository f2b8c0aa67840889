#pragma once
// CScene: a plain scene: a graph of nodes with one "Screen" node as its render root,
// the render queue the graph fills once per update step, and the frame record the
// nodes read while they update. Also the graph editing that the scene reader and the
// XML commands use (nodes by name, ports by path "Node.Port[.component]"), and the
// scene file (sceneio.cpp: ".zqc" zip archives and ".zqs" plain XML).
//
// Owns its nodes (deleted with the scene) and its render queue. Main thread only;
// commands that edit the graph run between steps, never inside one.
#include "render/renderqueue.h"
#include "scene/frameinfo.h"
#include "scene/scenebase.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class CNode;
class CNodeFactory;
class CPort;
class QXmlStreamReader;
class QXmlStreamWriter;

// The scene documents already read, by expanded path: archives unpacked, plain files
// read and upgraded. Lets the entries of a playlist that name one file, and an entry read
// again after its graph was freed, take the document without reading the file again. A
// document is taken only while its file keeps the size and time it had when it was read.
// Owned by the caller. Holds at most kMaxBytes of documents: past it files are read each
// time again, so that a playlist of many large scenes cannot keep them all in memory.
struct SSceneDocuments {
    static constexpr qint64 kMaxBytes = 64 << 20;
    struct SDocument {
        QByteArray m_Bytes; // UTF-8 for a plain file
        bool m_Plain = false;
        qint64 m_FileSize = 0;
        qint64 m_FileTimeMs = 0;
    };
    QHash<QString, SDocument> m_Documents;
    qint64 m_Bytes = 0;
    int m_FilesRead = 0; // files opened for their document through this cache

    // The document read from path while the file is as it was then; null (and the
    // document forgotten) when the file has changed or is gone.
    const SDocument* Find(const QString& path);
    // Keeps the document read from path, when it fits.
    void Insert(const QString& path, const QByteArray& bytes, bool plain);
};

class CScene : public CSceneBase {
public:
    // The SceneType bit of a transition scene, whose time runs from 0 to 1 over its
    // show time (or the TransitionTime setting).
    static constexpr int kSceneTypeTransition = 8;
    // Longest simulated warm-up one scene gets, in seconds (600 steps of 1/30 s), and
    // the most warm-up steps one Update runs: WarmupTime comes from the scene file,
    // and a larger one would freeze the player.
    static constexpr float kMaxWarmupTime = 20.0f;
    static constexpr int kMaxWarmupSteps = 601;
    // Most nodes and connections read from one scene file (real scenes have a few
    // hundred at most); what lies beyond is left out and the read counts as partial.
    static constexpr int kMaxFileNodes = 4096;
    static constexpr int kMaxFileConnections = 16384;
    // Most attributes on one element of a scene document (real nodes carry under 50): the
    // XML reader checks each attribute against all before it, so a document with more is
    // refused before it is read.
    static constexpr int kMaxFileAttributes = 128;

    CScene();
    // Deletes every node (first to last) and the render queue.
    ~CScene() override;
    // Deletes the graph and everything read with it, as the destructor does, keeping the
    // file name, Id, scene type and show time: a Load afterwards reads the scene afresh,
    // from its start.
    void FreeGraph();

    // CSceneBase
    bool Init() override; // true, nothing else
    // Evaluates the graph (warm-up steps first, then one normal step) and refills the
    // render queue. Nothing without a render root.
    void Update(float dt, CRender* render) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Rebuilds the stale GPU objects of the renderer's current device, then draws the
    // render queue. Nothing without a render root.
    void Draw(CRender* render) override;
    void InvalidateScene() override;
    QString GetFile() const override { return m_File; }
    QString GetId() const override { return m_Id; }
    QString GetName() const override;
    void Restart() override { m_FrameInfo.m_Restart = true; }
    int GetCompatibility(CSceneBase* other) override;

    // One evaluation pass of dt seconds (scene time) from the render root.
    void Step(float dt, bool warmup, CRender* render);

    // A new node of the registered type, named MakeUniqueName(type) and appended to
    // the node list (owned); the first "Screen" becomes the render root. Null when
    // the type is not registered.
    CNode* CreateNode(const QString& type);
    // base1 .. base999, the first that names no node; then base + a random number.
    QString MakeUniqueName(const QString& base) const;
    // The first node of that name (case-sensitive); null when none.
    CNode* FindNode(const QString& name) const;
    // Takes the node out of the graph: every connection into and out of it is broken,
    // it leaves the node list and is deleted. False when no node has that name.
    bool RemoveNode(const QString& name);
    // "Node.Port[.component]": the named input port itself (never a sub-port); with
    // component given, the third piece (or an empty text) is stored there. Null when
    // the node or port does not exist.
    CPort* FindInPort(const QString& path, QString* component = nullptr) const;
    // "Node.Port": the named output port; null when missing.
    CPort* FindOutPort(const QString& path) const;
    // Connects the output at outPath to the input at inPath (replacing the input's
    // source). False when a port is missing (no log line) or when the types do not
    // match (error line).
    bool Connect(const QString& outPath, const QString& inPath);
    // Breaks the input's connection, whatever its source is. False when a port is
    // missing.
    bool Disconnect(const QString& outPath, const QString& inPath);
    // A new ten-character Id of digits and lower-case letters, stored and returned.
    QString GenerateId();

    // Scene files (sceneio.cpp).
    //
    // Reads a file into this newly constructed scene: ".zqc" (lower case) as a zip
    // archive, anything else as plain XML. False only when the file cannot be opened;
    // a document that reads only in part leaves what was read (a log line, and
    // m_ReadFailed).
    // With documents, a file already read through the same cache and unchanged since is
    // not opened again: its document is taken from there (each scene still builds its
    // own graph).
    bool Load(const QString& path, bool loadGraph = true, SSceneDocuments* documents = nullptr);
    // Writes the scene as a ".zqc" archive at path (".zqs" turned into ".zqc"), the
    // pictures rendered from the scene (withImages) or kept from the archive that is
    // replaced. The old file stays intact unless the whole archive was written; a
    // ".zqs" beside it is deleted only then. Refused (false) for a scene that was read
    // incompletely (m_PartialRead) so that nodes are never lost silently.
    bool Save(const QString& path, bool withImages);
    // The document element; standalone for files, else the embedded form of command
    // replies (no declaration, with the attribute "File").
    void Serialize(QXmlStreamWriter* writer, bool standalone);
    // Reads the document the reader stands before; false when it holds no scene (a
    // playlist holds none: its entries only name scene files) or the XML breaks off.
    bool Deserialize(QXmlStreamReader* reader, bool loadGraph);
    // An old-form document rewritten in the current node form.
    static QString UpgradeDocument(const QString& text);
    // The notice of a Creative Commons licence identifier; empty for any other text.
    static QString GetLicenseText(const QString& identifier);

    const QString& GetAuthor() const { return m_Author; }
    const QString& GetDesc() const { return m_Desc; }
    const QStringList& GetTags() const { return m_Tags; }
    const QString& GetLicenseType() const { return m_LicenseType; }
    CNode* GetRenderRoot() const { return m_pRenderRoot; }
    const QList<CNode*>& GetNodes() const { return m_Nodes; }
    CFrameInfo& GetFrameInfo() { return m_FrameInfo; }
    CRenderQueue& GetRenderQueue() { return m_RenderQueue; }

    QStringList m_GoodScenes; // names of scenes this one combines well with
    QStringList m_BadScenes;  // names of scenes this one must not be combined with
    CRenderQueue m_RenderQueue;
    QList<CNode*> m_Nodes; // owned, in creation order
    QString m_Id;
    QString m_ParentId;
    QString m_Author;
    QString m_Desc;
    CDateTime m_Created;      // unset until the first save (or write)
    CDateTime m_LastModified; // unset until the first save (or write)
    int m_Version = 0;        // number of saves
    QString m_File;           // path given to Load, unchanged; empty for a new scene
    CFrameInfo m_FrameInfo;
    int m_SceneType = 0;       // flag bits; kSceneTypeTransition
    float m_WarmupTime = 0.0f; // seconds simulated before the first shown frame
    float m_RunTime = 0.0f;    // simulated seconds since start or restart
    bool m_Feedback = false;   // a restart sets time back to 0
    bool m_RelicensingPossible = false;
    QString m_LicenseType; // "CC BY-NC-SA 4.0" after construction
    QString m_LicenseText; // GetLicenseText(m_LicenseType) after construction
    QStringList m_Tags;
    CNode* m_pRenderRoot = nullptr; // not owned: the first "Screen" node
    // Set by the reader when nodes or connections of the file were left out (unknown
    // node types, broken connections, XML cut short, or a read of the metadata only).
    // Save refuses such a scene until a caller that knows what it does clears the flag.
    bool m_PartialRead = false;
    // Set by Load when the file opened but its document did not read as a scene (not
    // XML, another root, a playlist, no scene inside, or cut short: the "Failed to read
    // scene file" line); the scene then holds only what was read before. A run that
    // must show the file as it is (a record run) treats such a scene as one that did
    // not load.
    bool m_ReadFailed = false;

private:
    // A new node of the registered type, unnamed, appended as CreateNode does; null when
    // the type is not registered.
    CNode* AddNode(const QString& type);
    // The "Node" children of "Nodes"; unknown types are left out (m_PartialRead).
    void ReadNodes(QXmlStreamReader* reader);
    // Plain scene files: the effect text behind a full-screen grid's Effect input no
    // longer multiplies the grid by the projection.
    void RepairShaders();

    CNodeFactory* m_pFactory = nullptr; // a reference taken by the first CreateNode
};
