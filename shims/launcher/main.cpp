#include "platform/filenamecodec.h"
#include "shims/launcher/launcher.h"

#include <QFile>
#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    // The install folder, its own folder among them, may have a name of any bytes.
    platform::KeepFileNameBytes();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]); // given back byte for byte to the program
    return shims::RunLauncher(args);
}
