#pragma once
// CScreenshot: reads the rendered pixels back from the render windows and writes them
// out, as PNG screenshots (a key press or a command) and as the frames of the
// record-mode movie.
//
// One lives inside the render-window object, which points it at itself (SetOwner)
// before use. TakeScreenshot is synchronous; QueueScreenshot reads the picture and has
// it written by a writer thread (CScreenshotWriter) while the frames go on. A picture
// is whole or absent: a failed write leaves no file and says one line for its stretch
// of failures of one cause (a failure of another cause is said too; the same cause is
// said again after a write succeeded). A picture never replaces
// anything nor is written through a link: it takes a name that nothing has, the next
// number when another program took its name first. A movie runs
// from StartMovie to StopMovie: frames are Motion-JPEG pictures in AVI files named
// <base>_1.avi, <base>_2.avi, ...; a file is closed and the next one begun once its
// frame data reaches the split size (4,000,000,000 bytes, below the format's 4 GiB
// limit). Every movie frame has the size of the render section at StartMovie. With
// encoder threads (SetEncoderThreads) the pictures are encoded beside the drawing of
// the next frames and written in order a few frames later; the files are the same,
// byte for byte. Main thread only.
#include "app/image.h"
#include "app/path.h"
#include "app/screenshotwriter.h"
#include "platform/avi/avifile.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMovieEncoder;
class CScreenshotSource;

class CScreenshot {
public:
    static constexpr uint64_t kDefaultSplitBytes = 4000000000ull;

    CScreenshot();
    ~CScreenshot();
    CScreenshot(const CScreenshot&) = delete;
    CScreenshot& operator=(const CScreenshot&) = delete;

    // The renderer whose windows are read (borrowed; may be null, then nothing is read).
    void SetOwner(CScreenshotSource* pRender) { m_pRender = pRender; }

    // Writes a PNG of all render windows. path names a file ("x/name.png": the name
    // part goes into the picture's name) or, without an extension, the folder; the
    // folder is created. Returns the path written, empty on failure: nothing is written
    // when a window could not be read. The hi-res flag changes nothing.
    QString TakeScreenshot(const QString& path, bool hiRes);
    QString TakeHiresScreenshot(const QString& path) { return path; }
    QString TakeScreenshotInternal(const QString& path);

    // Like TakeScreenshot, but only the read is done here: the picture is handed to the
    // writer thread under a name reserved for it (never one of a picture still being
    // written). False when nothing was handed over (the picture could not be read).
    // Ask only while CanQueueScreenshot.
    bool QueueScreenshot(const QString& path);
    // True while the writer has room for a further picture.
    bool CanQueueScreenshot() const;
    // Says what became of the pictures the writer finished since the last call (a
    // failure's line, once a stretch).
    void ReportWrittenScreenshots();
    // Pictures queued whose outcome has not been reported yet.
    bool HasScreenshotsToReport() const;
    // Waits until every queued picture is written (or failed), and reports them.
    void FinishScreenshots();

    // Begins a movie at path (its extension is replaced: "clip.mp4" records into
    // clip_1.avi, clip_2.avi, ...). askForCompression: the compressor dialog picks the
    // codec (there is only Motion-JPEG). Each file is made (replacing an earlier one of
    // its name) only once its first frame is written whole: a movie stopped before its
    // first frame, or whose first frame the disk refused, leaves no file and an earlier
    // movie of the name as it was. False, with an error line naming the file and the
    // system's reason, when the first file could not be made (its folder missing or not
    // writable, its name longer than the folder takes, the name a folder's), found
    // without touching the file (WhyMovieCannotBeMade); recording is then off.
    bool StartMovie(const QString& path, bool askForCompression);
    // Writes one frame at the given rate (frames a second) when recording. A failure
    // stops the recording (IsRecording() false).
    void AddMovieFrame(int rate);
    // Writes the frames still being encoded, then finishes the file and releases the
    // frame image, the streams and the file; shutDownLibrary also ends the movie
    // library's use. Clears recording and the frame count. False when the movie since
    // StartMovie could not be written whole: a frame that was not written (a full disk,
    // the file-size limit), a file that could not be finished, or one that lost its name
    // (HasMovieLostItsName); true with no movie.
    bool StopMovie(bool shutDownLibrary);
    // The movie file being recorded, or the last one tried (the one a failure is about):
    // "clip_1.avi" for "clip.mp4", named from StartMovie on, even before its first frame
    // makes it. Empty before the first movie.
    const QString& GetMovieFile() const { return m_MovieFile; }
    // Why the movie asked for at path could not be made now, before it is begun: an
    // errno (ENAMETOOLONG: its first file's name, "clip_1.avi" for "clip.mp4", is longer
    // than the folder's names may be; EISDIR: a folder has that name; else why the folder
    // takes no new file), 0 when it can. file (may be null) names that first file. Found
    // as StartMovie finds it, without touching a file of the name.
    static int WhyMovieCannotBeMade(const QString& path, QString* file);
    // For the end watchdog, while the main thread cannot come back: finishes every movie
    // file being recorded as far as its frames were written, and says so in one
    // sentence naming the files: finished, or "The movie being recorded could not be
    // written whole" when one could not be or a frame being written did not end within
    // seconds, the lost-name line (MovieLostItsNameLine) for a file no longer at its
    // name. With no file open, names the run's movie at the stage it was left: not
    // made (its file not created), or, closed by the program, as the closed file stands;
    // a file the program is closing is waited for up to seconds. Empty only when no
    // movie was asked for (SetMovieToMake, StartMovie) since the last empty path.
    static std::string FinishMoviesForExit(double seconds);
    // The line for a movie file that lost its name while it was recorded (the folder
    // removed, the name taken by another file), naming it.
    static std::string MovieLostItsNameLine(const std::string& path);
    // A record run, from its start: the movie it is to make from path (named as
    // StartMovie names its first file), so that a run ended by force at any stage names
    // it: held before that file is created (a scene's load, its first step), while it is
    // recorded, and once it was closed and reported. StartMovie asks for its movie
    // itself; an empty path: no movie asked for. Any thread.
    static void SetMovieToMake(const QString& path);
    // Threads that encode the pictures of the next movie (0, the default: each frame is
    // encoded inside AddMovieFrame). With threads, AddMovieFrame waits for an encode only
    // for a file's first frame (the file is made at once), at a change of rate, and when
    // threads + 2 frames are in flight already (for the oldest); the frame counts and
    // bytes lag the frames added by those still in flight, and a failed write stops the
    // recording as soon as the frame comes to be written. Takes effect at StartMovie.
    void SetEncoderThreads(int threads) { m_EncoderThreads = threads; }

    // Hands a copy of the current render window's last frame to the crash reporter, for
    // the screenshot of a report, in the size that frame was drawn at. The renderer asks
    // once the window's frame is drawn. False when there is nothing to read.
    bool KeepFrameForCrashReport();

    bool IsRecording() const { return m_Recording; }
    // A file of the movie since StartMovie was made: a frame of it was written. Before
    // that, an earlier movie of the name is left as it was.
    bool WasMovieMade() const { return m_MovieMade; }
    // A file of the movie since StartMovie was no longer at its name when it was closed
    // (at the stop, or at a split, which then stops the recording): it or its folder was
    // removed, or another file (another recording's, a user's) took the name. That file
    // is GetMovieFile(); its frames are not there.
    bool HasMovieLostItsName() const { return m_MovieNameLost; }
    // Why the system refused the movie since StartMovie: the errno of the first write,
    // flush, rename or close of its files that failed (ENOSPC: the disk full, EFBIG: the
    // file-size limit), or of the creation of a file that could not be made, taken at
    // that call. 0 while none failed, and for a failure without such a reason (a picture
    // that could not be encoded, a file that would pass 4 GiB).
    int GetMovieRefusal() const { return m_MovieRefusal; }
    bool IsBusy() const { return m_Busy; }
    int GetFileNumber() const { return m_FileNumber; }
    int GetFramesInFile() const { return m_FramesInFile; }
    uint64_t GetBytesInFile() const { return m_BytesInFile; }
    // Frame bytes after which a movie file is closed and the next begun.
    void SetSplitBytes(uint64_t bytes) { m_SplitBytes = bytes; }

    // The folder screenshots go to: the user's pictures folder + "/Glimra Screenshots".
    static CPath GetScreenshotFolder();
    // folder joined with the file-name part of name (a scene's screenshot name such as
    // "Scene.png"). Folder parts in name ("a/b.png", "..\\b.png") are dropped, so a
    // scene name cannot move the picture out of the folder; a name that is only "."
    // or ".." gives the folder alone.
    static CPath MakeScreenshotPath(const CPath& folder, const QString& name);
    // The next free picture name for the requested path at local time now (see the
    // source for the rules); the folder itself when all 9999 names are taken. Only a
    // choice: a picture takes it if nothing has it by the time the picture is written.
    static QString GetNextScreenshotName(const QString& path, const QDateTime& now);
    // path without its extension: a '.' in the file name after its first character
    // starts the cut ("dir.v2/movie" keeps its folder name whole).
    static QString GetMovieBasePath(const QString& path);

private:
    // Reads every render window's last drawn frame into image, which has the virtual
    // screen's size (one window's: its frame's); false when a window could not be read.
    bool ReadScreenshotPicture(CImage& image);
    // The picture, read for path, in an image of the virtual screen's size, its reserved
    // name and the names to try after it when something takes that name first; null
    // (with an error line) when it could not be read.
    std::unique_ptr<CImage> ReadScreenshot(const QString& path, QString* fileName,
                                           std::function<QString()>* laterNames);
    // Says a write's outcome: a failure once for a stretch of failures.
    void ReportWrite(const QString& file, bool written, const QString& error);

    // Opens the movie file for path, at the first frame written into it; it takes the
    // name once that frame is written whole. False (recording off) when it could not be
    // opened.
    bool CreateMovieFile(const QString& path);
    // Finishes and releases the current file; false when it could not be written whole.
    bool CloseMovieFile();
    bool ReadFrame();
    bool BeginStreams(int rate);
    // Writes one encoded picture as the next frame; false (recording off) on failure.
    bool WriteFrame(const void* data, int32_t size, bool encoded, int rate);
    // Writes the oldest picture the encoder holds once it is finished (without wait,
    // only when it already is); false when there was none to write.
    bool WriteNextEncodedFrame(bool wait);
    // Writes the pictures the encoder has finished, in order; with wait, all of them.
    void WriteEncodedFrames(bool wait);

    CScreenshotSource* m_pRender; // borrowed
    bool m_Busy;
    platform::PAVISTREAM m_pStream; // the uncompressed stream
    bool m_Recording;
    platform::PAVIFILE m_pAviFile;
    int m_Width, m_Height; // movie frame size: the render section at StartMovie
    int m_FramesInFile;
    platform::AVISTREAMINFO m_StreamHeader;
    platform::PAVISTREAM m_pCompressedStream;
    bool m_AskForCompression;
    CImage m_FrameImage; // 24-bit, m_Width x m_Height; made on the movie's first frame
    CImage m_CrashFrame; // 24-bit, the window's section; reused while it fits
    uint64_t m_BytesInFile;
    int m_FileNumber;
    QString m_BasePath;
    QString m_MovieFile; // the file being written, or the last one tried
    uint64_t m_SplitBytes;
    bool m_LibraryOpen;
    bool m_MovieFailed;           // a frame or a file of the movie could not be written
    bool m_MovieMade = false;     // a frame of the movie was written since StartMovie
    bool m_MovieNameLost = false; // a file of the movie since StartMovie lost its name
    int m_MovieRefusal = 0;       // GetMovieRefusal
    int m_EncoderThreads;
    std::unique_ptr<CMovieEncoder> m_pEncoder; // while a movie is recorded with threads
    int m_EncoderRate;                         // the rate of the frames in flight
    std::vector<uint8_t> m_Encoded;
    CScreenshotWriter m_Writer; // queued screenshots
    // The reason of the last failed screenshot write said, none written since.
    std::optional<QString> m_WriteFailureSaid;
};
