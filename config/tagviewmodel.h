#pragma once
// CTagViewModel: one entry of the scene browser's tag filter (a tag text, how many
// scenes carry it, and whether the filter uses it).
#include <QObject>
#include <QString>

class CTagViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ GetName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(float score READ GetScore WRITE setScore NOTIFY scoreChanged)
    Q_PROPERTY(bool selected READ IsSelected WRITE setSelected NOTIFY selectedChanged)

public:
    CTagViewModel();
    CTagViewModel(const QString& name, float score);

    QString GetName() const { return m_Name; }
    float GetScore() const { return m_Score; }
    bool IsSelected() const { return m_Selected; }

public slots:
    void setName(const QString& name);
    void setScore(float score);
    void setSelected(bool selected);

signals:
    void nameChanged();
    void selectedChanged();
    void scoreChanged();

private:
    QString m_Name;
    bool m_Selected = false;
    float m_Score = 0.0f;
};
