#pragma once
// CFxTechnique and CFxPass: a technique of an effect and a pass of it.
//
// A technique is made with new by CFx::GetBestTechnique or CFx::GetTechnique and belongs
// to whoever asked for it; it holds no resources of the effect layer, but its handles die
// with its effect. Main thread only, with the GL context current for the pass states.
#include "platform/fx/cg.h"

class CFx;
class CFxTechnique;

// A pass record: the technique it belongs to and the pass handle (null: no pass).
class CFxPass {
public:
    CFxPass() = default;
    CFxPass(CFxTechnique* technique, CGpass pass) : m_pTechnique(technique), m_Pass(pass) {}

    // Binds the pass's programs, parameter values and render states; nothing without a pass.
    void SetState() const;
    // Puts back the GL state SetState changed; nothing without a pass.
    void ResetState() const;

    CFxTechnique* m_pTechnique = nullptr;
    CGpass m_Pass = nullptr;
};

class CFxTechnique {
public:
    CFxTechnique(CFx* fx, CGtechnique technique);
    virtual ~CFxTechnique() = default;
    CFxTechnique(const CFxTechnique&) = delete;
    CFxTechnique& operator=(const CFxTechnique&) = delete;

    // The named pass; its handle is null when the technique has none of that name.
    virtual CFxPass GetPass(const char* name);
    // True when the technique's programs compiled for this device.
    bool IsValid() const;
    // Makes the first pass the current one and returns the current-pass record; null
    // (record unchanged) when the technique has no pass. The record is reused by every
    // call, so the pointer is the pass handle a CPDEffect hands out.
    virtual CFxPass* FirstPass();
    // The same with the pass after the current one; null after the last (or before
    // FirstPass).
    virtual CFxPass* NextPass();

    CFx* m_pFx;
    CFxPass m_Pass;
    CGtechnique m_Technique;
};
