#pragma once
// The object ports: they carry no value but a pointer to an output-data interface
// of the node that feeds them (CPDRender, CPDObject, CPDEffect, CPDTexture or
// CPDMesh). On an output the owning node points it at its own interface; on an
// input a pull copies the source's pointer, and it is null while unconnected.
// Their text form is "<Missing>"; they write no value and read nothing.
#include "ports/port.h"

class CPDRender;
class CPDObject;
class CPDEffect;
class CPDTexture;
class CPDMesh;

template <class TData, EPortType TYPE> class CPortData : public CPort {
public:
    CPortData(const QString& name, const QString& description) : CPort(TYPE, name, description) {}
    CPortData(const CPortData& other) : CPort(other) {}

    void Pull(float time) override
    {
        CPort* source = PullSource(time);
        // Only a source of the same object type has a pointer of the right kind.
        m_pData =
            source && source->m_Type == TYPE ? static_cast<CPortData*>(source)->m_pData : nullptr;
    }

    TData* m_pData = nullptr; // not owned
};

class CPortRender : public CPortData<CPDRender, EPT_Render> {
public:
    using CPortData::CPortData;
};

class CPortObject : public CPortData<CPDObject, EPT_Object> {
public:
    using CPortData::CPortData;
};

class CPortEffect : public CPortData<CPDEffect, EPT_Effect> {
public:
    using CPortData::CPortData;
};

class CPortMesh : public CPortData<CPDMesh, EPT_Mesh> {
public:
    using CPortData::CPortData;
};

class CPortTexture : public CPortData<CPDTexture, EPT_Texture> {
public:
    using CPortData::CPortData;
    CPortTexture(const CPortTexture& other) : CPortData(other) {}

    // Publishes a texture output: points the port at data and, when its flags or
    // dimension count differ from those last published, raises the changed flag
    // and keeps the new ones. Null publishes nothing (both words become 0).
    void Publish(CPDTexture* data);

    int m_Flags = 0;      // texture flags last published
    int m_Dimensions = 0; // dimension count last published
};
