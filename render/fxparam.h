#pragma once
// CFxParam: a reference to one parameter of an effect, held by value. Node types keep
// their effect parameters as members built empty and store what CFx::GetParameter finds
// when they load their effect; until then, and for a name the effect lacks, the handle
// stays null. Setting a null handle still reaches the effect layer, which reports it
// through the error handler (and changes nothing).
//
// Main thread only; the handle lives as long as its effect.
#include "platform/fx/cg.h"

class CFxParam {
public:
    CFxParam() = default;
    explicit CFxParam(CGparameter param) : m_Param(param) {}

    const char* GetName() const { return cgGetParameterName(m_Param); }
    // The named type; CG_FLOAT4x4 (1064) for a 4x4 float matrix.
    CGtype GetType() const { return cgGetParameterNamedType(m_Param); }
    // The semantic as written in the effect; "" when it has none.
    const char* GetSemantic() const { return cgGetParameterSemantic(m_Param); }

    void SetFloat(float x) const { cgSetParameter1f(m_Param, x); }
    void SetFloat2(const float* v) const { cgSetParameter2fv(m_Param, v); }
    void SetFloat3(const float* v) const { cgSetParameter3fv(m_Param, v); }
    void SetFloat4(const float* v) const { cgSetParameter4fv(m_Param, v); }
    // count floats in row order (matrices row by row, arrays element by element).
    void SetValue(const float* values, int count) const
    {
        cgSetParameterValuefr(m_Param, count, values);
    }

    CGparameter GetHandle() const { return m_Param; }
    bool IsValid() const { return m_Param != nullptr; }

    CGparameter m_Param = nullptr;
};
