// The game's three-dimensional math: the vector and matrix types with their inline operators, and
// the vm_ operations over caller-owned values. Sines and arc functions come from the fixed-point
// angle tables (platform/fix.h), which must be built first; square roots are single precision.
#pragma once

#include "platform/fix.h"

// Three floats, stored contiguously.
struct vector {
  float x, y, z;
};

// An orientation: the object's own right, up and forward axes in world coordinates, in that order.
struct matrix {
  vector rvec, uvec, fvec;
};

// Pitch, heading and bank, in that order.
struct euler_angles {
  angle p, h, b;
};

inline vector operator+(const vector& a, const vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vector operator-(const vector& a, const vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vector operator-(const vector& a) { return {-a.x, -a.y, -a.z}; }
inline vector operator*(const vector& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
inline vector operator*(float k, const vector& v) { return {v.x * k, v.y * k, v.z * k}; }
inline vector operator/(const vector& v, float k) { return {v.x / k, v.y / k, v.z / k}; }
inline vector& operator+=(vector& a, const vector& b) { return a = a + b; }
inline vector& operator-=(vector& a, const vector& b) { return a = a - b; }
inline vector& operator*=(vector& v, float k) { return v = v * k; }
inline vector& operator/=(vector& v, float k) { return v = v / k; }
// Dot product.
inline float operator*(const vector& a, const vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Cross product a x b.
inline vector operator^(const vector& a, const vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// x*v.x + y*v.y + z*v.z.
inline float vm_Dot3(float x, float y, float z, const vector& v) { return x * v.x + y * v.y + z * v.z; }

// Vectors. Results go through the first argument; it may be an operand unless a line says otherwise.
// dst = a + b.
void vm_SumVectors(vector* dst, const vector* a, const vector* b);
// dst = a - b.
void vm_SubtractVectors(vector* dst, const vector* a, const vector* b);
// dst = k * v.
void vm_Scale(vector* dst, const vector* v, float k);
// dst = a + k * b.
void vm_AddScaled(vector* dst, const vector* a, const vector* b, float k);
// dst = v / k component by component; k must not be 0.
void vm_DivideVector(vector* dst, const vector* v, float k);
// v = v / n in place; n must not be 0.
void vm_DivideByCount(vector* v, int n);
// a . b.
float vm_Dot(const vector* a, const vector* b);
// dst = a x b; dst must be neither a nor b.
void vm_Cross(vector* dst, const vector* a, const vector* b);
// Euclidean length.
float vm_Length(const vector* v);
// Length of a - b.
float vm_Distance(const vector* a, const vector* b);
// Scales v to unit length and returns the old length; a zero (or NaN) length leaves (1, 0, 0) and
// returns 0.
float vm_Normalize(vector* v);
// max + 3/8 mid + 3/16 min of the absolute components: no square root.
float vm_LengthApprox(const vector* v);
// vm_LengthApprox of a - b.
float vm_DistanceApprox(const vector* a, const vector* b);
// Divides v by its approximate length and returns that length; a zero vector stays zero, returns 0.
float vm_NormalizeApprox(vector* v);
// dst = a - b normalised by vm_Normalize; returns the distance.
float vm_DirectionTo(vector* dst, const vector* a, const vector* b);
// dst = a - b divided by its approximate length (zero stays zero); returns that length.
float vm_DirectionToApprox(vector* dst, const vector* a, const vector* b);
// dst = (p1 - p0) x (p2 - p1), not normalised.
void vm_TrianglePerp(vector* dst, const vector* p0, const vector* p1, const vector* p2);
// dst = the same perpendicular normalised; returns its length before (twice the triangle's area).
float vm_TriangleNormal(vector* dst, const vector* p0, const vector* p1, const vector* p2);
// Signed distance of point from the plane through plane_point with the given unit normal.
float vm_PlaneDistance(const vector* point, const vector* normal, const vector* plane_point);
// (c - a) / (d - b); 0 when d equals b.
float vm_Slope(float a, float b, float c, float d);
// Three game_rand draws, each minus 0x3FFF: components in -16383 .. 16384, not normalised.
void vm_RandomVector(vector* v);
// Area-weighted centre of an n-point polygon fanned from point 0; returns the area. n <= 0 gives
// (0, 0, 0) and 0; a polygon of zero area gives the mean of its points and 0.
float vm_PolygonCentroid(vector* centre, const vector* points, int n);
// The same with approximate triangle areas.
float vm_PolygonCentroidApprox(vector* centre, const vector* points, int n);
// A sphere around n points: writes its centre, returns its radius. n <= 0 gives (0, 0, 0) and 0.
float vm_BoundingSphere(vector* centre, const vector* points, int n);

// Matrices and angles. Results go through the first argument; it may be an operand.
// All nine elements 0.
void vm_ZeroMatrix(matrix* m);
void vm_SetIdentity(matrix* m);
// -1 on the diagonal, 0 elsewhere.
void vm_SetNegIdentity(matrix* m);
// Swaps element (i, j) with (j, i).
void vm_TransposeInPlace(matrix* m);
// dst = (v . rvec, v . uvec, v . fvec): v expressed in the frame of m.
void vm_RotateVector(vector* dst, const vector* v, const matrix* m);
// dst = v.x rvec + v.y uvec + v.z fvec: the inverse of vm_RotateVector for an orthonormal m.
void vm_UnrotateVector(vector* dst, const vector* v, const matrix* m);
// dst(i, j) = sum over k of b(i, k) a(k, j): each row of b unrotated through a.
void vm_MultiplyMatrices(matrix* dst, const matrix* a, const matrix* b);
// dst(i, j) = sum over k of b(k, i) a(k, j).
void vm_MultiplyByTransposed(matrix* dst, const matrix* a, const matrix* b);
// Determinant of the 3x3 matrix.
float vm_MatrixDeterminant(const matrix* m);
// Orientation from the sines and cosines of pitch, bank and heading (in that argument order).
void vm_MatrixFromSinCos(matrix* m, float sinp, float cosp, float sinb, float cosb, float sinh, float cosh);
// Orientation from pitch, heading and bank angles.
void vm_MatrixFromAngles(matrix* m, angle p, angle h, angle b);
// Orientation from a unit forward vector and a bank angle.
void vm_MatrixFromForwardBank(matrix* m, const vector* forward, angle bank);
// Orthonormal orientation looking along forward, turned towards the optional up or (without up)
// right guide vector. A zero forward vector sets fvec to (1, 0, 0) and leaves the other rows.
void vm_MatrixFromForward(matrix* m, const vector* forward, const vector* up = nullptr, const vector* right = nullptr);
// As vm_MatrixFromForward, built from whichever of forward, up, right is given (first non-null).
void vm_MatrixFromAnyAxis(matrix* m, const vector* forward, const vector* up = nullptr, const vector* right = nullptr);
// Makes m orthonormal again, keeping the direction of fvec.
void vm_Reorthogonalize(matrix* m);
// Pitch, heading and bank of an orientation matrix into *out; returns out.
euler_angles* vm_AnglesFromMatrix(euler_angles* out, const matrix* m);
// Interpolated table sine and cosine of a; either pointer may be null.
void vm_AngleSinCos(angle a, float* sinv, float* cosv);
// Angle between the directions of a and b (0 .. 0x8000); with a reference vector, negative
// (0x10000 - t) when (a x b) . reference < 0.
angle vm_AngleBetween(const vector* a, const vector* b, const vector* reference = nullptr);
// The same for vectors that are already unit length.
angle vm_AngleBetweenNormals(const vector* a, const vector* b, const vector* reference = nullptr);

// The product of vm_MultiplyMatrices(dst, a, b), by value.
inline matrix operator*(const matrix& a, const matrix& b) {
  matrix r;
  vm_MultiplyMatrices(&r, &a, &b);
  return r;
}
inline matrix& operator*=(matrix& a, const matrix& b) { return a = a * b; }
