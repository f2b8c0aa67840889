#pragma once
// CPDMesh: output data of Mesh ports: a mesh with its GPU buffers per render device.
//
// A mesh node generates its mesh in CreateMesh when the scene finds the rebuild flag
// set (RebuildMesh); the scene then builds the buffers of a device whose dirty bit is
// set (MeshResetDevice / MeshRestoreDevice) and the render queue draws them. The
// buffers are released by MeshInvalidateDevice, or by the destructor when the object
// goes with buffers still held (the renderer must outlive them). The device
// operations carry "Mesh" in their names so they do not override the node's own. Main
// thread only.
#include "mesh/mesh.h"

#include <cstdint>

class CIndexBuffer;
class CRender;
class CVertexBuffer;

class CPDMesh {
public:
    CPDMesh() = default;
    virtual ~CPDMesh();
    CPDMesh(const CPDMesh&) = delete;
    CPDMesh& operator=(const CPDMesh&) = delete;

    virtual bool MeshRestoreDevice(CRender* render); // MeshCreateDevice
    // Releases the current device's buffers.
    virtual void MeshInvalidateDevice(CRender* render);
    // Builds the current device's buffers from the mesh, reusing those that still
    // fit; an empty mesh releases them (nothing stale is drawn). Always true.
    virtual bool MeshCreateDevice(CRender* render);
    virtual bool MeshResetDevice(CRender* render); // MeshRestoreDevice, no release first
    // Draws the current device's buffers as a triangle list (nothing without both).
    // instances 0 draws once without instancing.
    virtual void Draw(CRender* render, int instances);
    // The node's mesh generator: writes its mesh into target's mesh. The base
    // changes nothing.
    virtual bool CreateMesh(CPDMesh* target);

    // Empties the mesh, generates it again (CreateMesh into itself) and marks every
    // device's buffers stale.
    bool RebuildMesh();
    // Starts this mesh as a copy of source's (vertices, faces and as many empty
    // clusters); with itself as source the mesh is emptied and keeps its cluster count.
    // A copy past the memory budget (mesh/meshbudget.h) leaves the mesh empty.
    void CopyMesh(CPDMesh* source);

    void SetAllDevicesDirty() { m_DeviceDirty = ~uint32_t(0); }
    bool IsDeviceDirty(int index) const { return (m_DeviceDirty >> (index & 31)) & 1u; }
    void ClearDeviceDirty(int index) { m_DeviceDirty &= ~(uint32_t(1) << (index & 31)); }

    struct SDeviceObjects {
        CVertexBuffer* m_pVertexBuffer = nullptr; // owned
        CIndexBuffer* m_pIndexBuffer = nullptr;   // owned
        int m_IndexCount = 0;
        // Gives both buffers back and forgets them.
        void Release();
    };
    static constexpr int kDeviceCount = 1; // the renderer has one device

    CMesh m_Mesh;
    bool m_Rebuild = false;                // set by the node when its mesh must be generated again
    uint32_t m_DeviceDirty = ~uint32_t(0); // bit i: buffers of device i are stale
    SDeviceObjects m_DeviceObjects[kDeviceCount];

private:
    SDeviceObjects* GetDeviceObjects(CRender* render);
};
