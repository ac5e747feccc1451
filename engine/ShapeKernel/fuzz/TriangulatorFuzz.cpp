// Glyph fills from arbitrary bytes: the first byte picks the point count, then come points
// (two int16 each, so that coincident and collinear points are common) and a face list of
// int8 entries (counts and indices alike). Every input must finish.
#include "ShapeKernel/TtfFillTriangulator.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace mervik::geometry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t pointCount = std::min<std::size_t>(data[0], (size - 1) / 4);
    std::vector<Point2d> points;
    const uint8_t* p = data + 1;
    for (std::size_t i = 0; i < pointCount; ++i, p += 4) {
        int16_t x, y;
        std::memcpy(&x, p, 2);
        std::memcpy(&y, p + 2, 2);
        points.emplace_back(x, y);
    }
    std::vector<int> faces;
    for (; p < data + size; ++p)
        faces.push_back(static_cast<int8_t>(*p));
    LineWeightDiscretizer::Mesh mesh;
    TtfFillTriangulator::triangulateFillTriangleCache2d(points, faces, mesh);
    TtfFillTriangulator::triangulateShellFaceOut2d(points, faces, mesh);
    return 0;
}
