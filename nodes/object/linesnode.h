#pragma once
// CLinesNode ("Lines", group 2): thick straight lines that appear at LinesPerSec (whole
// lines a second), live LineLifeTime seconds and vanish. Both ends lie on the rim of the
// Width × Height ellipse in the z = 0 plane, the second roughly opposite the first, and
// wander along the rim while the line lives. LocalThickness and LocalColor are pulled per
// line with its life fraction as the time ("(Local)" inputs). The lines are quads of an
// embedded quad batch, drawn with Effect.
//
// Draws come from the process-wide random generator. The spawn accumulator stays 0 while
// the rate is 0; section counts of 0 or below give no quads; record and quad counts past
// the size budget are refused (no more lines, or none drawn). Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderquads.h"
#include "util/podarray.h"
#include "util/vector.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

// One line; a new record is free, at the origin, white, of age and lifetime 0.
struct SLineRecord {
    SLineRecord();

    bool m_InUse;
    CVector3 m_End[2];
    float m_BaseColor[4];
    float m_Color[4];
    float m_Age;
    float m_LifeTime;
    float m_BaseThickness;
    float m_Thickness;
    CVector3 m_Axis[2]; // unit rotation axes of the two ends
    float m_Speed[2];   // degrees per second
};

class CLinesNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CRenderQuads m_Quads;
    CPodArray<SLineRecord> m_Records; // m_Count: records ever made (all in the array)
    int m_FreeCount = 0;
    int m_NextFree = 0;   // where the search for a free record starts
    int m_AliveCount = 0; // lines alive after the last update
    float m_Accumulator = 0.0f;
    int m_QuadsWritten = 0;      // quads of the last update
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)

private:
    // Quads a line is made of; counts of 0 or below (through a connection) give none.
    int64_t SectionCount() const;
    void Grow(int64_t records);
    void CreateLine(SLineRecord& line, float a, float b);

    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortInt* m_pNumSectionsWidth = nullptr;
    CPortInt* m_pNumSectionsHeight = nullptr;
    CPortInt* m_pRepeatTexU = nullptr;
    CPortInt* m_pRepeatTexV = nullptr;
    CPortFloat* m_pThickness = nullptr;
    CPortFloat* m_pLocalThickness = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortColor* m_pLocalColor = nullptr;
    CPortFloat* m_pLinesPerSec = nullptr;
    CPortFloat* m_pLineLifeTime = nullptr;
    CPortFloat* m_pRotationSpeed = nullptr;
    CPortFloat* m_pRotationSpeedVar = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
};
