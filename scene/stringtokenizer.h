#pragma once
// CStringTokenizer: splits a text at any of a set of delimiter characters, skipping
// empty pieces (port paths "Node.Port.component" split at ".").
#include <QString>

class CStringTokenizer {
public:
    CStringTokenizer(const QString& text, const QString& delimiters);
    // Starts over with a new text and delimiters.
    void Set(const QString& text, const QString& delimiters);
    // The next non-empty piece; false (out empty) at the end of the text.
    bool NextToken(QString& out);

private:
    QString m_Text;
    QString m_Delimiters;
    int m_Position = 0;
};
