/*
 * Places a grid of clones whose position, rotation, scale and colour come from a user expression
 * evaluated once per clone. Init binds every expression variable to a member double, so Update
 * sets the inputs and indices, calls Evaluate and reads the outputs back from the same members.
 * Update builds matrices and colours into m_Building and swaps it into m_Records only when every
 * clone has been evaluated. AddToRenderQueue queues a connected Object once per record. With only
 * Effect connected, Draw writes one quad per record into the three rotating vertex buffers that
 * RestoreDevice creates.
 */
#include "nodes/object/cloneexpressionnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/renderpoints.h"
#include "render/vertexbuffer.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/matrix.h"
#include "util/safeint.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cstring>
#include <utility>

const char* const CCloneExpressionNode::kDefaultExpression =
    "pos.x = x;\r\npos.y = y+cos(time+y)/4;\r\npos.z = z+sin(time)/2;\r\n";

CNodeInfo* CCloneExpressionNode::GetNodeInfo()
{
    // Built once on the first call. The In1 to In5 ports are named by number, and Init finds them
    // by the same names.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "CloneExpression",
                                []() -> CNode* { return new CCloneExpressionNode; });
        i->m_Desc = "Clones object using an expression";
        i->AddInPort(new CPortInt("NumObjectsX", "Number of objects to create in X", 3, 1, 10000));
        i->AddInPort(new CPortInt("NumObjectsY", "Number of objects to create in Y", 3, 1, 10000));
        i->AddInPort(new CPortInt("NumObjectsZ", "Number of objects to create in Z", 3, 1, 10000));
        i->AddInPort(new CPortBool("AdjustForAspect",
                                   "Adjust the number of clones in X by the screen aspect", true));
        i->AddInPort(new CPortBool("Center", "Center the objects", true));
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortFloat(QString("In%1").arg(k), QString("Input value %1").arg(k),
                                        0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated for each cloned object. x/y/z contains the index of the "
            "current object. time=runtime in seconds. aspect=window aspect. numobjectsx/y/z is "
            "the number of objects in each axis. Output values are pos.x, pos.y, pos.z, rot.x, "
            "rot.y, scale.x, scale.y, scale.z, rot.z, col.r, col.g, col.b, col.a. Please see the "
            "website for detailed description of this port.",
            kDefaultExpression));
        i->AddInPort(new CPortEffect(
            "Effect", "The effect to place on the square if no object is connected"));
        i->AddInPort(new CPortObject(
            "Object",
            "Object to clone. If nothing is connected a square in the x/y plane will be used"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CCloneExpressionNode::Init()
{
    const char* axes[3] = {"NumObjectsX", "NumObjectsY", "NumObjectsZ"};
    for (int k = 0; k < 3; ++k)
        m_pNumObjects[k] = static_cast<CPortInt*>(FindInPort(axes[k]));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    m_pCenter = static_cast<CPortBool*>(FindInPort("Center"));
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(QString("In%1").arg(k + 1)));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pInObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));

    // Variables are bound by address. The evaluator reads and writes these members directly, so
    // Update only has to set them and read them back.
    m_Evaluator.AddVariable("x", &m_Index[0]);
    m_Evaluator.AddVariable("y", &m_Index[1]);
    m_Evaluator.AddVariable("z", &m_Index[2]);
    m_Evaluator.AddVariable("numobjectsx", &m_NumObjects[0]);
    m_Evaluator.AddVariable("numobjectsy", &m_NumObjects[1]);
    m_Evaluator.AddVariable("numobjectsz", &m_NumObjects[2]);
    m_Evaluator.AddVariable("aspect", &m_Aspect);
    const char* inNames[5] = {"in1", "in2", "in3", "in4", "in5"};
    for (int k = 0; k < 5; ++k)
        m_Evaluator.AddVariable(inNames[k], &m_In[k]);
    m_Evaluator.AddVariable("time", &m_Time);
    m_Evaluator.AddVariable("pos.x", &m_Pos[0]);
    m_Evaluator.AddVariable("pos.y", &m_Pos[1]);
    m_Evaluator.AddVariable("pos.z", &m_Pos[2]);
    m_Evaluator.AddVariable("rot.x", &m_Rot[0]);
    m_Evaluator.AddVariable("rot.y", &m_Rot[1]);
    m_Evaluator.AddVariable("rot.z", &m_Rot[2]);
    m_Evaluator.AddVariable("scale.x", &m_Scale[0]);
    m_Evaluator.AddVariable("scale.y", &m_Scale[1]);
    m_Evaluator.AddVariable("scale.z", &m_Scale[2]);
    m_Evaluator.AddVariable("col.r", &m_Col[0]);
    m_Evaluator.AddVariable("col.g", &m_Col[1]);
    m_Evaluator.AddVariable("col.b", &m_Col[2]);
    m_Evaluator.AddVariable("col.a", &m_Col[3]);
    // Init runs after every variable has been registered.
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    return true;
}

namespace {

// 0 when at most 0 (and for NaN), 1 when at least 1.
float Unit(double v)
{
    // Example: 1.4 gives 1, -0.2 gives 0, and 0.5 stays 0.5.
    return v > 0.0 ? (v < 1.0 ? float(v) : 1.0f) : 0.0f;
}

} // namespace

void CCloneExpressionNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(frame ? frame->m_Time : time);
    // The expression is parsed only when it changes. Without a valid parse, the update stops
    // before the output port is set.
    if (m_pExpression->m_Changed)
        m_Evaluator.Parse(m_pExpression->GetValue());
    if (!m_Evaluator.m_Valid)
        return;

    for (int k = 0; k < 5; ++k)
        m_In[k] = m_pIn[k]->m_Value;
    // Expression time is the time argument, not the frame time used for the inputs.
    m_Time = time;

    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    int n[3] = {m_pNumObjects[0]->m_Value, m_pNumObjects[1]->m_Value, m_pNumObjects[2]->m_Value};
    // The axis along the longer side of the window gets more clones. Example: aspect 2 with
    // NumObjectsX 3 gives 6 in X, and aspect 0.5 with NumObjectsY 3 gives 6 in Y.
    if (m_pAdjustForAspect->m_Value) {
        if (aspect > 1.0f)
            n[0] = SafeFloatToInt(float(n[0]) * aspect);
        else
            n[1] = SafeFloatToInt(float(n[1]) * (1.0f / aspect));
    }
    // A count of 0 or below (through a connection) gives no clones; a grid past the
    // size budget is refused as a whole.
    int64_t total = 0;
    if (n[0] > 0 && n[1] > 0 && n[2] > 0) {
        // Example: 3 x 3 x 3 gives 27 records.
        total = BudgetMul(int64_t(n[0]) * n[1], n[2]);
        if (!FitsSizeBudget(total, sizeof(CCloneRecord))) {
            if (!m_SizeLogged)
                CLog::Log("CloneExpression: %d x %d x %d clones refused", n[0], n[1], n[2]);
            m_SizeLogged = true;
            total = 0;
        }
    }
    // The capacity never drops below 8, even for an empty or refused grid. A grid the scene's
    // memory budget cannot admit is refused and logged once.
    if (!m_Building.AdmitsCapacity(std::max<int64_t>(total, 8))) {
        if (!m_MemoryLogged)
            CLog::Log("CloneExpression: %d x %d x %d clones refused: above the memory budget of "
                      "the scene",
                      n[0], n[1], n[2]);
        m_MemoryLogged = true;
        total = 0;
    }
    // Zeroing the counts skips the loops, and the zeros are also what the expression sees in
    // numobjectsx, numobjectsy and numobjectsz.
    if (total == 0)
        n[0] = n[1] = n[2] = 0;
    // The clones are built beside the last step's, which stay the output when an
    // evaluation is stopped (by its budget or by the step's expression work).
    m_Building.SetCapacity(std::max(int(total), 8));
    m_Building.m_Count = int(total);

    m_Aspect = aspect;
    for (int k = 0; k < 3; ++k)
        m_NumObjects[k] = n[k];
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));

    float minimum[3] = {100000.0f, 100000.0f, 100000.0f};
    float maximum[3] = {-100000.0f, -100000.0f, -100000.0f};
    CCloneRecord* record = m_Building.m_pItems;
    // Indices start at 1, and records are filled with x fastest, then y, then z.
    for (int z = 1; z <= n[2]; ++z) {
        for (int y = 1; y <= n[1]; ++y) {
            for (int x = 1; x <= n[0]; ++x, ++record) {
                m_Index[0] = x;
                m_Index[1] = y;
                m_Index[2] = z;
                // Each clone starts with its position equal to its index, no rotation, unit scale
                // and white. The expression overrides whichever of these it sets.
                m_Pos[0] = x;
                m_Pos[1] = y;
                m_Pos[2] = z;
                m_Rot[0] = m_Rot[1] = m_Rot[2] = 0.0;
                m_Scale[0] = m_Scale[1] = m_Scale[2] = 1.0;
                m_Col[0] = m_Col[1] = m_Col[2] = m_Col[3] = 1.0;
                m_Evaluator.Evaluate();
                // A stopped evaluation leaves the m_Records of the last complete step as the
                // output, and the partly built m_Building is not swapped in.
                if (m_Evaluator.IsStopped()) {
                    m_pObject->m_pData = this;
                    return;
                }

                float* m = record->m_Matrix;
                // Expression rotations are in degrees and are converted to radians here.
                MatrixRotationEuler(m, float(m_Rot[0]) * kDegreesToRadians,
                                    float(m_Rot[1]) * kDegreesToRadians,
                                    float(m_Rot[2]) * kDegreesToRadians);
                // Row r of the rotation is scaled by scale[r].
                for (int r = 0; r < 3; ++r) {
                    const float s = float(m_Scale[r]);
                    m[4 * r] *= s;
                    m[4 * r + 1] *= s;
                    m[4 * r + 2] *= s;
                }
                const float p[3] = {float(m_Pos[0]), float(m_Pos[1]), float(m_Pos[2])};
                m[12] = p[0];
                m[13] = p[1];
                m[14] = p[2];
                m[15] = 1.0f;
                for (int c = 0; c < 4; ++c)
                    record->m_Color[c] = Unit(m_Col[c]);
                // Tracks the bounding box of the positions for the centring step below.
                for (int a = 0; a < 3; ++a) {
                    minimum[a] = std::min(minimum[a], p[a]);
                    maximum[a] = std::max(maximum[a], p[a]);
                }
            }
        }
    }
    // The finished grid becomes the output, and the previous one becomes the building buffer for
    // the next update.
    std::swap(m_Records, m_Building);

    // Subtracts the centre of the bounding box from every position. Example: x positions 1, 2 and
    // 3 give a centre of 2 and become -1, 0 and 1.
    if (m_pCenter->m_Value && total > 0) {
        float centre[3];
        for (int a = 0; a < 3; ++a)
            centre[a] = minimum[a] + (maximum[a] - minimum[a]) * 0.5f;
        for (int i = 0; i < m_Records.m_Count; ++i) {
            float* m = m_Records[i].m_Matrix;
            m[12] -= centre[0];
            m[13] -= centre[1];
            m[14] -= centre[2];
        }
    }
    m_pObject->m_pData = this;
}

bool CCloneExpressionNode::RestoreDevice(CRender* render)
{
    SBatchDeviceObjects* dObjs = &m_DeviceObjects;
    // A second restore replaces the buffers instead of leaking them.
    dObjs->Release();
    // Draw cycles through these three vertex buffers, each sized for four vertices per quad.
    for (int i = 0; i < 3; ++i) {
        if (!(dObjs->m_VertexBuffer[i] =
                  render->CreateVertexBuffer(4 * m_RenderBufferQuads, VBF_DYNAMIC, VBF_PNTBTC))) {
            CLog::LogCheckFailed("!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer("
                                 "4*m_RenderBufferQuads, VBF_DYNAMIC, VBF_PNTBTC))",
                                 "nodes\\object\\cloneexpression", 124);
            return false;
        }
    }
    if (!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6 * m_RenderBufferQuads, 0))) {
        CLog::LogCheckFailed(
            "!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6*m_RenderBufferQuads, 0))",
            "nodes\\object\\cloneexpression", 128);
        return false;
    }
    // The index buffer is filled once here with the quad pattern, so Draw only rewrites vertices.
    return FillQuadIndices(dObjs->m_IndexBuffer, m_RenderBufferQuads, false);
}

void CCloneExpressionNode::InvalidateDevice(CRender*)
{
    m_DeviceObjects.Release();
}

void CCloneExpressionNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                            CCamera* camera)
{
    if (!instances)
        return;
    // A connected Object is queued once per record with that record's matrix and colour. Otherwise
    // quads are drawn through Effect, with this node doing the drawing.
    CNode* source = GetInputSourceNode(m_pInObject);
    if (source) {
        QueueComposed(queue, instances, camera, source, m_Records.m_Count,
                      [this](int i, float* matrix, float* color) {
                          std::memcpy(matrix, m_Records[i].m_Matrix, 16 * sizeof(float));
                          std::memcpy(color, m_Records[i].m_Color, 4 * sizeof(float));
                      });
        return;
    }
    if (m_pEffect->m_pData)
        QueueDrawingRecords(queue, instances, camera, m_pEffect->m_pData, this);
}

void CCloneExpressionNode::Draw(CRender* render)
{
    // Draws no more records than the array holds.
    int n = std::min(m_Records.m_Count, m_Records.m_Capacity);
    if (n <= 0 || !m_DeviceObjects.m_IndexBuffer)
        return;
    render->SetIndexBuffer(m_DeviceObjects.m_IndexBuffer);
    static const float cornerX[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    static const float cornerY[4] = {0.5f, -0.5f, 0.5f, -0.5f};
    static const float cornerU[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static const float cornerV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const CVector3 zero{0.0f, 0.0f, 0.0f};
    const CCloneRecord* record = m_Records.m_pItems;
    while (n > 0) {
        // Each batch holds up to m_RenderBufferQuads quads. Example: 250 records with 100 quads
        // per buffer are drawn as 100, 100 and 50, each batch from the next buffer in turn.
        const int b = std::min(n, m_RenderBufferQuads);
        CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
        auto* v = buffer ? static_cast<SVertexPNTBTC*>(buffer->Lock()) : nullptr;
        // If a buffer is missing or fails to lock, the remaining batches are not drawn.
        if (!v)
            return;
        for (int i = 0; i < b; ++i, ++record) {
            const float* m = record->m_Matrix;
            const float* c = record->m_Color;
            const uint32_t color = ColorToPacked(c[0], c[1], c[2], c[3]);
            for (int k = 0; k < 4; ++k, ++v) {
                const float x = cornerX[k], y = cornerY[k];
                const CVector3 p{x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13],
                                 x * m[2] + y * m[6] + m[14]};
                SetVertexPNTBTC(*v, p, color, cornerU[k], cornerV[k], zero, zero, zero);
            }
        }
        buffer->Unlock();
        render->SetVertexBuffer(buffer);
        render->DrawIndexedPrimitive(PT_TriangleStrip, 4 * b, 6 * b - 4, 0);
        // m_CurrentBuffer persists across calls, so the rotation through the buffers carries on
        // from one frame to the next.
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
        n -= b;
    }
}
