/*
 * Implements the 3D test helpers on top of the engine's C handle interface. SceneBuilder keeps one
 * scene writer for its whole life and records each handle it creates in a vector per kind, which
 * its destructor releases before the root, the writer and the scene. Cameras sit on new nodes
 * placed by lookAt, and views wrap those cameras. Offscreen owns a surface and a viewer: setViews
 * chooses what is drawn, and render draws a frame and copies it into a QImage. Meshes and textures
 * are built through short-lived writers, while LodFixture keeps one mesh writer for all its
 * voxels.
 */
#include "HexarTestUtil.h"

#include <QBuffer>
#include <QColor>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace hexar::test {

// Mesa's software driver keeps global allocations that it never frees; they only turn unreachable when
// the driver is unloaded at exit. Keeping it loaded lets the leak sanitizer see them as reachable.
[[maybe_unused]] static void* const g_keepDriverLoaded =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);

// Calls destroy on each handle in order, and does nothing for an empty vector. H is deduced from
// both arguments, so the destroy function's parameter must match the element type.
template <class H>
static void releaseAll(const std::vector<H>& handles, void (*destroy)(H))
{
    for (H h : handles)
        destroy(h);
}

// The same w and h size both the surface and the viewer, and render reuses them for its QImage.
Offscreen::Offscreen(uint32_t w, uint32_t h) : width(w), height(h)
{
    HxrSurfaceDesc desc{0, w, h};
    surface = hxrCreateSurface(&desc);
    viewer = hxr3dCreateViewer(surface);
    hxr3dResizeViewer(viewer, w, h);
}

Offscreen::~Offscreen()
{
    hxr3dViewerHandleDestroy(viewer);
    hxrSurfaceHandleDestroy(surface);
}

// An empty vector passes a count of 0, which the streaming test uses to detach views before
// teardown.
void Offscreen::setViews(const std::vector<Hxr3dSceneViewHandle>& views)
{
    hxr3dSetViewerSceneViews(viewer, views.data(), uint32_t(views.size()));
}

QImage Offscreen::render()
{
    hxr3dRenderViewer(viewer);
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    // The stride is QImage's bytesPerLine, so rows are written where QImage expects them. On
    // failure a default QImage is returned, and its isNull() is true.
    if (!hxr3dReadViewerFrame(viewer, image.bits(), width, height, uint32_t(image.bytesPerLine())))
        return {};
    return image;
}

SceneBuilder::SceneBuilder()
{
    scene = hxr3dCreateScene();
    writer = hxr3dCreateSceneWriter(scene);
    root = hxr3dGetSceneRoot(scene);
}

// Release order: models before the meshes and materials they were created with, views before their
// cameras, cameras before nodes, child nodes before the root, and the writer before the scene.
SceneBuilder::~SceneBuilder()
{
    releaseAll(models, hxr3dModelHandleDestroy);
    releaseAll(meshes, hxr3dMeshHandleDestroy);
    releaseAll(materials, hxr3dMaterialHandleDestroy);
    releaseAll(views, hxr3dSceneViewHandleDestroy);
    releaseAll(cameras, hxr3dCameraHandleDestroy);
    releaseAll(nodes, hxr3dNodeHandleDestroy);
    hxr3dNodeHandleDestroy(root);
    hxr3dSceneWriterHandleDestroy(writer);
    hxr3dSceneHandleDestroy(scene);
}

Hxr3dNodeHandle SceneBuilder::addNode(Hxr3dNodeHandle parent, const float* matrix)
{
    // A null parent attaches the node to the root. Without a matrix, no matrix is set here.
    Hxr3dNodeHandle n = hxr3dCreateChildNode(writer, parent ? parent : root);
    if (matrix)
        hxr3dSetNodeMatrix(writer, n, matrix);
    nodes.push_back(n);
    return n;
}

// A new node below the root at eye, looking at target with +Z up.
static Hxr3dNodeHandle eyeNode(SceneBuilder& s, const float eye[3], const float target[3])
{
    // Looking straight down, as topView does from (0, 0, 10), makes +Z parallel to the view
    // direction, so lookAt takes its +Y fallback.
    const float up[3] = {0, 0, 1};
    float m[16];
    lookAt(eye, target, up, m);
    return s.addNode(nullptr, m);
}

Hxr3dCameraHandle SceneBuilder::perspectiveCamera(const float eye[3], const float target[3], float fovY, float zNear,
                                                  float zFar)
{
    // Parameter order is {near, far, fovY}; fovY is passed on as given.
    const float p[3] = {zNear, zFar, fovY};
    cameras.push_back(hxr3dCreatePerspectiveCamera(writer, eyeNode(*this, eye, target), p));
    return cameras.back();
}

Hxr3dCameraHandle SceneBuilder::orthoCamera(const float eye[3], const float target[3], float halfSize, float zNear,
                                            float zFar)
{
    // Parameter order is near, far, then bounds symmetric about the view axis. For example,
    // halfSize 5 gives -5, 5, 5, -5, a 10 x 10 square.
    const float p[6] = {zNear, zFar, -halfSize, halfSize, halfSize, -halfSize};
    cameras.push_back(hxr3dCreateOrthogonalCamera(writer, eyeNode(*this, eye, target), p));
    return cameras.back();
}

Hxr3dSceneViewHandle SceneBuilder::view(Hxr3dCameraHandle camera, const float bound[4], uint64_t id)
{
    if (bound)
        hxr3dSetCameraViewBound(writer, camera, bound);
    Hxr3dSceneViewHandle v = hxr3dCreateSceneView(writer, camera);
    hxr3dSetSceneViewBusinessId(writer, v, id);
    views.push_back(v);
    return v;
}

Hxr3dSceneViewHandle SceneBuilder::topView(float halfSize)
{
    const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    // The eye is 10 above the origin, so the z = 0 plane lies well inside the default near 0.01
    // and far 100.
    return view(orthoCamera(eye, target, halfSize));
}

Hxr3dMaterialHandle SceneBuilder::unlit(float r, float g, float b, float alpha, uint8_t alphaMode)
{
    // Capturing by reference is fine because withMaterialWriter calls the lambda immediately.
    // material() records the result for release.
    return material([&](Hxr3dMaterialWriterHandle w) {
        const float rgb[3] = {r, g, b};
        Hxr3dMaterialHandle m = hxr3dCreateUnlitMaterial(w, rgb);
        hxr3dSetMaterialAlpha(w, m, alpha);
        hxr3dSetMaterialAlphaMode(w, m, alphaMode);
        return m;
    });
}

Hxr3dModelHandle SceneBuilder::model(Hxr3dNodeHandle node, Hxr3dMeshHandle mesh, Hxr3dMaterialHandle material,
                                     uint64_t id)
{
    Hxr3dModelHandle m = hxr3dCreateModel(writer, node, mesh, material);
    hxr3dSetModelBusinessId(writer, m, id);
    models.push_back(m);
    // The mesh is recorded as well, so the builder takes over the caller's mesh handle and
    // releases it in the destructor.
    meshes.push_back(mesh);
    return m;
}

Hxr3dModelHandle SceneBuilder::lodModel(Hxr3dLodMeshHandle mesh, Hxr3dMaterialHandle material)
{
    // No business id is set here. The node comes from addNode, so the destructor releases it.
    models.push_back(hxr3dCreateLodModel(writer, addNode(), mesh, material));
    return models.back();
}

void SceneBuilder::background(float r, float g, float b, float a)
{
    hxr3dSetSceneBackgroundColor(writer, scene, r, g, b, a);
}

LodFixture::LodFixture(uint64_t rootId, uint8_t topology)
{
    // The writer lives as long as the fixture, because child, points and box all write through it.
    writer = hxr3dMeshWriter();
    mesh = hxr3dCreateLodMesh(writer, rootId, topology);
    root = hxr3dLodMeshGetRoot(mesh);
}

LodFixture::~LodFixture()
{
    // Child voxels are released first, then the root voxel, the mesh and finally the writer.
    releaseAll(voxels, hxr3dVoxelHandleDestroy);
    hxr3dVoxelHandleDestroy(root);
    hxr3dLodMeshHandleDestroy(mesh);
    hxr3dMeshWriterHandleDestroy(writer);
}

Hxr3dVoxelHandle LodFixture::child(Hxr3dVoxelHandle parent, uint64_t id)
{
    voxels.push_back(hxr3dVoxelCreateChild(writer, parent, id));
    return voxels.back();
}

void LodFixture::points(Hxr3dVoxelHandle voxel, const std::vector<float>& xyz, const std::vector<float>& rgba)
{
    // Counts are in elements, three floats per position and four per colour, so 12 floats give 4
    // points and a trailing partial element is dropped by the integer division.
    hxr3dVoxelSetSemanticBuffer(writer, voxel, {HXR3D_SEMANTIC_POSITION, 0, 0, 3, 0}, xyz.data(),
                                uint32_t(xyz.size() / 3));
    if (!rgba.empty())
        hxr3dVoxelSetSemanticBuffer(writer, voxel, {HXR3D_SEMANTIC_COLOR, 0, 0, 4, 0}, rgba.data(),
                                    uint32_t(rgba.size() / 4));
    // The voxel is marked as having content whatever the arrays held.
    hxr3dVoxelSetHasContent(writer, voxel, true);
}

void LodFixture::box(Hxr3dVoxelHandle voxel, const float b[6])
{
    hxr3dVoxelSetBoundingBox(writer, voxel, b);
}

// f is the normalised direction to the target, r = f x up and u = r x f. These fill the columns r,
// u, -f and eye. For eye (0, 0, 10), target at the origin and up +Z, the cross product vanishes,
// so r = (1, 0, 0), u = (0, 1, 0) and the third column is (0, 0, 1).
void lookAt(const float eye[3], const float target[3], const float up[3], float out[16])
{
    double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    auto norm = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
    };
    norm(f);
    double r[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < 1e-12) { // looking along the up vector: +Y is up
        // (-f_z, 0, f_x) is f x (0, 1, 0): perpendicular to f, and it makes +Y the up direction.
        r[0] = -f[2];
        r[1] = 0;
        r[2] = f[0];
    }
    norm(r);
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    // Column-major: columns start at indices 0, 4, 8 and 12, and the eye becomes the translation.
    for (int i = 0; i < 3; ++i) {
        out[i] = float(r[i]);
        out[4 + i] = float(u[i]);
        out[8 + i] = float(-f[i]);
        out[12 + i] = eye[i];
    }
    out[3] = out[7] = out[11] = 0;
    out[15] = 1;
}

void translation(float x, float y, float z, float out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

Hxr3dMeshHandle makeMesh(const MeshArrays& a)
{
    // Counts are float or index counts, not vertex counts: the cube passes 72 positions for 24
    // vertices. Empty arrays go as null pointers with count 0.
    Hxr3dMeshData d{};
    d.topology = a.topology;
    d.positions = a.positions.data();
    d.positionCount = uint32_t(a.positions.size());
    d.normals = a.normals.empty() ? nullptr : a.normals.data();
    d.normalCount = uint32_t(a.normals.size());
    d.uvs = a.uvs.empty() ? nullptr : a.uvs.data();
    d.uvCount = uint32_t(a.uvs.size());
    d.colors = a.colors.empty() ? nullptr : a.colors.data();
    d.colorCount = uint32_t(a.colors.size());
    d.indices16 = a.indices16.empty() ? nullptr : a.indices16.data();
    d.index16Count = uint32_t(a.indices16.size());
    d.indices32 = a.indices32.empty() ? nullptr : a.indices32.data();
    d.index32Count = uint32_t(a.indices32.size());
    Hxr3dMeshWriterHandle w = hxr3dMeshWriter();
    Hxr3dMeshHandle m = hxr3dCreateMesh(w, &d);
    // The writer exists only for this one creation.
    hxr3dMeshWriterHandleDestroy(w);
    return m;
}

Hxr3dMeshHandle cubeMesh(float h, bool faceColours)
{
    // Faces: +X, -X, +Y, -Y, +Z, -Z; corners counter-clockwise seen from outside.
    static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float col[6][3] = {{1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}};
    MeshArrays m;
    for (int f = 0; f < 6; ++f) {
        // a is the normal's axis and b, c are the next two axes in cyclic order. For face 1 (-X):
        // a = 0, b = 1, c = 2 and s = -1, so x = -h.
        const int a = f / 2; // axis of the normal
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        const float s = n[f][a];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Index of the face's first vertex. Six faces of four vertices give 24, which fits easily
        // in 16 bits.
        const auto base = uint16_t(m.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            float p[3];
            p[a] = s * h;
            p[b] = corners[k][0] * h;
            p[c] = corners[k][1] * h * s; // flip to keep the winding outward on the negative faces
            m.positions.insert(m.positions.end(), p, p + 3);
            m.normals.insert(m.normals.end(), n[f], n[f] + 3);
            // Maps corner coordinates -1..1 onto uv 0..1.
            m.uvs.push_back(corners[k][0] * 0.5f + 0.5f);
            m.uvs.push_back(corners[k][1] * 0.5f + 0.5f);
            if (faceColours)
                m.colors.insert(m.colors.end(), col[f], col[f] + 3);
        }
        // Two triangles per face, 0-1-2 and 2-3-0, offset by base, so face 2 uses vertices 8 to
        // 11.
        for (uint16_t t : {0, 1, 2, 2, 3, 0})
            m.indices16.push_back(uint16_t(base + t));
    }
    return makeMesh(m);
}

Hxr3dMeshHandle quadMesh(float x0, float y0, float x1, float y1, float z)
{
    MeshArrays m;
    // Counter-clockwise seen from +Z when x0 < x1 and y0 < y1, matching the +Z normals.
    m.positions = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    m.indices16 = {0, 1, 2, 2, 3, 0};
    return makeMesh(m);
}

Hxr3dMeshHandle sphereMesh(float radius, unsigned rings)
{
    // Fewer than 3 rings are raised to 3. rings 8 gives 9 rows of 17 vertices, and the seam column
    // repeats so that u reaches 1.
    const unsigned h = rings < 3 ? 3 : rings, n = 2 * h;
    MeshArrays m;
    for (unsigned k = 0; k <= h; ++k) {
        // phi runs from +pi/2, the +Z pole at k = 0, to -pi/2 at k = h.
        const double phi = (0.5 - double(k) / h) * M_PI;
        for (unsigned j = 0; j <= n; ++j) {
            const double theta = 2 * M_PI * j / n;
            const double d[3] = {std::cos(theta) * std::cos(phi), std::sin(theta) * std::cos(phi), std::sin(phi)};
            for (double c : d) {
                m.positions.push_back(float(radius * c));
                m.normals.push_back(float(c));
            }
            m.uvs.push_back(float(j) / float(n));
            m.uvs.push_back(float(double(k) / h));
        }
    }
    // Index of vertex j in row k of the (n + 1)-wide grid.
    auto ring = [n](unsigned k, unsigned j) { return k * (n + 1) + j; };
    for (unsigned k = 1; k <= h; ++k)
        for (unsigned j = 0; j < n; ++j) {
            // Row 0 and row h are the poles, where each row's vertices coincide. The pole bands
            // therefore get one triangle per segment, and the sphere has 2n(h - 1) triangles, for
            // example 24 for h = 3.
            if (k > 1)
                m.indices32.insert(m.indices32.end(), {ring(k - 1, j), ring(k, j), ring(k - 1, j + 1)});
            if (k < h)
                m.indices32.insert(m.indices32.end(), {ring(k - 1, j + 1), ring(k, j), ring(k, j + 1)});
        }
    return makeMesh(m);
}

Hxr3dMeshHandle lineMesh(const std::vector<float>& pairs)
{
    MeshArrays m;
    m.topology = HXR3D_TOPOLOGY_LINE_LIST;
    // No indices: each 6 floats form one segment.
    m.positions = pairs;
    return makeMesh(m);
}

Hxr3dMeshHandle fatLine(const std::vector<float>& points, const std::vector<uint16_t>& indices, float width)
{
    // Only the points, indices and width vary; the other fields are the same for every call.
    Hxr3dFatlineData d{points.data(), uint32_t(points.size()), indices.data(), uint32_t(indices.size()), nullptr, 0,
                       true, 1.0f, 1.0f, width};
    Hxr3dMeshWriterHandle w = hxr3dMeshWriter();
    Hxr3dMeshHandle m = hxr3dCreateFatlineMesh(w, &d);
    hxr3dMeshWriterHandleDestroy(w);
    return m;
}

Hxr3dTextureSamplerHandle rawTexture(const QImage& image, uint16_t flags)
{
    // After conversion, rows are exactly width * 4 bytes because that is already 32-bit aligned,
    // so sizeInBytes equals width * height * 4.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Hxr3dTextureSamplerWriterHandle w = hxr3dCreateTextureSamplerWriter();
    Hxr3dTextureSamplerHandle t =
        hxr3dCreateTextureFromRawPixels(w, rgba.constBits(), uint64_t(rgba.sizeInBytes()), uint32_t(rgba.width()),
                                        uint32_t(rgba.height()), flags, nullptr);
    hxr3dTextureSamplerWriterHandleDestroy(w);
    return t;
}

Hxr3dTextureSamplerHandle encodedTexture(const QImage& image, const char* format, uint16_t flags)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes through Qt in the named format at quality 100. The engine then receives the encoded
    // bytes.
    image.save(&buffer, format, 100);
    Hxr3dTextureSamplerWriterHandle w = hxr3dCreateTextureSamplerWriter();
    Hxr3dTextureSamplerHandle t = hxr3dCreateTextureFromImage(
        w, reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()), flags, nullptr);
    hxr3dTextureSamplerWriterHandleDestroy(w);
    return t;
}

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    // Each of R, G and B must lie within the tolerance inclusive, and alpha is ignored. With 6,
    // (100, 100, 100) and (106, 94, 100) count as near.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace hexar::test
