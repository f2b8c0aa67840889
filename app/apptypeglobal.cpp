#include "app/apptypewin.h"

// The one application object. It lives with the runtime services rather than the
// shell, because paths, settings and statistics read it and sit below the shell.
CAppTypeWin* g_pAppType = nullptr;
