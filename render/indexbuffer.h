#pragma once
// CIndexBuffer: GPU index storage. Indices are 16-bit while the count is below 0xFFFF
// and 32-bit from 0xFFFF on (Is32Bit); the caller writes indices of that width.
// Created by CRender::CreateIndexBuffer; the caller frees it with Release.
class CRenderContext;

class CIndexBuffer {
public:
    CIndexBuffer(int count, int flags, CRenderContext* context)
        : m_Count(count), m_Flags(flags), m_pRenderContext(context)
    {
    }
    virtual ~CIndexBuffer() = default;
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    virtual void Release() = 0;

    static bool Is32Bit(int count) { return count >= 0xFFFF; }
    bool Is32Bit() const { return Is32Bit(m_Count); }
    int GetCount() const { return m_Count; }

    int m_Count;
    int m_Flags;
    CRenderContext* m_pRenderContext;
};
