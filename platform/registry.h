#pragma once
// CRegistry: the small registry store that stands in for the system registry.
//
// Two hives, each an INI file read and written through QSettings:
//   machine: /etc/glimra/registry.ini
//   user:    <XDG config folder>/glimra/registry.ini
// When the environment variable GLIMRA_REGISTRY_DIR is set, both live below it
// instead (<dir>/machine/registry.ini and <dir>/user/registry.ini), which tests use.
//
// Key paths keep their registry spelling with '/' between the elements, e.g.
// "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe"; '\' is accepted
// and read as '/'. Keys and value names are case-sensitive. An empty value name is
// the key's default value. Every call reads or writes the file anew, so values
// written by other processes are seen. Any thread; calls are not atomic across
// processes.
#include <QString>
#include <QStringList>

namespace platform {

enum class ERegistryHive {
    LocalMachine,
    CurrentUser,
};

class CRegistry {
public:
    // The INI file that holds the hive.
    static QString HiveFile(ERegistryHive hive);

    // False when the key or the value does not exist; value is then left alone.
    static bool ReadString(ERegistryHive hive, const QString& key, const QString& name,
                           QString* value);
    // Like ReadString, but only a value stored as text answers: lists, byte arrays and
    // other typed values (a hand-edited or foreign hive file) read as absent.
    static bool ReadTextValue(ERegistryHive hive, const QString& key, const QString& name,
                              QString* value);
    // Creates the key as needed. False when the hive file cannot be written.
    static bool WriteString(ERegistryHive hive, const QString& key, const QString& name,
                            const QString& value);
    // Removes one value. True also when it did not exist.
    static bool DeleteValue(ERegistryHive hive, const QString& key, const QString& name);
    // Removes the key with all its values and subkeys. True also when it did not exist.
    static bool DeleteKey(ERegistryHive hive, const QString& key);
    // A key exists while it holds a value or a subkey.
    static bool KeyExists(ERegistryHive hive, const QString& key);
    static QStringList SubKeys(ERegistryHive hive, const QString& key);
    // Value names of the key; the default value is listed as "".
    static QStringList ValueNames(ERegistryHive hive, const QString& key);
};

} // namespace platform
