// A triangle or quadrilateral solid, flat or extruded into a prism, as a hatch result.

#include "LineWeightMesh.h"

#include "ShapeKernel/HatchDiscretizer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

using mervik::geometry::Context;
using mervik::geometry::LineWeightMeshAccess;
using mervik::geometry::Point2d;
using mervik::geometry::Point3d;
using mervik::geometry::Tol;
using mervik::geometry::Vector3d;
using Face = std::initializer_list<std::uint32_t>;

// One tolerance serves for point equality, the crossing determinant, the crossing parameter margin
// and the smallest thickness that extrudes.
constexpr double kTol = 1e-10;

// An in-plane basis: u and w are unit vectors and perpendicular, since w = n × u with n normal to
// u. toPlane gives 2D coordinates in this basis, and toWorld maps them back onto the plane through
// origin.
struct Frame
{
    Point3d origin;
    Vector3d u;
    Vector3d w;

    Point2d toPlane(const Point3d& p) const { return {(p - origin).dotProduct(u), (p - origin).dotProduct(w)}; }
    Point3d toWorld(const Point2d& q) const { return origin + u * q.x + w * q.y; }
};

// Reads v[3] when the first three points are collinear, so it is only called with four points. The
// normal comes from v0, v1, v2, or from v0, v1, v3 as a fallback. u is the first edge, or v0 to v2
// when v1 coincides with v0. Any zero vector left over means there is no plane.
std::optional<Frame> planeFrame(const std::vector<Point3d>& v)
{
    Vector3d n = (v[1] - v[0]).crossProduct(v[2] - v[0]);
    if (n.isZeroLength(Context::gTol))
        n = (v[1] - v[0]).crossProduct(v[3] - v[0]);
    Vector3d u = v[1] - v[0];
    if (u.isZeroLength(Context::gTol))
        u = v[2] - v[0];
    Vector3d w = n.crossProduct(u);
    if (n.isZeroLength(Context::gTol) || u.isZeroLength(Context::gTol) || w.isZeroLength(Context::gTol))
        return std::nullopt;
    u.normalize(Context::gTol);
    w.normalize(Context::gTol);
    return Frame{v[0], u, w};
}

// Crossing point of P->Q and R->S, parameters within [-1e-10, 1 + 1e-10] on both.
std::optional<Point3d> crossing(const Frame& f, const Point3d& P, const Point3d& Q, const Point3d& R, const Point3d& S)
{
    const Point2d p = f.toPlane(P), q = f.toPlane(Q), r = f.toPlane(R), s = f.toPlane(S);
    const double d1x = q.x - p.x, d1y = q.y - p.y, d2x = s.x - r.x, d2y = s.y - r.y;
    // c is the 2D cross product of the two directions, and a value near zero means the edges are
    // parallel. Example: P(0,0), Q(2,2), R(0,2), S(2,0) give c = -8, sp = tp = 0.5 and the point
    // (1,1).
    const double c = d1x * d2y - d1y * d2x;
    if (std::fabs(c) <= kTol)
        return std::nullopt;
    const double ex = r.x - p.x, ey = r.y - p.y;
    const double sp = (ex * d2y - ey * d2x) / c;
    const double tp = (ex * d1y - ey * d1x) / c;
    if (sp < -kTol || sp > 1.0 + kTol || tp < -kTol || tp > 1.0 + kTol)
        return std::nullopt;
    return f.toWorld({p.x + sp * d1x, p.y + sp * d1y});
}

// Holds the vertices and collects fan triangles. mesh() moves both out, so it is called once,
// after the last face.
class MeshBuilder
{
public:
    // bottom marks the vertices of the bottom cap of a prism; empty for a flat solid.
    MeshBuilder(std::vector<Point3d> vertices, std::vector<std::uint8_t> bottom, const Vector3d& e)
        : m_v(std::move(vertices)), m_bottom(std::move(bottom)), m_e(e)
    {
    }

    // Fans the face from its first vertex. A prism's cap face (all bottom or all top vertices) is
    // turned to face away from the solid: the bottom against the extrusion, the top along it.
    void face(Face f)
    {
        // Reversing from the second index keeps the first vertex in place, so the fan start does
        // not change.
        std::vector<std::uint32_t> ids(f);
        if (!m_bottom.empty()) {
            bool bottom = true;
            bool top = true;
            for (std::uint32_t i : ids) {
                bottom = bottom && m_bottom[i] != 0;
                top = top && m_bottom[i] == 0;
            }
            // The Newell vector is normal to the face, proportional to its area, and its sign
            // follows the winding, so its dot product with the extrusion e tells which way a cap
            // faces.
            const double facing = newell(ids).dotProduct(m_e);
            if ((bottom && facing > 0.0) || (top && facing < 0.0))
                std::reverse(ids.begin() + 1, ids.end());
        }
        // A face of k vertices gives k - 2 triangles.
        for (std::size_t j = 1; j + 1 < ids.size(); ++j)
            m_indices.insert(m_indices.end(), {ids[0], ids[j], ids[j + 1]});
    }

    mervik::geometry::LineWeightDiscretizer::Mesh mesh()
    {
        mervik::geometry::LineWeightDiscretizer::Mesh m;
        auto& s = LineWeightMeshAccess::storage(m);
        s.vertices = std::move(m_v);
        s.indices = std::move(m_indices);
        return m;
    }

private:
    Vector3d newell(const std::vector<std::uint32_t>& ids) const
    {
        Vector3d n;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const Point3d& a = m_v[ids[k]];
            const Point3d& b = m_v[ids[(k + 1) % ids.size()]];
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        return n;
    }

    std::vector<Point3d> m_v;
    std::vector<std::uint8_t> m_bottom;
    Vector3d m_e;
    std::vector<std::uint32_t> m_indices;
};

// Checks all four corners, the extrusion and the thickness.
bool finiteInput(const SolidDiscretizer::Input& in)
{
    for (const Point3d* p : {&in.corner1, &in.corner2, &in.corner3, &in.corner4}) {
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
            return false;
    }
    const Vector3d& e = in.extrusion;
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z) && std::isfinite(in.thickness);
}

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Finite input can still overflow: huge corners or a huge extrusion times thickness give infinite
// vertices, and their cross products infinite or NaN normals.
bool finiteResult(const mervik::geometry::LineWeightDiscretizer::Mesh& mesh,
                  const mervik::geometry::LineWeightDiscretizer::RenderMesh& render)
{
    auto allFinite = [](auto view, auto test) { return std::all_of(view.begin(), view.end(), test); };
    const auto point = [](const Point3d& p) { return finite(p); };
    return allFinite(mesh.verticesView(), point) && allFinite(render.verticesView(), point) &&
           allFinite(render.normalsView(),
                     [](const Vector3d& n) { return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z); }) &&
           allFinite(render.uvsView(), [](const Point2d& q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

} // namespace

bool SolidDiscretizer::discretize(const Input& in, HatchDiscretizer::Result& result)
{
    // Clearing first leaves the result empty on every false return.
    result.clear();
    if (!finiteInput(in))
        return false;
    const Tol tol(kTol, kTol);
    std::vector<Point3d> v;
    // A fourth corner equal to the first makes a triangle. Otherwise the outline runs corner1,
    // corner2, corner4, corner3.
    if (in.corner4.isEqualTo(in.corner1, tol))
        v = {in.corner1, in.corner2, in.corner3};
    else
        v = {in.corner1, in.corner2, in.corner4, in.corner3};
    const bool quad = v.size() == 4;
    const std::optional<Frame> frame = quad ? planeFrame(v) : std::nullopt;
    std::optional<Point3d> a, b;
    // a is the point where edges 0-3 and 1-2 cross, and b where edges 0-1 and 3-2 cross; b is
    // sought only when a is absent. Either one means the outline is a bow tie, which is split at
    // that point into two triangles. The point is vertex 4 in a flat solid, and vertices 8 and 9
    // in an extruded one.
    auto findCrossings = [&] {
        if (!frame)
            return;
        a = crossing(*frame, v[0], v[3], v[1], v[2]);
        if (!a)
            b = crossing(*frame, v[0], v[1], v[3], v[2]);
    };

    mervik::geometry::LineWeightDiscretizer::Mesh mesh;
    // A thickness whose magnitude is below kTol gives a flat solid with no cap orientation.
    if (!(std::fabs(in.thickness) >= kTol)) {
        // Crossings are sought only when edges 0-1 and 3-2 have length.
        if (quad && !v[0].isEqualTo(v[1], tol) && !v[3].isEqualTo(v[2], tol))
            findCrossings();
        if (a || b)
            v.push_back(a ? *a : *b);
        MeshBuilder m(v, {}, Vector3d());
        if (!quad)
            m.face({0, 1, 2});
        else if (a) {
            m.face({0, 1, 4});
            m.face({4, 2, 3});
        } else if (b) {
            m.face({0, 4, 3});
            m.face({4, 1, 2});
        } else {
            m.face({0, 1, 2, 3});
        }
        mesh = m.mesh();
    } else {
        // Vertices 0 to n-1 are the outline and n to 2n-1 the same points moved by e. For a quad,
        // vertices 8 and 9 are the crossing and its top copy.
        const Vector3d e = in.extrusion * in.thickness;
        const std::size_t n = v.size();
        if (quad)
            findCrossings();
        std::vector<Point3d> all = v;
        for (std::size_t i = 0; i < n; ++i)
            all.push_back(v[i] + e);
        if (a || b) {
            const Point3d x = a ? *a : *b;
            all.push_back(x);
            all.push_back(x + e);
        }
        // The outline's vertices and the crossing (vertex 8) are bottom vertices.
        std::vector<std::uint8_t> bottom(all.size(), 0);
        for (std::size_t i = 0; i < n; ++i)
            bottom[i] = 1;
        if (all.size() == 10)
            bottom[8] = 1;
        MeshBuilder m(std::move(all), std::move(bottom), e);
        if (!quad) {
            // Two caps and three sides.
            for (Face f : {Face{0, 1, 2}, Face{0, 1, 4, 3}, Face{0, 2, 5, 3}, Face{1, 2, 5, 4}, Face{3, 4, 5}})
                m.face(f);
        } else if (a) {
            // Two triangular prisms that share the crossing edge 8-9, each with two caps and three
            // sides.
            for (Face f : {Face{0, 1, 8}, Face{4, 5, 9}, Face{0, 8, 9, 4}, Face{0, 1, 5, 4}, Face{1, 8, 9, 5},
                           Face{8, 2, 6, 9}, Face{2, 3, 7, 6}, Face{3, 8, 9, 7}, Face{8, 2, 3}, Face{6, 7, 9}})
                m.face(f);
        } else if (b) {
            for (Face f : {Face{0, 8, 3}, Face{4, 9, 7}, Face{0, 8, 9, 4}, Face{8, 3, 7, 9}, Face{3, 0, 4, 7},
                           Face{8, 1, 2}, Face{9, 5, 6}, Face{8, 1, 5, 9}, Face{1, 2, 6, 5}, Face{2, 8, 9, 6}})
                m.face(f);
        } else {
            // A box of six faces.
            for (Face f : {Face{0, 1, 2, 3}, Face{0, 1, 5, 4}, Face{4, 5, 6, 7}, Face{2, 3, 7, 6}, Face{0, 3, 7, 4},
                           Face{1, 2, 6, 5}})
                m.face(f);
        }
        mesh = m.mesh();
    }

    if (mesh.vertexCount() == 0 || mesh.indexCount() == 0)
        return false;
    // The render mesh direction is the unit extrusion, or +Z when the extrusion has no length.
    Vector3d dir = in.extrusion;
    if (dir.isZeroLength(Context::gTol))
        dir = Vector3d(0.0, 0.0, 1.0);
    else
        dir.normalize(Context::gTol);
    // Any failure here, including a non-finite vertex, normal or uv, clears the result.
    if (!mervik::geometry::LineWeightDiscretizer::buildRenderMesh(mesh, dir, result.renderMesh(), 1.0) ||
        !finiteResult(mesh, result.renderMesh())) {
        result.clear();
        return false;
    }
    // The mesh goes into the result only after the render mesh has passed.
    result.replaceMesh(std::move(mesh));
    result.setValid(true);
    return true;
}
