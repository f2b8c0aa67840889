// The object list model, the scene filter and the "zqscene" image provider.
#include "config/objectlistmodel.h"
#include "config/sceneimageprovider.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "tests/config/configfixture.h"

#include <QAbstractItemModelTester>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

TEST(ObjectListModelTest, ExposesObjectsUnderTheModelRole)
{
    QObject a, b, c;
    QObjectListModel model;
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy count(&model, &QObjectListModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.SetObjects({&a, &b});
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    model.SetObjects({&b, &c}); // same count: reset, no count signal
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(reset.count(), 2);

    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{Qt::UserRole + 1, "model"}}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.property("count").toInt(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(model.get(i), model.data(model.index(i), 257).value<QObject*>());
    EXPECT_EQ(model.get(1), &c);
    EXPECT_EQ(model.get(-1), nullptr);
    EXPECT_EQ(model.get(2), nullptr);
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 257).isValid());
    QObject* fromQml = nullptr;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(&model, "get", Q_RETURN_ARG(QObject*, fromQml), Q_ARG(int, 0)));
    EXPECT_EQ(fromQml, &b);
}

TEST(ObjectListModelTest, ListEditsKeepTheViewInformed)
{
    QObject a, b, c, d;
    QObjectListModel model;
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy count(&model, &QObjectListModel::countChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.append(&a);
    model.append({&b, &c});
    model.insert(0, &d);
    EXPECT_EQ(model.GetObjects(), (QList<QObject*>{&d, &a, &b, &c}));
    model.move(0, 3);
    EXPECT_EQ(model.GetObjects(), (QList<QObject*>{&a, &b, &c, &d}));
    model.replace(1, &d);
    EXPECT_EQ(changed.count(), 1);
    model.removeAt(0, 2);
    EXPECT_EQ(model.GetObjects(), (QList<QObject*>{&c, &d}));
    model.removeAt(5);   // out of range: nothing
    model.insert(9, &a); // out of range: nothing
    model.clear();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(count.count(), 5);
}

class ScenesFilterTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        Add("Blue Lake", 1, {}, true, false);
        Add("Official Calm", 0, {"Calm"}, true, true);
        Add("Official Tagged User", 0, {"User"}, true, true);
        Add("Tagged norelicensing", 2, {"norelicensing"}, true, false);
        Add("Closed", 4, {"Calm"}, false, false);
        QList<QObject*> objects;
        for (CSceneViewModel* scene : m_Scenes)
            objects.append(scene);
        m_Model.SetObjects(objects);
        m_Filter.setSourceModel(&m_Model);
    }
    void TearDown() override
    {
        m_Filter.setSourceModel(nullptr);
        qDeleteAll(m_Scenes);
        ConfigFixture::TearDown();
    }
    void Add(const QString& name, int type, const QStringList& tags, bool relicensing,
             bool official)
    {
        const QString path = (official ? AppScenes() : UserScenes()) + "/" + name + ".zqc";
        ASSERT_TRUE(WriteScene({path, type, tags, relicensing}));
        m_Scenes.append(new CSceneViewModel(path, official));
    }
    QStringList Visible(const QStringList& tags, const QString& search)
    {
        m_Filter.SetSelectedTags(tags);
        m_Filter.SetSearchText(search);
        m_Filter.invalidate();
        QStringList names;
        for (int row = 0; row < m_Filter.rowCount(); ++row)
            names.append(qobject_cast<CSceneViewModel*>(
                             m_Filter.data(m_Filter.index(row, 0), 257).value<QObject*>())
                             ->GetName());
        return names;
    }

    QList<CSceneViewModel*> m_Scenes;
    QObjectListModel m_Model;
    CScenesFilterViewModel m_Filter;
};

TEST_F(ScenesFilterTest, TagsAndSearchText)
{
    struct Case {
        QStringList tags;
        QString search;
        QStringList visible;
    };
    const Case cases[] = {
        {{},
         "",
         {"Blue Lake", "Official Calm", "Official Tagged User", "Tagged norelicensing", "Closed"}},
        {{"User"}, "", {"Blue Lake", "Official Tagged User", "Tagged norelicensing", "Closed"}},
        {{"Official"}, "", {"Official Calm", "Official Tagged User"}},
        {{"Background"}, "", {"Blue Lake"}},
        {{"Standalone"}, "", {"Official Calm", "Official Tagged User"}},
        {{"norelicensing"}, "", {"Closed"}},
        {{"Calm"}, "", {"Official Calm", "Closed"}},
        {{"Calm", "User"}, "", {"Closed"}},
        {{}, "lake", {"Blue Lake"}},
        {{}, "OFFICIAL", {"Official Calm", "Official Tagged User"}},
        {{"Calm"}, "cal", {"Official Calm"}},
        {{"calm"}, "", {}},
        {{"Missing"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.tags.join(",") + " / " + c.search).toStdString());
        EXPECT_EQ(Visible(c.tags, c.search), c.visible);
    }
}

TEST_F(ScenesFilterTest, DisplayRoleNumbersTheVisibleRows)
{
    Visible({"Calm"}, "");
    ASSERT_EQ(m_Filter.rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(m_Filter.data(m_Filter.index(row, 0), Qt::DisplayRole).toInt(), row + 1);
    // The filter keeps the order of its source, even though names would sort otherwise.
    EXPECT_EQ(Visible({}, "")[0], QString("Blue Lake"));
    EXPECT_EQ(Visible({}, "").last(), QString("Closed"));
}

class SceneImageProviderTest : public ConfigFixture {};

TEST_F(SceneImageProviderTest, ReadsJpegEntriesOfTheArchive)
{
    const QString archive = UserScenes() + "/pictures.zqc";
    QDir().mkpath(UserScenes());
    ASSERT_TRUE(WriteZip(archive, {{"scene.xml", "<Glimra/>"},
                                   {"preview.jpg", Jpeg(64, 48, Qt::blue)},
                                   {"scene.jpg", Jpeg(320, 200)},
                                   {"bad.jpg", "not a picture"}}));
    const QString notZip = UserScenes() + "/plain.zqs";
    QFile plain(notZip);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("<?xml version=\"1.0\"?><Glimra/>");
    plain.close();

    // The picture comes scaled down to fit the size asked for; size is its own.
    struct Case {
        QString id;
        QSize size;
        QSize decoded;
    };
    const Case cases[] = {
        {archive + "#preview.jpg", QSize(64, 48), QSize(16, 12)},
        {archive + "#scene.jpg", QSize(320, 200), QSize(16, 10)},
        {archive + "#missing.jpg", QSize(0, 0), QSize(0, 0)},
        {archive + "#bad.jpg", QSize(0, 0), QSize(0, 0)},
        {archive + "#scene.xml", QSize(0, 0), QSize(0, 0)},
        {archive, QSize(0, 0), QSize(0, 0)}, // no "#"
        {"", QSize(0, 0), QSize(0, 0)},
        {"#preview.jpg", QSize(0, 0), QSize(0, 0)},
        {notZip + "#preview.jpg", QSize(0, 0), QSize(0, 0)},
        {UserScenes() + "/none.zqc#preview.jpg", QSize(0, 0), QSize(0, 0)},
    };
    CSceneImageProvider provider;
    EXPECT_EQ(provider.imageType(), QQmlImageProviderBase::Image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QSize size(-1, -1);
        const QImage image = provider.requestImage(c.id, &size, QSize(16, 16));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(image.size(), c.decoded);
        EXPECT_EQ(image.isNull(), c.size.isEmpty());
    }
    QSize size;
    const QImage preview = provider.requestImage(archive + "#preview.jpg", &size, QSize());
    const QColor centre = preview.pixelColor(32, 24);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);
}

// The size asked for bounds the decoded picture on the sides given (QML passes 0 or -1 for
// a side it leaves free); a picture is never scaled up.
TEST_F(SceneImageProviderTest, DecodesAtTheSizeAskedFor)
{
    const QString archive = UserScenes() + "/wide.zqc";
    ASSERT_TRUE(WriteZip(archive, {{"preview.jpg", Jpeg(2048, 1024)}}));
    struct Case {
        QSize requested;
        QSize decoded;
    };
    const Case cases[] = {
        {QSize(), QSize(2048, 1024)},           {QSize(0, 120), QSize(240, 120)},
        {QSize(-1, 120), QSize(240, 120)},      {QSize(300, 0), QSize(300, 150)},
        {QSize(400, 100), QSize(200, 100)},     {QSize(100, 400), QSize(100, 50)},
        {QSize(4096, 4096), QSize(2048, 1024)},
    };
    CSceneImageProvider provider;
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QString("%1 x %2").arg(c.requested.width()).arg(c.requested.height()).toStdString());
        QSize size;
        const QImage image = provider.requestImage(archive + "#preview.jpg", &size, c.requested);
        EXPECT_EQ(size, QSize(2048, 1024));
        EXPECT_EQ(image.size(), c.decoded);
    }
}

// Pictures written through Qt's writers, and small ones whose headers were changed to claim
// a large size (a few hundred bytes each; the decoder fills the missing data with grey).
QByteArray Encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// A photo's worth of pixels in four coloured quarters: red, green / blue, white.
QByteArray Quarters(int width, int height, bool progressive = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = width / 2, h = height / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, width - w, h, Qt::green);
    painter.fillRect(0, h, w, height - h, Qt::blue);
    painter.fillRect(w, h, width - w, height - h, Qt::white);
    painter.end();
    return Encoded(image, "JPG", progressive);
}

void PutBigEndian(QByteArray& bytes, int at, int value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xff);
}

// A small JPEG (baseline, or progressive) whose frame claims width x height.
QByteArray ClaimingJpeg(int width, int height, bool progressive = false)
{
    QByteArray bytes = Quarters(16, 16, progressive);
    const int frame = bytes.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
    if (frame < 0)
        return QByteArray();
    PutBigEndian(bytes, frame + 5, height);
    PutBigEndian(bytes, frame + 7, width);
    return bytes;
}

// The same with its first scan rewritten to hold the first component only: the decoder
// then expects more scans and keeps the whole picture's coefficients.
QByteArray ClaimingJpegOfSeparateScans(int width, int height)
{
    const QByteArray bytes = ClaimingJpeg(width, height);
    const int scan = bytes.indexOf(QByteArray("\xff\xda", 2));
    if (scan < 0)
        return QByteArray();
    const int length = uchar(bytes[scan + 2]) << 8 | uchar(bytes[scan + 3]);
    QByteArray oneComponent("\xff\xda\x00\x08\x01", 5);
    oneComponent += bytes.mid(scan + 5, 2);              // its id and tables
    oneComponent += bytes.mid(scan + 2 + length - 3, 3); // spectral selection, approximation
    return bytes.left(scan) + oneComponent + bytes.mid(scan + 2 + length);
}

quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims width x height (with its checksum mended, so that a PNG
// decoder would go on to decode it whole).
QByteArray ClaimingPng(int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes = Encoded(image, "PNG");
    const int header = bytes.indexOf("IHDR");
    if (header < 0)
        return QByteArray();
    PutBigEndian(bytes, header + 4, width >> 16);
    PutBigEndian(bytes, header + 6, width & 0xffff);
    PutBigEndian(bytes, header + 8, height >> 16);
    PutBigEndian(bytes, header + 10, height & 0xffff);
    const quint32 crc = Crc32(bytes.mid(header, 4 + 13));
    PutBigEndian(bytes, header + 17, int(crc >> 16));
    PutBigEndian(bytes, header + 19, int(crc & 0xffff));
    return bytes;
}

// What is bounded is the decode at the size asked for, not the size a picture declares. The
// JPEG decoder reads a sequential picture one band of rows at a time at a multiple of 1/8 of
// its size (at least 1/8) that covers the size asked for: that decode must fit the texture
// pixel budget (2^24 pixels). A picture held whole while it is decoded (a progressive JPEG,
// one of separate scans, or any other format) must fit the budget itself.
TEST_F(SceneImageProviderTest, BoundsTheDecodeAtTheSizeAskedForNotThePicture)
{
    const QByteArray photo = Quarters(5472, 3648); // 20 megapixels
    ASSERT_FALSE(photo.isEmpty());
    const QByteArray progressive = Quarters(64, 48, true);
    ASSERT_EQ(progressive.mid(2).indexOf(QByteArray("\xff\xc0", 2)), -1);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize requested;
        QSize size;    // written; 0 x 0 when refused
        QSize decoded; // 0 x 0 (a null image) when refused
    };
    const QSize refused(0, 0);
    const Case cases[] = {
        // Decoded at 1/8 (684 x 456) and scaled to the shown height.
        {"photo, small height", photo, QSize(0, 120), QSize(5472, 3648), QSize(180, 120)},
        {"photo, small box", photo, QSize(160, 90), QSize(5472, 3648), QSize(135, 90)},
        // 6/8 of the photo (4104 x 2736) covers 4000 wide; 5000 wide needs all of it.
        {"photo, 4000 wide", photo, QSize(4000, 0), QSize(5472, 3648), QSize(4000, 2667)},
        {"photo, 5000 wide", photo, QSize(5000, 0), refused, refused},
        {"photo, no size", photo, QSize(), refused, refused},
        {"photo, larger box", photo, QSize(8000, 8000), refused, refused},
        // 16000 x 16000 decodes at 2000 x 2000 at most, within the budget.
        {"16000 claimed, small height", ClaimingJpeg(16000, 16000), QSize(0, 120),
         QSize(16000, 16000), QSize(120, 120)},
        {"16000 claimed, small box", ClaimingJpeg(16000, 16000), QSize(16, 16), QSize(16000, 16000),
         QSize(16, 16)},
        {"16000 claimed, no size", ClaimingJpeg(16000, 16000), QSize(), refused, refused},
        // Even 1/8 of 65500 x 65500 is above the budget.
        {"65500 claimed", ClaimingJpeg(65500, 65500), QSize(0, 120), refused, refused},
        {"65500 claimed, one pixel", ClaimingJpeg(65500, 65500), QSize(1, 1), refused, refused},
        // Held whole while decoded.
        {"progressive 20 MP claimed", ClaimingJpeg(5000, 4000, true), QSize(0, 120), refused,
         refused},
        {"separate scans 20 MP claimed", ClaimingJpegOfSeparateScans(5000, 4000), QSize(0, 120),
         refused, refused},
        {"PNG above the budget", ClaimingPng(16000, 16000), QSize(0, 120), refused, refused},
        // Small pictures held whole are decoded, scaled down but never up.
        {"progressive, small", progressive, QSize(16, 16), QSize(64, 48), QSize(16, 12)},
        {"progressive, larger box", progressive, QSize(1000, 1000), QSize(64, 48), QSize(64, 48)},
        {"separate scans, small", ClaimingJpegOfSeparateScans(16, 16), QSize(8, 8), QSize(16, 16),
         QSize(8, 8)},
    };
    CSceneImageProvider provider;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString archive = UserScenes() + "/" + QString(c.name).replace(' ', '_') + ".zqc";
        ASSERT_TRUE(WriteZip(archive, {{"preview.jpg", c.bytes}}));
        QSize size(-1, -1);
        const QImage image = provider.requestImage(archive + "#preview.jpg", &size, c.requested);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(image.size(), c.decoded);
    }

    // The scaled photo is the photo.
    const QString archive = UserScenes() + "/photo.zqc";
    ASSERT_TRUE(WriteZip(archive, {{"preview.jpg", photo}}));
    QSize size;
    const QImage shown = provider.requestImage(archive + "#preview.jpg", &size, QSize(0, 120));
    ASSERT_EQ(shown.size(), QSize(180, 120));
    const struct {
        QPoint at;
        QColor color;
    } quarters[] = {
        {{45, 30}, Qt::red}, {{135, 30}, Qt::green}, {{45, 90}, Qt::blue}, {{135, 90}, Qt::white}};
    for (const auto& quarter : quarters) {
        const QColor seen = shown.pixelColor(quarter.at);
        EXPECT_NEAR(seen.red(), quarter.color.red(), 24) << quarter.at.x() << "," << quarter.at.y();
        EXPECT_NEAR(seen.green(), quarter.color.green(), 24);
        EXPECT_NEAR(seen.blue(), quarter.color.blue(), 24);
    }
}

// The markers up to the first scan decide whether the decoder holds the picture whole; they
// come from outside, so they are followed as the decoder follows them, and any cut of them
// is read within its bytes (each cut sits alone in an allocation of its size, so that the
// sanitizer build sees a read past it).
TEST(JpegLayoutTest, FollowsTheMarkersUpToTheFirstScan)
{
    const QByteArray baseline = Quarters(64, 48);
    const int soi = 2;
    QByteArray comment("\xff\xfe\x00\x08\xff\xc2\x00\x11", 8); // a comment that looks like a frame
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
        bool inBands;
    };
    const Case cases[] = {
        {"baseline", baseline, QSize(64, 48), true},
        {"another size", baseline, QSize(64, 47), false},
        {"progressive", Quarters(64, 48, true), QSize(64, 48), false},
        {"separate scans", ClaimingJpegOfSeparateScans(16, 16), QSize(16, 16), false},
        {"stray bytes and fill", baseline.left(soi) + "\x12\x34\xff\xff" + baseline.mid(soi),
         QSize(64, 48), true},
        {"stuffed zero", baseline.left(soi) + QByteArray("\xff\x00", 2) + baseline.mid(soi),
         QSize(64, 48), true},
        {"frame-like comment", baseline.left(soi) + comment + baseline.mid(soi), QSize(64, 48),
         true},
        {"second start", baseline.left(soi) + "\xff\xd8" + baseline.mid(soi), QSize(64, 48), false},
        {"end before the scan", baseline.left(soi) + "\xff\xd9" + baseline.mid(soi), QSize(64, 48),
         false},
        {"no start", baseline.mid(soi), QSize(64, 48), false},
        {"PNG", ClaimingPng(64, 48), QSize(64, 48), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_EQ(CSceneImageProvider::DecodesInBands(c.bytes, c.size), c.inBands);
    }

    for (bool progressive : {false, true}) {
        const QByteArray whole = Quarters(64, 48, progressive);
        const int scan = whole.indexOf(QByteArray("\xff\xda", 2));
        ASSERT_GT(scan, 0);
        const int scanEnd = scan + 2 + (uchar(whole[scan + 2]) << 8 | uchar(whole[scan + 3]));
        for (int length = 0; length <= scanEnd + 16; ++length) {
            SCOPED_TRACE(length);
            const std::unique_ptr<char[]> alone(new char[size_t(std::max(length, 1))]);
            std::memcpy(alone.get(), whole.constData(), size_t(length));
            const bool inBands = CSceneImageProvider::DecodesInBands(
                QByteArray::fromRawData(alone.get(), length), QSize(64, 48));
            // Decided once the first scan's header is whole.
            EXPECT_EQ(inBands, !progressive && length >= scanEnd);
        }
    }
}

TEST_F(SceneImageProviderTest, OversizedEntryIsNotDecoded)
{
    // A big entry that compresses to almost nothing: refused by its declared size.
    const QString archive = UserScenes() + "/bomb.zqc";
    QDir().mkpath(UserScenes());
    QByteArray huge = Jpeg(16, 16);
    huge.append(QByteArray(CSceneImageProvider::kMaxEntryBytes, '\0'));
    ASSERT_TRUE(WriteZip(archive, {{"preview.jpg", huge}}));
    CSceneImageProvider provider;
    QSize size(-1, -1);
    EXPECT_TRUE(provider.requestImage(archive + "#preview.jpg", &size, QSize()).isNull());
    EXPECT_EQ(size, QSize(0, 0));
}

} // namespace
