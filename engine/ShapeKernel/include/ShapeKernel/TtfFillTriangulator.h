#pragma once
// Fills outlines given as a point array and a face list with triangles.
//
// Face list: a shell opens with a positive count n and n point indices (the outer loop), followed
// by holes, each a negative count -m and m indices; the next non-negative count opens the next
// shell. Every triangle appends three new vertices (z = 0) to the mesh.

#include "ShapeKernel/LineWeightDiscretizer.h"

namespace mervik::geometry {

struct TtfShell2dView
{
    ArrayView<Point2d> points;
    ArrayView<int> faces;
};

class TtfFillTriangulator
{
public:
    // Clears the mesh and fills every shell; false when a shell fails, the face list is malformed
    // or nothing was written.
    static bool triangulateFillTriangleCache2d(ArrayView<Point2d> points, ArrayView<int> faces,
                                               LineWeightDiscretizer::Mesh& mesh);
    static bool triangulateFillTriangleCache2d(const TtfShell2dView& view, LineWeightDiscretizer::Mesh& mesh);
    // Treats the whole face list as one shell and appends to the mesh.
    static bool triangulateShellFaceOut2d(ArrayView<Point2d> points, ArrayView<int> faces,
                                          LineWeightDiscretizer::Mesh& mesh);
    static bool triangulateShellFaceOut2d(const TtfShell2dView& view, LineWeightDiscretizer::Mesh& mesh);

private:
    static bool triangulateShell(ArrayView<Point2d> points, ArrayView<int> shell, LineWeightDiscretizer::Mesh& mesh);
    static void appendTriangle(ArrayView<Point2d> points, int a, int b, int c, LineWeightDiscretizer::Mesh& mesh);
};

} // namespace mervik::geometry
