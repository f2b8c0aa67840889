// The object list model, the scene filter and the "zqscene" image provider.
#include "config/objectlistmodel.h"
#include "config/sceneimageprovider.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "tests/config/configfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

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

// A JPEG whose header claims 16000 x 16000 pixels (a few hundred bytes: a small one with
// its frame size changed) is above the texture pixel budget and never decoded, whatever
// size is asked for.
TEST_F(SceneImageProviderTest, PicturesAboveThePixelBudgetAreRefusedBeforeDecoding)
{
    QByteArray big = Jpeg(16, 16, Qt::gray);
    const int frame = big.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    for (int at : {frame + 5, frame + 7}) { // height, then width, big-endian
        big[at] = char(16000 >> 8);
        big[at + 1] = char(16000 & 0xff);
    }
    const QString archive = UserScenes() + "/big.zqc";
    ASSERT_TRUE(WriteZip(archive, {{"preview.jpg", big}}));
    CSceneImageProvider provider;
    for (const QSize& requested : {QSize(), QSize(0, 120), QSize(16, 16)}) {
        SCOPED_TRACE(
            QString("%1 x %2").arg(requested.width()).arg(requested.height()).toStdString());
        QSize size(-1, -1);
        EXPECT_TRUE(provider.requestImage(archive + "#preview.jpg", &size, requested).isNull());
        EXPECT_EQ(size, QSize(0, 0));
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
