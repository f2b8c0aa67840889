/*
 * Publishes a texture output's data pointer, raising the changed flag only when the flags or
 * dimension count differ from those last published.
 */
#include "nodes/pdtexture.h"
#include "ports/portdata.h"

void CPortTexture::Publish(CPDTexture* data)
{
    m_pData = data;
    const int flags = data ? data->m_Flags : 0;
    const int dimensions = data ? data->m_Dimensions : 0;
    if (flags != m_Flags || dimensions != m_Dimensions) {
        m_Flags = flags;
        m_Dimensions = dimensions;
        m_Changed = true;
    }
}
