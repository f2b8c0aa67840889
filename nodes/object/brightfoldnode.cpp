/*
 * Builds a stack of flat objects whose per-object parameters pass through a delay line, then turns
 * them into quads, outline lines and corner points. GetNodeInfo declares the ports and Init binds
 * them. Update puts the current port values into the newest record, rotates the list, recomputes
 * every world matrix and writes quad vertices, line points and point records into the embedded
 * batches. RestoreDevice and InvalidateDevice create and drop the batches' device buffers, with
 * m_QuadBuffers tracking the quad ones. AddToRenderQueue queues those batches or, with Object
 * connected, queues that object once per record under each incoming instance.
 */
#include "nodes/object/brightfoldnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/matrix.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CNodeInfo* CBrightfoldNode::GetNodeInfo()
{
    // Built once on the first call and kept afterwards, so every node of this type shares the same
    // description.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Brightfold", []() -> CNode* { return new CBrightfoldNode; });
        i->m_Desc = "Objects moving around in hypnotic ways. Will draw a 'Object' in each "
                    "location. If there isn't any 'Object' connection it will draw quads using "
                    "'Effect' instead";
        i->AddInPort(new CPortEffect("PointEffect", "Point Effect"));
        i->AddInPort(new CPortObject("PointObject", "Point Object"));
        i->AddInPort(new CPortEffect("OutlineEffect", "Outline Effect"));
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortObject(
            "Object", "Object. If not corrected we will use quads using the 'effect' instead"));
        i->AddOutPort(MakeObjectPort());
        i->AddInPort(new CPortInt("NumObjects", "Number of objects", 1, 1, 10000));
        i->AddInPort(new CPortFloat("ObjectYDelta", "Distance between each object", 1.0f, 0.001f,
                                    -1000.0f, 1000.0f));
        i->AddInPort(MakeObjectVectorPort("CenterAxisRot", "Rotation of the center axis", 0, 0, 0));
        i->AddInPort(
            MakeObjectVectorPort("ObjectCAxisRot", "Objects center axis rotation", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("ObjectRot", "Objects rotation", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("ObjectScale", "Scale of objects", 1, 1, 1));
        i->AddInPort(
            MakeObjectVectorPort("CenterAxisDist", "Objects distance from center axis", 0, 0, 0));
        i->AddInPort(MakeObjectColorPort("ObjectCol", "Color of object", 1, 1, 1, 1));
        i->AddInPort(MakeObjectColorPort("PointCol", "Point color", 0, 0, 0, 0));
        i->AddInPort(MakeObjectColorPort("OutlineCol", "Outline color of the plane", 0, 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("PointSize", "Point size", 1, 1, 1));
        i->AddInPort(MakeObjectVectorPort("ObjectPivotPos", "Pivot position of objects", 0, 0, 0));
        // Only 0, 2, 3 and 4 get names. Update hands the value to the point batch as its mode;
        // mode 0 writes plain points, modes 2 to 4 write sized points, and mode 1 writes nothing.
        CPortInt* prim = i->AddInPort(new CPortInt("PrimType", "Type of primitive", 2, 0, 4));
        prim->AddNamedValue(0, "Point");
        prim->AddNamedValue(2, "Texture");
        prim->AddNamedValue(3, "Axis texture");
        prim->AddNamedValue(4, "Object");
        return i;
    }();
    return info;
}

CBrightfoldNode::CBrightfoldNode()
{
    // The template holds the values the newest record takes on each update. It keeps these
    // defaults until the first Update overwrites them from the ports.
    InitItem(m_Template);
    MatrixIdentity(m_Template.m_Matrix);
}

void CBrightfoldNode::InitItem(CBrightfoldItem& item)
{
    for (int k = 0; k < 3; ++k) {
        item.m_Rot[k] = 0.0f;
        item.m_Scale[k] = 1.0f;
        item.m_Dist[k] = 0.0f;
        item.m_Pivot[k] = 0.0f;
        item.m_PointSize[k] = 1.0f;
    }
    for (int k = 0; k < 4; ++k) {
        item.m_Color[k] = 1.0f;
        item.m_OutlineColor[k] = 0.0f;
        item.m_PointColor[k] = 0.0f;
    }
}

void CBrightfoldNode::CopyItem(CBrightfoldItem& to, const CBrightfoldItem& from)
{
    // The 27 parameter floats lie in front of the matrix.
    std::memcpy(&to, &from, offsetof(CBrightfoldItem, m_Matrix));
}

bool CBrightfoldNode::Init()
{
    m_pPointEffect = static_cast<CPortEffect*>(FindInPort("PointEffect"));
    m_pPointObject = static_cast<CPortObject*>(FindInPort("PointObject"));
    m_pOutlineEffect = static_cast<CPortEffect*>(FindInPort("OutlineEffect"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pInObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    m_pNumObjects = static_cast<CPortInt*>(FindInPort("NumObjects"));
    m_pObjectYDelta = static_cast<CPortFloat*>(FindInPort("ObjectYDelta"));
    m_pCenterAxisRot = static_cast<CPortVector*>(FindInPort("CenterAxisRot"));
    m_pObjectCAxisRot = static_cast<CPortVector*>(FindInPort("ObjectCAxisRot"));
    m_pObjectRot = static_cast<CPortVector*>(FindInPort("ObjectRot"));
    m_pObjectScale = static_cast<CPortVector*>(FindInPort("ObjectScale"));
    m_pCenterAxisDist = static_cast<CPortVector*>(FindInPort("CenterAxisDist"));
    m_pObjectCol = static_cast<CPortColor*>(FindInPort("ObjectCol"));
    m_pPointCol = static_cast<CPortColor*>(FindInPort("PointCol"));
    m_pOutlineCol = static_cast<CPortColor*>(FindInPort("OutlineCol"));
    m_pPointSize = static_cast<CPortVector*>(FindInPort("PointSize"));
    m_pObjectPivotPos = static_cast<CPortVector*>(FindInPort("ObjectPivotPos"));
    m_pPrimType = static_cast<CPortInt*>(FindInPort("PrimType"));
    // With this set, the next Update copies the template into every record, so the first frame
    // shows a uniform stack rather than a trail of defaults.
    m_FirstUpdate = true;
    // The outline and point switches start off here. Only Update turns them on, and nothing in
    // this file turns them off again.
    m_OutlinesEnabled = false;
    m_PointsEnabled = false;
    return true;
}

void CBrightfoldNode::Resize(int n, bool objectConnected)
{
    // New records go at the back, the oldest end, with defaults and an identity matrix. Shrinking
    // drops from the back. Example: going from 5 to 3 removes the two records written longest ago.
    while (int(m_Items.size()) < n) {
        m_Items.emplace_back();
        InitItem(m_Items.back());
        MatrixIdentity(m_Items.back().m_Matrix);
    }
    while (int(m_Items.size()) > n)
        m_Items.pop_back();
    // Quad vertices are only needed when quads are drawn, that is, when no Object is connected.
    if (!objectConnected)
        m_Quads.Reserve(n);
    m_Lines.Reserve(4 * n);
    // New capacities need new device buffers, so every device restores before the next draw.
    SetAllDevicesDirty();
}

void CBrightfoldNode::Update(float time, CFrameInfo* frame)
{
    // Inputs are pulled at the frame's time when a frame is given, otherwise at the passed time.
    UpdateInputs(frame ? frame->m_Time : time);
    const bool objectConnected = m_pInObject->IsConnected();

    // The template gathers this update's port values, and the delay line below hands them to
    // exactly one record.
    std::memcpy(m_Template.m_Rot, m_pObjectRot->m_Value, sizeof(m_Template.m_Rot));
    std::memcpy(m_Template.m_Scale, m_pObjectScale->m_Value, sizeof(m_Template.m_Scale));
    std::memcpy(m_Template.m_Dist, m_pCenterAxisDist->m_Value, sizeof(m_Template.m_Dist));
    std::memcpy(m_Template.m_Pivot, m_pObjectPivotPos->m_Value, sizeof(m_Template.m_Pivot));
    std::memcpy(m_Template.m_Color, m_pObjectCol->m_Value, sizeof(m_Template.m_Color));
    std::memcpy(m_Template.m_OutlineColor, m_pOutlineCol->m_Value,
                sizeof(m_Template.m_OutlineColor));
    std::memcpy(m_Template.m_PointColor, m_pPointCol->m_Value, sizeof(m_Template.m_PointColor));
    std::memcpy(m_Template.m_PointSize, m_pPointSize->m_Value, sizeof(m_Template.m_PointSize));

    // A colour counts as set when the absolute sum of its four channels passes 0.001. Example:
    // (0,0,0,0) sums to 0 and leaves outlines off, while (1,0,0,1) sums to 2 and turns them on.
    // Once on, a switch stays on even after the colour returns to zero.
    auto sum = [](const float* c) { return std::fabs(c[0] + c[1] + c[2] + c[3]); };
    if (sum(m_pOutlineCol->m_Value) > 0.001f)
        m_OutlinesEnabled = true;
    if (sum(m_pPointCol->m_Value) > 0.001f)
        m_PointsEnabled = true;

    if (m_pNumObjects->m_Changed) {
        // Negative counts arriving through a connection are treated as 0.
        int n = std::max(m_pNumObjects->m_Value, 0);
        // The port stops at 10000; a connection may bring any count. Every object costs
        // a record, four quad vertices, eight line points and four point records.
        if (!FitsSizeBudget(n, sizeof(CBrightfoldItem)) ||
            !FitsSizeBudget(4 * int64_t(n), sizeof(SVertexPNTBTC))) {
            // The refusal is logged only once per node. The count becomes 0, so no records or
            // buffers are made.
            if (!m_SizeLogged)
                CLog::Log("Brightfold: %d objects refused", n);
            m_SizeLogged = true;
            n = 0;
        }
        m_Count = n;
        Resize(n, objectConnected);
    }
    if (m_pNumObjects->m_Changed || m_pPrimType->m_Changed) {
        // Four points per object, one per quad corner. The mode also fixes the record size used
        // when the points are written below.
        m_Points.SetMode(m_pPrimType->m_Value, 4 * m_Count);
        SetAllDevicesDirty();
    }
    // The Object input may lose its connection after the last sizing: the quads are
    // sized (and their buffers made) before any is written.
    if (!objectConnected && (m_Quads.m_QuadCount != m_Count || !m_QuadBuffers)) {
        m_Quads.Reserve(m_Count);
        SetAllDevicesDirty();
    }

    // Runs on the first update only, so the stack starts uniform instead of filling in from
    // defaults one record per update.
    if (m_FirstUpdate) {
        m_FirstUpdate = false;
        for (CBrightfoldItem& item : m_Items)
            CopyItem(item, m_Template);
    }
    if (!m_Items.empty()) {
        // Moves the oldest record to the front and gives it the current values. Example with
        // records [A,B,C]: after one update the order is [C,A,B] and C holds the new values. A
        // change made now reaches object 1 on the next update and object 2 on the update after
        // that.
        m_Items.splice(m_Items.begin(), m_Items, std::prev(m_Items.end()));
        CopyItem(m_Items.front(), m_Template);
    }

    // World matrices, i = 0 at the front (the newest parameters, at the bottom).
    float centre[16];
    // The centre-axis rotation is built once and shared by all objects.
    MatrixRotationYawPitchRoll(centre, m_pCenterAxisRot->m_Value[0], m_pCenterAxisRot->m_Value[1],
                               m_pCenterAxisRot->m_Value[2]);
    const float yDelta = m_pObjectYDelta->m_Value;
    const float* axisRot = m_pObjectCAxisRot->m_Value;
    // Offsets object i along y by i * yDelta minus half the stack height. Example: 4 objects with
    // yDelta 1 give base 2 and y offsets -2, -1, 0, 1.
    const float base = float(m_Count) * yDelta * 0.5f;
    int i = 0;
    for (CBrightfoldItem& item : m_Items) {
        float ro[16];
        MatrixRotationYawPitchRoll(ro, item.m_Rot[0], item.m_Rot[1], item.m_Rot[2]);
        float m[16];
        std::memcpy(m, ro, sizeof(m));
        // Scales row r of the rotation by scale[r]. The transform below uses row vectors, so the
        // rows are the local axes and each axis is scaled on its own.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[4 * r + c] *= item.m_Scale[r];
        // The pivot is turned by the object's rotation, without its scale, and added to the
        // translation, so the object turns about that point rather than about its origin.
        float q[3];
        for (int c = 0; c < 3; ++c)
            q[c] =
                item.m_Pivot[0] * ro[c] + item.m_Pivot[1] * ro[4 + c] + item.m_Pivot[2] * ro[8 + c];
        m[12] = item.m_Dist[0] + q[0];
        m[13] = item.m_Dist[1] + q[1] + yDelta * float(i) - base;
        m[14] = item.m_Dist[2] + q[2];
        m[15] = 1.0f;
        // Object i is turned i + 1 times the per-object axis rotation, so each object sits one
        // step further round than the one before. Object 0 already gets one step.
        const float k = float(i + 1);
        float ri[16];
        MatrixRotationYawPitchRoll(ri, k * axisRot[0], k * axisRot[1], k * axisRot[2]);
        float around[16];
        MatrixMultiply(around, ri, centre);
        // The object's own matrix is multiplied with the combined axis turn and centre-axis
        // rotation, giving the record's world matrix.
        MatrixMultiply(item.m_Matrix, m, around);
        ++i;
    }

    // Maps a point of the local x/y plane (z = 0) through a row-vector matrix, so only rows 0 and
    // 1 and the translation row are read.
    auto transform = [](const float* m, float x, float y) -> CVector3 {
        return {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13],
                x * m[2] + y * m[6] + m[14]};
    };
    // The corners run round the square in order, so each consecutive pair forms an edge.
    const float cornerX[4] = {-0.5f, -0.5f, 0.5f, 0.5f}; // A, B, C, D
    const float cornerY[4] = {0.5f, -0.5f, -0.5f, 0.5f};

    if (!objectConnected) {
        // Writes are bounded both by the quad count and by the vertex capacity at four vertices
        // per quad, so a size that has not yet been re-reserved stops the loop early.
        const int room = std::min(m_Quads.m_QuadCount, m_Quads.m_Vertices.m_Capacity / 4);
        const CVector3 zero{0.0f, 0.0f, 0.0f};
        static const float quadX[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        // The quad vertices use a different order from the outline corners: the left pair first,
        // then the right pair, with u and v following the same order.
        static const float quadY[4] = {0.5f, -0.5f, 0.5f, -0.5f};
        static const float quadU[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        static const float quadV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        SVertexPNTBTC* out = m_Quads.m_Vertices.m_pItems;
        int q = 0;
        for (const CBrightfoldItem& item : m_Items) {
            if (q >= room)
                break;
            const uint32_t color =
                ColorToPacked(item.m_Color[0], item.m_Color[1], item.m_Color[2], item.m_Color[3]);
            for (int v = 0; v < 4; ++v)
                SetVertexPNTBTC(out[v], transform(item.m_Matrix, quadX[v], quadY[v]), color,
                                quadU[v], quadV[v], zero, zero, zero);
            out += 4;
            ++q;
        }
    }

    if (m_OutlinesEnabled && m_pOutlineEffect->IsConnected()) {
        // Each object takes eight line points: four edges with two end points each.
        const int room = m_Lines.m_Points.m_Capacity / 8;
        SLinePoint* out = m_Lines.m_Points.m_pItems;
        int n = 0;
        for (const CBrightfoldItem& item : m_Items) {
            if (n >= room)
                break;
            const uint32_t color = ColorToPacked(item.m_OutlineColor[0], item.m_OutlineColor[1],
                                                 item.m_OutlineColor[2], item.m_OutlineColor[3]);
            CVector3 corner[4];
            for (int c = 0; c < 4; ++c)
                corner[c] = transform(item.m_Matrix, cornerX[c], cornerY[c]);
            for (int l = 0; l < 4; ++l) {
                const CVector3& a = corner[l];
                // (l + 1) & 3 wraps the last corner back to the first, which closes the square.
                const CVector3& b = corner[(l + 1) & 3];
                *out++ = {a.x, a.y, a.z, color};
                *out++ = {b.x, b.y, b.z, color};
            }
            ++n;
        }
    }

    const int mode = m_Points.m_Mode;
    // Mode 1 is never written; only modes 0, 2, 3 and 4 fill point records.
    if (m_PointsEnabled && (m_pPointEffect->IsConnected() || m_pPointObject->IsConnected()) &&
        (mode == 0 || (mode >= 2 && mode <= 4))) {
        // The record size depends on the mode, so the byte array is stepped by recordBytes rather
        // than by a struct type.
        const int recordBytes = CRenderPoints::GetRecordSize(mode);
        const int room = m_Points.m_PointData.m_Capacity / recordBytes;
        unsigned char* out = m_Points.m_PointData.m_pItems;
        int written = 0;
        for (const CBrightfoldItem& item : m_Items) {
            // Stops before an object whose four points would not all fit, so no object is drawn
            // with some corners missing.
            if (written + 4 > room)
                break;
            const uint32_t color = ColorToPacked(item.m_PointColor[0], item.m_PointColor[1],
                                                 item.m_PointColor[2], item.m_PointColor[3]);
            for (int c = 0; c < 4; ++c) {
                const CVector3 p = transform(item.m_Matrix, cornerX[c], cornerY[c]);
                if (mode == 0) {
                    const SLinePoint record{p.x, p.y, p.z, color};
                    std::memcpy(out, &record, sizeof(record));
                } else {
                    // Sized points store half of each PointSize port value.
                    const SSizedPoint record{p.x,
                                             p.y,
                                             p.z,
                                             color,
                                             item.m_PointSize[0] * 0.5f,
                                             item.m_PointSize[1] * 0.5f,
                                             item.m_PointSize[2] * 0.5f};
                    std::memcpy(out, &record, sizeof(record));
                }
                out += recordBytes;
                ++written;
            }
        }
    }
    // Publishes this node as the output object on every update.
    m_pObject->m_pData = this;
}

bool CBrightfoldNode::RestoreDevice(CRender* render)
{
    // Quad buffers are made only when quads are drawn. m_QuadBuffers records that they exist, so
    // Update re-reserves when Object has been disconnected since this restore.
    if (!m_pInObject->IsConnected()) {
        if (!m_Quads.RestoreDevice(render))
            return false;
        m_QuadBuffers = true;
    }
    if (!m_Lines.RestoreDevice(render))
        return false;
    return m_Points.RestoreDevice(render);
}

void CBrightfoldNode::InvalidateDevice(CRender* render)
{
    m_Quads.InvalidateDevice(render);
    // Cleared so that the next Update, if quads are needed, re-reserves them and marks the devices
    // dirty.
    m_QuadBuffers = false;
    m_Lines.InvalidateDevice(render);
    m_Points.InvalidateDevice(render);
}

void CBrightfoldNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                       CCamera* camera)
{
    if (!instances)
        return;
    // Without Object, the quads are drawn only when Effect is connected.
    if (!m_pInObject->IsConnected()) {
        if (m_pEffect->IsConnected())
            m_Quads.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, -1);
    } else {
        CNode* source = GetInputSourceNode(m_pInObject);
        if (source) {
            // For every incoming instance, one child item is made per record: the record's matrix
            // times the instance's matrix, and the product of their colours. The source node is
            // queued for those children, which then move under the instance.
            for (CRenderItem* instance : *instances) {
                CRenderItemList temporary;
                for (const CBrightfoldItem& item : m_Items) {
                    // A full queue stops adding children for this instance; the children already
                    // made are still queued.
                    if (queue->CheckFull())
                        break;
                    CRenderItem* child = queue->AllocItem();
                    MatrixMultiply(child->m_Matrix, item.m_Matrix, instance->m_Matrix);
                    for (int c = 0; c < 4; ++c)
                        child->m_Color[c] = item.m_Color[c] * instance->m_Color[c];
                    temporary.Append(child);
                }
                CNode::AddToRenderQueueGuarded(source, queue, &temporary, camera);
                instance->m_Children.MoveAllFrom(temporary);
            }
        }
    }
    // Outlines and points are queued under the same conditions Update used to write them.
    if (m_OutlinesEnabled && m_pOutlineEffect->IsConnected())
        m_Lines.AddToRenderQueue(queue, instances, camera, m_pOutlineEffect->m_pData);
    // The point batch draws 4 * m_Count points, matching the count given to SetMode in Update.
    if (m_PointsEnabled && (m_pPointEffect->IsConnected() || m_pPointObject->IsConnected()))
        m_Points.AddToRenderQueue(queue, instances, camera, m_pPointEffect->m_pData,
                                  GetInputSourceNode(m_pPointObject), 4 * m_Count);
}
