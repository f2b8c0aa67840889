#pragma once
// CSceneViewModel: one installed scene file as the screens see it (metadata read
// without the node graph, type, licence icon, tags, relicensing flag) and its
// selection flag. Tag and relicensing edits rewrite the scene file.
#include "scene/scene.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CSceneViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ GetName CONSTANT)
    Q_PROPERTY(QString author READ GetAuthor CONSTANT)
    Q_PROPERTY(QString id READ GetId CONSTANT)
    Q_PROPERTY(QStringList tags READ GetTags NOTIFY tagsChanged)
    Q_PROPERTY(
        bool relicensingPossible READ IsRelicensingPossible NOTIFY relicensingPossibleChanged)
    Q_PROPERTY(QString type READ GetType CONSTANT)
    Q_PROPERTY(int sceneTypeAsIndex READ GetSceneTypeAsIndex CONSTANT)
    Q_PROPERTY(QString description READ GetDescription CONSTANT)
    Q_PROPERTY(QString licenseImage READ GetLicenseImage CONSTANT)
    Q_PROPERTY(QString filepath READ GetFilepath WRITE setFilepath NOTIFY filepathChanged)
    Q_PROPERTY(bool selected READ IsSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool official READ IsOfficial CONSTANT)

public:
    static constexpr int kTypeStandalone = 256;
    static constexpr int kHiddenBit = 0x800;

    CSceneViewModel();
    CSceneViewModel(const QString& path, bool official);

    QString GetName() const { return m_Scene.GetName(); }
    QString GetAuthor() const { return m_Scene.m_Author; }
    QString GetId() const { return m_Scene.m_Id; }
    QStringList GetTags() const { return m_Scene.m_Tags; }
    bool IsRelicensingPossible() const { return m_Scene.m_RelicensingPossible; }
    QString GetType() const;
    int GetSceneTypeAsIndex() const;
    QString GetDescription() const { return m_Scene.m_Desc; }
    QString GetLicenseImage() const;
    QString GetFilepath() const { return m_FilePath; }
    bool IsSelected() const { return m_Selected; }
    bool IsOfficial() const { return m_Official; }

    // 1, 2, 4 or 8 for the lowest type bit of the scene, kTypeStandalone for none.
    int GetTypeFlag() const;
    bool IsHidden() const { return (m_Scene.m_SceneType & kHiddenBit) != 0; }
    const CScene& GetScene() const { return m_Scene; }

    Q_INVOKABLE void addTag(const QString& tag);
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void setRelicensingPossible(bool balue);

public slots:
    void setFilepath(const QString& path);
    void setSelected(bool selected);

signals:
    void selectedChanged();
    void filepathChanged();
    void tagsChanged();
    void relicensingPossibleChanged();

private:
    // Loads the file again with its nodes, applies the change and saves it (keeping
    // its pictures). A file that cannot be read whole is left as it is.
    bool RewriteFile(const std::function<void(CScene&)>& change);

    CScene m_Scene; // metadata only
    QString m_FilePath;
    bool m_Selected = false;
    bool m_Official = false;
};
