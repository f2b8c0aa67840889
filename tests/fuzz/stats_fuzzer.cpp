// Any bytes as stats.dat: a statistics document is read, anything else refused with
// a reason; never a crash (the parser recurses per nesting level), a hang or a
// sanitizer finding.
#include "app/stats.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CStats stats;
    QString error;
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    if (!stats.ReadDocument(text, &error) && error.isEmpty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
