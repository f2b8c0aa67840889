#pragma once
// Points the log at a temporary file and returns the texts written since.
#include "app/log.h"

#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

class CLogCapture {
public:
    CLogCapture()
    {
        Reset();
        CLog::SetFile(m_Dir.filePath("log.txt"));
    }
    ~CLogCapture() { Reset(); }

    // The line texts after their date and time stamp; empties the file.
    std::vector<std::string> Take()
    {
        CLog::Close();
        std::vector<std::string> texts;
        const std::string path = m_Dir.filePath("log.txt").toStdString();
        {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);)
                texts.push_back(line.size() > 25 ? line.substr(25) : line);
        }
        std::ofstream truncate(path, std::ios::trunc);
        return texts;
    }

private:
    static void Reset()
    {
        CLog::Close();
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
    }

    QTemporaryDir m_Dir;
};
