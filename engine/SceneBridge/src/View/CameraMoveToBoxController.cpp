/*
 * Plans and runs a timed camera flight that ends with a 3D box framed from a chosen direction. The
 * constructor plans once. It reads the start pose from the stage camera's view matrix and computes
 * a target eye, forward and up, plus a fitted projection box for an orthographic camera. advance()
 * is then called with per-frame time steps: it eases progress, moves the eye in a straight line,
 * turns forward and up by spherical interpolation, blends orthographic bounds, and writes each
 * result to the camera. At full progress the camera is handed back to the stage's manipulator; an
 * invalid plan makes advance report done at once without moving anything.
 */
#include "View/CameraMoveToBoxController.h"

#include <SceneBridge/Manipulator.h>
#include <SceneBridge/Stage.h>

#include "View/CameraHandOver.h"
#include "SceneMath.h"
#include "View/ViewBasis.h"

#include <algorithm>
#include <cmath>

namespace mervik::SceneBridge {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;
using viewbasis::unitOr;

namespace {

using scenemath::kPi;

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Half extents of the box about c along right, up and the direction d (each at least 0).
struct Extents
{
    double W = 0, H = 0, Z = 0;
};

// Visits the eight corners, with bit 0 of i choosing x, bit 1 y and bit 2 z, and keeps the largest
// absolute projection of corner - c on each axis. Because the axes can be rotated, these can
// exceed the box's aligned half sizes.
Extents boxExtents(const BoundingBox3D& box, const Point3d& c, const Vector3d& right, const Vector3d& up,
                   const Vector3d& d)
{
    Extents e;
    for (int i = 0; i < 8; ++i) {
        const Point3d corner(i & 1 ? box.maxX : box.minX, i & 2 ? box.maxY : box.minY, i & 4 ? box.maxZ : box.minZ);
        const Vector3d o = corner - c;
        e.W = std::max(e.W, std::fabs(o.dotProduct(right)));
        e.H = std::max(e.H, std::fabs(o.dotProduct(up)));
        e.Z = std::max(e.Z, std::fabs(o.dotProduct(d)));
    }
    return e;
}

bool usableBox(const BoundingBox3D& b)
{
    // A box is usable only when every bound is finite and at least one is non-zero; an all-zero
    // box is treated as an empty scene.
    const double v[6] = {b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    bool anyNonZero = false;
    for (double x : v) {
        if (!std::isfinite(x))
            return false;
        anyNonZero = anyNonZero || x != 0;
    }
    return anyNonZero;
}

// Width / height of the stage, 0 when it has no area.
double stageAspect(const Stage* stage)
{
    const double w = stage ? stage->getWidth() : 0, h = stage ? stage->getHeight() : 0;
    return w > 0 && h > 0 ? w / h : 0;
}

} // namespace

// ---- Curves and fallbacks --------------------------------------------------------------------------

namespace movetobox {

double ease(std::uint8_t easing, double p)
{
    // p is the clamped progress in [0, 1], and unknown easing codes fall back to linear. Example
    // for EaseInOutCubic: p = 0.25 gives 0.0625, and p = 0.75 gives 1 - 0.5³/2 = 0.9375.
    switch (MoveToBoxEasing(easing)) {
    case MoveToBoxEasing::SmoothStep:
        return (3 - 2 * p) * p * p;
    case MoveToBoxEasing::EaseInOutCubic:
        return p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
    case MoveToBoxEasing::EaseOutCubic:
        return 1 - std::pow(1 - p, 3);
    default:
        return p;
    }
}

Vector3d slerpUnit(const Vector3d& a, const Vector3d& b, double e)
{
    // Each input falls back to the other when degenerate, so a zero start direction jumps straight
    // to the target.
    const Vector3d a1 = unitOr(a, b);
    const Vector3d b1 = unitOr(b, a1);
    const double w = std::clamp(a1.dotProduct(b1), -1.0, 1.0);
    Vector3d r;
    // For nearly parallel or opposite inputs, sinθ is too small for the slerp formula, so the
    // inputs are blended linearly and renormalised. If that blend collapses toward zero, unitOr
    // returns b1.
    if (std::fabs(w) > 0.9995) {
        r = a1 + (b1 - a1) * e;
    } else {
        const double theta = std::acos(w);
        const double s = std::sin(theta);
        if (std::fabs(s) <= 1e-12)
            return b1;
        // Slerp weights sin((1-e)θ)/sinθ and sin(eθ)/sinθ keep the result on the unit arc between
        // a1 and b1.
        r = (a1 * std::sin((1 - e) * theta) + b1 * std::sin(e * theta)) / s;
    }
    return unitOr(r, b1);
}

Vector3d fallbackUp(const Vector3d& forward)
{
    const Vector3d F = unitOr(forward, {0, 0, -1});
    // World +Y is the reference up, or +Z when forward is within about 11° of vertical (|F.y| >
    // 0.98); its part along F is removed. If that still vanishes, the axis least aligned with F is
    // used instead.
    const Vector3d A = std::fabs(F.y) > 0.98 ? Vector3d(0, 0, 1) : Vector3d(0, 1, 0);
    Vector3d v = A - F * A.dotProduct(F);
    if (v.lengthSqrd() <= viewbasis::kTinySquared) {
        const Vector3d axis = viewbasis::leastAlignedAxis(F);
        v = axis - F * axis.dotProduct(F);
    }
    return v.lengthSqrd() > viewbasis::kTinySquared ? v / v.length() : A;
}

} // namespace movetobox

// ---- Planning --------------------------------------------------------------------------------------

CameraMoveToBoxController::CameraMoveToBoxController(Stage* stage, const BoundingBox3D& box,
                                                     const Vector3d& direction, const Vector3d& upHint,
                                                     const MoveToBoxOptions& options)
    : m_stage(stage), m_camera(stage ? stage->getCamera() : nullptr), m_options(options)
{
    // m_valid records whether planning succeeded; advance moves nothing for an invalid plan.
    m_valid = plan(box, direction, upHint);
}

bool CameraMoveToBoxController::plan(const BoundingBox3D& box, const Vector3d& direction, const Vector3d& upHint)
{
    const double duration = m_options.durationSeconds;
    if (!m_stage || !m_camera || !m_camera->isValid() || !(duration > 0) || !std::isfinite(duration)
        || !(direction.lengthSqrd() > viewbasis::kTinySquared))
        return false;
    // An empty scene (all zero) or a box that is not finite has nothing to frame.
    if (!usableBox(box))
        return false;

    // The start pose is decoded as in readViewFrame: the rows are the camera axes, the eye is
    // -(ux·tx + uy·ty + uz·tz), and the camera looks down -uz.
    const Matrix3d V = m_camera->getViewMatrix3d();
    const Vector3d ux = unitOr({V(0, 0), V(0, 1), V(0, 2)}, {1, 0, 0});
    const Vector3d uy = unitOr({V(1, 0), V(1, 1), V(1, 2)}, {0, 1, 0});
    const Vector3d uz = unitOr({V(2, 0), V(2, 1), V(2, 2)}, {0, 0, 1});
    m_startUp = uy;
    const Vector3d eye = -(ux * V(0, 3) + uy * V(1, 3) + uz * V(2, 3));
    m_startEye = Point3d(eye.x, eye.y, eye.z);
    m_startForward = unitOr(-uz, {0, 0, -1});
    if (!finite(m_startEye) || !finite(m_startUp.asPoint()) || !finite(m_startForward.asPoint()))
        return false;

    const Point3d C((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2, (box.minZ + box.maxZ) / 2);
    if (!finite(C))
        return false;

    // D points from the box centre toward the target eye, and F = -D looks back at the box. The up
    // hint loses its part along F; when it is parallel to F, fallbackUp picks one.
    const Vector3d D = unitOr(direction, {0, 0, 1});
    const Vector3d F = unitOr(-D, {0, 0, -1});
    Vector3d u = upHint - F * upHint.dotProduct(F);
    u = u.lengthSqrd() <= viewbasis::kTinySquared ? movetobox::fallbackUp(F) : u / u.length();

    const double d = fitDistance(box, C, D, u);
    m_targetEye = C + D * d;
    m_targetForward = F;
    m_targetUp = u;
    // The projection kind is captured at planning time; start and target orthographic bounds are
    // filled only for an orthographic camera.
    m_isOrthographic = m_camera->isOrthographic();
    if (m_isOrthographic) {
        m_startOrthographic = m_camera->getOrthographicProjectionParam();
        m_targetOrthographic = fitOrthographic(box, C, D, u, d);
    }
    return finite(m_targetEye) && finite(m_targetForward.asPoint()) && finite(m_targetUp.asPoint());
}

double CameraMoveToBoxController::fillScale() const
{
    const double s = m_options.screenFillRatio;
    // screenFillRatio defaults to 0.85 when it is not positive or not finite. Ratios above 1 give
    // scale 1; others give 1/ratio, with ratio floored at 0.05. Example: 0.85 → ≈1.176, 0.5 → 2.
    const double ratio = s > 0 && std::isfinite(s) ? s : 0.85;
    return ratio > 1 ? 1.0 : 1.0 / std::max(0.05, ratio);
}

double CameraMoveToBoxController::fitDistance(const BoundingBox3D& box, const Point3d& C, const Vector3d& D,
                                              const Vector3d& up) const
{
    const viewbasis::Basis b = viewbasis::fromForward(-D, up);
    const Extents e = boxExtents(box, C, b.right, b.up, D);
    const double Zc = std::max(0.001, e.Z);
    const double k = fillScale();
    if (m_camera && !m_camera->isOrthographic()) {
        const double fov = std::max(1.0, m_camera->getPerspectiveProjectionParam().fovY);
        // tau is the tangent of half the vertical angle, with fovY floored at 1°. The distance
        // fits the larger half-extent in that angle, scaled by fillScale, then adds the depth
        // half-extent. Example: W = H = Z = 1, fovY 45 and the default fill give d ≈
        // 1/0.4142·1.176 + 1 ≈ 3.84.
        const double tau = std::tan(fov * kPi / 180 / 2);
        double d = std::max(e.W, e.H) / tau * k + e.Z;
        // The box's width must also fit the horizontal angle of a portrait stage.
        const double aspect = stageAspect(m_stage);
        if (aspect > 0 && std::isfinite(aspect))
            d = std::max(d, e.W / (tau * aspect) * k + e.Z);
        // The perspective result is at least twice the depth half-extent. Orthographic size does
        // not change with distance, so that case uses 2.5 times the largest half-extent.
        return std::max(2 * Zc, d);
    }
    return 2.5 * std::max({e.W, e.H, Zc});
}

OrthographicProjectionParam CameraMoveToBoxController::fitOrthographic(const BoundingBox3D& box, const Point3d& C,
                                                                       const Vector3d& D, const Vector3d& up,
                                                                       double distance) const
{
    const viewbasis::Basis b = viewbasis::fromForward(-D, up);
    const Extents e = boxExtents(box, C, b.right, b.up, D);
    double W = std::max(0.001, e.W), H = std::max(0.001, e.H);
    const double Zc = std::max(0.001, e.Z);
    // m_stage is non-null here because plan checked it. W or H grows to the stage's
    // width-to-height ratio (1 for zero height) so the box is not cropped. Example: W = H = 1 on a
    // 2:1 stage gives W = 2.
    const double w = m_stage->getWidth(), h = m_stage->getHeight();
    const double r = h == 0 ? 1.0 : w / h;
    if (r > 0.001 && std::isfinite(r)) {
        if (r < W / H)
            H = W / r;
        else
            W = H * r;
    }
    const double k = fillScale();
    // Starting from the current projection keeps its other fields. The half-extents are scaled by
    // fillScale, and near and far bracket the box depth around the planned distance with a margin
    // of half that depth.
    OrthographicProjectionParam p = m_startOrthographic;
    p.left = -k * W;
    p.right = k * W;
    p.bottom = -k * H;
    p.top = k * H;
    const double m = std::max(0.001, Zc / 2);
    p.zNear = std::max(0.001, distance - Zc - m);
    p.zFar = std::max(distance + Zc + m, p.zNear + 0.001);
    return p;
}

// ---- Flight ----------------------------------------------------------------------------------------

bool CameraMoveToBoxController::advance(double deltaSeconds)
{
    // Returns true when the flight is over. An invalid or finished plan reports done at once; a
    // non-positive or NaN step reports not done and moves nothing.
    if (!m_valid || !m_camera)
        return true;
    if (!(deltaSeconds > 0))
        return false;
    m_elapsedSeconds += deltaSeconds;
    // Progress is clamped, so a long final step lands exactly on the target pose.
    const double p = std::clamp(m_elapsedSeconds / m_options.durationSeconds, 0.0, 1.0);
    const double e = movetobox::ease(m_options.easing, p);

    const Point3d eye = m_startEye + (m_targetEye - m_startEye) * e;
    const Vector3d forward = movetobox::slerpUnit(m_startForward, m_targetForward, e);
    const Vector3d upHint = movetobox::slerpUnit(m_startUp, m_targetUp, e);
    // Forward and up are slerped separately, and the blended up is only a hint passed to
    // fromForward together with the blended forward.
    m_camera->setViewMatrix3d(viewbasis::viewMatrix(viewbasis::fromForward(forward, upHint), eye));

    if (m_isOrthographic) {
        const auto lerp = [e](double a, double b) { return a + (b - a) * e; };
        const OrthographicProjectionParam &a = m_startOrthographic, &b = m_targetOrthographic;
        // Each of the six bounds is blended linearly; only these six are set on o before it is
        // sent.
        OrthographicProjectionParam o;
        o.left = lerp(a.left, b.left);
        o.right = lerp(a.right, b.right);
        o.bottom = lerp(a.bottom, b.bottom);
        o.top = lerp(a.top, b.top);
        o.zNear = lerp(a.zNear, b.zNear);
        o.zFar = lerp(a.zFar, b.zFar);
        m_camera->setOrthographicProjectionParam(o);
    }
    // At full progress the camera is handed back and the plan is invalidated, so later calls
    // return true at once.
    if (p >= 1) {
        finish();
        return true;
    }
    return false;
}

void CameraMoveToBoxController::finish()
{
    if (m_stage && m_camera)
        handCameraToManipulator(*m_stage, *m_camera);
    m_valid = false;
}

} // namespace mervik::SceneBridge
