// The node groups the scene and command fuzzers leave out: sound (the analyser does not
// build with clang), and the object, texture, mesh, simulation and game groups (their
// closures pull the analyser or physics in). The registry of the fuzz build has the
// render, value and composition types; scene files that name others read as partial.
#include <vector>

class CNodeInfo;

void RegisterSoundNodes(std::vector<CNodeInfo*>&) {}
void RegisterObjectNodes(std::vector<CNodeInfo*>&) {}
void RegisterObjectSimNodes(std::vector<CNodeInfo*>&) {}
void RegisterShaderNodes(std::vector<CNodeInfo*>&) {}
void RegisterTextureNodes(std::vector<CNodeInfo*>&) {}
void RegisterSimulationNodes(std::vector<CNodeInfo*>&) {}
void RegisterGameNodes(std::vector<CNodeInfo*>&) {}
void RegisterMeshNodes(std::vector<CNodeInfo*>&) {}
