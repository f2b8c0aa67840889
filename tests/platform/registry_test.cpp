/*
 * Tests CRegistry against hive files in a temporary folder. The fixture points GLIMRA_REGISTRY_DIR
 * at a fresh QTemporaryDir for each test and restores the variable afterwards. The tests check
 * where the hive files lie, how values and keys are written, read and deleted, and that files
 * changed by other means are read again.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::CRegistry;
using platform::ERegistryHive;

const char* const kKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        // Whether the variable was set is kept apart from its value, so TearDown can tell unset
        // from set-but-empty and restore that state exactly.
        m_Had = qEnvironmentVariableIsSet("GLIMRA_REGISTRY_DIR");
        m_Old = qgetenv("GLIMRA_REGISTRY_DIR");
        qputenv("GLIMRA_REGISTRY_DIR", m_Dir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_Had)
            qputenv("GLIMRA_REGISTRY_DIR", m_Old);
        else
            qunsetenv("GLIMRA_REGISTRY_DIR");
    }

    QTemporaryDir m_Dir;
    bool m_Had = false;
    QByteArray m_Old;
};

TEST_F(RegistryTest, HivesAreSeparateFilesBelowTheTestFolder)
{
    EXPECT_EQ(CRegistry::HiveFile(ERegistryHive::LocalMachine),
              m_Dir.path() + "/machine/registry.ini");
    EXPECT_EQ(CRegistry::HiveFile(ERegistryHive::CurrentUser), m_Dir.path() + "/user/registry.ini");

    ASSERT_TRUE(CRegistry::WriteString(ERegistryHive::LocalMachine, kKey, "Path", "/opt/glimra"));
    QString value;
    // The value went only to the machine hive, so the user hive has nothing, and, as the next
    // checks show, no file of its own.
    EXPECT_FALSE(CRegistry::ReadString(ERegistryHive::CurrentUser, kKey, "Path", &value));
    EXPECT_TRUE(QFile::exists(CRegistry::HiveFile(ERegistryHive::LocalMachine)));
    EXPECT_FALSE(QFile::exists(CRegistry::HiveFile(ERegistryHive::CurrentUser)));
}

TEST_F(RegistryTest, WritesReadsAndDeletesValues)
{
    const ERegistryHive hive = ERegistryHive::LocalMachine;
    QString value = "untouched";
    // A failed read leaves the output string as it was.
    EXPECT_FALSE(CRegistry::ReadString(hive, kKey, "Path", &value));
    EXPECT_EQ(value, QString("untouched"));

    ASSERT_TRUE(CRegistry::WriteString(hive, kKey, "Path", "/opt/Glimra 2.0/"));
    // An empty value name is the key's default value, kept apart from named values and listed by
    // ValueNames as an empty string.
    ASSERT_TRUE(CRegistry::WriteString(hive, kKey, "", "/opt/Glimra 2.0/Glimra"));
    EXPECT_TRUE(CRegistry::ReadString(hive, kKey, "Path", &value));
    EXPECT_EQ(value, QString("/opt/Glimra 2.0/"));
    // Backslashes in a key path name the same key; names are case-sensitive.
    EXPECT_TRUE(CRegistry::ReadString(
        hive, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Glimra.exe\\", "", &value));
    EXPECT_EQ(value, QString("/opt/Glimra 2.0/Glimra"));
    EXPECT_FALSE(CRegistry::ReadString(hive, kKey, "path", &value));

    QStringList names = CRegistry::ValueNames(hive, kKey);
    names.sort();
    EXPECT_EQ(names, (QStringList{"", "Path"}));

    ASSERT_TRUE(CRegistry::DeleteValue(hive, kKey, "Path"));
    EXPECT_FALSE(CRegistry::ReadString(hive, kKey, "Path", &value));
    // Deleting a value that is already gone still reports success and leaves the default value in
    // place.
    EXPECT_TRUE(CRegistry::DeleteValue(hive, kKey, "Path")); // already gone
    EXPECT_TRUE(CRegistry::ReadString(hive, kKey, "", &value));
}

TEST_F(RegistryTest, KeysWithSubkeys)
{
    const ERegistryHive hive = ERegistryHive::CurrentUser;
    const QString clsid = "Software/Classes/CLSID/{0A1B2C3D-0000-1111-2222-333344445555}";
    ASSERT_TRUE(CRegistry::WriteString(hive, clsid, "", "Glimra"));
    ASSERT_TRUE(CRegistry::WriteString(hive, clsid + "/InprocServer32", "", "/opt/wmp_zq.so"));
    ASSERT_TRUE(CRegistry::WriteString(hive, clsid + "/InprocServer32", "ThreadingModel", "Both"));
    ASSERT_TRUE(CRegistry::WriteString(hive, "Software/Classes/Other", "x", "1"));

    EXPECT_TRUE(CRegistry::KeyExists(hive, clsid));
    EXPECT_EQ(CRegistry::SubKeys(hive, clsid), QStringList{"InprocServer32"});

    // DeleteKey removes the subkeys with the key but leaves a sibling under the same parent.
    ASSERT_TRUE(CRegistry::DeleteKey(hive, clsid));
    EXPECT_FALSE(CRegistry::KeyExists(hive, clsid));
    EXPECT_FALSE(CRegistry::KeyExists(hive, clsid + "/InprocServer32"));
    EXPECT_TRUE(CRegistry::KeyExists(hive, "Software/Classes/Other"));
    EXPECT_TRUE(CRegistry::DeleteKey(hive, clsid)); // already gone
    EXPECT_FALSE(CRegistry::DeleteKey(hive, ""));   // never the whole hive
    EXPECT_TRUE(CRegistry::KeyExists(hive, "Software/Classes/Other"));
}

TEST_F(RegistryTest, ValuesWrittenElsewhereAreSeen)
{
    // Another program writes the hive file directly.
    const QString file = CRegistry::HiveFile(ERegistryHive::LocalMachine);
    QDir().mkpath(m_Dir.path() + "/machine");
    QString value;
    EXPECT_FALSE(CRegistry::ReadString(ERegistryHive::LocalMachine, "A/B", "V", &value));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // In QSettings' INI form, group A with key B\V is value V under key A/B; the read after
        // this shows CRegistry reads the file again instead of keeping the earlier miss.
        out.write("[A]\nB\\V=written\n");
    }
    EXPECT_TRUE(CRegistry::ReadString(ERegistryHive::LocalMachine, "A/B", "V", &value));
    EXPECT_EQ(value, QString("written"));
}

TEST_F(RegistryTest, UnwritableHiveReportsFailure)
{
    // The hive's folder is a plain file, so the hive cannot be created.
    QFile blocker(m_Dir.path() + "/machine");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With a plain file where the machine folder should be, the write must return false.
    EXPECT_FALSE(CRegistry::WriteString(ERegistryHive::LocalMachine, kKey, "Path", "/x"));
}

} // namespace

namespace {

TEST_F(RegistryTest, TextValueReadsOnlyValuesStoredAsText)
{
    const ERegistryHive hive = ERegistryHive::LocalMachine;
    ASSERT_TRUE(CRegistry::WriteString(hive, kKey, "Path", "/opt/glimra"));
    {
        // QSettings on the same hive file adds values of other types, and its destructor at the
        // end of the block writes them out before CRegistry reads.
        QSettings settings(CRegistry::HiveFile(hive), QSettings::IniFormat);
        settings.setValue(QString(kKey) + "/List", QStringList{"/opt/a", "/opt/b"});
        settings.setValue(QString(kKey) + "/Bytes", QByteArray("/opt/glimra"));
        settings.setValue(QString(kKey) + "/Rect", QRect(1, 2, 3, 4));
    }
    struct Case {
        const char* name;
        bool found;
    } const cases[] = {
        {"Path", true}, {"List", false}, {"Bytes", false}, {"Rect", false}, {"Missing", false}};
    for (const Case& c : cases) {
        QString value = "untouched";
        // Only the plain string is found; the list, the byte array and the rect fail and leave the
        // output untouched, though the byte array holds the same text.
        EXPECT_EQ(CRegistry::ReadTextValue(hive, kKey, c.name, &value), c.found) << c.name;
        EXPECT_EQ(value, c.found ? QString("/opt/glimra") : QString("untouched")) << c.name;
    }
}

} // namespace
