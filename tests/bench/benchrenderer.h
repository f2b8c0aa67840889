#pragma once
// What the GL benchmarks share: one windowed OpenGL renderer for the whole run (the
// effect layer compiles once per process what later effects reuse), the folder of the
// program, and a node made as the registry makes it.
#include "nodes/node.h"
#include "nodes/nodeinfo.h"

#include <QString>

#include <memory>

class CRenderOGL;

namespace benchgl {

// The renderer with its effect manager; null without an X display or when it cannot be
// made. Without an application object nodedata/ is found from the current folder, so the
// first call makes the program's folder (where the build puts nodedata/) the current one.
CRenderOGL* Renderer();

// The folder of the running program.
QString ProgramFolder();

// Gives the renderer's window a client area of width x height at the screen's top-left
// corner, as a full-screen window has, and takes the size message at once; false when
// the window did not take it.
bool SizeWindow(CRenderOGL* render, int width, int height);

template <class T> std::unique_ptr<CNode> MakeNode()
{
    std::unique_ptr<CNode> node(T::GetNodeInfo()->m_Factory());
    node->CreatePorts(T::GetNodeInfo());
    node->Init();
    return node;
}

} // namespace benchgl
