#pragma once
// CMeshNode: what every mesh node type shares. The node is both a CNode and the CPDMesh
// its output "Mesh" carries. Update builds nothing: it points the output at the node's
// own CPDMesh, pulls the inputs and marks the output changed when an input changed. The
// geometry is built later, on demand, by CreateMesh(target), which writes into the mesh
// of whichever CPDMesh asked: a modifier first has its input build into the same target
// and then changes it in place, so a chain of modifiers builds into one mesh.
//
// Also the small helpers the type records share (mesh ports, the Selection port).
// Main thread only.
#include "nodes/node.h"
#include "nodes/pdmesh.h"
#include "ports/portdata.h"

class CNodeInfo;
class CPortInt;
class CPortVector;

class CMeshNode : public CNode, public CPDMesh {
public:
    // Finds the output "Mesh"; derived types call it first and then find their inputs.
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

protected:
    // Has the source of input build its mesh into target and returns target's mesh;
    // null when the input carries no mesh (unconnected or not pulled yet) or when the
    // build would re-enter this node (a cycle of mesh connections).
    CMesh* BuildInput(CPortMesh* input, CPDMesh* target);
    // As BuildInput, with the source's own result; false also when it failed.
    bool BuildInputChecked(CPortMesh* input, CPDMesh* target);

    CPortMesh* m_pOutMesh = nullptr;

private:
    bool m_Building = false; // inside a build of this node's input
};

// The matrices of one transformed copy: n is the rotation of MatrixRotationEuler for
// the angles in degrees (factor 0.017453292); m has n's rows scaled by the scale's x, y
// and z and the position as its last row.
void BuildCopyMatrices(const float* scale, const float* degrees, const float* position, float* m,
                       float* n);

// Type-record helpers.
// The input or output "Mesh" with description "Mesh" (or the name and text given).
CPortMesh* AddMeshInPort(CNodeInfo* info, const char* name = "Mesh", const char* desc = "Mesh");
CPortMesh* AddMeshOutPort(CNodeInfo* info);
// The Int input "Selection" (0 None, 1 All, 2 Selected, 3 Unselected).
CPortInt* AddSelectionPort(CNodeInfo* info, int value);
// A Vector input whose three components share default, step and limits.
CPortVector* AddVectorPort(CNodeInfo* info, const char* name, const char* desc, float x, float y,
                           float z, float step, float minimum, float maximum);
