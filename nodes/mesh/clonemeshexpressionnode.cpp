/*
 * Registers the CloneMeshExpression node type and builds a grid of copies of the input mesh. Init
 * binds the evaluator's named variables to this node's double fields. For each copy, CreateMesh
 * writes the grid index and inputs into those fields, calls Evaluate and reads pos, rot and scale
 * back. Each finished build is kept in m_Whole; a build stopped partway outputs that copy instead,
 * and Update may then mark the output for rebuilding.
 */
#include "nodes/mesh/clonemeshexpressionnode.h"

#include "mesh/meshbudget.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"

CNodeInfo* CCloneMeshExpressionNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "CloneMeshExpression",
                                []() -> CNode* { return new CCloneMeshExpressionNode; });
        i->m_Desc = "Clones a mesh using an expression";
        i->AddInPort(new CPortInt("NumObjectsX", "Number of objects to create in X", 3, 1, 10000));
        i->AddInPort(new CPortInt("NumObjectsY", "Number of objects to create in Y", 3, 1, 10000));
        i->AddInPort(new CPortInt("NumObjectsZ", "Number of objects to create in Z", 3, 1, 10000));
        const char* names[5] = {"In1", "In2", "In3", "In4", "In5"};
        const char* descs[5] = {"Input value 1", "Input value 2", "Input value 3", "Input value 4",
                                "Input value 5"};
        for (int k = 0; k < 5; ++k)
            i->AddInPort(new CPortFloat(names[k], descs[k], 0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated for each cloned object. x/y/z contains the index of the "
            "current object. numobjectsx/y/z is the number of objects in each axis. Output values "
            "are pos.x, pos.y, pos.z, rot.x, rot.y, scale.x, scale.y, scale.z, rot.z. Please see "
            "the website for detailed description of this port.",
            "pos.x = x;\r\npos.y = y;\r\npos.z = z;\r\n"));
        AddMeshInPort(i, "Mesh", "Mesh to clone");
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CCloneMeshExpressionNode::Init()
{
    CMeshNode::Init();
    const char* counts[3] = {"NumObjectsX", "NumObjectsY", "NumObjectsZ"};
    for (int k = 0; k < 3; ++k)
        m_pNumObjects[k] = static_cast<CPortInt*>(FindInPort(counts[k]));
    const char* ins[5] = {"In1", "In2", "In3", "In4", "In5"};
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(ins[k]));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));

    // Variables are bound by address, so the evaluator reads and writes these member fields
    // directly during Evaluate.
    m_Evaluator.AddVariable("x", &m_X);
    m_Evaluator.AddVariable("y", &m_Y);
    m_Evaluator.AddVariable("z", &m_Z);
    m_Evaluator.AddVariable("numobjectsx", &m_NumObjects[0]);
    m_Evaluator.AddVariable("numobjectsy", &m_NumObjects[1]);
    m_Evaluator.AddVariable("numobjectsz", &m_NumObjects[2]);
    m_Evaluator.AddVariable("in1", &m_In[0]);
    m_Evaluator.AddVariable("in2", &m_In[1]);
    m_Evaluator.AddVariable("in3", &m_In[2]);
    m_Evaluator.AddVariable("in4", &m_In[3]);
    m_Evaluator.AddVariable("in5", &m_In[4]);
    m_Evaluator.AddVariable("pos.x", &m_Pos[0]);
    m_Evaluator.AddVariable("pos.y", &m_Pos[1]);
    m_Evaluator.AddVariable("pos.z", &m_Pos[2]);
    m_Evaluator.AddVariable("rot.x", &m_Rot[0]);
    m_Evaluator.AddVariable("rot.y", &m_Rot[1]);
    m_Evaluator.AddVariable("rot.z", &m_Rot[2]);
    m_Evaluator.AddVariable("scale.x", &m_Scale[0]);
    m_Evaluator.AddVariable("scale.y", &m_Scale[1]);
    m_Evaluator.AddVariable("scale.z", &m_Scale[2]);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    return true;
}

void CCloneMeshExpressionNode::Update(float time, CFrameInfo* frame)
{
    CMeshNode::Update(time, frame);
    // When a build was stopped by something other than the budget, marking the output changed here
    // has it rebuilt in the next step. The flag is cleared first, so this happens once per stop.
    if (m_RebuildNextStep && m_pOutMesh) {
        m_RebuildNextStep = false;
        m_pOutMesh->m_Changed = true;
    }
}

bool CCloneMeshExpressionNode::CreateMesh(CPDMesh* target)
{
    if (!m_pMesh->m_pData)
        return false;
    m_Scratch.m_Mesh.Clear();
    if (!BuildInputChecked(m_pMesh, &m_Scratch))
        return false;
    // Every build starts from the text's defaults. The text is parsed only when it
    // changed: what the evaluator knows of it (its cost, the lines it logged) lasts as long
    // as the text, so a text past its bound logs once and a light one may start on the
    // node's share of the step.
    const QString& text = m_pExpression->GetValue();
    // The text is parsed on the first build or when it differs from m_ParsedText; otherwise
    // Restart reuses the parsed expression.
    if (!m_HasParsed || text != m_ParsedText) {
        m_Evaluator.Parse(text);
        m_ParsedText = text;
        m_HasParsed = true;
    } else {
        m_Evaluator.Restart();
    }
    if (!m_Evaluator.m_Valid)
        return false;
    for (int k = 0; k < 5; ++k)
        m_In[k] = double(m_pIn[k]->m_Value);
    // The evaluator is re-seeded on every build, so the expression's random values repeat for
    // equal inputs.
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));
    int counts[3];
    for (int k = 0; k < 3; ++k) {
        counts[k] = m_pNumObjects[k]->m_Value;
        m_NumObjects[k] = double(counts[k]);
    }

    const CMesh& source = m_Scratch.m_Mesh;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    // The ports' minimum is 1, but a zero or negative count still yields an empty mesh. That empty
    // mesh is also recorded as the last whole build.
    if (counts[0] <= 0 || counts[1] <= 0 || counts[2] <= 0) {
        m_Whole.Clear();
        m_HasWhole = true;
        return true;
    }
    // Sizes are computed with BudgetMul as 64-bit values. For example, 3 × 3 × 3 = 27 copies of an
    // 8-vertex, 6-face mesh need 216 vertices and 162 faces.
    const int64_t copies = BudgetMul(BudgetMul(counts[0], counts[1]), counts[2]);
    // Every copy costs one evaluation even when the input is empty: it counts as an element.
    const int64_t vertices =
        BudgetMul(copies, source.m_Vertices.m_Count > 0 ? source.m_Vertices.m_Count : 1);
    const int64_t faces = BudgetMul(copies, source.m_Faces.m_Count);
    // Past the allowed size, the build ends here and is reported as success, with the mesh as
    // MeshSizeAllowed leaves it.
    if (!MeshSizeAllowed(vertices, faces, &mesh))
        return true;
    // Capacity is reserved once for the full result, so AppendMesh does not grow the arrays copy
    // by copy.
    if (mesh.m_Vertices.m_Capacity < vertices)
        mesh.m_Vertices.SetCapacity(int(vertices));
    if (mesh.m_Faces.m_Capacity < faces)
        mesh.m_Faces.SetCapacity(int(faces));

    bool mirrored = false;
    float m[16];
    float n[16];
    // An evaluation stopped by its budget or by the step's count of expression work
    // ends the build between two copies; one stopped by the step's count builds again
    // in the next step.
    bool stopped = false;
    for (int z = 1; z <= counts[2] && !stopped; ++z) {
        for (int y = 1; y <= counts[1] && !stopped; ++y) {
            for (int x = 1; x <= counts[0]; ++x) {
                // Grid indices start at 1 and pos starts at the index, so the default text lays
                // copies one unit apart. Scale restarts at 1 for each copy.
                m_X = m_Pos[0] = x;
                m_Y = m_Pos[1] = y;
                m_Z = m_Pos[2] = z;
                m_Scale[0] = m_Scale[1] = m_Scale[2] = 1.0;
                m_Evaluator.Evaluate();
                if (m_Evaluator.IsStopped()) {
                    stopped = true;
                    // This break leaves only the x loop; the outer loops end through their
                    // !stopped test. Only a budget stop leaves the rebuild flag false.
                    m_RebuildNextStep = m_Evaluator.GetStop() != CBoundedExpression::STOP_Budget;
                    break;
                }
                const float s[3] = {float(m_Scale[0]), float(m_Scale[1]), float(m_Scale[2])};
                const float a[3] = {float(m_Rot[0]), float(m_Rot[1]), float(m_Rot[2])};
                const float p[3] = {float(m_Pos[0]), float(m_Pos[1]), float(m_Pos[2])};
                BuildCopyMatrices(s, a, p, m, n);
                const CVector3 scale = {s[0], s[1], s[2]};
                // A negative product means an odd number of negative scale axes, e.g. (-1, 1, 1),
                // which mirrors the copy. Normals are then recomputed once, after all copies.
                if (s[0] * s[1] * s[2] < 0.0f)
                    mirrored = true;
                mesh.AppendMesh(source, m, n, &scale);
            }
        }
    }
    // The partial grid is dropped. The last whole mesh is copied in only if one exists and passes
    // the size check; otherwise the output stays empty.
    if (stopped) {
        // The copies made so far are no result: the last whole mesh stands.
        mesh.Clear();
        if (m_HasWhole &&
            MeshSizeAllowed(m_Whole.m_Vertices.m_Count, m_Whole.m_Faces.m_Count, &mesh))
            mesh.Copy(m_Whole);
        return true;
    }
    if (mirrored)
        mesh.RecalcNormalsAndTangents();
    // Kept for the builds that are stopped; a copy past the memory budget keeps none.
    m_Whole.Clear();
    // m_Whole gets its own size check. When it fails, m_HasWhole is false and a later stopped
    // build outputs an empty mesh.
    m_HasWhole = MeshSizeAllowed(mesh.m_Vertices.m_Count, mesh.m_Faces.m_Count, &m_Whole);
    if (m_HasWhole)
        m_Whole.Copy(mesh);
    return true;
}
