/*
 * Collects the type records of the mesh node types into the caller's list, with one GetNodeInfo
 * call per type, twenty-two in all.
 */
#include "nodes/mesh/meshnodes.h"

#include "nodes/mesh/bevelnode.h"
#include "nodes/mesh/centermeshnode.h"
#include "nodes/mesh/clonemeshexpressionnode.h"
#include "nodes/mesh/clonemeshnode.h"
#include "nodes/mesh/cubenode.h"
#include "nodes/mesh/cylindernode.h"
#include "nodes/mesh/deletefacesnode.h"
#include "nodes/mesh/discnode.h"
#include "nodes/mesh/extrudenode.h"
#include "nodes/mesh/facettenode.h"
#include "nodes/mesh/invertmeshnode.h"
#include "nodes/mesh/mirrormeshnode.h"
#include "nodes/mesh/noisemeshnode.h"
#include "nodes/mesh/planenode.h"
#include "nodes/mesh/randomizenode.h"
#include "nodes/mesh/selectmeshnode.h"
#include "nodes/mesh/spherenode.h"
#include "nodes/mesh/subdividenode.h"
#include "nodes/mesh/torusnode.h"
#include "nodes/mesh/transformexnode.h"
#include "nodes/mesh/transformmeshnode.h"
#include "nodes/mesh/weldnode.h"

// Appends in this order after whatever records already holds, with no check for duplicates. The
// vector holds only the pointers, and nothing here frees the records they point to.
void RegisterMeshNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CCubeNode::GetNodeInfo());
    records.push_back(CSubdivideNode::GetNodeInfo());
    records.push_back(CExtrudeNode::GetNodeInfo());
    records.push_back(CSelectMeshNode::GetNodeInfo());
    records.push_back(CWeldNode::GetNodeInfo());
    records.push_back(CBevelNode::GetNodeInfo());
    records.push_back(CFacetteNode::GetNodeInfo());
    records.push_back(CPlaneNode::GetNodeInfo());
    records.push_back(CSphereNode::GetNodeInfo());
    records.push_back(CCylinderNode::GetNodeInfo());
    records.push_back(CDiscNode::GetNodeInfo());
    records.push_back(CTorusNode::GetNodeInfo());
    records.push_back(CInvertMeshNode::GetNodeInfo());
    records.push_back(CDeleteFacesNode::GetNodeInfo());
    records.push_back(CMirrorMeshNode::GetNodeInfo());
    records.push_back(CCenterMeshNode::GetNodeInfo());
    records.push_back(CRandomizeNode::GetNodeInfo());
    records.push_back(CNoiseMeshNode::GetNodeInfo());
    records.push_back(CCloneMeshExpressionNode::GetNodeInfo());
    records.push_back(CTransformMeshNode::GetNodeInfo());
    records.push_back(CTransformExNode::GetNodeInfo());
    records.push_back(CCloneMeshNode::GetNodeInfo());
}
