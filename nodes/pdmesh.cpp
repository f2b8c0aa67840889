#include "nodes/pdmesh.h"

#include "app/log.h"
#include "mesh/meshbudget.h"
#include "nodes/renderdevice.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"

// The buffers are normally released by MeshInvalidateDevice, but a scene may be deleted
// without its device being invalidated first (a preview window closed by its host in the
// middle of a transition): the mesh still gives them back.
CPDMesh::~CPDMesh()
{
    for (SDeviceObjects& objects : m_DeviceObjects)
        objects.Release();
}

void CPDMesh::SDeviceObjects::Release()
{
    if (m_pVertexBuffer)
        m_pVertexBuffer->Release();
    if (m_pIndexBuffer)
        m_pIndexBuffer->Release();
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    m_IndexCount = 0;
}

CPDMesh::SDeviceObjects* CPDMesh::GetDeviceObjects(CRender* render)
{
    const int device = GetRenderDeviceIndex(render);
    return device >= 0 && device < kDeviceCount ? &m_DeviceObjects[device] : nullptr;
}

bool CPDMesh::MeshRestoreDevice(CRender* render)
{
    return MeshCreateDevice(render);
}

void CPDMesh::MeshInvalidateDevice(CRender* render)
{
    SDeviceObjects* objects = GetDeviceObjects(render);
    if (objects)
        objects->Release();
}

bool CPDMesh::MeshCreateDevice(CRender* render)
{
    SDeviceObjects* objects = GetDeviceObjects(render);
    if (!objects)
        return true;
    // An empty rebuild (a modifier lost its input) must not go on drawing the geometry
    // of the last non-empty one.
    if (m_Mesh.IsEmpty()) {
        MeshInvalidateDevice(render);
        return true;
    }
    // The builder reuses buffers whose sizes still fit instead of reallocating.
    m_Mesh.m_pVertexBuffer = objects->m_pVertexBuffer;
    m_Mesh.m_pIndexBuffer = objects->m_pIndexBuffer;
    m_Mesh.CreateDeviceBuffers(render);
    objects->m_pVertexBuffer = m_Mesh.m_pVertexBuffer;
    objects->m_pIndexBuffer = m_Mesh.m_pIndexBuffer;
    objects->m_IndexCount = objects->m_pIndexBuffer ? objects->m_pIndexBuffer->GetCount() : 0;
    m_Mesh.m_pVertexBuffer = nullptr;
    m_Mesh.m_pIndexBuffer = nullptr;
    return true;
}

bool CPDMesh::MeshResetDevice(CRender* render)
{
    return MeshRestoreDevice(render);
}

void CPDMesh::Draw(CRender* render, int instances)
{
    CCallStackScope scope("CPDMesh::Draw");
    SDeviceObjects* objects = GetDeviceObjects(render);
    if (!render || !objects || !objects->m_pVertexBuffer || !objects->m_pIndexBuffer)
        return;
    render->SetVertexBuffer(objects->m_pVertexBuffer);
    render->SetIndexBuffer(objects->m_pIndexBuffer);
    render->DrawIndexedPrimitive(PT_TriangleList, objects->m_pVertexBuffer->GetCount(),
                                 objects->m_IndexCount / 3, instances);
}

bool CPDMesh::CreateMesh(CPDMesh*)
{
    return true;
}

bool CPDMesh::RebuildMesh()
{
    m_Mesh.Clear();
    CreateMesh(this);
    SetAllDevicesDirty();
    return true;
}

void CPDMesh::CopyMesh(CPDMesh* source)
{
    if (!source)
        return;
    // Counted first: copying from itself must not lose the clusters to Clear.
    const int clusters = source->m_Mesh.GetClusterCount();
    m_Mesh.Clear();
    if (source != this) {
        // Every modifier of a chain holds its own copy: the copies count against the memory
        // budget across the scene's nodes, and a copy past it leaves this mesh empty.
        if (!MeshSizeAllowed(source->m_Mesh.m_Vertices.m_Count, source->m_Mesh.m_Faces.m_Count,
                             &m_Mesh))
            return;
        m_Mesh.m_Vertices.Copy(source->m_Mesh.m_Vertices);
        m_Mesh.m_Faces.Copy(source->m_Mesh.m_Faces);
    }
    if (m_Mesh.m_Clusters.m_Capacity < clusters)
        m_Mesh.m_Clusters.SetCapacity(clusters);
    for (int i = 0; i < clusters; ++i)
        m_Mesh.AddCluster();
}
