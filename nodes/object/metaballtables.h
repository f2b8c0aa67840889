#pragma once
// The two marching-cubes tables of the Metaballs node.
//
// Corner numbering (offsets from the cell's lowest corner; bit c of a case is set when
// corner c is inside): 0 (0,0,0), 1 (1,0,0), 2 (1,0,1), 3 (0,0,1), 4 (0,1,0), 5 (1,1,0),
// 6 (1,1,1), 7 (0,1,1). Edges by corner pairs: 0 (0,1), 1 (1,2), 2 (2,3), 3 (3,0),
// 4 (4,5), 5 (5,6), 6 (6,7), 7 (7,4), 8 (0,4), 9 (1,5), 10 (2,6), 11 (3,7).

// Face bits: which cell faces the surface crosses for each case: 1 +x (corners 0x66),
// 2 -x (0x99), 4 +y (0xF0), 8 -y (0x0F), 16 +z (0xCC), 32 -z (0x33). A face is crossed
// when some but not all of its corners are inside. Fills table[0..255]; pure.
void BuildMetaballCaseTable(unsigned char* table);

// The triangle table: the classic marching-cubes table under the numbering above. For
// every case up to five triangles as edge-number triples, ended by -1 (16 entries a
// case). A triangle (a, b, c) has (b - a) x (c - a) pointing out of the surface (towards
// the corners outside); on a face with two inside corners diagonally opposite the inside
// corners are kept apart. Read-only.
const signed char (*GetMetaballTriangleTable())[16];

// Corner offsets (x, y, z) and edge corner pairs of the numbering above.
extern const int g_MetaballCornerOffsets[8][3];
extern const int g_MetaballEdgeCorners[12][2];
