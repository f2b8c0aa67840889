#pragma once
// CPDObject: output data of Object ports: a drawable object that the render queue
// places with each of its draw records' matrices and draws with their effect.
// Lives inside its node.
class CRender;

class CPDObject {
public:
    virtual ~CPDObject() = default;
    virtual void Draw(CRender* render) { (void)render; }
};
