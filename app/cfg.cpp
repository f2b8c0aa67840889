/*
 * Loads and saves the settings record as an XML document whose Glimra root holds a Screensaver
 * element (with Scene, Transition and Renderer/RenderOGL/Screen children) and a Config element.
 * Load opens a regular file, refuses one over the size limit, and parses it through Deserialize
 * and its three Read helpers. It then resets unreasonable times and sizes with KeepValuesInRange
 * and logs a summary. An absent element leaves its fields as the record held them, while a present
 * one sets each of its attributes. Save runs Serialize into a save file that replaces the old one
 * only when the whole document was written.
 */
#include "app/cfg.h"

#include "app/log.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "util/safeint.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

// Value forms of config.xml. Numbers are C-locale text (QString's own conversions
// are locale-independent). Booleans are "1"/"0"; three of them read as true for any
// text that converts to the integer 1 ("01"), the others only for exactly "1".
// Percent forms: the probability is a whole percentage ("30%"), the two scales and
// a percent-mode render-target size are percentages in the 6-digit general form.
// A missing attribute reads as empty text and so as 0, false or empty.

namespace {

// Far above any real settings file (about 1 KiB); a larger one is not read at all.
constexpr qint64 kMaxFileBytes = 1 << 20;

// A value that times or sizes something and is not a number, negative, or far beyond
// any sensible setting falls back to its default, with a log line. (A missing
// attribute reads as 0, which is in range.)
template <typename T> void KeepInRange(T& value, double lo, double hi, T fallback, const char* name)
{
    // Converting to double lets one check serve the int and float fields. A NaN fails both
    // comparisons, so it falls back too.
    const double v = static_cast<double>(value);
    if (v >= lo && v <= hi)
        return;
    CLog::Log("Setting %s out of range (%g); using %g", name, v, static_cast<double>(fallback));
    value = fallback;
}

// A missing attribute gives an empty value, so this returns empty text.
QString Attribute(const QXmlStreamReader& reader, const char* name)
{
    return reader.attributes().value(QLatin1String(name)).toString();
}

// The longest time a setting may give: a day.
constexpr double kMaxSeconds = 86400.0;

// Whole seconds. A number in another form that is no sensible time ("nan", "inf",
// "1e99") is out of range as the other times are, and keeps its default with the log
// line; a whole number is checked with the rest after reading, and any other text reads
// as 0.
int ReadSeconds(const QXmlStreamReader& reader, const char* name, int fallback)
{
    // Worked cases: "12" sets whole and returns 12. "-5" also returns here and is caught later by
    // KeepValuesInRange. "1e99" is a number beyond a day and takes the fallback. "abc" fails both
    // conversions and returns toInt's 0. "2.5" is an in-range number but not whole, so it also
    // returns 0.
    const QString text = Attribute(reader, name);
    bool whole = false;
    const int value = text.toInt(&whole);
    bool number = false;
    double seconds = text.toDouble(&number);
    if (whole || !number || (seconds >= 0.0 && seconds <= kMaxSeconds))
        return value;
    // Called only for its log line; the fallback is returned below in any case.
    KeepInRange(seconds, 0.0, kMaxSeconds, double(fallback), name);
    return fallback;
}

// "1", "01" and "+1" read true; "true", "2" and empty text read false.
bool ReadIntBool(const QXmlStreamReader& reader, const char* name)
{
    return Attribute(reader, name).toInt() == 1;
}

// Only the exact text "1" is true: "01" or "true" read false.
bool ReadExactBool(const QXmlStreamReader& reader, const char* name)
{
    return Attribute(reader, name) == QLatin1String("1");
}

double ReadDouble(const QXmlStreamReader& reader, const char* name)
{
    return Attribute(reader, name).toDouble();
}

// "50%" reads 0.5, and so does "50", since the sign is only removed, not required.
double ReadPercent(const QXmlStreamReader& reader, const char* name)
{
    return Attribute(reader, name).remove(QLatin1Char('%')).toDouble() / 100.0;
}

QString Bool(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Six significant digits: 0.333333333 writes "0.333333", 16384 writes "16384", and 1234567 writes
// "1.23457e+06". A value with more digits does not come back exactly.
QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

// 0.5 writes "50%", which ReadPercent reads back as 0.5.
QString Percent(double fraction)
{
    return Number(fraction * 100.0) + QLatin1Char('%');
}

} // namespace

// These are the values every fallback uses. ReadSeconds, ReadScreensaver and KeepValuesInRange
// build a fresh CCfg to read them, so changing one here changes its fallback too. Playlist,
// StatsUploadUrl and Screens start empty.
CCfg::CCfg()
    : SendAnonymousUsageInfo(true), CheckForNewVersion(true), AutoGotoNextScene(true),
      RandomizeScene(true), CaptureSound(true), MaxSilenceTime(10), MinRunTime(9), MaxRunTime(14),
      TransitionTime(3.0f), SceneFromScale(1.0f), SceneToScale(0.5f),
      PostProcessingProbability(0.3f), RenderTargetInPercent(true), RenderTargetWidth(1.0),
      RenderTargetHeight(1.0)
{
}

CCfg::~CCfg() = default;

bool CCfg::Load(const QString& path)
{
    CCallTrace trace("CCfg::Load");
    QFile file;
    // On failure nothing is parsed, so the record keeps its earlier values.
    if (!platform::OpenRegularFile(file, path))
        return false;
    // Checked before any parsing, so an oversized file leaves every value as it was. The limit is
    // 1,048,576 bytes.
    if (file.size() > kMaxFileBytes) {
        CLog::Log("%s", QStringLiteral("Config file \"%1\" is larger than %2 bytes; not read")
                            .arg(path)
                            .arg(kMaxFileBytes)
                            .toLocal8Bit()
                            .constData());
        return false;
    }

    QXmlStreamReader reader(&file);
    const bool read = Deserialize(reader);
    // read is false only when there is no Glimra root. A reader error with read true means the
    // document broke off or was malformed after the root began.
    if (!read || reader.hasError()) {
        // A document that breaks off after its root keeps what was read; it is
        // still reported, so that the fault can be found.
        CLog::Log("%s", QStringLiteral("Failed to read config file \"%1\" at %2, %3")
                            .arg(reader.errorString(), QString::number(reader.lineNumber()),
                                 QString::number(reader.columnNumber()))
                            .toLocal8Bit()
                            .constData());
        // Without a root nothing was read, so the range checks and summary are skipped as well.
        if (!read)
            return false;
    }
    file.close();
    // Runs after all parsing, so it sees each field's final value, whichever element set it.
    KeepValuesInRange();
    LogSummary();
    return true;
}

void CCfg::KeepValuesInRange()
{
    // A freshly built record supplies the defaults.
    const CCfg defaults;
    KeepInRange(MaxSilenceTime, 0.0, kMaxSeconds, defaults.MaxSilenceTime, "MaxSilenceTime");
    KeepInRange(MinRunTime, 0.0, kMaxSeconds, defaults.MinRunTime, "MinRunTime");
    KeepInRange(MaxRunTime, 0.0, kMaxSeconds, defaults.MaxRunTime, "MaxRunTime");
    // Transitions are limited to an hour, scales to 10 (1000 %), and the probability to 0..1.
    KeepInRange(TransitionTime, 0.0, 3600.0, defaults.TransitionTime, "TransitionTime");
    KeepInRange(SceneFromScale, 0.0, 10.0, defaults.SceneFromScale, "SceneFromScale");
    KeepInRange(SceneToScale, 0.0, 10.0, defaults.SceneToScale, "SceneToScale");
    KeepInRange(PostProcessingProbability, 0.0, 1.0, defaults.PostProcessingProbability,
                "PostProcessingProbability");
    // The render target: up to eight times the window, or 16384 pixels a side (what
    // a GL device offers at most). Both sizes go back together.
    const double maxSize = RenderTargetInPercent ? 8.0 : 16384.0;
    // Percent-mode example: 2.0 (200 %) passes. 9.0 fails, and both sizes and the mode return to
    // 100 % of the window. In pixel mode, 1920 by 1080 passes.
    const bool widthOk = RenderTargetWidth >= 0.0 && RenderTargetWidth <= maxSize;
    const bool heightOk = RenderTargetHeight >= 0.0 && RenderTargetHeight <= maxSize;
    if (!widthOk || !heightOk) {
        CLog::Log("Setting RenderTargetWidth/Height out of range (%g, %g); using 100%%",
                  RenderTargetWidth, RenderTargetHeight);
        RenderTargetInPercent = defaults.RenderTargetInPercent;
        RenderTargetWidth = defaults.RenderTargetWidth;
        RenderTargetHeight = defaults.RenderTargetHeight;
    }
    // A monitor's section lies within the monitor; one that does not renders whole.
    for (CCfgScreen& screen : Screens) {
        // A left-black monitor renders nothing, so its section is not checked.
        if (screen.LeaveBlack)
            continue;
        const double x = screen.SectionX, y = screen.SectionY;
        const double w = screen.SectionWidth, h = screen.SectionHeight;
        // Example: x 0.5 with width 0.6 ends at 1.1 and is reset to the whole monitor. x 0.5 with
        // width 0.5 ends exactly at 1 and stays.
        if (x >= 0.0 && y >= 0.0 && w > 0.0 && h > 0.0 && x + w <= 1.0 && y + h <= 1.0)
            continue;
        CLog::Log("%s", QStringLiteral("Screen \"%1\" section out of range; rendering whole")
                            .arg(screen.Id)
                            .toLocal8Bit()
                            .constData());
        screen.SectionX = 0.0;
        screen.SectionY = 0.0;
        screen.SectionWidth = 1.0;
        screen.SectionHeight = 1.0;
    }
}

bool CCfg::Save(const QString& path)
{
    CCallTrace trace("CCfg::Save");
    // Written to a temporary file that replaces the old one only when complete.
    QSaveFile file;
    // If opening fails nothing is written, and the existing file stays.
    bool written = platform::OpenSaveFile(file, path);
    if (written) {
        QXmlStreamWriter writer(&file);
        // The commit is reached only when Serialize reported no writer error; the && skips it
        // otherwise.
        written = Serialize(writer) && platform::CommitSaveFile(file);
        if (!written)
            file.cancelWriting();
    }
    if (!written)
        CLog::Log("%s", QStringLiteral("Failed to write config file \"%1\"")
                            .arg(path)
                            .toLocal8Bit()
                            .constData());
    return written;
}

bool CCfg::Deserialize(QXmlStreamReader& reader)
{
    CCallTrace trace("CCfg::Deserialize");
    reader.setNamespaceProcessing(false);
    // The first start element must be Glimra. Anything else, or an empty document, returns false
    // before any value changes.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("Glimra"))
        return false;

    // Each branch must consume its element through its end tag, by skipCurrentElement or by a read
    // loop that runs to that tag. Otherwise the next call would descend into children instead of
    // moving to the next sibling. The loop stops at the root's end tag or on a reader error.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Screensaver")) {
            ReadScreensaver(reader);
        } else if (reader.name() == QLatin1String("Config")) {
            // A Config element without these attributes turns both off, since a missing attribute
            // is not "1".
            CheckForNewVersion = ReadExactBool(reader, "CheckForNewVersion");
            SendAnonymousUsageInfo = ReadExactBool(reader, "SendAnonymousUsageInfo");
            // Set even when absent, so a Config element without the attribute clears the address.
            StatsUploadUrl = Attribute(reader, "StatsUploadUrl");
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return true;
}

void CCfg::ReadScreensaver(QXmlStreamReader& reader)
{
    // Attributes belong to the current start element, so they are read before the child loop moves
    // the reader on.
    Playlist = Attribute(reader, "Playlist");
    AutoGotoNextScene = ReadIntBool(reader, "AutoGotoNextScene");
    RandomizeScene = ReadIntBool(reader, "RandomizeScene");
    CaptureSound = ReadIntBool(reader, "CaptureSound");
    const CCfg defaults;
    MaxSilenceTime = ReadSeconds(reader, "MaxSilenceTime", defaults.MaxSilenceTime);

    // Ends at Screensaver's end tag, leaving the reader where Deserialize's loop expects it.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Scene")) {
            MinRunTime = ReadSeconds(reader, "MinRunTime", defaults.MinRunTime);
            MaxRunTime = ReadSeconds(reader, "MaxRunTime", defaults.MaxRunTime);
            // A whole percentage: 33.7% reads as 0.33.
            PostProcessingProbability =
                static_cast<float>(std::trunc(Attribute(reader, "PostProcessingProbability")
                                                  .remove(QLatin1Char('%'))
                                                  .toDouble()) /
                                   100.0);
            reader.skipCurrentElement();
        } else if (reader.name() == QLatin1String("Transition")) {
            // A plain number without a percent sign: "2.5" is two and a half seconds.
            TransitionTime = static_cast<float>(ReadDouble(reader, "Time"));
            SceneFromScale = static_cast<float>(ReadPercent(reader, "SceneFromScale"));
            SceneToScale = static_cast<float>(ReadPercent(reader, "SceneToScale"));
            reader.skipCurrentElement();
        } else if (reader.name() == QLatin1String("Renderer")) {
            ReadRenderer(reader);
        } else {
            reader.skipCurrentElement();
        }
    }
}

void CCfg::ReadRenderer(QXmlStreamReader& reader)
{
    QString width = Attribute(reader, "RenderTargetWidth");
    QString height = Attribute(reader, "RenderTargetHeight");
    // Unlike every other value, a size is only taken when both texts are present.
    if (!width.isEmpty() && !height.isEmpty()) {
        // The mode comes from the width text alone, and a '%' is removed from the height either
        // way. "150%" with "150%" gives 1.5 and 1.5 in percent mode; "1920" with "1080" stays in
        // pixels.
        RenderTargetInPercent = width.contains(QLatin1Char('%'));
        const double divisor = RenderTargetInPercent ? 100.0 : 1.0;
        RenderTargetWidth = width.remove(QLatin1Char('%')).toDouble() / divisor;
        RenderTargetHeight = height.remove(QLatin1Char('%')).toDouble() / divisor;
    }

    // Ends at Renderer's end tag. Only RenderOGL children are read; others are skipped whole.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("RenderOGL"))
            ReadScreens(reader);
        else
            reader.skipCurrentElement();
    }
}

void CCfg::ReadScreens(QXmlStreamReader& reader)
{
    // Even an empty RenderOGL element replaces the whole list.
    Screens.clear();
    // Non-Screen children are skipped with their contents.
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("Screen")) {
            reader.skipCurrentElement();
            continue;
        }
        CCfgScreen screen;
        screen.Id = Attribute(reader, "Id");
        screen.LeaveBlack = ReadExactBool(reader, "LeaveBlack");
        screen.SectionX = ReadDouble(reader, "SectionX");
        screen.SectionY = ReadDouble(reader, "SectionY");
        screen.SectionWidth = ReadDouble(reader, "SectionWidth");
        screen.SectionHeight = ReadDouble(reader, "SectionHeight");
        // A Screen without SectionWidth reads 0 and is dropped unless it is left black. A kept one
        // may still be reset to the whole monitor by KeepValuesInRange.
        if (screen.LeaveBlack || (screen.SectionWidth > 0.0 && screen.SectionHeight > 0.0))
            Screens.append(screen);
        reader.skipCurrentElement();
    }
}

bool CCfg::Serialize(QXmlStreamWriter& writer)
{
    CCallTrace trace("CCfg::Serialize");
    // Auto-formatting only indents the output; reading does not depend on it.
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Glimra"));

    writer.writeStartElement(QStringLiteral("Screensaver"));
    writer.writeAttribute(QStringLiteral("Playlist"), Playlist);
    writer.writeAttribute(QStringLiteral("AutoGotoNextScene"), Bool(AutoGotoNextScene));
    writer.writeAttribute(QStringLiteral("RandomizeScene"), Bool(RandomizeScene));
    writer.writeAttribute(QStringLiteral("CaptureSound"), Bool(CaptureSound));
    // Whole seconds as plain integers, the form ReadSeconds reads.
    writer.writeAttribute(QStringLiteral("MaxSilenceTime"), QString::number(MaxSilenceTime));

    writer.writeStartElement(QStringLiteral("Scene"));
    writer.writeAttribute(QStringLiteral("MinRunTime"), QString::number(MinRunTime));
    writer.writeAttribute(QStringLiteral("MaxRunTime"), QString::number(MaxRunTime));
    // Written as a rounded whole percentage. 0.3f is about 0.30000001; times 100 it rounds to 30
    // and writes "30%", which reads back as 0.3.
    writer.writeAttribute(QStringLiteral("PostProcessingProbability"),
                          QString::number(std::lround(PostProcessingProbability * 100.0)) +
                              QLatin1Char('%'));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Transition"));
    writer.writeAttribute(QStringLiteral("Time"), Number(TransitionTime));
    writer.writeAttribute(QStringLiteral("SceneFromScale"), Percent(SceneFromScale));
    writer.writeAttribute(QStringLiteral("SceneToScale"), Percent(SceneToScale));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Renderer"));
    // The '%' written in percent mode is what ReadRenderer uses to restore the mode.
    if (RenderTargetInPercent) {
        writer.writeAttribute(QStringLiteral("RenderTargetWidth"), Percent(RenderTargetWidth));
        writer.writeAttribute(QStringLiteral("RenderTargetHeight"), Percent(RenderTargetHeight));
    } else {
        writer.writeAttribute(QStringLiteral("RenderTargetWidth"), Number(RenderTargetWidth));
        writer.writeAttribute(QStringLiteral("RenderTargetHeight"), Number(RenderTargetHeight));
    }
    writer.writeStartElement(QStringLiteral("RenderOGL"));
    for (const CCfgScreen& screen : Screens) {
        writer.writeStartElement(QStringLiteral("Screen"));
        writer.writeAttribute(QStringLiteral("Id"), screen.Id);
        writer.writeAttribute(QStringLiteral("LeaveBlack"), Bool(screen.LeaveBlack));
        writer.writeAttribute(QStringLiteral("SectionX"), Number(screen.SectionX));
        writer.writeAttribute(QStringLiteral("SectionY"), Number(screen.SectionY));
        writer.writeAttribute(QStringLiteral("SectionWidth"), Number(screen.SectionWidth));
        writer.writeAttribute(QStringLiteral("SectionHeight"), Number(screen.SectionHeight));
        writer.writeEndElement();
    }
    writer.writeEndElement(); // RenderOGL
    writer.writeEndElement(); // Renderer
    writer.writeEndElement(); // Screensaver

    writer.writeStartElement(QStringLiteral("Config"));
    writer.writeAttribute(QStringLiteral("CheckForNewVersion"), Bool(CheckForNewVersion));
    writer.writeAttribute(QStringLiteral("SendAnonymousUsageInfo"), Bool(SendAnonymousUsageInfo));
    // An absent attribute reads back as empty text, so leaving it out keeps an empty address on
    // the next load.
    if (!StatsUploadUrl.isEmpty())
        writer.writeAttribute(QStringLiteral("StatsUploadUrl"), StatsUploadUrl);
    writer.writeEndElement();

    writer.writeEndElement(); // Glimra
    writer.writeEndDocument();
    // The writer's error state covers failures of the file during any of the writes above.
    return !writer.hasError();
}

void CCfg::LogSummary() const
{
    // Booleans print as 0 or 1, and the probability is printed multiplied by 100.
    CLog::Log("Configuration. RandomizeScene:%ld AutoGoto:%ld RunTime:%ld-%ld CaptureSound:%ld "
              "MaxSilence:%ld TransitionTime:%.2f ScaleFrom:%0.2f ScaleTo:%0.2f "
              "PostProcessingProbability: %0.2f",
              static_cast<long>(RandomizeScene), static_cast<long>(AutoGotoNextScene),
              static_cast<long>(MinRunTime), static_cast<long>(MaxRunTime),
              static_cast<long>(CaptureSound), static_cast<long>(MaxSilenceTime),
              static_cast<double>(TransitionTime), static_cast<double>(SceneFromScale),
              static_cast<double>(SceneToScale),
              static_cast<double>(PostProcessingProbability) * 100.0);
    CLog::Log("\tPlaylist requested \"%s\"", Playlist.toLocal8Bit().constData());
    // Percent sizes print as percentages; pixel sizes pass through SafeFloatToInt before printing.
    if (RenderTargetInPercent)
        CLog::Log("\tRender target size: %.2f%% %.2f%%", RenderTargetWidth * 100.0,
                  RenderTargetHeight * 100.0);
    else
        CLog::Log("\tRender target size: %ldpx %ldpx",
                  static_cast<long>(SafeFloatToInt(RenderTargetWidth)),
                  static_cast<long>(SafeFloatToInt(RenderTargetHeight)));
    // One line per kept monitor, with the section numbers in QString::number's default form.
    for (const CCfgScreen& screen : Screens) {
        const QString line =
            QStringLiteral("\tScreen \"%1\" LeaveBlack: %2 SectionToRender:%3,%4,%5,%6")
                .arg(screen.Id, Bool(screen.LeaveBlack), QString::number(screen.SectionX),
                     QString::number(screen.SectionY), QString::number(screen.SectionWidth),
                     QString::number(screen.SectionHeight));
        CLog::Log("%s", line.toLocal8Bit().constData());
    }
}
