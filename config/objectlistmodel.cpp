/*
 * Keeps a list of QObject pointers that it does not own and hands each one to QML views under a
 * single role. Every change runs inside the matching begin/end notification pair, so views update
 * only the rows involved instead of rebuilding. countChanged fires whenever the number of objects
 * changes.
 */
#include "config/objectlistmodel.h"

QObjectListModel::QObjectListModel(QObject* parent) : QAbstractListModel(parent) {}

QObjectListModel::QObjectListModel(const QList<QObject*>& objects, QObject* parent)
    : QAbstractListModel(parent), m_Objects(objects)
{
}

int QObjectListModel::rowCount(const QModelIndex&) const
{
    return m_Objects.size();
}

QVariant QObjectListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // Rows out of range give an empty QVariant, and so does any role other than kObjectRole,
    // including DisplayRole.
    if (row < 0 || row >= m_Objects.size() || role != kObjectRole)
        return QVariant();
    return QVariant::fromValue(m_Objects.at(row));
}

QHash<int, QByteArray> QObjectListModel::roleNames() const
{
    return {{kObjectRole, QByteArrayLiteral("model")}};
}

QObject* QObjectListModel::get(int i) const
{
    return i >= 0 && i < m_Objects.size() ? m_Objects.at(i) : nullptr;
}

void QObjectListModel::SetObjects(const QList<QObject*>& objects)
{
    const int oldCount = m_Objects.size();
    beginResetModel();
    m_Objects = objects;
    endResetModel();
    // Views are reset either way, but count is reported only when it really moved: swapping three
    // objects for three others emits no countChanged.
    if (m_Objects.size() != oldCount)
        emit countChanged();
}

void QObjectListModel::append(QObject* object)
{
    insert(m_Objects.size(), object);
}

void QObjectListModel::append(const QList<QObject*>& objects)
{
    insert(m_Objects.size(), objects);
}

void QObjectListModel::insert(int i, QObject* object)
{
    insert(i, QList<QObject*>{object});
}

void QObjectListModel::insert(int i, const QList<QObject*>& objects)
{
    // i may equal the size, which appends. An empty list or an index outside 0..size is ignored
    // and emits no signal.
    if (objects.isEmpty() || i < 0 || i > m_Objects.size())
        return;
    beginInsertRows(QModelIndex(), i, i + objects.size() - 1);
    for (int k = 0; k < objects.size(); ++k)
        m_Objects.insert(i + k, objects.at(k));
    endInsertRows();
    emit countChanged();
}

void QObjectListModel::replace(int i, QObject* object)
{
    if (i < 0 || i >= m_Objects.size())
        return;
    // The size is unchanged, so only dataChanged is emitted for that one row.
    m_Objects[i] = object;
    const QModelIndex changed = index(i);
    emit dataChanged(changed, changed);
}

void QObjectListModel::move(int from, int to)
{
    const int n = m_Objects.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    // The view's destination row counts the moved row as still in place.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    // For example, moving row 1 to row 3 passes 4 to beginMoveRows, while QList::move(1, 3) leaves
    // the object at index 3.
    m_Objects.move(from, to);
    endMoveRows();
}

void QObjectListModel::removeAt(int i, int count)
{
    // The whole range must lie inside the list. With i = 2 and count = 3 the list needs at least 5
    // objects, or nothing is removed.
    if (count <= 0 || i < 0 || i + count > m_Objects.size())
        return;
    beginRemoveRows(QModelIndex(), i, i + count - 1);
    // Each removal shifts the later objects down, so index i is removed count times.
    for (int k = 0; k < count; ++k)
        m_Objects.removeAt(i);
    endRemoveRows();
    emit countChanged();
}

void QObjectListModel::clear()
{
    // Clearing an empty list emits neither a reset nor countChanged.
    if (m_Objects.isEmpty())
        return;
    beginResetModel();
    m_Objects.clear();
    endResetModel();
    emit countChanged();
}
