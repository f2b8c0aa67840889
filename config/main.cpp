// The configuration program Glimra.Config.
#include "app/crashhandler.h"
#include "config/configapp.h"

int main(int argc, char** argv)
{
    InstallCrashReporter();
    const int result = ConfigMain(argc, argv);
    // The crash handler stays installed for all of ConfigMain and is removed just before its
    // result is returned.
    CCrashHandler::Uninstall();
    return result;
}
