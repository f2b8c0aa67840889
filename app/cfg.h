#pragma once
// CCfg: the user's settings, kept in config.xml in the user folder.
//
// The application object creates one record with the defaults below and loads the
// file once at start-up; the configuration program edits the record and saves it.
// Numbers in the file are C-locale text; a few values are stored as percentages
// (see cfg.cpp). The run-time file names at the end come from the command line
// and are never stored. Main thread only.
#include <QList>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// One monitor's settings. Fractions are of the monitor's width and height (0..1).
struct CCfgScreen {
    QString Id;              // the monitor's device name as the renderer lists it
    bool LeaveBlack = false; // nothing is rendered on this monitor
    double SectionX = 0.0;   // left of the rendered part
    double SectionY = 0.0;   // top of the rendered part
    double SectionWidth = 0.0;
    double SectionHeight = 0.0;
};

class CCfg {
public:
    CCfg();
    ~CCfg();

    // Reads the file. False when it cannot be opened (silently) or is not a settings
    // document; a document that breaks off keeps what was read before the fault.
    bool Load(const QString& path);
    // Writes the file atomically: on any failure the old file stays as it was.
    bool Save(const QString& path);

    bool Deserialize(QXmlStreamReader& reader);
    bool Serialize(QXmlStreamWriter& writer);

    QString Playlist;
    bool SendAnonymousUsageInfo;
    bool CheckForNewVersion;
    bool AutoGotoNextScene;
    bool RandomizeScene;
    bool CaptureSound;
    int MaxSilenceTime;              // seconds
    int MinRunTime;                  // seconds
    int MaxRunTime;                  // seconds
    float TransitionTime;            // seconds
    float SceneFromScale;            // fraction, 1.0 = 100 %
    float SceneToScale;              // fraction
    float PostProcessingProbability; // 0..1
    bool RenderTargetInPercent;      // true: the sizes are fractions of the window
    double RenderTargetWidth;        // fraction or pixels
    double RenderTargetHeight;       // fraction or pixels
    QList<CCfgScreen> Screens;       // in file order
    // Where the weekly usage statistics are posted ("http://host[:port][/folder]").
    // Empty by default: no address is built in, so nothing is sent until one is set.
    // Kept in the Config element, written only when set.
    QString StatsUploadUrl;

    // Run-time only, set from the command line; never read from or written to the file.
    QString CommandLine; // the whole command line, program name included
    QString SongFile;    // record mode: the song to play and analyse
    QString StartFile;   // scene or playlist file to show
    QString MovieFile;   // record mode: the movie to write

private:
    void ReadScreensaver(QXmlStreamReader& reader);
    void ReadRenderer(QXmlStreamReader& reader);
    void ReadScreens(QXmlStreamReader& reader);
    void LogSummary() const;
    // Values read from the file that time or size something and are not sensible
    // fall back to their defaults (with a log line).
    void KeepValuesInRange();
};
