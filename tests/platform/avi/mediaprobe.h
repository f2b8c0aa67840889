#pragma once
// Test helper: reads a movie file back as a player would, with ffprobe and ffmpeg
// (Debian's ffmpeg package, installed by scripts/setup.sh). Tests skip when the tools
// are missing.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <vector>

namespace mediaprobe {

inline QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

inline bool Available()
{
    return !Tool("ffprobe").isEmpty() && !Tool("ffmpeg").isEmpty();
}

// Runs a tool; its standard output, or an empty array when it failed.
inline QByteArray Run(const char* tool, const QStringList& arguments, QString* errors = nullptr)
{
    QProcess process;
    process.start(Tool(tool), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        return QByteArray();
    }
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// The first video stream's fields as ffprobe gives them (codec_name, width, height,
// r_frame_rate, nb_frames, nb_read_frames, ...); "error" holds ffprobe's complaints.
inline QMap<QString, QString> Probe(const QString& file)
{
    QString errors;
    const QByteArray out =
        Run("ffprobe",
            {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
             "stream=codec_name,codec_tag_string,width,height,r_frame_rate,"
             "nb_frames,nb_read_frames",
             "-of", "default=noprint_wrappers=1", file},
            &errors);
    QMap<QString, QString> fields;
    for (const QByteArray& line : out.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            fields[QString::fromUtf8(line.left(equals))] =
                QString::fromUtf8(line.mid(equals + 1)).trimmed();
    }
    fields[QStringLiteral("error")] = errors.trimmed();
    return fields;
}

// Every frame decoded to RGB bytes, top row first (width x height x 3 each).
inline std::vector<QByteArray> DecodeFrames(const QString& file, int width, int height)
{
    const QByteArray out = Run("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt",
                                          "rgb24", "-vsync", "passthrough", "-"});
    std::vector<QByteArray> frames;
    const int size = width * height * 3;
    for (int at = 0; size > 0 && at + size <= out.size(); at += size)
        frames.push_back(out.mid(at, size));
    return frames;
}

} // namespace mediaprobe
