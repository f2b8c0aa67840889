#pragma once
// CExpressionTextureNode ("ExpressionTexture", group 4): a 1D, 2D or 3D texture whose
// texels are computed by the user's expression, once per texel, from x, y, z (0..1),
// the size, In1..In5 and the time, into col.r, col.g, col.b and col.a. Rebuilt when an
// input changes while the expression is valid. Main thread only: the expression keeps
// state from texel to texel (perm, its own variables, rand()), so the texels are
// computed in order.
//
// A fill goes into a texture of its own, which replaces the output once every texel is
// computed. It runs in the update steps as far as the count of the step's fills allows
// (CBoundedExpression::COUNT_Fills, apart from the count of the other expressions: a
// 1024x1024 texture of a text up to 256 node evaluations a texel is whole in its step)
// and goes on in the next steps at the texel where it stopped, the previous texture
// staying the output meanwhile. It stops only between two texels, so a fill over steps
// gives the texels of one in one go. Inputs that change during a fill start the next
// fill once it is done (a new text starts afresh at once). A fill that is dropped part-way
// (a new text, a lost device, a texel past its own budget) puts perm and the text's own
// variables back as they were before it, as if it had not begun. A texel whose evaluation
// spends its own budget cuts the fill (the previous texture stays, the log has the
// evaluator's line); the next change of an input fills afresh. A texture that the memory
// budget refused is asked for again in a later step, once the budget has room for it.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"
#include "render/refusalstretch.h"

#include <vector>

class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortTexture;

class CExpressionTextureNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    CExpressionTextureNode();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Goes on with the fill under way without dropping the texture on the output.
    bool ResetDevice(CRender* render) override;

    bool IsFilling() const { return !m_FillTexture.isNull(); }

    // The fill on its own (the node's device steps use it): starts a fill of a w x h x d
    // texture (h and d at least 1) with the inputs as they are now, after re-seeding the
    // random generator.
    void BeginFill(int w, int h, int d, uint32_t seed);
    // Evaluates the fill's texels into texels (the whole texture's bytes) from where it
    // stopped; true once every texel is done, false when an evaluation was stopped
    // (CExpressionEvaluator::Evaluate): by the step's count before the texel began (it
    // is the first of the next step), or by its own budget.
    bool FillTexels(unsigned char* texels);

    bool IsExpressionValid() const { return m_Evaluator.m_Valid; }
    double GetPerm() const { return m_Perm; }
    double GetPermRand() const { return m_PermRand; }

private:
    // Starts a fill when one is asked for and the text is valid, and fills as far as the
    // step allows; publishes the texture once it is done.
    void Fill(CRender* render);
    // Takes a texture of the size asked for (within the size budget) and begins its fill.
    void StartFill(CRender* render);
    // Drops the fill under way, putting the expression's values back as they were before
    // it.
    void DropFill();
    // Whether the pool could give a texture of the ports' size now (true without one).
    bool TextureCouldCome(const CFrameInfo* frame) const;

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pDepth = nullptr;
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortTexture* m_pTexture = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_X = 0.0, m_Y = 0.0, m_Z = 0.0;
    double m_Width = 0.0, m_Height = 0.0, m_Depth = 0.0;
    double m_Perm = 0.0;
    double m_PermRand = 0.0;
    double m_In[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double m_Time = 1.0;
    double m_Col[4] = {0.0, 0.0, 0.0, 0.0};
    CTextureBudget m_Budget;
    // The memory budget refused the texture of the last fill to start: no fill starts (the
    // input changes meanwhile are kept in m_FillAsked) until the pool could give one.
    bool m_WaitsForMemory = false;
    // The last request for a texture was refused and its line logged: the requests of a
    // stretch of refusals log one line.
    bool m_RefusalLogged = false;
    // The same for the manager's line of a refusal by the memory budget.
    CRefusalStretch m_Refusals;

    float m_LastTime = 0.0f;   // the time of the last update, taken by a fill's start
    bool m_FillAsked = false;  // an input changed since the last fill started
    CTexturePtr m_FillTexture; // the texture being filled; null between fills
    STextureShape m_FillShape; // its shape
    // The expression's values (its value list in order) when the fill under way began.
    std::vector<double> m_ValuesBeforeFill;
    struct SFill {
        int w = 1, h = 1, d = 1;   // its size
        int64_t next = 0;          // the next texel to evaluate
        int column = 0, row = 0;   // its column and row
        float x = 0, y = 0, z = 0; // its coordinates
    } m_Fill;
};
