#pragma once
// CScenesFilterViewModel: the scene browser's filter over the all-scenes model: every
// selected tag must hold for a scene and its name must contain the search text.
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

class CScenesFilterViewModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit CScenesFilterViewModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void SetSelectedTags(const QStringList& tags) { m_SelectedTags = tags; }
    const QStringList& GetSelectedTags() const { return m_SelectedTags; }
    void SetSearchText(const QString& text) { m_SearchText = text; }
    const QString& GetSearchText() const { return m_SearchText; }

public slots:
    void invalidate() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QStringList m_SelectedTags;
    QString m_SearchText;
};
