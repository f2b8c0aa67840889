#pragma once
// The three hot scenes of the object nodes, shared by the allocation tests and the
// benchmarks: CloneExpression placing a mesh object with its default expression,
// Ribbons with full histories, and Bars sampling a local input per bar. Step() is one
// update step plus the render-queue fill; nothing is drawn.
#include "nodes/object/barsnode.h"
#include "nodes/object/cloneexpressionnode.h"
#include "nodes/object/meshobjectnode.h"
#include "nodes/object/ribbonsnode.h"
#include "tests/nodes/object/objecttestsupport.h"

namespace objtest {

// nx × ny clones of a MeshObject (one quad mesh, one effect), default expression.
struct CCloneScenario {
    CCloneScenario(int nx, int ny)
    {
        clones = Make<CCloneExpressionNode>(CCloneExpressionNode::GetNodeInfo());
        object = Make<CMeshObjectNode>(CMeshObjectNode::GetNodeInfo());
        effect = Make<CEffectNode>(EffectInfo());
        mesh = Make<CQuadMeshNode>(MeshInfo());
        object->Connect("Effect", effect.get(), "Effect");
        object->Connect("Mesh", mesh.get(), "Mesh");
        clones->Connect("Object", object.get(), "Object");
        static_cast<CPortInt*>(clones->FindInPort("NumObjectsX"))->m_Value = nx;
        static_cast<CPortInt*>(clones->FindInPort("NumObjectsY"))->m_Value = ny;
        static_cast<CPortInt*>(clones->FindInPort("NumObjectsZ"))->m_Value = 1;
        static_cast<CPortBool*>(clones->FindInPort("AdjustForAspect"))->m_Value = false;
        stepper = std::make_unique<CStepper>();
        stepper->nodes = {object.get(), effect.get(), mesh.get()};
    }
    ~CCloneScenario()
    {
        mesh->MeshInvalidateDevice(&stepper->render);
        stepper.reset();
    }
    void Step()
    {
        stepper->Step(clones.get());
        if (mesh->m_Rebuild) {
            mesh->m_Rebuild = false;
            mesh->RebuildMesh();
            mesh->MeshResetDevice(&stepper->render);
        }
        stepper->EndStep(clones.get());
        queue.Reset();
        clones->AddToRenderQueue(&queue, queue.GetRootList(), &stepper->camera);
    }
    int Queued() { return queue.GetRootItem()->m_Children.Count(); }

    std::unique_ptr<CCloneExpressionNode> clones;
    std::unique_ptr<CMeshObjectNode> object;
    std::unique_ptr<CEffectNode> effect;
    std::unique_ptr<CQuadMeshNode> mesh;
    std::unique_ptr<CStepper> stepper;
    CRenderQueue queue;
};

// `ribbons` ribbons of `points` points each (histories full after points + 1 steps).
struct CRibbonsScenario {
    CRibbonsScenario(int ribbons, int points)
    {
        node = Make<CRibbonsNode>(CRibbonsNode::GetNodeInfo());
        effect = Make<CEffectNode>(EffectInfo());
        node->Connect("Effect", effect.get(), "Effect");
        static_cast<CPortInt*>(node->FindInPort("NumRibbons"))->m_Value = ribbons;
        static_cast<CPortInt*>(node->FindInPort("NumPoints"))->m_Value = points - 1;
        stepper = std::make_unique<CStepper>();
        stepper->nodes = {effect.get()};
    }
    void Step()
    {
        stepper->Step(node.get());
        stepper->EndStep(node.get());
        queue.Reset();
        node->AddToRenderQueue(&queue, queue.GetRootList(), &stepper->camera);
    }

    std::unique_ptr<CRibbonsNode> node;
    std::unique_ptr<CEffectNode> effect;
    std::unique_ptr<CStepper> stepper;
    CRenderQueue queue;
};

// `bars` bars whose heights come from a source updated on every pull.
struct CBarsScenario {
    explicit CBarsScenario(int bars)
    {
        node = Make<CBarsNode>(CBarsNode::GetNodeInfo());
        effect = Make<CEffectNode>(EffectInfo());
        source.reset(NewSource());
        source->m_FollowTime = true;
        node->Connect("OutlineEffect", effect.get(), "Effect");
        node->Connect("BarHeight", source.get(), "F");
        static_cast<CPortInt*>(node->FindInPort("NumBars"))->m_Value = bars;
        stepper = std::make_unique<CStepper>();
        stepper->nodes = {effect.get(), source.get()};
    }
    void Step()
    {
        stepper->Step(node.get());
        stepper->EndStep(node.get());
        queue.Reset();
        node->AddToRenderQueue(&queue, queue.GetRootList(), &stepper->camera);
    }

    std::unique_ptr<CBarsNode> node;
    std::unique_ptr<CEffectNode> effect;
    std::unique_ptr<CSourceNode> source;
    std::unique_ptr<CStepper> stepper;
    CRenderQueue queue;
};

} // namespace objtest
