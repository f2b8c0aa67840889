#pragma once
// Gradient noise: improved Perlin noise (3D and a periodic variant), simplex noise in 1, 2
// and 3 dimensions, and tileable blends and fractal sums over them. Every function is pure,
// works in single precision, reads one shared 512-byte table and allocates nothing, so it
// can run per texel or per vertex from any thread.

// Improved Perlin noise, about −1..1; 0 at every integer lattice point.
float PerlinNoise3D(float x, float y, float z);
float PerlinNoise1D(float x);
float PerlinNoise2D(float x, float y);
// Four-sample tileable blend (as TileableNoise2D) over PerlinNoise3D with z = 0.
float TileablePerlin2D(float x, float y, float w, float h);
// Perlin noise whose lattice wraps every 8 cells on each axis; offset shifts every lattice
// coordinate in the table (the noise volume uses 0 and 8). Negative coordinates wrap too.
float PerlinNoise3DPeriodic(float x, float y, float z, int offset);

// Simplex noise.
float Noise1D(float x);
float SimplexNoise2D(float x, float y);
float SimplexNoise3D(float x, float y, float z);

// Simplex noise blended to tile with period w in x and h in y, for points in [0,w]×[0,h].
float TileableNoise2D(float x, float y, float w, float h);
// The same in 3D with periods w, h, d.
float TileableNoise3D(float x, float y, float z, float w, float h, float d);

// Fractal sums of the tileable noise, each tiling the unit square or cube: octave i samples
// at frequency lacunarity^i with weight gain^i; the result is divided by the weight sum
// (so 0 octaves give NaN). Turbulence sums absolute values.
float TileableFbm2D(float x, float y, int octaves, float lacunarity, float gain);
float TileableTurbulence2D(float x, float y, int octaves, float lacunarity, float gain);
float TileableFbm3D(float x, float y, float z, int octaves, float lacunarity, float gain);
float TileableTurbulence3D(float x, float y, float z, int octaves, float lacunarity, float gain);

// The permutation table (256 entries stored twice): index 0..511.
const unsigned char* NoisePermutationTable();
