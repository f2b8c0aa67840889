#pragma once
// CAsteroidsNode ("Asteroids", group 8): a self-playing asteroids game drawn as lines.
// A ship sits in a W x H field, turns towards the asteroid it can hit soonest and
// shoots; hit asteroids burst into spinning debris and, when large, split into
// fragments; the ship jumps to a safe place when an asteroid touches it and every 10 s
// without a hit. The level restarts when the field is clear, when its time runs out, or
// when the field's size, the counts or the aspect change.
//
// Game coordinates run 0..W and 0..H; drawing shifts them by (-W/2, -H/2). Angles are
// degrees. Every random number comes from the process-wide generator, in a fixed order.
// Asteroid records (NumAsteroids x NumFragments) beyond the size budget, or records that
// would cross the memory budget across the scene's nodes (util/memorybudget.h), are
// refused: the game goes on with the records it has. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"
#include "util/memorycharge.h"

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

class CAsteroidsNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    enum { AST_Free = 0, AST_Flying = 1, AST_Exploding = 2 };
    static constexpr int kEdges = 30;
    static constexpr int kBullets = 10;

    struct SShip {
        float x = 0.0f, y = 0.0f;
        float jumpTimer = 0.0f; // seconds since the last jump or hit
        float heading = 0.0f;   // degrees; the nose points along (-sin, -cos)
        float radius = 0.01f;
        float cooldown = 0.0f;
    };
    struct SBullet {
        int alive = 0;
        float x = 0.0f, y = 0.0f;
        float px = 0.0f, py = 0.0f; // previous position
        float vx = 0.0f, vy = 0.0f;
    };
    struct SEdge {
        float sx, sy, ex, ey;
    };
    struct SDebris {
        float vx, vy, spin;
    };
    struct SAsteroid {
        int fragment = 0;
        int state = AST_Free;
        float x = 0.0f, y = 0.0f;
        float rotation = 0.0f, spin = 0.0f;
        float radius = 0.0f;
        float timer = 0.0f; // explosion
        SEdge edges[kEdges];
        SDebris debris[kEdges];
        float vx = 0.0f, vy = 0.0f;
        CAsteroidsNode* owner = nullptr;
    };

    ~CAsteroidsNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    // The four outline segments of the ship (x0, y0, x1, y1) in ship coordinates.
    static const float kShipOutline[4][4];

    SShip m_Ship;
    SBullet m_Bullets[kBullets];
    SAsteroid* m_pAsteroids = nullptr; // owned, m_RecordCount records
    int m_RecordCount = 0;
    int m_Asteroids = 0; // the counts the records were made for
    int m_Fragments = 0;
    float m_LevelTimer = 0.0f;
    float m_LastLevelTime = -1.0f;
    float m_W = 1.0f, m_H = 1.0f;
    CRenderLines m_Lines;

private:
    void InitAsteroid(SAsteroid& a, CAsteroidsNode* owner, int fragment);
    void ResetLevel();
    void Jump();
    void Steer(float dt);
    void Explode(SAsteroid& a);
    void UpdateAsteroid(SAsteroid& a, float dt);
    void Collide();
    void WriteLines();
    void AddLine(float x0, float y0, float x1, float y1, uint32_t color);

    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortInt* m_pNumAsteroids = nullptr;
    CPortInt* m_pNumFragments = nullptr;
    CPortFloat* m_pLevelTime = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortColor* m_pShipCol = nullptr;
    CPortColor* m_pBulletCol = nullptr;
    CPortColor* m_pAsteroidCol = nullptr;
    CPortBool* m_pAdjustForAspect = nullptr;
    CPortObject* m_pOut = nullptr;
    bool m_RefusalLogged = false;
    // The records against the memory budget across the scene's nodes; refused records are
    // asked for again at every update.
    CMemoryCharge m_RecordCharge;
    bool m_RecordsPending = false;
    bool m_MemoryLogged = false;
};
