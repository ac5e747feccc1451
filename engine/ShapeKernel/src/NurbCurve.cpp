#include "ShapeKernel/NurbCurve.h"

#include "CurveSampling.h"
#include "NurbFit.h"

namespace mervik::geometry {

using namespace GeometryDefs;

namespace detail {

// The fit-data and weight members of NurbCurve2d and NurbCurve3d, written once over the curve type.
template <typename Curve>
struct NurbCurveOps
{
    using Fit = typename Curve::FitData;
    using P = typename Fit::Point;
    using V = typename Fit::Vector;

    static bool validFitIndex(const Fit& f, int index)
    {
        return f.hasFitData && index >= 0 && static_cast<std::size_t>(index) < f.points.size();
    }

    static bool fitTangents(const Fit& f, V& start, V& end)
    {
        if (!f.hasFitData || f.derivs.empty())
            return false;
        start = f.derivs.front();
        end = f.derivs.back();
        return true;
    }

    // Applies an edit to the fit data and rebuilds the definition when the edit took.
    template <typename Edit>
    static bool editFit(Curve& c, Edit&& edit)
    {
        if (!edit(*c.m_fit))
            return false;
        c.rebuildFromFitData();
        return true;
    }

    static void initFit(Curve& c, ArrayView<P> points, const V& start, const V& end, bool startDefined,
                        bool endDefined, const Tol& tol)
    {
        Fit& f = *c.m_fit;
        f.points.assign(points.begin(), points.end());
        f.startTangent = start;
        f.endTangent = end;
        f.startDefined = startDefined;
        f.endDefined = endDefined;
        f.fitTolerance = tol;
        f.hasFitData = true;
    }

    static void initFromTangents(Curve& c, ArrayView<P> points, const V& start, const V& end, bool startDefined,
                                 bool endDefined, const Tol& tol)
    {
        initFit(c, points, start, end, startDefined, endDefined, tol);
        const Fit& f = *c.m_fit;
        c.periodicRef() =
            f.points.size() >= 3 && f.points.front().distanceTo(f.points.back()) <= f.fitTolerance.equalPoint();
        c.rebuildFromFitData();
    }

    static void initFromDerivs(Curve& c, ArrayView<P> points, ArrayView<V> derivs, const Tol& tol, bool periodic)
    {
        const bool any = derivs.count > 0;
        initFit(c, points, any ? derivs[0] : V(), any ? derivs[derivs.count - 1] : V(), any, any, tol);
        c.m_fit->derivs.assign(derivs.begin(), derivs.end());
        c.m_fit->explicitDerivs = true;
        c.periodicRef() = periodic;
        c.rebuildFromFitData();
    }

    static void rebuild(Curve& c)
    {
        KnotVector knots;
        std::vector<P> cps;
        if (c.m_fit->rebuild(c.isPeriodic(), knots, cps))
            c.replaceDefinition(3, knots, std::move(cps), {});
    }

    static bool getFitPointAt(const Curve& c, int index, P& point)
    {
        if (!validFitIndex(*c.m_fit, index))
            return false;
        point = c.m_fit->points[static_cast<std::size_t>(index)];
        return true;
    }

    static bool getFitTolerance(const Curve& c, Tol& tol)
    {
        if (c.m_fit->hasFitData)
            tol = c.m_fit->fitTolerance;
        return c.m_fit->hasFitData;
    }

    static bool getFitTangents(const Curve& c, V& start, V& end, bool* startDefined, bool* endDefined)
    {
        const Fit& f = *c.m_fit;
        if (!fitTangents(f, start, end))
            return false;
        if (startDefined)
            *startDefined = f.startDefined || f.explicitDerivs;
        if (endDefined)
            *endDefined = f.endDefined || f.explicitDerivs;
        return true;
    }

    static bool getFitKnotParameterization(const Curve& c, KnotParameterization& kind)
    {
        if (c.m_fit->hasFitData)
            kind = c.m_fit->kind;
        return c.m_fit->hasFitData;
    }

    static bool getFitData(const Curve& c, ArraySink<P>& pts, Tol& tol, bool& tangentsExist, V& start, V& end,
                           KnotParameterization& kind)
    {
        const Fit& f = *c.m_fit;
        pts.count = 0;
        if (!f.hasFitData || !pts.assign(f.points.data(), f.points.size()))
            return false;
        tol = f.fitTolerance;
        kind = f.kind;
        tangentsExist = fitTangents(f, start, end);
        return true;
    }

    static bool getDefinitionData(const Curve& c, int& degree, bool& rational, bool& periodic, KnotVector& knots,
                                  ArraySink<P>& cps, ArraySink<double>& weights)
    {
        const ArrayView<P> points = c.controlPointsView();
        const ArrayView<double> w = c.weightsView();
        if (!cps.canTake(points.count) || !weights.canTake(w.count))
            return false;
        degree = c.degree();
        rational = c.isRational();
        periodic = c.isPeriodic();
        knots = c.knots();
        cps.assign(points.data, points.count);
        weights.assign(w.data, w.count);
        return true;
    }

    static double weightAt(const Curve& c, int index)
    {
        if (index < 0 || index >= c.numWeights()) {
            Context::reportError(kIndexOutOfRange);
            return 0.0;
        }
        return c.weightsView()[static_cast<std::size_t>(index)];
    }

    static Curve& setWeightAt(Curve& c, int index, double weight)
    {
        if (index < 0 || index >= c.numWeights())
            Context::reportError(kIndexOutOfRange);
        else
            c.weightsRef()[static_cast<std::size_t>(index)] = weight;
        return c;
    }

    static bool setFitPointAt(Curve& c, int index, const P& point)
    {
        return editFit(c, [&](Fit& f) {
            if (!validFitIndex(f, index))
                return false;
            f.points[static_cast<std::size_t>(index)] = point;
            return true;
        });
    }

    static bool addFitPointAt(Curve& c, int index, const P& point)
    {
        return editFit(c, [&](Fit& f) {
            if (!f.hasFitData || index < 0 || static_cast<std::size_t>(index) > f.points.size())
                return false;
            f.points.insert(f.points.begin() + index, point);
            f.clearDerived();
            return true;
        });
    }

    static bool deleteFitPointAt(Curve& c, int index)
    {
        return editFit(c, [&](Fit& f) {
            if (!validFitIndex(f, index) || f.points.size() <= 2)
                return false;
            f.points.erase(f.points.begin() + index);
            f.clearDerived();
            return true;
        });
    }

    static bool setFitTolerance(Curve& c, const Tol& tol)
    {
        if (c.m_fit->hasFitData)
            c.m_fit->fitTolerance = tol;
        return c.m_fit->hasFitData;
    }

    static bool setFitTangents(Curve& c, const V& start, const V& end, bool startDefined, bool endDefined)
    {
        return editFit(c, [&](Fit& f) {
            if (!f.hasFitData)
                return false;
            f.startTangent = start;
            f.endTangent = end;
            f.startDefined = startDefined;
            f.endDefined = endDefined;
            f.explicitDerivs = false;
            f.derivs.clear();
            return true;
        });
    }

    static bool setFitKnotParameterization(Curve& c, KnotParameterization kind)
    {
        return editFit(c, [&](Fit& f) {
            if (!f.hasFitData)
                return false;
            f.kind = kind;
            f.params.clear();
            f.explicitParams = false;
            return true;
        });
    }

    static bool purgeFitData(Curve& c)
    {
        Fit& f = *c.m_fit;
        const bool had = f.hasFitData;
        f.points.clear();
        f.clearDerived();
        f.hasFitData = f.startDefined = f.endDefined = false;
        return had;
    }
};

} // namespace detail

// ---- NurbCurve2d

using Ops2d = detail::NurbCurveOps<NurbCurve2d>;

NurbCurve2d::NurbCurve2d() : m_fit(std::make_unique<FitData>()) {}
NurbCurve2d::NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> cps, bool periodic)
    : SplineEnt2d(degree, knots, cps, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve2d::NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> cps, ArrayView<double> weights,
                         bool periodic)
    : SplineEnt2d(degree, knots, cps, weights, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, const Tol& tol)
    : NurbCurve2d(fitPoints, Vector2d(), Vector2d(), false, false, tol)
{
}
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, const Vector2d& start, const Vector2d& end, bool startDefined,
                         bool endDefined, const Tol& tol)
    : m_fit(std::make_unique<FitData>())
{
    Ops2d::initFromTangents(*this, fitPoints, start, end, startDefined, endDefined, tol);
}
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, ArrayView<Vector2d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    Ops2d::initFromDerivs(*this, fitPoints, derivs, tol, periodic);
}
NurbCurve2d::NurbCurve2d(const NurbCurve2d& other) : SplineEnt2d(other), m_fit(std::make_unique<FitData>(*other.m_fit))
{
}
NurbCurve2d::NurbCurve2d(NurbCurve2d&& other) noexcept
    : SplineEnt2d(std::move(other)), m_fit(std::move(other.m_fit))
{
    other.m_fit = std::make_unique<FitData>();
}
NurbCurve2d& NurbCurve2d::operator=(const NurbCurve2d& other)
{
    if (this != &other) {
        SplineEnt2d::operator=(other);
        *m_fit = *other.m_fit;
    }
    return *this;
}
NurbCurve2d& NurbCurve2d::operator=(NurbCurve2d&& other) noexcept
{
    if (this != &other) {
        SplineEnt2d::operator=(std::move(other));
        m_fit = std::move(other.m_fit);
        other.m_fit = std::make_unique<FitData>();
    }
    return *this;
}
NurbCurve2d::~NurbCurve2d() = default;

NurbCurve2d::FitData& NurbCurve2d::fit() { return *m_fit; }
const NurbCurve2d::FitData& NurbCurve2d::fit() const { return *m_fit; }
void NurbCurve2d::rebuildFromFitData() { Ops2d::rebuild(*this); }

bool NurbCurve2d::isKindOf(EntityId id) const { return id == kNurbCurve2d || SplineEnt2d::isKindOf(id); }
EntityId NurbCurve2d::type() const { return kNurbCurve2d; }
std::unique_ptr<Geometry> NurbCurve2d::clone() const { return std::make_unique<NurbCurve2d>(*this); }
std::unique_ptr<Curve3d> NurbCurve2d::convertTo3dUnique() const
{
    std::vector<Point3d> pts;
    for (const Point2d& p : controlPointsView())
        pts.emplace_back(p.x, p.y, 0.0);
    if (weightsView().count == 0)
        return std::make_unique<NurbCurve3d>(degree(), knots(), ArrayView<Point3d>(pts), isPeriodic());
    return std::make_unique<NurbCurve3d>(degree(), knots(), ArrayView<Point3d>(pts), weightsView(), isPeriodic());
}
bool NurbCurve2d::hasFitData() const { return m_fit->hasFitData; }
int NurbCurve2d::numFitPoints() const { return static_cast<int>(m_fit->points.size()); }
bool NurbCurve2d::getFitPointAt(int index, Point2d& point) const { return Ops2d::getFitPointAt(*this, index, point); }
bool NurbCurve2d::getFitTolerance(Tol& tol) const { return Ops2d::getFitTolerance(*this, tol); }
bool NurbCurve2d::getFitTangents(Vector2d& start, Vector2d& end) const
{
    return Ops2d::getFitTangents(*this, start, end, nullptr, nullptr);
}
bool NurbCurve2d::getFitTangents(Vector2d& start, Vector2d& end, bool& startDefined, bool& endDefined) const
{
    return Ops2d::getFitTangents(*this, start, end, &startDefined, &endDefined);
}
bool NurbCurve2d::getFitKnotParameterization(KnotParameterization& kind) const
{
    return Ops2d::getFitKnotParameterization(*this, kind);
}
bool NurbCurve2d::getFitData(ArraySink<Point2d>& pts, Tol& tol, bool& tangentsExist, Vector2d& start, Vector2d& end,
                             KnotParameterization& kind) const
{
    return Ops2d::getFitData(*this, pts, tol, tangentsExist, start, end, kind);
}
bool NurbCurve2d::getDefinitionData(int& deg, bool& rational, bool& periodic, KnotVector& kv, ArraySink<Point2d>& cps,
                                    ArraySink<double>& weights) const
{
    return Ops2d::getDefinitionData(*this, deg, rational, periodic, kv, cps, weights);
}
int NurbCurve2d::numWeights() const { return static_cast<int>(weightsView().count); }
double NurbCurve2d::weightAt(int index) const { return Ops2d::weightAt(*this, index); }
NurbCurve2d& NurbCurve2d::setWeightAt(int index, double weight) { return Ops2d::setWeightAt(*this, index, weight); }

bool NurbCurve2d::setFitPointAt(int index, const Point2d& point) { return Ops2d::setFitPointAt(*this, index, point); }
bool NurbCurve2d::addFitPointAt(int index, const Point2d& point) { return Ops2d::addFitPointAt(*this, index, point); }
bool NurbCurve2d::deleteFitPointAt(int index) { return Ops2d::deleteFitPointAt(*this, index); }
bool NurbCurve2d::setFitTolerance(const Tol& tol) { return Ops2d::setFitTolerance(*this, tol); }
bool NurbCurve2d::setFitTangents(const Vector2d& start, const Vector2d& end)
{
    return setFitTangents(start, end, true, true);
}
bool NurbCurve2d::setFitTangents(const Vector2d& start, const Vector2d& end, bool startDefined, bool endDefined)
{
    return Ops2d::setFitTangents(*this, start, end, startDefined, endDefined);
}
bool NurbCurve2d::setFitKnotParameterization(KnotParameterization kind)
{
    return Ops2d::setFitKnotParameterization(*this, kind);
}
bool NurbCurve2d::purgeFitData() { return Ops2d::purgeFitData(*this); }

// ---- NurbCurve3d

using Ops3d = detail::NurbCurveOps<NurbCurve3d>;

NurbCurve3d::NurbCurve3d() : m_fit(std::make_unique<FitData>()) {}
NurbCurve3d::NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> cps, bool periodic)
    : SplineEnt3d(degree, knots, cps, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve3d::NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> cps, ArrayView<double> weights,
                         bool periodic)
    : SplineEnt3d(degree, knots, cps, weights, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, const Tol& tol)
    : NurbCurve3d(fitPoints, Vector3d(), Vector3d(), false, false, tol)
{
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, const Vector3d& start, const Vector3d& end, bool startDefined,
                         bool endDefined, const Tol& tol)
    : m_fit(std::make_unique<FitData>())
{
    Ops3d::initFromTangents(*this, fitPoints, start, end, startDefined, endDefined, tol);
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, ArrayView<Vector3d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    Ops3d::initFromDerivs(*this, fitPoints, derivs, tol, periodic);
}
NurbCurve3d::NurbCurve3d(const NurbCurve3d& other) : SplineEnt3d(other), m_fit(std::make_unique<FitData>(*other.m_fit))
{
}
NurbCurve3d::NurbCurve3d(NurbCurve3d&& other) noexcept
    : SplineEnt3d(std::move(other)), m_fit(std::move(other.m_fit))
{
    other.m_fit = std::make_unique<FitData>();
}
NurbCurve3d& NurbCurve3d::operator=(const NurbCurve3d& other)
{
    if (this != &other) {
        SplineEnt3d::operator=(other);
        *m_fit = *other.m_fit;
    }
    return *this;
}
NurbCurve3d& NurbCurve3d::operator=(NurbCurve3d&& other) noexcept
{
    if (this != &other) {
        SplineEnt3d::operator=(std::move(other));
        m_fit = std::move(other.m_fit);
        other.m_fit = std::make_unique<FitData>();
    }
    return *this;
}
NurbCurve3d::~NurbCurve3d() = default;

NurbCurve3d::FitData& NurbCurve3d::fit() { return *m_fit; }
const NurbCurve3d::FitData& NurbCurve3d::fit() const { return *m_fit; }
void NurbCurve3d::rebuildFromFitData() { Ops3d::rebuild(*this); }

bool NurbCurve3d::isKindOf(EntityId id) const { return id == kNurbCurve3d || SplineEnt3d::isKindOf(id); }
EntityId NurbCurve3d::type() const { return kNurbCurve3d; }
std::unique_ptr<Geometry> NurbCurve3d::clone() const { return std::make_unique<NurbCurve3d>(*this); }
bool NurbCurve3d::getSegments(double from, double to, double deviation, ArraySink<Point3d>& points,
                              ArraySink<double>& params) const
{
    std::vector<Point3d> pts;
    std::vector<double> ts;
    detail::segmentCurve(*this, from, to, deviation, pts, ts);
    points.count = 0;
    params.count = 0;
    if (!points.canTake(pts.size()) || !params.canTake(ts.size()))
        return false;
    points.assign(pts.data(), pts.size());
    params.assign(ts.data(), ts.size());
    return true;
}
bool NurbCurve3d::hasFitData() const { return m_fit->hasFitData; }
int NurbCurve3d::numFitPoints() const { return static_cast<int>(m_fit->points.size()); }
bool NurbCurve3d::getFitPointAt(int index, Point3d& point) const { return Ops3d::getFitPointAt(*this, index, point); }
bool NurbCurve3d::getFitTolerance(Tol& tol) const { return Ops3d::getFitTolerance(*this, tol); }
bool NurbCurve3d::getFitTangents(Vector3d& start, Vector3d& end) const
{
    return Ops3d::getFitTangents(*this, start, end, nullptr, nullptr);
}
bool NurbCurve3d::getFitTangents(Vector3d& start, Vector3d& end, bool& startDefined, bool& endDefined) const
{
    return Ops3d::getFitTangents(*this, start, end, &startDefined, &endDefined);
}
bool NurbCurve3d::getFitKnotParameterization(KnotParameterization& kind) const
{
    return Ops3d::getFitKnotParameterization(*this, kind);
}
bool NurbCurve3d::getFitData(ArraySink<Point3d>& pts, Tol& tol, bool& tangentsExist, Vector3d& start, Vector3d& end,
                             KnotParameterization& kind) const
{
    return Ops3d::getFitData(*this, pts, tol, tangentsExist, start, end, kind);
}
bool NurbCurve3d::getDefinitionData(int& deg, bool& rational, bool& periodic, KnotVector& kv, ArraySink<Point3d>& cps,
                                    ArraySink<double>& weights) const
{
    return Ops3d::getDefinitionData(*this, deg, rational, periodic, kv, cps, weights);
}
int NurbCurve3d::numWeights() const { return static_cast<int>(weightsView().count); }
double NurbCurve3d::weightAt(int index) const { return Ops3d::weightAt(*this, index); }
NurbCurve3d& NurbCurve3d::setWeightAt(int index, double weight) { return Ops3d::setWeightAt(*this, index, weight); }

bool NurbCurve3d::setFitPointAt(int index, const Point3d& point) { return Ops3d::setFitPointAt(*this, index, point); }
bool NurbCurve3d::addFitPointAt(int index, const Point3d& point) { return Ops3d::addFitPointAt(*this, index, point); }
bool NurbCurve3d::deleteFitPointAt(int index) { return Ops3d::deleteFitPointAt(*this, index); }
bool NurbCurve3d::setFitTolerance(const Tol& tol) { return Ops3d::setFitTolerance(*this, tol); }
bool NurbCurve3d::setFitTangents(const Vector3d& start, const Vector3d& end)
{
    return setFitTangents(start, end, true, true);
}
bool NurbCurve3d::setFitTangents(const Vector3d& start, const Vector3d& end, bool startDefined, bool endDefined)
{
    return Ops3d::setFitTangents(*this, start, end, startDefined, endDefined);
}
bool NurbCurve3d::setFitKnotParameterization(KnotParameterization kind)
{
    return Ops3d::setFitKnotParameterization(*this, kind);
}
bool NurbCurve3d::purgeFitData() { return Ops3d::purgeFitData(*this); }

} // namespace mervik::geometry
