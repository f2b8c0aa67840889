/*
 * Wraps one scene file for the screens. The constructor loads the file once with Load's second
 * argument false, which the header calls metadata only. The type getters read the scene's type
 * bits through one table. The tag and relicensing setters change that loaded copy, signal the
 * screens, then pass the same edit to RewriteFile, which loads the file anew and saves it only
 * when it was read whole. The filepath and selection setters signal only on a real change.
 */
#include "config/sceneviewmodel.h"

#include "app/log.h"

namespace {

// One scene type: its bit in m_SceneType, its display text and the index GetSceneTypeAsIndex
// reports (index 0 is left for standalone).
struct SSceneType {
    int flag;
    const char* text;
    int index;
};

// Ordered from the lowest bit up, so GetTypeFlag picks the lowest set bit: a type of 6 (bits 2 and
// 4) counts as Foreground.
const SSceneType kTypes[] = {
    {1, "Background", 1},
    {2, "Foreground", 2},
    {4, "Postprocessing", 3},
    {8, "Transition", 4},
};

} // namespace

CSceneViewModel::CSceneViewModel() = default;

CSceneViewModel::CSceneViewModel(const QString& path, bool official)
    : m_FilePath(path), m_Official(official)
{
    m_Scene.Load(path, false);
}

int CSceneViewModel::GetTypeFlag() const
{
    // Bits outside these four, kHiddenBit among them, are ignored; a scene with none of the four
    // gets kTypeStandalone.
    for (const SSceneType& type : kTypes) {
        if (m_Scene.m_SceneType & type.flag)
            return type.flag;
    }
    return kTypeStandalone;
}

QString CSceneViewModel::GetType() const
{
    // Going through GetTypeFlag keeps the text on the same single bit; kTypeStandalone matches no
    // entry and falls through to Standalone.
    const int flag = GetTypeFlag();
    for (const SSceneType& type : kTypes) {
        if (type.flag == flag)
            return QString::fromLatin1(type.text);
    }
    return QStringLiteral("Standalone");
}

int CSceneViewModel::GetSceneTypeAsIndex() const
{
    const int flag = GetTypeFlag();
    for (const SSceneType& type : kTypes) {
        if (type.flag == flag)
            return type.index;
    }
    return 0;
}

// Licence name to icon path: "CC BY-SA 3.0" becomes "CC-BY-SA-3.0", loses "-3.0" and gives
// "icons/cc-by-sa.png"; an empty licence gives an empty path.
QString CSceneViewModel::GetLicenseImage() const
{
    QString text = m_Scene.GetLicenseType();
    if (text.isEmpty())
        return QString();
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    text.remove(QStringLiteral("-3.0"));
    text.remove(QStringLiteral("-4.0"));
    return QStringLiteral("icons/") + text.toLower() + QStringLiteral(".png");
}

void CSceneViewModel::setFilepath(const QString& path)
{
    if (path == m_FilePath)
        return;
    m_FilePath = path;
    emit filepathChanged();
}

void CSceneViewModel::setSelected(bool selected)
{
    if (selected == m_Selected)
        return;
    m_Selected = selected;
    emit selectedChanged();
}

void CSceneViewModel::addTag(const QString& tag)
{
    // append does not look for an existing entry, so adding a tag twice stores it twice, in the
    // copy and in the file.
    m_Scene.m_Tags.append(tag);
    emit tagsChanged();
    RewriteFile([&tag](CScene& scene) { scene.m_Tags.append(tag); });
}

void CSceneViewModel::removeTag(const QString& tag)
{
    // removeAll drops every copy; a tag that is absent still signals and rewrites the file.
    m_Scene.m_Tags.removeAll(tag);
    emit tagsChanged();
    RewriteFile([&tag](CScene& scene) { scene.m_Tags.removeAll(tag); });
}

void CSceneViewModel::setRelicensingPossible(bool balue)
{
    m_Scene.m_RelicensingPossible = balue;
    emit relicensingPossibleChanged();
    RewriteFile([balue](CScene& scene) { scene.m_RelicensingPossible = balue; });
}

bool CSceneViewModel::RewriteFile(const std::function<void(CScene&)>& change)
{
    // A fresh full load (second argument true), since m_Scene lacks the node graph; m_PartialRead
    // marks a load that stopped partway.
    CScene scene;
    if (m_FilePath.isEmpty() || !scene.Load(m_FilePath, true) || scene.m_PartialRead) {
        // Saving what could be read would replace the scene by one without its content.
        CLog::Log("Scene \"%s\" could not be read whole; the change is not written to it",
                  m_FilePath.toUtf8().constData());
        return false;
    }
    change(scene);
    // The in-memory copy keeps the change whatever Save returns.
    return scene.Save(m_FilePath, false);
}
