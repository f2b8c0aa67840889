// Scene files: round trips through the zip archive, the plain form and its upgrade,
// the shader repair, the feedback flag, licences, metadata-only reads, saving
// atomically and honestly, and every error line of the reader.
#include "scene/scene.h"

#include "app/apptypewin.h"
#include "nodes/node.h"
#include "ports/types/portstring.h"
#include "scene/archivedevice.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/filenamebytes.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QXmlStreamWriter>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sys/stat.h>

using namespace scenetest;

namespace {

// Fixture for the scene file tests. Its helpers build and inspect zip archives with QuaZip
// directly, so archives can be made that the scene code would never write, and written ones can be
// checked entry by entry.
class SceneFileTest : public SceneTest {
protected:
    QString Path(const QString& name) { return m_Root + "/" + name; }

    // An archive with the given entries (name, bytes) and archive comment.
    void WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries,
                  const QString& comment = QString())
    {
        QuaZip zip(path);
        // An ASSERT inside a void helper returns only from the helper. Googletest records the
        // failure, and the calling test goes on.
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        // An empty comment is not set, so the archive then has no comment at all.
        if (!comment.isEmpty())
            zip.setComment(comment);
        for (const auto& e : entries) {
            QuaZipFile file(&zip);
            // Each entry is opened under its name with QuaZip's default settings, written in full,
            // and closed before the next one.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)));
            file.write(e.second);
            file.close();
        }
        zip.close();
    }

    // Returns an empty list when the path is not a readable zip, so a comparison then fails with a
    // visible value instead of stopping.
    static QStringList ZipEntries(const QString& path)
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip))
            return {};
        QStringList names = zip.getFileNameList();
        zip.close();
        return names;
    }

    // Returns empty bytes when the archive cannot be opened or has no entry of that name.
    static QByteArray ZipEntry(const QString& path, const QString& name)
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
            return {};
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // A small scene: Clear -> RenderRect (effect from a TestEffect with a shader text)
    // -> Screen, a value node feeding the camera, metadata of every kind.
    static void Fill(CScene& scene)
    {
        // Each created node is named after its type with the suffix 1, so this one is "Screen1".
        // The creation order is the order ArchiveRoundTrip expects back.
        scene.CreateNode("Screen");
        scene.CreateNode("Clear");
        scene.CreateNode("RenderRect");
        scene.CreateNode("TestEffect");
        scene.CreateNode("TestValue");
        EXPECT_TRUE(scene.Connect("Clear1.Render", "RenderRect1.Render"));
        EXPECT_TRUE(scene.Connect("RenderRect1.Render", "Screen1.Render"));
        EXPECT_TRUE(scene.Connect("TestEffect1.Effect", "RenderRect1.Effect"));
        EXPECT_TRUE(scene.Connect("TestValue1.Out", "Screen1.CamFov"));
        scene.FindInPort("Clear1.Color")->SetValueString("0.25 0.5 0.75 1");
        scene.FindInPort("Screen1.CamPos")->SetValueString("1 2 -3");
        scene.FindInPort("RenderRect1.TesselateW")->SetValueString("7");
        // The shader text has a tab, line breaks and the characters XML must escape. It ends in a
        // mul( gWVP, ...) call, which PlainFilesRepairTheirShaders expects the plain-file reader
        // to rewrite.
        scene.FindInPort("TestEffect1.Shader")
            ->SetValueString("line one\n\tline <two> & \"three\"\nmul( gWVP, float4(vi.pos.xyz, "
                             "1.0));");
        scene.m_Author = "Ann Author";
        scene.m_Desc = "A description, with < and &.";
        scene.m_Tags = QStringList{"a", "b", "c"};
        scene.m_LicenseType = "CC BY 4.0";
        // The licence text is taken from the same table the loaded text is compared with.
        scene.m_LicenseText = CScene::GetLicenseText("CC BY 4.0");
        scene.m_RelicensingPossible = true;
        scene.m_WarmupTime = 1.5f;
        // m_Version and m_Created are left as constructed. AFailedSaveChangesNothing expects 0 and
        // an unset date after a failed save.
        scene.m_SceneType = 2;
        scene.m_ParentId = "parent0001";
        scene.m_GoodScenes = QStringList{"Good One", "good two"};
        scene.m_BadScenes = QStringList{"Bad"};
    }

    static QString Text(CScene& scene, const char* path)
    {
        CPort* port = scene.FindInPort(path);
        return port ? port->GetValueString() : QString("<none>");
    }
};

} // namespace

TEST_F(SceneFileTest, ArchiveRoundTrip)
{
    CScene scene;
    Fill(scene);
    const QString path = Path("round.zqc");
    // The false asks for no rendered pictures, so the archive holds only scene.xml.
    ASSERT_TRUE(scene.Save(path, false));
    EXPECT_EQ(ZipEntries(path), QStringList{"scene.xml"}) << "no pictures to keep";
    const QByteArray xml = ZipEntry(path, "scene.xml");
    EXPECT_TRUE(xml.startsWith("<?xml")) << xml.left(60).constData();
    EXPECT_TRUE(xml.contains("\n\t<Author>")) << "tab indentation";
    EXPECT_TRUE(xml.contains("<Tags>a,b,c</Tags>"));
    // The standalone form has no File attribute. EmbeddedFormCarriesFileAndNoDeclaration shows the
    // form that carries one.
    EXPECT_FALSE(xml.contains("File=")) << "the standalone form carries no File";

    CScene loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_FALSE(loaded.m_PartialRead);
    EXPECT_EQ(loaded.GetFile(), path);
    EXPECT_EQ(loaded.GetNodes().size(), 5);
    QStringList names;
    for (CNode* node : loaded.GetNodes())
        names << node->GetTypeName() + ":" + node->GetName();
    // Nodes come back in the order they were created, each with its type and name.
    EXPECT_EQ(names, (QStringList{"Screen:Screen1", "Clear:Clear1", "RenderRect:RenderRect1",
                                  "TestEffect:TestEffect1", "TestValue:TestValue1"}));
    // The Screen node becomes the render root after loading.
    EXPECT_EQ(loaded.GetRenderRoot(), loaded.FindNode("Screen1"));
    EXPECT_EQ(Text(loaded, "Clear1.Color"), "0.25 0.5 0.75 1");
    EXPECT_EQ(Text(loaded, "Screen1.CamPos"), "1 2 -3");
    EXPECT_EQ(Text(loaded, "RenderRect1.TesselateW"), "7");
    // Archives are read as written, so the mul( gWVP, ...) wrapper that a plain file loses
    // survives here.
    EXPECT_EQ(Text(loaded, "TestEffect1.Shader"), Text(scene, "TestEffect1.Shader"))
        << "an archive's shader text is not repaired";
    struct {
        const char* in;
        const char* source;
    } connections[] = {{"RenderRect1.Render", "Clear1"},
                       {"Screen1.Render", "RenderRect1"},
                       {"RenderRect1.Effect", "TestEffect1"},
                       {"Screen1.CamFov", "TestValue1"}};
    for (const auto& c : connections) {
        CPort* in = loaded.FindInPort(c.in);
        ASSERT_TRUE(in && in->IsConnected()) << c.in;
        EXPECT_EQ(in->GetSourceNode(), loaded.FindNode(c.source)) << c.in;
    }
    // The Id given to the scene by the save is the one that is read back.
    EXPECT_EQ(loaded.GetId(), scene.GetId());
    EXPECT_EQ(loaded.GetId().size(), 10) << "a scene without Id gets one when written";
    EXPECT_EQ(loaded.m_ParentId, "parent0001");
    EXPECT_EQ(loaded.GetAuthor(), scene.m_Author);
    EXPECT_EQ(loaded.GetDesc(), scene.m_Desc);
    EXPECT_EQ(loaded.GetTags(), scene.m_Tags);
    EXPECT_EQ(loaded.GetLicenseType(), "CC BY 4.0");
    EXPECT_EQ(loaded.m_LicenseText, CScene::GetLicenseText("CC BY 4.0"));
    EXPECT_TRUE(loaded.m_RelicensingPossible);
    EXPECT_EQ(loaded.m_WarmupTime, 1.5f);
    EXPECT_EQ(loaded.m_SceneType, 2);
    // The scene started at version 0, and one successful save gives 1.
    EXPECT_EQ(loaded.m_Version, 1);
    EXPECT_TRUE(loaded.m_Created.IsSet());
    EXPECT_EQ(loaded.m_Created.ToString(), scene.m_Created.ToString());
    EXPECT_EQ(loaded.m_GoodScenes, scene.m_GoodScenes);
    EXPECT_EQ(loaded.m_BadScenes, scene.m_BadScenes);
    EXPECT_FALSE(loaded.m_Feedback);
    // The streamed message is evaluated only when the check fails, which is when the log is not
    // empty, so index 0 is in range.
    EXPECT_TRUE(LogLines().empty()) << LogLines()[0];
}

TEST_F(SceneFileTest, FilesReadThroughOneCacheAreOpenedOnceAndGetGraphsOfTheirOwn)
{
    CScene scene;
    Fill(scene);
    const QString path = Path("shared.zqc");
    const QString plain = Path("plain.zqs");
    ASSERT_TRUE(scene.Save(path, false));
    // A plain .zqs file from the test data is copied into the test folder, so it can be loaded
    // twice through the cache.
    ASSERT_TRUE(QFile::copy(GLIMRA_TEST_DATA_DIR "/scene/transform_object_cycle.zqs", plain));
    SSceneDocuments documents;
    CScene first;
    // The third argument is the shared cache. The true asks for a full read; MetadataOnlyRead
    // passes false.
    ASSERT_TRUE(first.Load(path, true, &documents));
    CScene second;
    ASSERT_TRUE(second.Load(path, true, &documents));
    // Only one file read is counted: the second load builds its graph from the cached document.
    EXPECT_EQ(documents.m_FilesRead, 1); // the document already unpacked
    EXPECT_FALSE(second.m_PartialRead);
    EXPECT_EQ(second.GetFile(), path);
    ASSERT_EQ(second.GetNodes().size(), 5);
    EXPECT_EQ(Text(second, "Clear1.Color"), "0.25 0.5 0.75 1");
    // Each its own nodes: a change to one is not seen by the other.
    EXPECT_NE(first.FindNode("Clear1"), second.FindNode("Clear1"));
    // An edit to the first scene's port must not show up in the second, which the next check
    // confirms.
    first.FindInPort("Clear1.Color")->SetValueString("1 1 1 1");
    EXPECT_EQ(Text(second, "Clear1.Color"), "0.25 0.5 0.75 1");

    // A file written since is read again; a file gone is gone.
    first.m_PartialRead = false;
    first.CreateNode("Clear");
    // The file now holds six nodes, and Clear1 has the edited colour.
    ASSERT_TRUE(first.Save(path, false));
    CScene changed;
    ASSERT_TRUE(changed.Load(path, true, &documents));
    // The changed file is read again rather than served from the cache, so the count rises to 2.
    EXPECT_EQ(documents.m_FilesRead, 2);
    EXPECT_EQ(changed.GetNodes().size(), 6);
    EXPECT_EQ(Text(changed, "Clear1.Color"), "1 1 1 1");
    ASSERT_TRUE(QFile::remove(path));
    CScene gone;
    // A load of the removed file fails and drops its cached document. Nothing is held afterwards,
    // and the byte count falls to 0.
    EXPECT_FALSE(gone.Load(path, true, &documents));
    EXPECT_TRUE(documents.m_Documents.isEmpty());
    EXPECT_EQ(documents.m_Bytes, 0);

    // A plain file's text is kept as read and upgraded: the second read gives the same
    // graph, its shaders repaired alike.
    CScene plainFirst;
    ASSERT_TRUE(plainFirst.Load(plain, true, &documents));
    CScene plainSecond;
    ASSERT_TRUE(plainSecond.Load(plain, true, &documents));
    // Only one more read is counted: the plain file is parsed once, and its second load comes from
    // the cache.
    EXPECT_EQ(documents.m_FilesRead, 3);
    ASSERT_GT(plainFirst.GetNodes().size(), 0);
    QStringList firstNodes, secondNodes;
    for (CNode* node : plainFirst.GetNodes())
        firstNodes << node->GetName();
    for (CNode* node : plainSecond.GetNodes())
        secondNodes << node->GetName();
    EXPECT_EQ(firstNodes, secondNodes);

    // The cache counts what it holds and takes nothing past its bound.
    ASSERT_EQ(documents.m_Documents.size(), 1);
    // m_Bytes equals the size of the one document held.
    EXPECT_EQ(documents.m_Bytes, documents.m_Documents.begin().value().m_Bytes.size());
    ASSERT_TRUE(scene.Save(path, false));
    SSceneDocuments full;
    // Only 10 bytes of room are left, which is less than the archive's document.
    full.m_Bytes = SSceneDocuments::kMaxBytes - 10;
    CScene fourth;
    // The load still succeeds, but the document is not added, and m_Bytes stays where it was.
    ASSERT_TRUE(fourth.Load(path, true, &full));
    EXPECT_EQ(fourth.GetNodes().size(), 5);
    EXPECT_TRUE(full.m_Documents.isEmpty());
    EXPECT_EQ(full.m_Bytes, SSceneDocuments::kMaxBytes - 10);
}

TEST_F(SceneFileTest, VersionCountsSavesAndDatesFollow)
{
    CScene scene;
    scene.m_Version = 3;
    scene.m_Created = CDateTime(2001, 2, 3, 4, 5, 0);
    scene.m_LastModified = CDateTime(2001, 2, 3, 4, 5, 0);
    const QString path = Path("v.zqc");
    // Two successful saves after starting at 3 are expected to give version 5.
    ASSERT_TRUE(scene.Save(path, false));
    ASSERT_TRUE(scene.Save(path, false));
    CScene loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.m_Version, 5);
    // The creation date is kept across saves.
    EXPECT_EQ(loaded.m_Created.ToString(), "20010203 04:05");
    // The modification date is replaced on each save.
    EXPECT_NE(loaded.m_LastModified.ToString(), "20010203 04:05");
    EXPECT_GE(loaded.m_LastModified.m_Year, 2024);
}

TEST_F(SceneFileTest, EmbeddedFormCarriesFileAndNoDeclaration)
{
    CScene scene;
    scene.m_File = "[apppath]scenes/x.zqc";
    QString text;
    QXmlStreamWriter writer(&text);
    // The false gives the embedded form: the root element starts the text with no XML declaration,
    // and the scene's File is written as an attribute.
    scene.Serialize(&writer, false);
    EXPECT_TRUE(text.startsWith("<GlimraScene ")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains("File=\"[apppath]scenes/x.zqc\""));
    EXPECT_EQ(scene.GetId().size(), 10);
    EXPECT_TRUE(scene.m_Created.IsSet());
    EXPECT_TRUE(scene.m_LastModified.IsSet());
    // Serialize fills in a missing Id and both dates. Only Save counts versions, so this leaves 0.
    EXPECT_TRUE(text.contains("Version=\"0\"")) << "writing is not saving";
}

TEST_F(SceneFileTest, SavingAPlainPathWritesTheArchiveAndDeletesThePlainFile)
{
    // The folder itself ends in .zqs, so the check can tell that only the file's suffix is
    // replaced and not the folder's.
    const QString dir = MakeDir("dir.zqs");
    CScene scene;
    Fill(scene);
    const QString plain = dir + "/scene.zqs";
    // A plain file is already there before the save.
    WriteFile(plain, "<?xml version=\"1.0\"?><GlimraScene/>");
    ASSERT_TRUE(scene.Save(plain, false));
    // After the archive is written, the plain file at the saved path is deleted.
    EXPECT_FALSE(QFile::exists(plain));
    EXPECT_TRUE(QFile::exists(dir + "/scene.zqc")) << "only the suffix changes";
    EXPECT_EQ(ZipEntries(dir + "/scene.zqc"), QStringList{"scene.xml"});
}

TEST_F(SceneFileTest, AFailedSaveChangesNothing)
{
    CScene scene;
    Fill(scene);
    // The target's folder does not exist.
    const QString missing = Path("nofolder/scene.zqs");
    // Nothing can be written because the folder does not exist. Save returns false, and the
    // version and creation date stay as before.
    ASSERT_FALSE(scene.Save(missing, false));
    EXPECT_EQ(scene.m_Version, 0) << "the failed save is not counted";
    EXPECT_FALSE(scene.m_Created.IsSet());
    EXPECT_EQ(CountLines("Unable to save scene file"), 1);

    // The archive's name is taken by a folder: the plain file stays.
    MakeDir("blocked.zqc");
    WriteFile(Path("blocked.zqs"), "plain");
    EXPECT_FALSE(scene.Save(Path("blocked.zqs"), false));
    // Because the archive was not written, the plain file is not deleted.
    EXPECT_EQ(ReadFile(Path("blocked.zqs")), "plain");
}

TEST_F(SceneFileTest, ASaveOnAFullDiskFailsAndKeepsTheOldArchive)
{
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString path = disk.Path("s.zqc");
    CScene scene;
    Fill(scene);
    ASSERT_TRUE(scene.Save(path, false));
    const QByteArray before = ReadFile(path);
    // The version after the first save, used to show that the failed save adds nothing.
    const int version = scene.m_Version;
    ASSERT_TRUE(disk.Fill());

    // A new node makes the new document differ from the archive on disk.
    scene.CreateNode("Sin");
    CaptureLog();
    EXPECT_FALSE(scene.Save(path, false));
    EXPECT_EQ(CountLines("Unable to save scene file \"" + path.toStdString() + "\""), 1);
    EXPECT_EQ(scene.m_Version, version) << "the failed save is not counted";
    EXPECT_EQ(ReadFile(path), before);
    // No temporary file is left beside the archive and the filler.
    EXPECT_EQ(QDir(disk.Path("")).entryList(QDir::Files), (QStringList{"filler", "s.zqc"}));
}

TEST_F(SceneFileTest, AFailedSaveInAReadOnlyFolderKeepsTheOldArchive)
{
    CScene scene;
    Fill(scene);
    const QString dir = MakeDir("ro");
    const QString path = dir + "/s.zqc";
    ASSERT_TRUE(scene.Save(path, false));
    WriteFile(dir + "/s.zqs", "plain");
    const QByteArray before = ReadFile(path);
    // The folder becomes read and enter only for its owner, so no file can be created in it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // If the folder is still writable, the process has rights that ignore permissions. The
    // permissions are restored and the test is skipped.
    if (QFileInfo(dir).isWritable()) {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    scene.m_Author = "changed";
    // Saving the plain path needs a new archive in the folder, which cannot be created, so the
    // save fails.
    EXPECT_FALSE(scene.Save(dir + "/s.zqs", false));
    // Write permission is restored before the checks, so the folder can be cleaned up whatever
    // they find.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(QFile::exists(dir + "/s.zqs"));
}

TEST_F(SceneFileTest, KeepsTheArchivesPicturesWhenNotRenderingNewOnes)
{
    const QString path = Path("pics.zqc");
    CScene scene;
    Fill(scene);
    ASSERT_TRUE(scene.Save(path, false));
    // Put pictures into the archive, then save again without rendering.
    const QByteArray xml = ZipEntry(path, "scene.xml");
    // The archive is rewritten with the saved document plus both picture entries.
    WriteZip(path, {{"scene.xml", xml}, {"scene.jpg", "JPEG-A"}, {"preview.jpg", "JPEG-B"}});
    ASSERT_TRUE(scene.Save(path, false));
    // A save without rendering copies both pictures from the old archive, in the same order and
    // with the same bytes.
    EXPECT_EQ(ZipEntries(path), (QStringList{"scene.xml", "scene.jpg", "preview.jpg"}));
    EXPECT_EQ(ZipEntry(path, "scene.jpg"), "JPEG-A");
    EXPECT_EQ(ZipEntry(path, "preview.jpg"), "JPEG-B");
    // With one picture missing only the document is written.
    WriteZip(path, {{"scene.xml", xml}, {"scene.jpg", "JPEG-A"}});
    // Pictures are kept only as a pair. scene.jpg alone is dropped, and only the document is
    // written.
    ASSERT_TRUE(scene.Save(path, false));
    EXPECT_EQ(ZipEntries(path), QStringList{"scene.xml"});
    // Saving with pictures but no renderer writes the document alone.
    ASSERT_TRUE(scene.Save(path, true));
    EXPECT_EQ(ZipEntries(path), QStringList{"scene.xml"});
}

TEST_F(SceneFileTest, ArchivesAreReadByTheirDeclaredSizesAndOnlyTheFirstEntries)
{
    CScene source;
    Fill(source);
    ASSERT_TRUE(source.Save(Path("src.zqc"), false));
    const QByteArray xml = ZipEntry(Path("src.zqc"), "scene.xml");

    // Entries past the first 64 are not looked at: each costs a walk of its record.
    std::vector<std::pair<QString, QByteArray>> crowded;
    // Seventy empty entries, e0 to e69, come first, so scene.xml is the 71st entry.
    for (int i = 0; i < 70; ++i)
        crowded.push_back({QString("e%1").arg(i), QByteArray()});
    crowded.push_back({"scene.xml", xml});
    WriteZip(Path("crowded.zqc"), crowded);
    // Erasing 60 of them leaves e0 to e9 and scene.xml, 11 entries, so scene.xml is within the
    // first 64.
    crowded.erase(crowded.begin() + 10, crowded.begin() + 70);
    WriteZip(Path("early.zqc"), crowded);
    CaptureLog();
    CScene late;
    // The load succeeds but finds no scene.xml in the entries it looks at, so the scene stays
    // empty. One line reports the cut.
    EXPECT_TRUE(late.Load(Path("crowded.zqc")));
    EXPECT_TRUE(late.GetNodes().isEmpty());
    EXPECT_EQ(CountLines("holds more than 64 entries; the rest are not looked at"), 1);
    CScene early;
    EXPECT_TRUE(early.Load(Path("early.zqc")));
    EXPECT_EQ(early.GetNodes().size(), source.GetNodes().size());

    // Pictures larger than pictures are (here 3 MiB of zeros, a few kilobytes packed)
    // are not inflated and not kept.
    const QByteArray huge(3 << 20, '\0');
    WriteZip(Path("pics.zqc"), {{"scene.xml", xml}, {"scene.jpg", huge}, {"preview.jpg", huge}});
    // The packed archive stays under 100 000 bytes, so it is the inflated size of the pictures
    // that gets them refused.
    ASSERT_LT(QFileInfo(Path("pics.zqc")).size(), 100000);
    CScene scene;
    ASSERT_TRUE(scene.Load(Path("pics.zqc")));
    // The pictures read as too large are not carried into the new archive.
    ASSERT_TRUE(scene.Save(Path("pics.zqc"), false));
    EXPECT_EQ(ZipEntries(Path("pics.zqc")), QStringList{"scene.xml"});
}

// The zip reader walks an entry's extra field in four-byte records. 63 empty entries with
// extra fields of 65 532 zero bytes (16 383 records each) before scene.xml: the walk is
// answered from memory, not by a read of the file per record. An archive whose first
// directory record claims extra bytes past the end of the file is refused before the
// reader walks it.
TEST_F(SceneFileTest, ArchivesWithBigExtraFieldsAreWalkedInMemoryOrRefused)
{
    CScene source;
    Fill(source);
    ASSERT_TRUE(source.Save(Path("src.zqc"), false));
    const QByteArray xml = ZipEntry(Path("src.zqc"), "scene.xml");

    {
        QuaZip zip(Path("extras.zqc"));
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        // Entries 0 to 62 are empty with 65 532-byte extra fields, and entry 63 is scene.xml: 64
        // in all, the bound passed to Open below.
        for (int i = 0; i <= 63; ++i) {
            QuaZipNewInfo info(i < 63 ? QString("e%1").arg(i) : QString("scene.xml"));
            if (i < 63)
                info.extraGlobal = QByteArray(65532, '\0');
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
            if (i == 63)
                file.write(xml);
            file.close();
        }
        zip.close();
    }
    CArchiveDevice device;
    // The second argument is the number of entries the device accepts to walk.
    ASSERT_TRUE(device.Open(Path("extras.zqc"), 64));
    {
        // QuaZip reads through the device, so every file read it makes is counted there.
        QuaZip zip(&device);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        int entries = 0;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile())
            ++entries;
        // All 64 entries are reachable through the device.
        EXPECT_EQ(entries, 64);
        zip.close();
    }
    // The directory is 4 MiB: a few hundred reads of 64 KiB windows, not one per record.
    EXPECT_LT(device.GetFileReads(), 500);
    CScene scene;
    EXPECT_TRUE(scene.Load(Path("extras.zqc")));
    EXPECT_EQ(scene.GetNodes().size(), source.GetNodes().size());

    // The first directory record of a small archive claims 64 768 extra bytes.
    QByteArray bytes = ReadFile(Path("src.zqc"));
    // "PK\x01\x02" is the zip central directory record signature. The first match is the first
    // record.
    const int record = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(record, 0);
    // Offset 30 of a central directory record holds the extra field length, little-endian. Bytes
    // 0x00 and 0xfd give 0xfd00, which is 64 768.
    bytes[record + 30] = char(0x00);
    bytes[record + 31] = char(0xfd);
    // The 46 fixed bytes of the record plus the claim reach beyond the end of the file.
    ASSERT_LT(bytes.size(), record + 46 + 64768);
    WriteFile(Path("past.zqc"), bytes);
    CaptureLog();
    CArchiveDevice refused;
    // A refused archive is also not left open.
    EXPECT_FALSE(refused.Open(Path("past.zqc"), 64));
    EXPECT_FALSE(refused.isOpen());
    CScene broken;
    EXPECT_FALSE(broken.Load(Path("past.zqc")));
    // Two lines are expected, one from the device opened directly and one from the scene load.
    EXPECT_EQ(CountLines("directory record 1 runs past the central directory"), 2);
    // A picture kept from the old archive on a save is looked for the same way.
    EXPECT_TRUE(broken.Save(Path("past.zqc"), false));
    EXPECT_EQ(ZipEntries(Path("past.zqc")), QStringList{"scene.xml"});
}

// The directory check walks the records as the zip reader does: each record is as long
// as its name, extra field and comment together, it must end inside the directory (not
// merely inside the file, whose archive comment follows the directory), and the walk
// stops with the entries the reader is asked to look at. One directory record at a time
// claims more than it holds.
TEST_F(SceneFileTest, ArchiveDirectoriesAreCheckedRecordByRecordAsTheReaderWalksThem)
{
    CScene source;
    Fill(source);
    ASSERT_TRUE(source.Save(Path("src.zqc"), false));
    const QByteArray xml = ZipEntry(Path("src.zqc"), "scene.xml");
    // scene.xml is always the first entry, followed by the empty entries.
    auto write = [&](const QString& path, int emptyEntries, const QString& comment) {
        std::vector<std::pair<QString, QByteArray>> entries = {{"scene.xml", xml}};
        for (int i = 0; i < emptyEntries; ++i)
            entries.push_back({QString("e%1").arg(i), QByteArray()});
        WriteZip(path, entries, comment);
    };
    const QByteArray signature("PK\x01\x02", 4);
    struct SCase {
        const char* name;
        int emptyEntries;
        QString archiveComment;
        bool lastRecord; // else the first
        int field;       // offset of the 16-bit length claimed: 30 extra, 32 comment
        int claim;
        bool refusedAt64; // by a walk over the first 64 entries, as a scene load walks
    };
    const SCase cases[] = {
        // The first record's comment runs 40 000 bytes past the directory; the record
        // after it stands where name and extra field end.
        {"comment length", 1, QString(), false, 32, 40000, true},
        // The only record's extra field runs 100 bytes past the directory, into the end
        // record and the archive comment behind it: still inside the file.
        {"directory end", 0, QString(2000, QChar('c')), true, 30, 100, true},
        // A record past the entries a load looks at runs past the directory: the load
        // never walks there, a walk over every entry does.
        {"entry bound", 70, QString(), true, 30, 100, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString("dir-%1.zqc").arg(c.emptyEntries));
        write(path, c.emptyEntries, c.archiveComment);
        QByteArray bytes = ReadFile(path);
        // The last record is the one just before the end record. The first follows the local
        // entries.
        const int record = c.lastRecord ? bytes.lastIndexOf(signature) : bytes.indexOf(signature);
        ASSERT_GT(record, 0);
        // The field is zero before it is patched, so the claim is the field's whole length.
        ASSERT_EQ(bytes.mid(record + c.field, 2), QByteArray(2, '\0'));
        // The 16-bit length is stored little-endian. 40 000 is 0x9c40, so 0x40 goes first and 0x9c
        // second.
        bytes[record + c.field] = char(c.claim & 0xff);
        bytes[record + c.field + 1] = char(c.claim >> 8);
        WriteFile(path, bytes);
        CaptureLog();
        CArchiveDevice all;
        // A walk over every entry refuses each case.
        EXPECT_FALSE(all.Open(path, CArchiveDevice::kAllEntries));
        CArchiveDevice first;
        // A walk over the first 64 entries refuses only the cases whose bad record is among them.
        // In "entry bound" it is record 71.
        EXPECT_EQ(first.Open(path, 64), !c.refusedAt64);
        CScene scene;
        EXPECT_EQ(scene.Load(path), !c.refusedAt64);
        EXPECT_EQ(scene.GetNodes().size(), c.refusedAt64 ? 0 : source.GetNodes().size());
        // Refused at 64, the three opens each log a line: all, first and the load. Otherwise only
        // the full walk does.
        EXPECT_EQ(CountLines("runs past the central directory"), c.refusedAt64 ? 3 : 1);
    }
}

TEST_F(SceneFileTest, APartialReadIsRecordedAndNotSavedOver)
{
    const QString path = Path("partial.zqs");
    WriteFile(path, "<?xml version=\"1.0\"?>\n"
                    "<GlimraScene Id=\"ABCDEF1234\">\n"
                    " <Nodes>\n"
                    "  <Node Type=\"Screen\" Name=\"Screen1\"/>\n"
                    "  <Node Type=\"Bogus\" Name=\"Bogus1\"><Port Id=\"X\" Value=\"1\"/></Node>\n"
                    "  <Node Type=\"Clear\" Name=\"Clear1\"/>\n"
                    " </Nodes>\n"
                    " <Connections>\n"
                    "  <Connection Out=\"Bogus1.Render\" In=\"Screen1.Render\"/>\n"
                    "  <Connection Out=\"Clear1.Render\" In=\"Screen1.Render\"/>\n"
                    " </Connections>\n"
                    "</GlimraScene>\n");
    CScene scene;
    ASSERT_TRUE(scene.Load(path));
    // Lower-casing turns "ABCDEF1234" into "abcdef1234".
    EXPECT_EQ(scene.GetId(), "abcdef1234") << "Ids are lower-cased";
    // The Bogus node is not created, which leaves two nodes.
    EXPECT_EQ(scene.GetNodes().size(), 2);
    // The later, valid connection is still made.
    EXPECT_TRUE(scene.FindInPort("Screen1.Render")->IsConnected());
    EXPECT_TRUE(scene.m_PartialRead);
    EXPECT_EQ(CountLines("!ERROR! : Unknown node type \"Bogus\"!"), 1);
    EXPECT_EQ(CountLines("!ERROR! : Failed to create connection from \"Bogus1.Render\" to "
                         "\"Screen1.Render\""),
              1);
    const QByteArray before = ReadFile(path);
    // A partly read scene is not saved. No archive is created, and the plain file's bytes stay.
    EXPECT_FALSE(scene.Save(path, false));
    EXPECT_FALSE(QFile::exists(Path("partial.zqc")));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(CountLines("was not read whole"), 1);
}

TEST_F(SceneFileTest, ReaderEdgeCases)
{
    struct {
        const char* name;
        const char* text;
        int nodes;
        const char* author;
        QStringList tags;
        // Cases without an id leave this null, and the Id is then not checked.
        const char* id = nullptr; // the scene's Id (lower-cased); null: not checked
    } cases[] = {
        {"tags with an empty part",
         "<?xml version=\"1.0\"?><GlimraScene><Tags>a,,b</Tags></GlimraScene>", 0, "",
         QStringList{"a", "", "b"}},
        {"empty tags keep the defaults",
         "<?xml version=\"1.0\"?><GlimraScene><Tags></Tags></GlimraScene>", 0, "", QStringList{}},
        {"author from the root, replaced by the element",
         "<?xml version=\"1.0\"?><GlimraScene Author=\"Root\"><Author>Elem<b>x</b></Author>"
         "</GlimraScene>",
         0,
         "Elem",
         {}},
        {"author from the root only",
         "<?xml version=\"1.0\"?><GlimraScene Author=\"Root\"/>",
         0,
         "Root",
         {}},
        {"only the first scene of a list",
         "<?xml version=\"1.0\"?><Glimra><Other/><Scenes><Scene Id=\"One\"><Author>1</Author>"
         "<Nodes><Node Type=\"Clear\" Name=\"C\"/></Nodes></Scene><Scene Id=\"Two\">"
         "<Author>2</Author></Scene></Scenes></Glimra>",
         1,
         "1",
         {},
         "one"},
        {"unknown elements are skipped",
         "<?xml version=\"1.0\"?><GlimraScene><Foo><Nodes><Node Type=\"Clear\"/></Nodes></Foo>"
         "<Nodes><Bar/><Node Type=\"Clear\" Name=\"C\"/></Nodes></GlimraScene>",
         1,
         "",
         {}},
        // A scene without nodes is still a scene, in either form.
        {"an empty scene", "<?xml version=\"1.0\"?><GlimraScene Id=\"E1\"/>", 0, "", {}, "e1"},
        {"an empty old-form scene",
         "<Glimra><Scenes><Scene Id=\"E2\"/></Scenes></Glimra>",
         0,
         "",
         {},
         "e2"},
    };
    for (const auto& c : cases) {
        const QString path = Path("edge.zqs");
        WriteFile(path, c.text);
        CScene scene;
        ASSERT_TRUE(scene.Load(path)) << c.name;
        // Every case loads completely: the counts, author and tags match, and neither failure flag
        // is set.
        EXPECT_EQ(scene.GetNodes().size(), c.nodes) << c.name;
        EXPECT_EQ(scene.GetAuthor(), c.author) << c.name;
        EXPECT_EQ(scene.GetTags(), c.tags) << c.name;
        EXPECT_FALSE(scene.m_PartialRead) << c.name;
        EXPECT_FALSE(scene.m_ReadFailed) << c.name;
        if (c.id) {
            EXPECT_EQ(scene.GetId(), c.id) << c.name;
        }
    }
}

TEST_F(SceneFileTest, ReaderErrors)
{
    struct {
        const char* name;
        const char* file;
        QByteArray text; // null: no file at all
        bool result;
        // Matched as a prefix at the start of some log line, after "{file}" is replaced by the
        // path.
        const char* line;  // a log line expected (prefix match), or null
        const char* line2; // a second one, or null
    } cases[] = {
        {"missing plain file", "none.zqs", QByteArray(), false,
         "!ERROR! : Unable to load scene file \"", nullptr},
        {"missing archive", "none.zqc", QByteArray(), false,
         "!ERROR! : Unable to load scene file \"", nullptr},
        {"not an archive", "bad.zqc", "not a zip", false, "!ERROR! : Unable to load scene file \"",
         nullptr},
        {"wrong root", "root.zqs", "<?xml version=\"1.0\"?><Foo/>", true,
         "Invalid scene file. Unknown start element: Foo",
         "!ERROR! : Failed to read scene file \"{file}\" at 1, 27"},
        {"no scene inside Glimra", "noscene.zqs",
         "<?xml version=\"1.0\"?><Glimra><Scenes/></Glimra>", true,
         "!ERROR! : Failed to read scene file \"{file}\" at", nullptr},
        {"cut short", "cut.zqs", "<?xml version=\"1.0\"?><GlimraScene><Nodes><Node Type=\"Clear\"",
         true,
         "!ERROR! : Failed to read scene file \"{file}\" at 1, 59: Premature end of document.",
         nullptr},
        // A playlist shares the root and the list, but its entries only name scene files.
        {"a playlist", "list.zqs",
         "<?xml version=\"1.0\"?><Glimra><Playlist ActiveSceneFile=\"\"/><Transitions/>"
         "<Scenes><Scene File=\"/s/a.zqc\" ShowTimeMax=\"30\"/></Scenes></Glimra>",
         true, "Invalid scene file. It is a playlist: its first entry names \"/s/a.zqc\"",
         "!ERROR! : Failed to read scene file \"{file}\" at"},
        {"a playlist without declaration or other lists", "list.zqp",
         "<Glimra><Scenes><Scene File=\"\"/></Scenes></Glimra>", true,
         "Invalid scene file. It is a playlist: its first entry names \"\"",
         "!ERROR! : Failed to read scene file \"{file}\" at"},
        {"capital extension read as plain", "upper.ZQC", "PK\x03\x04 zip bytes", true,
         "!ERROR! : Failed to read scene file \"{file}\" at", nullptr},
    };
    for (const auto& c : cases) {
        CaptureLog();
        const QString path = Path(c.file);
        if (!c.text.isNull())
            WriteFile(path, c.text);
        CScene scene;
        // For each case the result, the File kept, the failure flag, the empty graph and the
        // expected lines are checked.
        EXPECT_EQ(scene.Load(path), c.result) << c.name;
        // GetFile returns the path as given, whether or not the file existed.
        EXPECT_EQ(scene.GetFile(), path) << c.name;
        // A file that opened was read and failed; one that did not open was not read.
        EXPECT_EQ(scene.m_ReadFailed, c.result) << c.name;
        EXPECT_TRUE(scene.GetNodes().isEmpty()) << c.name;
        const std::vector<std::string> lines = LogLines();
        // "{file}" stands for the file's path: a line about a file names it.
        auto has = [&lines, &path](const char* pattern) {
            std::string prefix = pattern;
            const size_t at = prefix.find("{file}");
            if (at != std::string::npos)
                prefix.replace(at, 6, path.toStdString());
            for (const std::string& l : lines)
                if (l.rfind(prefix, 0) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(has(c.line)) << c.name << ": " << (lines.empty() ? "" : lines[0]);
        if (c.line2) {
            EXPECT_TRUE(has(c.line2)) << c.name << ": " << (lines.size() > 1 ? lines[1] : "");
        }
        // No line may quote an empty file name.
        EXPECT_FALSE(has("!ERROR! : Failed to read scene file \"\"")) << c.name;
    }
    CaptureLog();
    CScene missing;
    EXPECT_FALSE(missing.Load(Path("none.zqc")));
    // A missing archive's line ends with the quoted path and a full stop.
    EXPECT_TRUE(LogContains("!ERROR! : Unable to load scene file \"" +
                            Path("none.zqc").toStdString() + "\"."));
    CaptureLog();
    // The path contains a backslash. The line shows it with "/", while GetFile keeps it unchanged.
    EXPECT_FALSE(missing.Load(Path("playlists\\none.zqs")));
    EXPECT_TRUE(LogContains("!ERROR! : Unable to load scene file \"" +
                            Path("playlists/none.zqs").toStdString() + "\"."))
        << "the expanded path, with \"/\" separators";
    EXPECT_EQ(missing.GetFile(), Path("playlists\\none.zqs")) << "File keeps the path as given";

    // An archive without "scene.xml" (the entry name's case is not looked at).
    WriteZip(Path("noxml.zqc"), {{"other.xml", "<GlimraScene/>"}});
    WriteZip(Path("case.zqc"), {{"SCENE.XML", "<?xml version=\"1.0\"?><GlimraScene "
                                              "WarmupTime=\"2.5\"/>"}});
    CaptureLog();
    CScene noXml;
    // An archive without scene.xml still loads, leaving the scene empty, and logs one failure
    // line.
    EXPECT_TRUE(noXml.Load(Path("noxml.zqc")));
    EXPECT_EQ(CountLines("Failed to read scene file"), 1);
    CScene upper;
    // The upper-case entry name is found, and its WarmupTime of 2.5 is read.
    EXPECT_TRUE(upper.Load(Path("case.zqc")));
    EXPECT_EQ(upper.m_WarmupTime, 2.5f);
    CScene empty;
    // An empty path loads as an empty scene and returns true.
    EXPECT_TRUE(empty.Load(""));
    EXPECT_TRUE(empty.GetNodes().isEmpty());
}

// The reader's lines name the file by the bytes it was given, a name that is no UTF-8
// too, and say the reader's error only when there is one: each line is compared whole.
TEST_F(SceneFileTest, ReaderLinesNameTheFileByItsBytes)
{
    testsupport::CFileNameBytes bytes;
    const QByteArray folder = QFile::encodeName(m_Root) + "/";
    const testsupport::SFileLineCase cases[] = {
        {"missing plain file",
         "r\xe9"
         "d\xff.zqs",
         QByteArray(), "!ERROR! : Unable to load scene file \"{file}\"."},
        {"missing archive",
         "r\xe9"
         "d\xff.zqc",
         QByteArray(), "!ERROR! : Unable to load scene file \"{file}\"."},
        {"archive that is no zip", "n\xe9z\xff.zqc", "not a zip",
         "!ERROR! : Unable to load scene file \"{file}\"."},
        // A document of another root is no reader error: nothing follows the place.
        {"another root", "r\xe9root\xff.zqs", "<?xml version=\"1.0\"?><Foo/>",
         "!ERROR! : Failed to read scene file \"{file}\" at 1, 27"},
        {"cut short", "c\xe9ut\xff.zqs",
         "<?xml version=\"1.0\"?><GlimraScene><Nodes><Node Type=\"Clear\"",
         "!ERROR! : Failed to read scene file \"{file}\" at 1, 59: Premature end of document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLog();
        // The folder bytes plus the case's raw bytes are decoded into the QString path given to
        // Load.
        const QString path = QFile::decodeName(folder + c.file);
        if (!c.text.isNull())
            WriteFile(path, c.text);
        CScene scene;
        // The result is not checked here; only the log line is compared.
        scene.Load(path);
        EXPECT_TRUE(LogContains(testsupport::ExpectedLine(c, folder)))
            << (LogLines().empty() ? std::string() : LogLines().back());
    }
}

TEST_F(SceneFileTest, OnlyOrdinaryFilesAreReadAsScenes)
{
    // Nobody writes into the FIFOs: a reader that opened one would wait here for ever.
    const QString plainPipe = Path("pipe.zqs");
    const QString archivePipe = Path("pipe.zqc");
    for (const QString& fifo : {plainPipe, archivePipe})
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(Path("folder.zqc")));
    // Two FIFOs, a folder with an archive's suffix, and /dev/zero, none of them an ordinary file,
    // all fail to load with the same line.
    for (const QString& path : {plainPipe, archivePipe, Path("folder.zqc"), QString("/dev/zero")}) {
        CaptureLog();
        CScene scene;
        EXPECT_FALSE(scene.Load(path)) << path.toStdString();
        EXPECT_TRUE(
            LogContains("!ERROR! : Unable to load scene file \"" + path.toStdString() + "\"."));
    }
    // Saving without pictures looks for the old archive's pictures: a pipe is not read.
    CScene scene;
    Fill(scene);
    // The save succeeds and leaves an archive holding only scene.xml where the pipe was.
    EXPECT_TRUE(scene.Save(archivePipe, false));
    EXPECT_EQ(ZipEntries(archivePipe), QStringList{"scene.xml"});
}

TEST_F(SceneFileTest, MetadataOnlyRead)
{
    CScene scene;
    Fill(scene);
    const QString path = Path("meta.zqc");
    ASSERT_TRUE(scene.Save(path, false));
    CScene meta;
    // The false reads metadata only: author, tags and licence come in, while the node graph and
    // the scene lists do not.
    ASSERT_TRUE(meta.Load(path, false));
    EXPECT_TRUE(meta.GetNodes().isEmpty());
    // The good-scene list is not read either.
    EXPECT_TRUE(meta.m_GoodScenes.isEmpty());
    EXPECT_EQ(meta.GetAuthor(), "Ann Author");
    EXPECT_EQ(meta.GetTags(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(meta.GetLicenseType(), "CC BY 4.0");
    EXPECT_TRUE(meta.m_PartialRead) << "a save would drop the graph";
    // Because the read was partial, Save refuses to overwrite the file.
    EXPECT_FALSE(meta.Save(path, false));
}

TEST_F(SceneFileTest, PlainFilesRepairTheirShaders)
{
    CScene scene;
    Fill(scene);
    QString text;
    {
        QXmlStreamWriter writer(&text);
        writer.setAutoFormatting(true);
        // Written through Serialize rather than Save, so the text is a plain document. Loading it
        // from a .zqs file takes the plain path, which repairs shaders.
        scene.Serialize(&writer, true);
    }
    WriteFile(Path("repair.zqs"), text.toUtf8());
    CScene loaded;
    ASSERT_TRUE(loaded.Load(Path("repair.zqs")));
    // The repair removes "mul( gWVP, " and the ")" that closes it, leaving "float4(vi.pos.xyz,
    // 1.0);". The rest of the text is kept as written.
    EXPECT_EQ(Text(loaded, "TestEffect1.Shader"),
              "line one\n\tline <two> & \"three\"\nfloat4(vi.pos.xyz, 1.0);");
    // The repaired port is marked as changed.
    EXPECT_TRUE(loaded.FindInPort("TestEffect1.Shader")->m_Changed);
}

TEST_F(SceneFileTest, FeedbackFlagFromRenderToTexture)
{
    const char* text = "<?xml version=\"1.0\"?><GlimraScene><Nodes>"
                       "<Node Type=\"RenderToTexture\" Name=\"R\"/>"
                       "<Node Type=\"TestTextureUser\" Name=\"U\"/></Nodes>"
                       "<Connections><Connection Out=\"R.ColorNext\" In=\"U.Texture\"/>"
                       "</Connections></GlimraScene>";
    WriteFile(Path("fb.zqs"), text);
    CScene scene;
    ASSERT_TRUE(scene.Load(Path("fb.zqs")));
    EXPECT_TRUE(scene.FindInPort("U.Texture")->IsConnected());
    // A RenderToTexture ColorNext output feeding another node's input sets the feedback flag.
    EXPECT_TRUE(scene.m_Feedback);

    // The connection element is renamed, but it stays a child of Connections.
    WriteFile(Path("nofb.zqs"), QByteArray(text).replace("Connection Out", "Other Out"));
    CScene other;
    ASSERT_TRUE(other.Load(Path("nofb.zqs")));
    EXPECT_TRUE(other.FindInPort("U.Texture")->IsConnected()) << "any child is a connection";
    // The renamed child still makes the feedback connection, so the flag is set too.
    EXPECT_TRUE(other.m_Feedback);
}

TEST_F(SceneFileTest, OldFormUpgrades)
{
    // Old form: no declaration, values as attributes, the camera on RenderObject, a
    // shader over several lines with tabs.
    const QByteArray text =
        "<Glimra>\r\n"
        " <Scenes>\r\n"
        "  <Scene Id=\"OLD1\" WarmupTime=\"0.5\" Desc=\"old desc\">\r\n"
        "   <Nodes>\r\n"
        "    <Node Type=\"Screen\" Name=\"Screen1\" CamFar=\"500\"/>\r\n"
        "    <Node Type=\"RenderObject\" Name=\"RO\" CamPos=\"1 2 3\" CamFov=\"60\" "
        "Pos=\"4 5 6\"/>\r\n"
        "    <Node Type=\"TestEffect\" Name=\"FX\" Shader=\"first\tline\r\nsecond line "
        "mul( gWVP, float4(vi.pos.xyz, 1.0));\"/>\r\n"
        "    <Node Type=\"Clear\" Name=\"Clear1\" Color=\"1 0 0 1\"/>\r\n"
        "    <Node Type=\"RenderRect\" Name=\"Rect\"/>\r\n"
        "   </Nodes>\r\n"
        "   <Connections>\r\n"
        "    <Connection Out=\"FX.Effect\" In=\"Rect.Effect\"/>\r\n"
        "   </Connections>\r\n"
        "  </Scene>\r\n"
        " </Scenes>\r\n"
        "</Glimra>\r\n";
    // UpgradeDocument works on the text alone and returns the document in the new form.
    const QString upgraded = CScene::UpgradeDocument(QString::fromUtf8(text));
    {
        // Attributes become Port children; String ports carry a Value element.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(upgraded));
        QMap<QString, QDomElement> nodes;
        QDomElement node = document.documentElement()
                               .firstChildElement("Scenes")
                               .firstChildElement("Scene")
                               .firstChildElement("Nodes")
                               .firstChildElement("Node");
        for (; !node.isNull(); node = node.nextSiblingElement("Node"))
            nodes[node.attribute("Name")] = node;
        // All five old nodes are still there after the upgrade.
        ASSERT_EQ(nodes.size(), 5);
        const QDomElement screen = nodes["Screen1"];
        // All other attributes of the node become Port children.
        EXPECT_EQ(screen.attributes().count(), 2) << "only Type and Name stay";
        QMap<QString, QDomElement> ports;
        for (QDomElement p = screen.firstChildElement("Port"); !p.isNull();
             p = p.nextSiblingElement("Port"))
            ports[p.attribute("Id")] = p;
        // QMap keys are sorted. CamPos and CamFov come from RenderObject, while CamFar is
        // Screen1's own.
        EXPECT_EQ(ports.keys(),
                  (QStringList{"CamFar", "CamFov", "CamPos", "CamRot", "ScaleByAspect"}));
        EXPECT_EQ(ports["CamFar"].attribute("Value"), "500");
        EXPECT_EQ(ports["CamPos"].attribute("Value"), "1 2 3");
        // CamRot gets a Value attribute even though RenderObject had no such attribute.
        EXPECT_TRUE(ports["CamRot"].hasAttribute("Value"));
        const QDomElement shader = nodes["FX"].firstChildElement("Port");
        EXPECT_EQ(shader.attribute("Id"), "Shader");
        // The shader, a String port, carries its text in a Value child element, not in an
        // attribute.
        EXPECT_FALSE(shader.hasAttribute("Value"));
        EXPECT_TRUE(shader.firstChildElement("Value").text().startsWith("first"));
    }

    WriteFile(Path("old.zqs"), text);
    CScene scene;
    ASSERT_TRUE(scene.Load(Path("old.zqs")));
    EXPECT_FALSE(scene.m_PartialRead);
    // Lower-casing turns the old Id "OLD1" into "old1".
    EXPECT_EQ(scene.GetId(), "old1");
    EXPECT_EQ(scene.m_WarmupTime, 0.5f);
    EXPECT_EQ(scene.GetDesc(), "old desc");
    EXPECT_EQ(scene.GetNodes().size(), 5);
    EXPECT_EQ(Text(scene, "Screen1.CamPos"), "1 2 3") << "camera copied from RenderObject";
    EXPECT_EQ(Text(scene, "Screen1.CamFov"), "60");
    EXPECT_EQ(Text(scene, "Screen1.CamRot"), "0 0 0") << "a missing attribute copies empty";
    EXPECT_EQ(Text(scene, "Screen1.CamFar"), "500");
    EXPECT_EQ(Text(scene, "RO.Pos"), "4 5 6");
    EXPECT_EQ(Text(scene, "Clear1.Color"), "1 0 0 1");
    // CRLF becomes LF, the tab stays, and the mul( gWVP, ...) wrapper is removed.
    EXPECT_EQ(Text(scene, "FX.Shader"), "first\tline\nsecond line float4(vi.pos.xyz, 1.0);");
}

TEST_F(SceneFileTest, LicenceTexts)
{
    struct {
        const char* id;
        const char* text; // null: a notice with name/version/path checked below
        const char* name;
        const char* version;
        const char* path;
    } cases[] = {
        {"CC0",
         "To the extent possible under law, the person who associated CC0 with this work has "
         "waived all copyright and related or neighboring rights to this work.",
         nullptr, nullptr, nullptr},
        {"CC BY 4.0", nullptr, "Attribution", "4.0", "/licenses/by/4.0/"},
        {"CC BY-SA 4.0", nullptr, "Attribution-ShareAlike", "4.0", "/licenses/by-sa/4.0/"},
        {"CC BY-NC 4.0", nullptr, "Attribution-NonCommercial", "4.0", "/licenses/by-nc/4.0/"},
        {"CC BY-NC-SA 4.0", nullptr, "Attribution-NonCommercial-ShareAlike", "4.0",
         "/licenses/by-nc-sa/4.0/"},
        {"CC BY 3.0", nullptr, "Attribution", "3.0", "/licenses/by/3.0/"},
        {"CC BY-SA 3.0", nullptr, "Attribution-ShareAlike", "3.0", "/licenses/by-sa/3.0/"},
        {"CC BY-NC 3.0", nullptr, "Attribution-NonCommercial", "3.0", "/licenses/by-nc/3.0/"},
        {"CC BY-NC-SA 3.0", nullptr, "Attribution-NonCommercial-ShareAlike", "3.0",
         "/licenses/by-nc-sa/3.0/"},
        {"cc by 4.0", "", nullptr, nullptr, nullptr},
        {"", "", nullptr, nullptr, nullptr},
        {"GPL", "", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // CC0 is compared to its exact text. Every other id must either build a notice from its
        // name and version or give an empty text.
        const QString text = CScene::GetLicenseText(c.id);
        if (c.text) {
            // The lookup is by exact id. "cc by 4.0", an empty id and "GPL" all give an empty
            // text.
            EXPECT_EQ(text, c.text) << c.id;
            continue;
        }
        const QString start = QString("This work is licensed under the Creative Commons %1 %2 "
                                      "Unported License. To view a copy of this license, visit ")
                                  .arg(c.name, c.version);
        EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.path)) << text.toStdString();
        EXPECT_TRUE(text.contains("creativecommons.org")) << text.toStdString();
    }
    CScene scene;
    // A new scene defaults to "CC BY-NC-SA 4.0" with its text, and relicensing is off.
    EXPECT_EQ(scene.GetLicenseType(), "CC BY-NC-SA 4.0");
    EXPECT_EQ(scene.m_LicenseText, CScene::GetLicenseText("CC BY-NC-SA 4.0"));
    EXPECT_FALSE(scene.m_RelicensingPossible);
}

TEST_F(SceneFileTest, LicenceElement)
{
    struct {
        const char* element;
        const char* type;
        bool relicensing;
        const char* text;
    } cases[] = {
        {"<License Type=\"CC0\" RelicensingPossible=\"1\">T</License>", "CC0", true, "T"},
        {"<License Type=\"X\" RelicensingPossible=\"7\"/>", "X", true, ""},
        {"<License RelicensingPossible=\"0\">Y</License>", "", false, "Y"},
        {"<License Type=\"Z\" RelicensingPossible=\"\"/>", "Z", false, ""},
    };
    for (const auto& c : cases) {
        WriteFile(Path("lic.zqs"), QByteArray("<?xml version=\"1.0\"?><GlimraScene>") + c.element +
                                       "</GlimraScene>");
        CScene scene;
        ASSERT_TRUE(scene.Load(Path("lic.zqs")));
        EXPECT_EQ(scene.GetLicenseType(), c.type) << c.element;
        EXPECT_EQ(scene.m_RelicensingPossible, c.relicensing) << c.element;
        EXPECT_EQ(scene.m_LicenseText, c.text) << c.element;
    }
}

TEST_F(SceneFileTest, HugeGraphsAreCutAtTheNodeAndConnectionLimits)
{
    // The current form, and the old form (no declaration) that is upgraded first.
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "old form" : "current form");
        QByteArray text =
            old ? "<Glimra><Scenes><Scene><Nodes>" : "<?xml version=\"1.0\"?><GlimraScene><Nodes>";
        // Three nodes past the limit. The log line "more than 4096 nodes" shows the limit.
        const int nodes = CScene::kMaxFileNodes + 3;
        for (int i = 0; i < nodes; ++i)
            text += "<Node Type=\"Sin\" Name=\"N" + QByteArray::number(i) + "\"/>";
        text += "</Nodes><Connections>";
        // Two connections past the limit. Every one joins the same pair of ports.
        for (int i = 0; i < CScene::kMaxFileConnections + 2; ++i)
            text += "<Connection Out=\"N0.Value\" In=\"N1.Min\"/>";
        text += "</Connections><Author>after</Author>";
        text += old ? "</Scene></Scenes></Glimra>" : "</GlimraScene>";
        WriteFile(Path("huge.zqs"), text);
        CaptureLog();
        CScene scene;
        ASSERT_TRUE(scene.Load(Path("huge.zqs")));
        EXPECT_EQ(scene.GetNodes().size(), CScene::kMaxFileNodes);
        // The connections within the limit are still made.
        EXPECT_TRUE(scene.FindInPort("N1.Min")->IsConnected());
        EXPECT_EQ(scene.GetAuthor(), "after") << "reading goes on after the lists";
        // A cut graph counts as a partial read, so a save would not write over the file.
        EXPECT_TRUE(scene.m_PartialRead);
        // Each limit is reported once, not once per item cut.
        EXPECT_EQ(CountLines("more than 4096 nodes"), 1);
        EXPECT_EQ(CountLines("more than 16384 connections"), 1);
    }
}

TEST_F(SceneFileTest, OldFormDocumentsOfAnyDepthAreUpgradedWithoutRecursion)
{
    // 20 000 levels crashed a recursive reader; the nodes around them are still read.
    const QByteArray deep = QByteArray("<x>").repeated(20000) + QByteArray("</x>").repeated(20000);
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"deep beside the nodes",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\" Min=\"2\"/>" + deep +
             "<Node Type=\"Clear\" Name=\"C\"/></Nodes></Scene></Scenes></Glimra>"},
        {"deep inside a node",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\" Min=\"2\">" + deep +
             "</Node><Node Type=\"Clear\" Name=\"C\"/></Nodes></Scene></Scenes></Glimra>"},
        {"deep and never closed",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\" Min=\"2\"/>"
         "<Node Type=\"Clear\" Name=\"C\"/>" +
             QByteArray("<x>").repeated(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("deep.zqs"), c.text);
        CaptureLog();
        CScene scene;
        ASSERT_TRUE(scene.Load(Path("deep.zqs")));
        // Both nodes around the deep run are read, and S keeps the Min value it had as an
        // attribute.
        EXPECT_EQ(scene.GetNodes().size(), 2);
        EXPECT_EQ(Text(scene, "S.Min"), "2");
        EXPECT_NE(scene.FindNode("C"), nullptr);
        // No line reports a read failure, even for the run that is never closed.
        EXPECT_EQ(CountLines("Failed to read scene file"), 0);
        EXPECT_FALSE(scene.m_PartialRead) << "elements left open are closed";
    }
}

TEST_F(SceneFileTest, ElementsWithTooManyAttributesAreRefusedBeforeTheyAreRead)
{
    // Each attribute was checked against all before it: 30 000 on one element took
    // the player most of a minute.
    auto attributes = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += " a" + QByteArray::number(100000 + i) + "=\"1\"";
        return text;
    };
    // "at the limit" has most - 2 attributes plus Type and Name, exactly most, and is accepted.
    // "over the limit" has most + 1 and is refused. The log line names 128.
    const int most = CScene::kMaxFileAttributes;
    const struct {
        const char* name;
        QByteArray text;
        bool refused;
    } cases[] = {
        {"old form at the limit",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\"" + attributes(most - 2) +
             "/></Nodes></Scene></Scenes></Glimra>",
         false},
        {"old form over the limit",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\"" + attributes(most - 1) +
             "/></Nodes></Scene></Scenes></Glimra>",
         true},
        {"old form, 30 000 attributes",
         "<Glimra><Scenes><Scene><Nodes><Node Type=\"Sin\" Name=\"S\"" + attributes(30000) +
             "/></Nodes></Scene></Scenes></Glimra>",
         true},
        {"current form, 30 000 attributes",
         "<?xml version=\"1.0\"?><GlimraScene><Nodes><Node Type=\"Sin\" Name=\"S\"" +
             attributes(30000) + "/></Nodes></GlimraScene>",
         true},
        {"quoted \">\" and \"=\" are no tag end and no attribute",
         "<?xml version=\"1.0\"?><GlimraScene><Nodes><Node Type=\"Sin\" Name=\"S\" x=\">" +
             QByteArray("=").repeated(500) + "\"/></Nodes><!-- " + attributes(500) + " --><Desc>" +
             QByteArray("a=b ").repeated(500) + "</Desc></GlimraScene>",
         false},
        {"a quote in a comment hides no attribute",
         "<?xml version=\"1.0\"?><GlimraScene><!-- ' --><Nodes><Node Type=\"Sin\" Name=\"S\"" +
             attributes(500) + " q='1'/></Nodes></GlimraScene>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("wide.zqs"), c.text);
        CaptureLog();
        CScene scene;
        ASSERT_TRUE(scene.Load(Path("wide.zqs")));
        // The refusal line names the file and the limit.
        const std::string line = "!ERROR! : Scene file \"" + Path("wide.zqs").toStdString() +
                                 "\" has an element with more than 128 attributes";
        EXPECT_EQ(LogContains(line), c.refused);
        // A refused element leaves no nodes and marks the read as partial.
        EXPECT_EQ(scene.GetNodes().size(), c.refused ? 0 : 1);
        EXPECT_EQ(scene.m_PartialRead, c.refused);
    }
    // The same in an archive.
    WriteZip(Path("wide.zqc"), {{"scene.xml", cases[3].text}});
    CaptureLog();
    CScene archived;
    ASSERT_TRUE(archived.Load(Path("wide.zqc")));
    EXPECT_TRUE(archived.GetNodes().isEmpty());
    EXPECT_EQ(CountLines("has an element with more than 128 attributes"), 1);
}
