/*
 * Holds one tag filter entry; each setter stores its value and signals only when the value
 * differs, so rewriting an unchanged value sends no signal.
 */
#include "config/tagviewmodel.h"

CTagViewModel::CTagViewModel() = default;

CTagViewModel::CTagViewModel(const QString& name, float score) : m_Name(name), m_Score(score) {}

void CTagViewModel::setName(const QString& name)
{
    if (name == m_Name)
        return;
    m_Name = name;
    emit nameChanged();
}

void CTagViewModel::setScore(float score)
{
    if (score == m_Score)
        return;
    m_Score = score;
    emit scoreChanged();
}

void CTagViewModel::setSelected(bool selected)
{
    if (selected == m_Selected)
        return;
    m_Selected = selected;
    emit selectedChanged();
}
