#pragma once
// QObjectListModel: a list model of QObject pointers (not owned) that hands each
// object to a QML delegate under the one role "model".
#include <QAbstractListModel>
#include <QList>
#include <QObject>

class QObjectListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr int kObjectRole = Qt::UserRole + 1;

    explicit QObjectListModel(QObject* parent = nullptr);
    explicit QObjectListModel(const QList<QObject*>& objects, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_Objects.size(); }
    // Null for an index outside the list.
    Q_INVOKABLE QObject* get(int i) const;

    void SetObjects(const QList<QObject*>& objects);
    QList<QObject*> GetObjects() const { return m_Objects; }

    void append(QObject* object);
    void append(const QList<QObject*>& objects);
    void insert(int i, QObject* object);
    void insert(int i, const QList<QObject*>& objects);
    void replace(int i, QObject* object);
    void move(int from, int to);
    void removeAt(int i, int count = 1);
    void clear();

signals:
    void countChanged();

private:
    QList<QObject*> m_Objects;
};
