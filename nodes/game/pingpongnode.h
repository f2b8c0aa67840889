#pragma once
// CPingPongNode ("PingPong", group 8): a self-playing game of ping-pong. A ball bounces
// between the top and bottom edges of a field centred on the origin; two paddles at the
// left and right edges follow it and always return it. Drawn as three coloured quads
// (ball, paddle 1, paddle 2) in the plane z = 0 with the effect on the Effect input.
//
// Field units; sizes are half-extents. The game serves again from the centre whenever
// the field's size, AdjustForAspect or the window's aspect ratio changes. Main thread
// only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderquads.h"

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortObject;
class CPortVector;

class CPingPongNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    struct SPaddle {
        float x = 0.0f, y = 0.0f;
        float size[3] = {1.0f, 5.0f, 1.0f};
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };
    struct SBall {
        float x = 0.0f, y = 0.0f;
        float vx = 0.0f, vy = 0.0f;
        float size[3] = {1.0f, 1.0f, 1.0f};
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };

    ~CPingPongNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    float m_PaddleSpeed = 0.2f; // field units per second
    CRenderQuads m_Quads;
    SPaddle m_Paddles[2];
    SBall m_Ball;

private:
    CPortEffect* m_pEffect = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortColor* m_pBallCol = nullptr;
    CPortColor* m_pPaddleCol[2] = {};
    CPortVector* m_pBallSize = nullptr;
    CPortVector* m_pPaddleSize[2] = {};
    CPortBool* m_pAdjustForAspect = nullptr;
    CPortObject* m_pOut = nullptr;
};
