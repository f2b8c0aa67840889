#pragma once
// 4×4 float matrices: 16 floats, row-major (element (row, col) at row × 4 + col), used with
// row vectors: p' = p × M, translation in row 3 (indices 12..14), and A × B applies A
// first, then B (a world matrix is local × parent).

void MatrixIdentity(float* m);
// Transposes m in place.
void MatrixTranspose(float* m);
// dst = inverse of src by cofactors (adjugate / determinant). dst and src must differ.
// A singular src gives non-finite values; there is no failure result.
void MatrixInverse(float* dst, const float* src);
// dst = a × b, each element summed as a(i,0)·b(0,j) + … + a(i,3)·b(3,j). dst may be a or b.
void MatrixMultiply(float* dst, const float* a, const float* b);
// a = a × b.
void MatrixMultiplyInPlace(float* a, const float* b);
// out = Rx × Ry × Rz (angles in radians): a point turns about X first, then Y, then Z;
// a positive x angle turns +Y towards +Z. No translation, out[15] = 1.
void MatrixRotationEuler(float* out, float x, float y, float z);
// out = Rz × Rx × Ry for angles in DEGREES (converted with 0.017453292): a point turns
// about Z first, then X, then Y. The other Euler order of the system; not interchangeable
// with MatrixRotationEuler. No translation, out[15] = 1.
void MatrixRotationYawPitchRoll(float* out, float x, float y, float z);
