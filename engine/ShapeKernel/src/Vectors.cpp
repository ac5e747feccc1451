/*
 * Implements the geometric behaviour of 2D and 3D vectors, points and scale factors: tolerance
 * comparisons, normalization, angle measurement, rotation, mirroring, projection and matrix
 * transforms. All the parallel, codirectional and perpendicular tests share one template that
 * normalizes both operands and compares the unit vectors against the vector tolerance. Each
 * transformBy delegates to setToProduct, which computes into locals before assigning, so an object
 * can be multiplied in place. Degenerate input is reported through Context::reportError and the
 * object comes back unchanged. Points use the matrix's translation column, and 3D points also
 * divide by the homogeneous row.
 */
#include "ShapeKernel/Matrix3d.h"

#include "AngleConstants.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

// The vector kIdentity constants are zero vectors, while the scale ones are all ones.
const Vector2d Vector2d::kIdentity(0, 0);
const Vector2d Vector2d::kXAxis(1, 0);
const Vector2d Vector2d::kYAxis(0, 1);
const Vector3d Vector3d::kIdentity(0, 0, 0);
const Vector3d Vector3d::kXAxis(1, 0, 0);
const Vector3d Vector3d::kYAxis(0, 1, 0);
const Vector3d Vector3d::kZAxis(0, 0, 1);
const Point2d Point2d::kOrigin(0, 0);
const Point3d Point3d::kOrigin(0, 0, 0);
const Scale2d Scale2d::kIdentity(1, 1);
const Scale3d Scale3d::kIdentity(1, 1, 1);

namespace {

using detail::kSmallAngle;
using detail::kTwoPi;

// Shared rule of the parallel, codirectional and perpendicular tests. Status: 1 this vector is
// zero, 2 the argument is zero, 0 both have length.
enum class DirTest { Parallel, Codirectional, Perpendicular };

// The tolerance t is also the zero-length threshold. A zero first vector counts as perpendicular
// to anything, and as parallel or codirectional only to another zero vector. A zero second vector
// counts only as perpendicular. Otherwise the unit vectors are compared: parallel also accepts the
// opposite direction, and perpendicular needs |cos| within t. Example with t = 0.01, a = (1,0), b
// = (0,1): |u1-u2|² = 2 exceeds 1e-4, so not parallel; the dot is 0, so perpendicular.
template <typename V>
bool directionTest(const V& a, const V& b, double t, DirTest which, int& status)
{
    const double l1 = a.length();
    const double l2 = b.length();
    if (l1 <= t) {
        status = 1;
        return which == DirTest::Perpendicular ? true : l2 <= t;
    }
    if (l2 <= t) {
        status = 2;
        return which == DirTest::Perpendicular;
    }
    status = 0;
    const V u1 = a / l1;
    const V u2 = b / l2;
    const double t2 = t * t;
    switch (which) {
    case DirTest::Codirectional:
        return (u1 - u2).lengthSqrd() <= t2;
    case DirTest::Parallel:
        return (u1 - u2).lengthSqrd() <= t2 || (u1 + u2).lengthSqrd() <= t2;
    case DirTest::Perpendicular:
        return std::fabs(u1.dotProduct(u2)) <= t;
    }
    // Reached only if which holds a value outside the enum.
    return false;
}

} // namespace

// ---- Vector2d

Vector2d& Vector2d::setToProduct(const Matrix2d& m, const Vector2d& v)
{
    // Locals keep the result correct when v is *this, as transformBy passes it.
    const double nx = m.entry[0][0] * v.x + m.entry[0][1] * v.y;
    const double ny = m.entry[1][0] * v.x + m.entry[1][1] * v.y;
    x = nx;
    y = ny;
    return *this;
}

bool Vector2d::isEqualTo(const Vector2d& v, const Tol& tol) const
{
    // Squared lengths are compared against the squared tolerance, so no square root is taken.
    const double e = tol.equalVector();
    return (*this - v).lengthSqrd() <= e * e;
}

bool Vector2d::isZeroLength(const Tol& tol) const
{
    const double e = tol.equalVector();
    return lengthSqrd() <= e * e;
}

bool Vector2d::isUnitLength(const Tol& tol) const
{
    // The unsquared length is used here, so the tolerance is in length units.
    return std::fabs(length() - 1.0) <= tol.equalVector();
}

bool Vector2d::isParallelTo(const Vector2d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Parallel, s);
}
bool Vector2d::isParallelTo(const Vector2d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Parallel, status);
}
bool Vector2d::isCodirectionalTo(const Vector2d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Codirectional, s);
}
bool Vector2d::isCodirectionalTo(const Vector2d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Codirectional, status);
}
bool Vector2d::isPerpendicularTo(const Vector2d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Perpendicular, s);
}
bool Vector2d::isPerpendicularTo(const Vector2d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Perpendicular, status);
}

// When the length is within tolerance, the error is reported and the vector is returned
// unnormalized, not as a unit vector.
Vector2d Vector2d::normal(const Tol& tol) const
{
    const double len = length();
    if (len > tol.equalVector())
        return *this / len;
    Context::reportError(kInvalidInput);
    return *this;
}

Vector2d& Vector2d::normalize(const Tol& tol)
{
    return *this = normal(tol);
}

// This overload reports no error; status 1 marks a vector too short to normalize.
Vector2d& Vector2d::normalize(const Tol& tol, int& status)
{
    const double len = length();
    if (len > tol.equalVector()) {
        *this /= len;
        status = 0;
    } else {
        status = 1;
    }
    return *this;
}

// Returns 0 and leaves the vector untouched when its length is at most threshold, so a 0 return
// signals failure. Example: (3,4) becomes (0.6,0.8) and returns 5.
double Vector2d::normalizeGetLength(double threshold)
{
    const double len = length();
    if (len > threshold) {
        *this /= len;
        return len;
    }
    return 0.0;
}

// atan2 yields (-π, π]; shifting negatives gives [0, 2π). Example: (0,-1) gives -π/2, returned as
// 3π/2.
double Vector2d::angle() const
{
    double a = std::atan2(y, x);
    if (a < 0)
        a += kTwoPi;
    return a;
}

double Vector2d::angleToCCW(const Vector2d& v) const
{
    // Signed counterclockwise angle from atan2(cross, dot) in (-π, π]. Both terms carry the same
    // positive length factor, so no normalization is needed. Example: (1,0) to (0,-1) gives cross
    // -1, dot 0, result -π/2.
    return std::atan2(x * v.y - y * v.x, x * v.x + y * v.y);
}

// Unsigned, in [0, π]. Either vector shorter than the fixed 1e-7 gives 0.
double Vector2d::angleTo(const Vector2d& v) const
{
    const double l1 = length();
    const double l2 = v.length();
    if (l1 <= 1e-7 || l2 <= 1e-7)
        return 0.0;
    const Vector2d u1 = *this / l1;
    const Vector2d u2 = v / l2;
    return std::fabs(std::atan2(u1.crossProduct(u2), u1.dotProduct(u2)));
}

Vector2d& Vector2d::rotateBy(double angle)
{
    // Angles below kSmallAngle leave the components exactly unchanged.
    if (std::fabs(angle) < kSmallAngle)
        return *this;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return set(x * c - y * s, x * s + y * c);
}

// Reflects across a line through the origin as 2(v·u)u - v. Example: v = (1,1), u = (1,0) gives
// (1,-1). The negated test also returns early when len is NaN.
Vector2d& Vector2d::mirror(const Vector2d& lineDirection)
{
    const double len = lineDirection.length();
    if (!(len > 1e-300))
        return *this;
    const Vector2d u = lineDirection / len;
    return *this = u * (2.0 * dotProduct(u)) - *this;
}

Vector2d& Vector2d::transformBy(const Matrix2d& m)
{
    return setToProduct(m, *this);
}

// ---- Vector3d

double Vector3d::length() const
{
    // If the sum of squares exceeds 1e300 or overflows, the components are divided by the largest
    // magnitude first. Example: (1e200,0,0) squares to infinity, m = 1e200, q = (1,0,0), result
    // 1e200.
    const double s = x * x + y * y + z * z;
    if (s <= 1e300)
        return std::sqrt(s);
    const double m = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (m == 0.0)
        return 0.0;
    const double qx = x / m, qy = y / m, qz = z / m;
    return m * std::sqrt(qx * qx + qy * qy + qz * qz);
}

// Ties go to the lower index. Example: (2,-2,1) gives 0.
unsigned Vector3d::largestElement() const
{
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

// Only the upper-left 3x3 block is used, so a matrix's translation does not move a vector.
Vector3d& Vector3d::setToProduct(const Matrix3d& m, const Vector3d& v)
{
    const double nx = m.entry[0][0] * v.x + m.entry[0][1] * v.y + m.entry[0][2] * v.z;
    const double ny = m.entry[1][0] * v.x + m.entry[1][1] * v.y + m.entry[1][2] * v.z;
    const double nz = m.entry[2][0] * v.x + m.entry[2][1] * v.y + m.entry[2][2] * v.z;
    return set(nx, ny, nz);
}

bool Vector3d::isEqualTo(const Vector3d& v, const Tol& tol) const
{
    const double e = tol.equalVector();
    return (*this - v).lengthSqrd() <= e * e;
}

bool Vector3d::isZeroLength(const Tol& tol) const
{
    const double e = tol.equalVector();
    return lengthSqrd() <= e * e;
}

bool Vector3d::isUnitLength(const Tol& tol) const
{
    return std::fabs(length() - 1.0) <= tol.equalVector();
}

bool Vector3d::isParallelTo(const Vector3d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Parallel, s);
}
bool Vector3d::isParallelTo(const Vector3d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Parallel, status);
}
bool Vector3d::isCodirectionalTo(const Vector3d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Codirectional, s);
}
bool Vector3d::isCodirectionalTo(const Vector3d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Codirectional, status);
}
bool Vector3d::isPerpendicularTo(const Vector3d& v, const Tol& tol) const
{
    int s;
    return directionTest(*this, v, tol.equalVector(), DirTest::Perpendicular, s);
}
bool Vector3d::isPerpendicularTo(const Vector3d& v, const Tol& tol, int& status) const
{
    return directionTest(*this, v, tol.equalVector(), DirTest::Perpendicular, status);
}

Vector3d Vector3d::normal(const Tol& tol) const
{
    const double len = length();
    if (len > tol.equalVector())
        return *this / len;
    Context::reportError(kInvalidInput);
    return *this;
}

Vector3d& Vector3d::normalize(const Tol& tol)
{
    return *this = normal(tol);
}

// Same as the 2D overload, but the status is a GeometryDefs code.
Vector3d& Vector3d::normalize(const Tol& tol, GeometryDefs::ErrorCondition& status)
{
    const double len = length();
    if (len > tol.equalVector()) {
        *this /= len;
        status = GeometryDefs::kSuccess;
    } else {
        status = GeometryDefs::kZeroLength;
    }
    return *this;
}

double Vector3d::normalizeGetLength(double threshold)
{
    const double len = length();
    if (len > threshold) {
        *this /= len;
        return len;
    }
    return 0.0;
}

// The vector is divided only above 1e-300, so a zero vector stays zero after the multiply.
// Example: (0,3,4) with newLength 10 gives (0,6,8).
void Vector3d::setLength(double newLength)
{
    const double len = length();
    if (len > 1e-300)
        *this /= len;
    *this *= newLength;
}

// atan2 of the cross-product length and the dot gives a result in [0, π].
double Vector3d::angleTo(const Vector3d& v) const
{
    const double l1 = length();
    const double l2 = v.length();
    if (l1 <= 1e-7 || l2 <= 1e-7)
        return 0.0;
    const Vector3d u1 = *this / l1;
    const Vector3d u2 = v / l2;
    return std::atan2(u1.crossProduct(u2).length(), u1.dotProduct(u2));
}

// A negative cross·reference turns the angle into 2π - a, measuring counterclockwise about
// reference in [0, 2π). Example: (1,0,0) to (0,-1,0) about z: the cross is (0,0,-1), a = π/2,
// returns 3π/2. The cross uses the unnormalized vectors, so the -1e-7 threshold scales with their
// lengths.
double Vector3d::angleTo(const Vector3d& v, const Vector3d& reference) const
{
    const double a = angleTo(v);
    if (crossProduct(v).dotProduct(reference) < -1e-7)
        return kTwoPi - a;
    return a;
}

Vector3d Vector3d::perpVector() const
{
    Vector3d out;
    Context::gOrthoVector(*this, out);
    return out;
}

// Rodrigues' rotation about the normalized axis. Angles above 1e10 in magnitude are rejected.
// Example: (1,0,0) about z by π/2: c = 0, s = 1, k×v = (0,1,0), giving (0,1,0).
Vector3d& Vector3d::rotateBy(double angle, const Vector3d& axis)
{
    if (std::fabs(angle) < kSmallAngle)
        return *this;
    if (std::fabs(angle) > 1e10) {
        Context::reportError(kInvalidInput);
        return *this;
    }
    const Vector3d k = axis.normal(Context::gTol);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const Vector3d v = *this;
    return *this = v * c + k.crossProduct(v) * s + k * (k.dotProduct(v) * (1.0 - c));
}

// Reflects across the plane through the origin with this normal. Example: (1,2,3) with normal z
// gives (1,2,-3).
Vector3d& Vector3d::mirror(const Vector3d& planeNormal)
{
    const Vector3d n = planeNormal.normal(Context::gTol);
    return *this = *this - n * (2.0 * dotProduct(n));
}

// Slides the vector along direction until its dot with the plane normal is zero. A direction
// within 1e-7 of the plane is reported and the vector is returned unchanged. Example: v = (1,1,1),
// n = z, d = (0,1,1): k = 1, n·v = 1, result (1,0,0).
Vector3d Vector3d::project(const Vector3d& planeNormal, const Vector3d& direction) const
{
    const Vector3d n = planeNormal.normal(Context::gTol);
    const double k = n.dotProduct(direction);
    if (std::fabs(k) <= 1e-7) {
        Context::reportError(kInvalidInput);
        return *this;
    }
    return *this - direction * (n.dotProduct(*this) / k);
}

Vector3d Vector3d::orthoProject(const Vector3d& planeNormal) const
{
    return project(planeNormal, planeNormal);
}

Vector3d& Vector3d::transformBy(const Matrix3d& m)
{
    return setToProduct(m, *this);
}

Vector3d::operator Matrix3d() const
{
    return Matrix3d::translation(*this);
}

// ---- Points

bool Point2d::isEqualTo(const Point2d& p, const Tol& tol) const
{
    // Point2d compares the distance, Point3d the squared distance against the squared tolerance.
    return distanceTo(p) <= tol.equalPoint();
}

Point2d& Point2d::setToProduct(const Matrix2d& m, const Point2d& p)
{
    // The third column adds the translation, so a point is moved where a vector is not.
    const double nx = m.entry[0][0] * p.x + m.entry[0][1] * p.y + m.entry[0][2];
    const double ny = m.entry[1][0] * p.x + m.entry[1][1] * p.y + m.entry[1][2];
    return set(nx, ny);
}

// Unlike Vector2d::rotateBy, there is no small-angle shortcut here.
Point2d& Point2d::rotateBy(double angle, const Point2d& center)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double dx = x - center.x;
    const double dy = y - center.y;
    return set(dx * c - dy * s + center.x, dx * s + dy * c + center.y);
}

// A negative factor also flips the point through center; zero collapses it onto center.
Point2d& Point2d::scaleBy(double factor, const Point2d& center)
{
    return *this = center + (*this - center) * factor;
}

Point2d& Point2d::transformBy(const Matrix2d& m)
{
    return setToProduct(m, *this);
}

bool Point3d::isEqualTo(const Point3d& p, const Tol& tol) const
{
    const double e = tol.equalPoint();
    return distanceSqrdTo(p) <= e * e;
}

Point3d& Point3d::setToProduct(const Matrix3d& m, const Point3d& p)
{
    const auto& e = m.entry;
    // The homogeneous row gives w, and each coordinate is divided by it.
    const double w = e[3][0] * p.x + e[3][1] * p.y + e[3][2] * p.z + e[3][3];
    const double nx = (e[0][0] * p.x + e[0][1] * p.y + e[0][2] * p.z + e[0][3]) / w;
    const double ny = (e[1][0] * p.x + e[1][1] * p.y + e[1][2] * p.z + e[1][3]) / w;
    const double nz = (e[2][0] * p.x + e[2][1] * p.y + e[2][2] * p.z + e[2][3]) / w;
    return set(nx, ny, nz);
}

Point3d& Point3d::rotateBy(double angle, const Vector3d& axis, const Point3d& center)
{
    return transformBy(Matrix3d::rotation(angle, axis, center));
}

Point3d& Point3d::scaleBy(double factor, const Point3d& center)
{
    return *this = center + (*this - center) * factor;
}

Point3d& Point3d::transformBy(const Matrix3d& m)
{
    return setToProduct(m, *this);
}

// ---- Scales

bool Scale2d::isEqualTo(const Scale2d& s, const Tol& tol) const
{
    const double e = tol.equalVector();
    return std::fabs(sx - s.sx) <= e && std::fabs(sy - s.sy) <= e;
}

bool Scale2d::isProportional(const Tol& tol) const
{
    // Magnitudes are compared, ignoring sign, so (2,-2) counts as proportional. The tolerance is
    // absolute, not relative.
    return std::fabs(std::fabs(sx) - std::fabs(sy)) <= tol.equalVector();
}

bool Scale3d::isEqualTo(const Scale3d& s, const Tol& tol) const
{
    const double e = tol.equalVector();
    return std::fabs(sx - s.sx) <= e && std::fabs(sy - s.sy) <= e && std::fabs(sz - s.sz) <= e;
}

bool Scale3d::isProportional(const Tol& tol) const
{
    const double e = tol.equalVector();
    return std::fabs(std::fabs(sx) - std::fabs(sy)) <= e && std::fabs(std::fabs(sy) - std::fabs(sz)) <= e;
}

// Takes each axis length as its scale and rewrites m in place with unit axes. A non-positive
// determinant makes sz negative, so the mirroring stays in the scale. Example: axes (2,0,0),
// (0,3,0), (0,0,-4) give sz = -4 and a z axis of (0,0,1).
Scale3d& Scale3d::removeScale(Matrix3d& m)
{
    Point3d origin;
    Vector3d xa, ya, za;
    m.getCoordSystem(origin, xa, ya, za);
    sx = xa.length();
    sy = ya.length();
    sz = za.length();
    if (m.det() <= 0.0)
        sz = -sz;
    m.setCoordSystem(origin, xa / sx, ya / sy, za / sz);
    return *this;
}

// ---- Free matrix products

Vector2d operator*(const Matrix2d& m, const Vector2d& v)
{
    // Each free product fills a default-constructed object through setToProduct.
    return Vector2d().setToProduct(m, v);
}
Point2d operator*(const Matrix2d& m, const Point2d& p)
{
    return Point2d().setToProduct(m, p);
}
Vector3d operator*(const Matrix3d& m, const Vector3d& v)
{
    return Vector3d().setToProduct(m, v);
}
Point3d operator*(const Matrix3d& m, const Point3d& p)
{
    return Point3d().setToProduct(m, p);
}

} // namespace mervik::geometry
