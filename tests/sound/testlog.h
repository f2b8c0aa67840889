#pragma once
// Sends the log to a temporary file for one test and reads back the texts of its lines
// (without the time stamp; error lines keep their "!ERROR! : " mark).
#include "app/log.h"

#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

class CTestLog {
public:
    CTestLog()
    {
        Reset();
        m_Path = m_Dir.filePath("log.txt");
        CLog::SetFile(m_Path);
    }
    ~CTestLog() { Reset(); }

    std::vector<std::string> Lines() const
    {
        CLog::Close();
        std::vector<std::string> lines;
        std::ifstream in(m_Path.toStdString());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.size() > 25 ? line.substr(25) : line);
        return lines;
    }

    bool Contains(const std::string& text) const
    {
        for (const std::string& line : Lines())
            if (line == text)
                return true;
        return false;
    }

private:
    static void Reset()
    {
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
    }

    QTemporaryDir m_Dir;
    QString m_Path;
};
