/*
 * Registry-style calls are mapped onto one INI file per hive through QSettings. Each call builds a
 * fresh QSettings on HiveFile, so nothing is cached between calls. A key and value name become one
 * slash-separated settings path, through NormalizeKey and StoredName. Writes and removals end in
 * Flush, whose status decides the result.
 */
#include "platform/registry.h"

#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {

// The name under which a key's default (unnamed) value is kept in the INI file.
const QString kDefaultValueName = QStringLiteral("(Default)");

// Turns backslashes into slashes and strips every leading and trailing slash. For example,
// "\SOFTWARE\Glimra\" becomes "SOFTWARE/Glimra", and "/" or "" becomes empty, which means the
// hive's top level.
QString NormalizeKey(QString key)
{
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

QString StoredName(const QString& name)
{
    return name.isEmpty() ? kDefaultValueName : name;
}

// For example, key "A/B" with name "" gives "A/B/(Default)", while an empty key gives the stored
// name alone at the top level.
QString ValuePath(const QString& key, const QString& name)
{
    const QString k = NormalizeKey(key);
    return k.isEmpty() ? StoredName(name) : k + QLatin1Char('/') + StoredName(name);
}

// sync() writes pending changes to the file, and only the status after it shows whether that write
// failed.
bool Flush(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString CRegistry::HiveFile(ERegistryHive hive)
{
    // Tests set this variable so that both hives live below a folder of their own.
    const QByteArray dir = qgetenv("GLIMRA_REGISTRY_DIR");
    if (!dir.isEmpty()) {
        const QString base = QString::fromLocal8Bit(dir);
        return base + (hive == ERegistryHive::LocalMachine ? "/machine/registry.ini"
                                                           : "/user/registry.ini");
    }
    if (hive == ERegistryHive::LocalMachine)
        return QStringLiteral("/etc/glimra/registry.ini");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/glimra/registry.ini");
}

bool CRegistry::ReadString(ERegistryHive hive, const QString& key, const QString& name,
                           QString* value)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    const QVariant stored = settings.value(ValuePath(key, name));
    // An absent value reads as an invalid QVariant, so *value stays untouched as the header
    // promises.
    if (!stored.isValid())
        return false;
    if (value)
        *value = stored.toString();
    return true;
}

bool CRegistry::ReadTextValue(ERegistryHive hive, const QString& key, const QString& name,
                              QString* value)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    const QVariant stored = settings.value(ValuePath(key, name));
    // An absent value also has no String type, so it fails here like a typed value does.
    if (stored.type() != QVariant::String)
        return false;
    if (value)
        *value = stored.toString();
    return true;
}

bool CRegistry::WriteString(ERegistryHive hive, const QString& key, const QString& name,
                            const QString& value)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    settings.setValue(ValuePath(key, name), value);
    return Flush(settings);
}

bool CRegistry::DeleteValue(ERegistryHive hive, const QString& key, const QString& name)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    const QString path = ValuePath(key, name);
    // Removing a value that is not there counts as success and leaves the file unwritten.
    if (!settings.contains(path))
        return true;
    settings.remove(path);
    return Flush(settings);
}

bool CRegistry::DeleteKey(ERegistryHive hive, const QString& key)
{
    const QString k = NormalizeKey(key);
    if (k.isEmpty())
        return false; // never wipe a whole hive by accident
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    settings.beginGroup(k);
    // Existence is checked before the removal, so the file is synced only when something was
    // actually removed.
    const bool exists = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    settings.remove(QString()); // everything in the group
    settings.endGroup();
    return exists ? Flush(settings) : true;
}

bool CRegistry::KeyExists(ERegistryHive hive, const QString& key)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    settings.beginGroup(NormalizeKey(key));
    return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

QStringList CRegistry::SubKeys(ERegistryHive hive, const QString& key)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    settings.beginGroup(NormalizeKey(key));
    return settings.childGroups();
}

QStringList CRegistry::ValueNames(ERegistryHive hive, const QString& key)
{
    QSettings settings(HiveFile(hive), QSettings::IniFormat);
    settings.beginGroup(NormalizeKey(key));
    QStringList names = settings.childKeys();
    for (QString& name : names) {
        // The stored placeholder name is reported as "", the way callers spell the default value.
        if (name == kDefaultValueName)
            name.clear();
    }
    return names;
}

} // namespace platform
