// The keys of the Gaussian-splat plug-in's settings, shared by its profile and its runtime values.
#pragma once

namespace radiance::detail {

inline constexpr char kMaxDrawingKey[] = "tarsilon.plugin.gaussianSplat.maxDrawingVertexCount";
inline constexpr char kThresholdKey[] = "tarsilon.plugin.gaussianSplat.visibleThreshold";
inline constexpr char kShDegreeKey[] = "tarsilon.plugin.gaussianSplat.shRenderDegree";

} // namespace radiance::detail
