#pragma once
// CPDRender: output data of Render ports: something that draws directly with the
// renderer (render nodes, the maze and rolling-ball games). Lives inside its node
// and is never deleted through this interface.
class CRender;

class CPDRender {
public:
    virtual void Render(CRender* render) { (void)render; }

protected:
    ~CPDRender() = default;
};
