#include "nodes/object/objectsimnodes.h"

void RegisterObjectSimNodes(std::vector<CNodeInfo*>& records)
{
    (void)records;
}
