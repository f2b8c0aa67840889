#pragma once
// Sends the log to a temporary file for the lifetime of the object and reads it back.
#include "app/log.h"

#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

class CLogCapture {
public:
    CLogCapture()
    {
        m_Path = (m_Dir.path() + "/log.txt").toStdString();
        CLog::SetFile(QString::fromStdString(m_Path));
        CLog::m_LineCount = 0;
    }
    ~CLogCapture()
    {
        CLog::Close();
        CLog::SetFile(QString());
    }
    std::string Text()
    {
        CLog::Close();
        std::ifstream in(m_Path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Contains(const std::string& text) { return Text().find(text) != std::string::npos; }

private:
    QTemporaryDir m_Dir;
    std::string m_Path;
};
