#include "ShapeKernel/NurbCurve.h"

#include "CurveSampling.h"
#include "NurbFit.h"

namespace mervik::geometry {

using namespace GeometryDefs;

namespace {

template <typename Fit, typename P>
bool fitPointAt(const Fit& f, int index, P& point)
{
    if (!f.hasFitData || index < 0 || static_cast<std::size_t>(index) >= f.points.size())
        return false;
    point = f.points[static_cast<std::size_t>(index)];
    return true;
}

template <typename Fit, typename V>
bool fitTangents(const Fit& f, V& start, V& end)
{
    if (!f.hasFitData || f.derivs.empty())
        return false;
    start = f.derivs.front();
    end = f.derivs.back();
    return true;
}

template <typename Fit, typename P, typename V>
bool fitDataOf(const Fit& f, ArraySink<P>& pts, Tol& tol, bool& tangentsExist, V& start, V& end,
               KnotParameterization& kind)
{
    pts.count = 0;
    if (!f.hasFitData || !pts.assign(f.points.data(), f.points.size()))
        return false;
    tol = f.fitTolerance;
    kind = f.kind;
    tangentsExist = !f.derivs.empty();
    if (tangentsExist) {
        start = f.derivs.front();
        end = f.derivs.back();
    }
    return true;
}

template <typename Curve, typename P>
bool definitionOf(const Curve& c, int& degree, bool& rational, bool& periodic, KnotVector& knots,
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

template <typename Fit, typename P>
bool insertFitPoint(Fit& f, int index, const P& p)
{
    if (!f.hasFitData || index < 0 || static_cast<std::size_t>(index) > f.points.size())
        return false;
    f.points.insert(f.points.begin() + index, p);
    f.clearDerived();
    return true;
}

template <typename Fit>
bool eraseFitPoint(Fit& f, int index)
{
    if (!f.hasFitData || index < 0 || static_cast<std::size_t>(index) >= f.points.size() || f.points.size() <= 2)
        return false;
    f.points.erase(f.points.begin() + index);
    f.clearDerived();
    return true;
}

template <typename Fit, typename V>
bool storeTangents(Fit& f, const V& start, const V& end, bool startDefined, bool endDefined)
{
    if (!f.hasFitData)
        return false;
    f.startTangent = start;
    f.endTangent = end;
    f.startDefined = startDefined;
    f.endDefined = endDefined;
    f.explicitDerivs = false;
    f.derivs.clear();
    return true;
}

template <typename Fit>
bool purge(Fit& f)
{
    const bool had = f.hasFitData;
    f.points.clear();
    f.clearDerived();
    f.hasFitData = f.startDefined = f.endDefined = false;
    return had;
}

template <typename Fit, typename P, typename V>
void initFit(Fit& f, ArrayView<P> points, const V& start, const V& end, bool startDefined, bool endDefined,
             const Tol& tol)
{
    f.points.assign(points.begin(), points.end());
    f.startTangent = start;
    f.endTangent = end;
    f.startDefined = startDefined;
    f.endDefined = endDefined;
    f.fitTolerance = tol;
    f.hasFitData = true;
}

template <typename Fit>
bool closesOnItself(const Fit& f)
{
    return f.points.size() >= 3 && f.points.front().distanceTo(f.points.back()) <= f.fitTolerance.equalPoint();
}

} // namespace

// ---- NurbCurve2d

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
    initFit(*m_fit, fitPoints, start, end, startDefined, endDefined, tol);
    periodicRef() = closesOnItself(*m_fit);
    rebuildFromFitData();
}
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, ArrayView<Vector2d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    const bool any = derivs.count > 0;
    initFit(*m_fit, fitPoints, any ? derivs[0] : Vector2d(), any ? derivs[derivs.count - 1] : Vector2d(), any, any,
            tol);
    m_fit->derivs.assign(derivs.begin(), derivs.end());
    m_fit->explicitDerivs = true;
    periodicRef() = periodic;
    rebuildFromFitData();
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

void NurbCurve2d::rebuildFromFitData()
{
    KnotVector knots;
    std::vector<Point2d> cps;
    if (m_fit->rebuild(isPeriodic(), knots, cps))
        replaceDefinition(3, knots, std::move(cps), {});
}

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
bool NurbCurve2d::getFitPointAt(int index, Point2d& point) const { return fitPointAt(*m_fit, index, point); }
bool NurbCurve2d::getFitTolerance(Tol& tol) const
{
    if (m_fit->hasFitData)
        tol = m_fit->fitTolerance;
    return m_fit->hasFitData;
}
bool NurbCurve2d::getFitTangents(Vector2d& start, Vector2d& end) const { return fitTangents(*m_fit, start, end); }
bool NurbCurve2d::getFitTangents(Vector2d& start, Vector2d& end, bool& startDefined, bool& endDefined) const
{
    if (!fitTangents(*m_fit, start, end))
        return false;
    startDefined = m_fit->startDefined || m_fit->explicitDerivs;
    endDefined = m_fit->endDefined || m_fit->explicitDerivs;
    return true;
}
bool NurbCurve2d::getFitKnotParameterization(KnotParameterization& kind) const
{
    if (m_fit->hasFitData)
        kind = m_fit->kind;
    return m_fit->hasFitData;
}
bool NurbCurve2d::getFitData(ArraySink<Point2d>& pts, Tol& tol, bool& tangentsExist, Vector2d& start, Vector2d& end,
                             KnotParameterization& kind) const
{
    return fitDataOf(*m_fit, pts, tol, tangentsExist, start, end, kind);
}
bool NurbCurve2d::getDefinitionData(int& deg, bool& rational, bool& periodic, KnotVector& kv, ArraySink<Point2d>& cps,
                                    ArraySink<double>& weights) const
{
    return definitionOf(*this, deg, rational, periodic, kv, cps, weights);
}
int NurbCurve2d::numWeights() const { return static_cast<int>(weightsView().count); }
double NurbCurve2d::weightAt(int index) const
{
    if (index < 0 || index >= numWeights()) {
        Context::reportError(kIndexOutOfRange);
        return 0.0;
    }
    return weightsView()[static_cast<std::size_t>(index)];
}
NurbCurve2d& NurbCurve2d::setWeightAt(int index, double weight)
{
    if (index < 0 || index >= numWeights())
        Context::reportError(kIndexOutOfRange);
    else
        weightsRef()[static_cast<std::size_t>(index)] = weight;
    return *this;
}

bool NurbCurve2d::setFitPointAt(int index, const Point2d& point)
{
    Point2d old;
    if (!fitPointAt(*m_fit, index, old))
        return false;
    m_fit->points[static_cast<std::size_t>(index)] = point;
    rebuildFromFitData();
    return true;
}
bool NurbCurve2d::addFitPointAt(int index, const Point2d& point)
{
    if (!insertFitPoint(*m_fit, index, point))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve2d::deleteFitPointAt(int index)
{
    if (!eraseFitPoint(*m_fit, index))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve2d::setFitTolerance(const Tol& tol)
{
    if (m_fit->hasFitData)
        m_fit->fitTolerance = tol;
    return m_fit->hasFitData;
}
bool NurbCurve2d::setFitTangents(const Vector2d& start, const Vector2d& end)
{
    return setFitTangents(start, end, true, true);
}
bool NurbCurve2d::setFitTangents(const Vector2d& start, const Vector2d& end, bool startDefined, bool endDefined)
{
    if (!storeTangents(*m_fit, start, end, startDefined, endDefined))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve2d::setFitKnotParameterization(KnotParameterization kind)
{
    if (!m_fit->hasFitData)
        return false;
    m_fit->kind = kind;
    m_fit->params.clear();
    m_fit->explicitParams = false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve2d::purgeFitData() { return purge(*m_fit); }

// ---- NurbCurve3d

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
    initFit(*m_fit, fitPoints, start, end, startDefined, endDefined, tol);
    periodicRef() = closesOnItself(*m_fit);
    rebuildFromFitData();
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, ArrayView<Vector3d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    const bool any = derivs.count > 0;
    initFit(*m_fit, fitPoints, any ? derivs[0] : Vector3d(), any ? derivs[derivs.count - 1] : Vector3d(), any, any,
            tol);
    m_fit->derivs.assign(derivs.begin(), derivs.end());
    m_fit->explicitDerivs = true;
    periodicRef() = periodic;
    rebuildFromFitData();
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

void NurbCurve3d::rebuildFromFitData()
{
    KnotVector knots;
    std::vector<Point3d> cps;
    if (m_fit->rebuild(isPeriodic(), knots, cps))
        replaceDefinition(3, knots, std::move(cps), {});
}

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
bool NurbCurve3d::getFitPointAt(int index, Point3d& point) const { return fitPointAt(*m_fit, index, point); }
bool NurbCurve3d::getFitTolerance(Tol& tol) const
{
    if (m_fit->hasFitData)
        tol = m_fit->fitTolerance;
    return m_fit->hasFitData;
}
bool NurbCurve3d::getFitTangents(Vector3d& start, Vector3d& end) const { return fitTangents(*m_fit, start, end); }
bool NurbCurve3d::getFitTangents(Vector3d& start, Vector3d& end, bool& startDefined, bool& endDefined) const
{
    if (!fitTangents(*m_fit, start, end))
        return false;
    startDefined = m_fit->startDefined || m_fit->explicitDerivs;
    endDefined = m_fit->endDefined || m_fit->explicitDerivs;
    return true;
}
bool NurbCurve3d::getFitKnotParameterization(KnotParameterization& kind) const
{
    if (m_fit->hasFitData)
        kind = m_fit->kind;
    return m_fit->hasFitData;
}
bool NurbCurve3d::getFitData(ArraySink<Point3d>& pts, Tol& tol, bool& tangentsExist, Vector3d& start, Vector3d& end,
                             KnotParameterization& kind) const
{
    return fitDataOf(*m_fit, pts, tol, tangentsExist, start, end, kind);
}
bool NurbCurve3d::getDefinitionData(int& deg, bool& rational, bool& periodic, KnotVector& kv, ArraySink<Point3d>& cps,
                                    ArraySink<double>& weights) const
{
    return definitionOf(*this, deg, rational, periodic, kv, cps, weights);
}
int NurbCurve3d::numWeights() const { return static_cast<int>(weightsView().count); }
double NurbCurve3d::weightAt(int index) const
{
    if (index < 0 || index >= numWeights()) {
        Context::reportError(kIndexOutOfRange);
        return 0.0;
    }
    return weightsView()[static_cast<std::size_t>(index)];
}
NurbCurve3d& NurbCurve3d::setWeightAt(int index, double weight)
{
    if (index < 0 || index >= numWeights())
        Context::reportError(kIndexOutOfRange);
    else
        weightsRef()[static_cast<std::size_t>(index)] = weight;
    return *this;
}

bool NurbCurve3d::setFitPointAt(int index, const Point3d& point)
{
    Point3d old;
    if (!fitPointAt(*m_fit, index, old))
        return false;
    m_fit->points[static_cast<std::size_t>(index)] = point;
    rebuildFromFitData();
    return true;
}
bool NurbCurve3d::addFitPointAt(int index, const Point3d& point)
{
    if (!insertFitPoint(*m_fit, index, point))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve3d::deleteFitPointAt(int index)
{
    if (!eraseFitPoint(*m_fit, index))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve3d::setFitTolerance(const Tol& tol)
{
    if (m_fit->hasFitData)
        m_fit->fitTolerance = tol;
    return m_fit->hasFitData;
}
bool NurbCurve3d::setFitTangents(const Vector3d& start, const Vector3d& end)
{
    return setFitTangents(start, end, true, true);
}
bool NurbCurve3d::setFitTangents(const Vector3d& start, const Vector3d& end, bool startDefined, bool endDefined)
{
    if (!storeTangents(*m_fit, start, end, startDefined, endDefined))
        return false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve3d::setFitKnotParameterization(KnotParameterization kind)
{
    if (!m_fit->hasFitData)
        return false;
    m_fit->kind = kind;
    m_fit->params.clear();
    m_fit->explicitParams = false;
    rebuildFromFitData();
    return true;
}
bool NurbCurve3d::purgeFitData() { return purge(*m_fit); }

} // namespace mervik::geometry
