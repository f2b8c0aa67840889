#pragma once
// CCloneRecord: the 80-byte item of the clone arrays (CPodArray<CCloneRecord>): a world
// or local matrix (16 floats, row-major, row vectors) and a colour (r, g, b, a). A record
// made by the array's growth has the colour (0, 0, 0, 1) and an unset matrix.
struct CCloneRecord {
    CCloneRecord() : m_Color{0.0f, 0.0f, 0.0f, 1.0f} {}

    float m_Matrix[16];
    float m_Color[4];
};
static_assert(sizeof(CCloneRecord) == 80, "clone records are 80 bytes");
