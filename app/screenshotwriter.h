#pragma once
// CScreenshotWriter: encodes and writes screenshot pictures on a thread of its own, so
// that the frame which read a picture draws on while the picture is saved (a PNG of a
// full screen takes a good part of a second). Pictures are written in the order they
// were handed over, each whole or not at all, and never over anything of its name
// (CImage::SaveAsNew): a picture whose name something took meanwhile (another program's
// picture, say) takes the next name it is given.
//
// The names of pictures not yet written are reserved process-wide: the next picture's
// name is chosen from the files present, and a picture still being written is not one
// of them yet. A name is released once its picture has a file, or its write failed.
//
// The owner's thread (the main thread) hands pictures over and takes the outcomes; the
// reserved names may be read from any thread.
#include "app/image.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CScreenshotWriter {
public:
    // Pictures handed over and not yet written, at most: while that many wait, the
    // owner reads no further picture (each one holds a whole screen's pixels).
    static constexpr int kMaxWaiting = 2;

    struct SResult {
        QString file;  // the name taken; the name reserved when nothing was written
        bool written;  // false: no file of that name was made
        QString error; // why not
    };

    CScreenshotWriter();
    // Writes the pictures handed over, then ends its thread.
    ~CScreenshotWriter();
    CScreenshotWriter(const CScreenshotWriter&) = delete;
    CScreenshotWriter& operator=(const CScreenshotWriter&) = delete;

    // True while fewer than kMaxWaiting pictures wait to be written.
    bool HasRoom() const;
    // Takes the picture to be written to file, a name reserved by ReserveName; the
    // writer releases it. When something has that name by the time the picture is
    // written, laterNames gives the names to try next, in order, up to an empty one
    // (called on the writer's thread; may be empty: no other name). The thread starts
    // with the first picture.
    void Write(std::unique_ptr<CImage> picture, const QString& file,
               std::function<QString()> laterNames = {});
    // The outcomes of the pictures finished since the last call, in order.
    std::vector<SResult> TakeResults();
    // Pictures handed over whose outcome has not been taken yet.
    int Unreported() const;
    // Waits until every picture handed over is finished.
    void WaitUntilWritten();

    // The process-wide reserved names (see above); any thread.
    static void ReserveName(const QString& file);
    static void ReleaseName(const QString& file);
    static bool IsReserved(const QString& file);

    // Tests: while held, every writer leaves its pictures waiting (a slow disk).
    static void HoldForTesting(bool held);

private:
    struct SPicture {
        std::unique_ptr<CImage> image;
        QString file;
        std::function<QString()> laterNames;
    };
    void Run();

    mutable std::mutex m_Lock;
    std::condition_variable m_Changed; // a picture handed over, finished, or the end
    std::deque<SPicture> m_Waiting;    // the first is the one being written
    bool m_Ending = false;
    std::vector<SResult> m_Results;
    int m_Unreported = 0;
    std::thread m_Thread;
};
