/*
 * Filters and sorts a source list of scene view models. A row stays only if its scene meets every
 * selected tag and its name contains the search text, ignoring case. Rows sort by name. The
 * display role of column 0 returns the row's 1-based position in the filtered list instead of
 * source data.
 */
#include "config/scenesfilterviewmodel.h"

#include "config/objectlistmodel.h"
#include "config/sceneviewmodel.h"

namespace {

CSceneViewModel* SceneAt(const QAbstractItemModel* model, const QModelIndex& index)
{
    if (!model || !index.isValid())
        return nullptr;
    // A row whose object is not a CSceneViewModel yields null and is filtered out.
    return qobject_cast<CSceneViewModel*>(
        model->data(index, QObjectListModel::kObjectRole).value<QObject*>());
}

bool TagHolds(const CSceneViewModel& scene, const QString& tag)
{
    // If "User" or "Official" does not match the scene's official flag, the check falls through to
    // a scene that carries that word as an ordinary tag.
    if (tag == QLatin1String("User") && !scene.IsOfficial())
        return true;
    if (tag == QLatin1String("Official") && scene.IsOfficial())
        return true;
    // "norelicensing" is decided by the relicensing flag alone, never by the tag list.
    if (tag == QLatin1String("norelicensing"))
        return !scene.IsRelicensingPossible();
    // A tag also holds when it equals the scene's type.
    return scene.GetTags().contains(tag) || scene.GetType() == tag;
}

} // namespace

CScenesFilterViewModel::CScenesFilterViewModel(QObject* parent) : QSortFilterProxyModel(parent) {}

QVariant CScenesFilterViewModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == 0)
        return index.row() + 1;
    return QSortFilterProxyModel::data(index, role);
}

bool CScenesFilterViewModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const CSceneViewModel* scene = SceneAt(source, source->index(sourceRow, 0, sourceParent));
    if (!scene)
        return false;
    // Every selected tag must hold; with no tags selected, every scene passes this step.
    for (const QString& tag : m_SelectedTags) {
        if (!TagHolds(*scene, tag))
            return false;
    }
    return m_SearchText.isEmpty() || scene->GetName().contains(m_SearchText, Qt::CaseInsensitive);
}

bool CScenesFilterViewModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const CSceneViewModel* a = SceneAt(sourceModel(), left);
    const CSceneViewModel* b = SceneAt(sourceModel(), right);
    if (!a || !b)
        return false;
    // QString's < compares UTF-16 code units, so it is case-sensitive: "Zebra" sorts before
    // "apple".
    return a->GetName() < b->GetName();
}
